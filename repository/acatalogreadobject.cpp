#include "repository/acatalogreadobject.h"

#include <string>

std::atomic<int> ACatalogReadObject::lineCounter_{0};

ACatalogReadObject::ACatalogReadObject(const IString &tag, const IString &index, const IString &code)
    : tag_(IString::stripBlanks(tag)), index_(index), code_(code)
{
}

void ACatalogReadObject::split(const IString &line, IString &tag, IString &index, IString &code, IString &value)
{
  tag = index = code = value = "";
  const std::string &text = line.str();
  std::size_t open = text.find('[');
  if (open == std::string::npos) return;
  std::size_t close = text.find(']', open + 1);
  std::string key = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  if (close != std::string::npos) value = text.substr(close + 1);
  IString words(key);
  tag = words.word(1);
  index = words.word(2);
  code = words.words(3);
}

bool ACatalogReadObject::matches(const IString &tag, const IString &index, const IString &code,
                                 const IString &expectedTag, const IString &expectedIndex,
                                 const IString &expectedCode)
{
  return tag == IString::stripBlanks(expectedTag) && code == expectedCode &&
         (expectedIndex == "0" || index == expectedIndex);
}

int ACatalogReadObject::read(std::istream &in)
{
  ++lineCounter_;
  std::string line;
  if (!std::getline(in, line) || in.eof()) return 3;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  split(line, tagWord_, indexWord_, codeWord_, value_);
  return matches(tagWord_, indexWord_, codeWord_, tag_, index_, code_) ? 0 : 4;
}
