/*
 * Turns the stamps into a line-based text and back, so that one build can hand them to the next.
 * save writes the entries in a fixed order under a heading and a closing count. load takes such a
 * text only as a whole: any flaw gives an empty object, so a caller can't tell a missing record
 * from a damaged one. Both hash the complete text, which lets a digest from save be compared with
 * loadedDigest() after a later load.
 */
#include "repository/shelfstamps.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/os/digest.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"
#include "repository/cacherecord.h"

namespace kvt::catalog {

namespace {

constexpr std::string_view kHeading = "shelf-stamps 2";
// 100 bytes of numbers and a leaf name; a million shelves.
constexpr kvt::os::TextLimits kLimits{4096, std::uint64_t(1) << 30};

// The next blank-ended number of line into value.
template <class N> bool number(std::string_view &line, N &value)
{
  // from_chars skips no blanks and reports overflow as an error. The end pointer must be compared
  // with the line's end before it is read, as the view has no terminator. "12 7 a" gives 12 and
  // leaves "7 a".
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end == line.data() + line.size() || *end != ' ')
    return false;
  line.remove_prefix(std::size_t(end - line.data()) + 1);
  return true;
}

bool readEntry(std::string_view line, std::string &leaf, ShelfStamps::Entry &entry)
{
  kvt::os::FileStamp &s = entry.stamp;
  if (!number(line, s.device) || !number(line, s.inode) || !number(line, s.size) || !number(line, s.writeNs) ||
      !number(line, s.changeNs) || !number(line, entry.readNs) || !number(line, entry.links))
    return false;
  // The leaf is all that remains after the seventh number, so a name with blanks in it survives.
  leaf.assign(line);
  return kvt::os::isSafeLeafName(leaf);
}

std::string digestOf(std::string_view text)
{
  kvt::os::Sha256 digest;
  digest.update(text.data(), text.size());
  return digest.finish();
}

}  // namespace

std::filesystem::path ShelfStamps::pathFor(const std::filesystem::path &cacheDirectory)
{
  return cacheRecordPath(cacheDirectory, kvt::foundation::stampsRecordSuffix);
}

ShelfStamps ShelfStamps::load(const std::filesystem::path &record)
{
  std::string text;
  if (!kvt::os::readTextFile(record, kLimits, text))
    return {};
  ShelfStamps read;
  std::string_view rest = text;
  const auto nextLine = [&rest](std::string_view &line) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
      return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != kHeading)
    return {};
  std::string leaf;
  while (nextLine(line)) {
    // No entry can be taken for this line, since an entry has to start with a number.
    if (line.starts_with("end ")) {
      std::size_t count = 0;
      const std::string_view digits = line.substr(4);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
      // The count must match and nothing may follow: "end 2" after three entries makes the whole
      // record empty.
      if (error != std::errc() || end != digits.data() + digits.size() || count != read.size() || !rest.empty())
        return {};
      read.loadedDigest_ = digestOf(text);
      return read;
    }
    Entry entry;
    // A leaf given twice discards the record, as neither line could be preferred.
    if (!readEntry(line, leaf, entry) || read.entries_.count(leaf))
      return {};
    read.entries_.emplace(leaf, entry);
  }
  // The lines ran out before the closing one, so the text was cut short.
  return {};
}

bool ShelfStamps::save(const std::filesystem::path &record, std::string *digest) const
{
  std::string text(kHeading);
  text += '\n';
  // In the leaves' order: the same stamps give the same text.
  std::vector<const std::pair<const std::string, Entry> *> sorted;
  // Pointers into the map spare copying the entries; nothing changes the map while they are in
  // use.
  sorted.reserve(entries_.size());
  for (const auto &entry : entries_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const auto *a, const auto *b) { return a->first < b->first; });
  for (const auto *entry : sorted) {
    const auto &[leaf, e] = *entry;
    const kvt::os::FileStamp &s = e.stamp;
    text += std::to_string(s.device) + ' ' + std::to_string(s.inode) + ' ' + std::to_string(s.size) + ' ' +
            std::to_string(s.writeNs) + ' ' + std::to_string(s.changeNs) + ' ' + std::to_string(e.readNs) + ' ' +
            std::to_string(e.links) + ' ' + leaf + '\n';
  }
  text += "end " + std::to_string(entries_.size()) + '\n';
  if (!saveCacheRecord(record, text))
    return false;
  // Set only after a successful write; on failure the caller's string keeps its old value.
  if (digest)
    *digest = digestOf(text);
  return true;
}

const ShelfStamps::Entry *ShelfStamps::find(const std::string &leaf) const
{
  const auto at = entries_.find(leaf);
  return at == entries_.end() ? nullptr : &at->second;
}

}  // namespace kvt::catalog
