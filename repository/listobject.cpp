/*
 * Splits lines of a name, a list and a trailing number into entries, keeps them in a set keyed by
 * name, and turns them back into text. The last word counts as the date only when it is all digits
 * and a blank precedes it; setList and dateWordOf apply the same test, so one leaves out exactly
 * what the other takes. Parsing splits at single blanks, so tabs or runs of blanks need
 * respacedListLine first.
 */
#include "repository/listobject.h"

#include <cctype>

namespace {

bool allDigits(const std::string &word)
{
  if (word.empty()) return false;
  for (unsigned char c : word)
    if (!std::isdigit(c)) return false;
  return true;
}

} // namespace

ListObject::ListObject(const IString &line)
{
  const std::string &text = line.str();
  const auto blank = text.find(' ');
  IString rest;
  if (blank == std::string::npos) {
    name_ = line;
  } else {
    name_ = text.substr(0, blank);
    rest = text.substr(blank + 1);
  }
  // Both take the whole rest: "N A B 12" gives list "A B" and date "12", while "N 12" gives list
  // "12" and no date.
  setList(rest);
  setDate(rest);
}

void ListObject::setList(const IString &text)
{
  const std::string &s = text.str();
  const auto blank = s.rfind(' ');
  if (blank != std::string::npos && allDigits(s.substr(blank + 1))) list_ = s.substr(0, blank);
  else list_ = text;
}

void ListObject::setDate(const IString &text) { date_ = dateWordOf(text); }

void ListObject::mergeList(const IString &ownList, const IString &otherList)
{
  if (ownList == otherList) return;
  std::string merged = ownList.str();
  const std::string &other = otherList.str();
  std::size_t at = 0;
  while (at < other.size()) {
    auto end = other.find(' ', at);
    if (end == std::string::npos) end = other.size();
    const std::string word = other.substr(at, end - at);
    if (!word.empty() && merged.find(word) == std::string::npos) merged += " " + word;
    at = end + 1;
  }
  // setList cuts a number left at the end: "A" merged with "B 12" becomes "A B". date_ stays as it
  // was.
  setList(merged);
}

IString ListObject::line() const
{
  // With a date the list is written even when empty ("N  D"): a date word
  // right after the name would read back as the list.
  std::string text = name_.str();
  if (!date_.isEmpty()) return text + " " + list_.str() + " " + date_.str();
  if (!list_.isEmpty()) text += " " + list_.str();
  return text;
}

ListObjectSet::~ListObjectSet()
{
  for (ListObject *entry : *this) delete entry;
}

// Takes ownership either way: a refused entry is deleted here, so the caller must not touch it
// after false.
bool ListObjectSet::addEntry(ListObject *entry)
{
  entry->setKeyField(entry->name());
  if (add(entry)) return true;
  delete entry;
  return false;
}

ListObject *ListObjectSet::entryNamed(const IString &name) const
{
  return containsElementWithKey(name) ? elementWithKey(name) : nullptr;
}

bool isSkippedListLine(const IString &line)
{
  const std::string &s = line.str();
  if (s.rfind("#", 0) == 0 || s.rfind("//", 0) == 0) return true;
  if (s.find_first_not_of(' ') == std::string::npos) return true;
  // A tab also gets the line skipped; the 0x80 test keeps out letters a locale might add.
  for (unsigned char c : s)
    if (c != ' ' && c != '.' && !(c < 0x80 && std::isalnum(c))) return true;
  return false;
}

IString respacedListLine(const IString &line)
{
  std::string out;
  const std::string &s = line.str();
  std::size_t at = 0;
  while (at < s.size()) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    std::size_t end = at;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    if (end > at) {
      if (!out.empty()) out += ' ';
      out += s.substr(at, end - at);
    }
    at = end;
  }
  return out;
}

IString textBeforeLastBlank(const IString &text)
{
  const auto blank = text.str().rfind(' ');
  return blank == std::string::npos ? IString() : IString(text.str().substr(0, blank));
}

IString dateWordOf(const IString &text)
{
  const std::string &s = text.str();
  const auto blank = s.rfind(' ');
  // A lone word is no date: "12" gives empty text, "A 12" gives "12".
  if (blank == std::string::npos) return IString();
  const std::string word = s.substr(blank + 1);
  return allDigits(word) ? IString(word) : IString();
}
