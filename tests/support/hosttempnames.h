// The FTP client names its temporary host files per session and file
// ("KVT" and five letters or digits in place of the last qualifier). Tests
// that compare the commands a host received number those names in the
// order they first appear: TEMP1, TEMP2, ...
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace kvt::test {

inline std::vector<std::string> numberTempNames(const std::vector<std::string> &lines)
{
  static const std::regex temp("(^|[ /'.])KVT[0-9A-Z]{5}(?=$|[ .'])");
  std::map<std::string, std::string> numbers;
  std::vector<std::string> out;
  for (const std::string &line : lines) {
    std::string result;
    auto from = line.cbegin();
    for (std::sregex_iterator it(line.begin(), line.end(), temp), end; it != end; ++it) {
      const std::smatch &m = *it;
      const std::string name = m.str().substr(m[1].length());
      auto [entry, added] = numbers.try_emplace(name, "TEMP" + std::to_string(numbers.size() + 1));
      result.append(from, m[0].first).append(m[1].str()).append(entry->second);
      from = m[0].second;
    }
    result.append(from, line.cend());
    out.push_back(result);
  }
  return out;
}

}  // namespace kvt::test
