#include "repository/mexceptionfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "platform/base/idate.h"
#include "platform/os/atomicfile.h"
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "platform/os/paths.h"

namespace fs = std::filesystem;

namespace {

// Far above any real list: a line holds a name, a few words and a date.
constexpr kvt::os::TextLimits exceptionListLimits{64u << 10, 64u << 20};

// Hands each line of text to take, without its line end (LF, or CR LF); a
// last line without one counts too.
template <typename Take> void forEachLine(const std::string &text, Take take)
{
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    take(std::string(text, at, end - at));
    at = next;
  }
}

// The entry of a line, or null when the line is skipped. The entry is made
// from the line without blanks at its ends.
ListObject *entryOf(const IString &line)
{
  if (isSkippedListLine(line)) return nullptr;
  return new ListObject(IString::stripBlanks(line));
}

// An all-digit date word as a day number; absurdly long ones saturate.
unsigned long dayNumber(const IString &date)
{
  unsigned long value = 0;
  for (unsigned char c : date.str()) {
    if (value > 100000000ul) return value;
    value = value * 10 + (c - '0');
  }
  return value;
}

fs::path exceptionFolder(const IString &cdDirectory)
{
  const fs::path folder = fs::path(cdDirectory.str()) / "VASK" / "EXCEPT";
  if (auto found = kvt::os::resolveCaseInsensitive(folder)) return *found;
  return folder;
}

bool isExcFile(const fs::path &file)
{
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".exc";
}

// An entry of name, list and a date that is not empty: its line reads back
// as the same three, also when the list ends in an all-digit word or is empty.
ListObject *makeEntry(const IString &name, const IString &list, const IString &date)
{
  return new ListObject(name + " " + list + " " + date);
}

} // namespace

MExceptionFile::MExceptionFile(const IString &)
    : master_(std::make_unique<ListObjectSet>()), media_(std::make_unique<ListObjectSet>()),
      result_(std::make_unique<ListObjectSet>())
{
  if (vaskProfile) masterFileName_ = vaskProfile->workDirectory.filePath(masterFileLeafName);
  readMaster();
}

MExceptionFile::~MExceptionFile() = default;

void MExceptionFile::readMaster()
{
  std::string text;
  std::string why;
  if (!kvt::os::readTextFile(masterFileName_.str(), exceptionListLimits, text, &why)) {
    masterRead_ = 0;
    // Only a missing file is made anew by the combine; one that is there
    // but cannot be read is kept as it is.
    const unsigned long error = kvt::os::lastError();
    if (!masterFileName_.isEmpty() && error != KVT_ERROR_FILE_NOT_FOUND && error != KVT_ERROR_PATH_NOT_FOUND)
      masterFailure_ = why;
    return;
  }
  forEachLine(text, [&](const std::string &line) {
    if (ListObject *entry = entryOf(line)) master_->addEntry(entry);  // a later line of a name is dropped
  });
  masterRead_ = 1;
}

void MExceptionFile::setCDFileNames(const IString &)
{
  if (!vaskProfile) return;
  const fs::path folder = exceptionFolder(vaskProfile->cdromDirectory.text());
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (isExcFile(it->path()) && it->is_regular_file(ec)) names.push_back(it->path().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) return;
  std::string text;
  for (const auto &name : names) text += name + "\r\n";
  cdFileNames_ = text;
}

void MExceptionFile::readMediaList(const std::string &file)
{
  std::string text;
  // A list that cannot be read, or is refused, is passed over.
  if (!kvt::os::readTextFile(file, exceptionListLimits, text)) return;
  forEachLine(text, [&](const std::string &line) {
    ListObject *entry = entryOf(respacedListLine(line));
    if (!entry) return;
    if (ListObject *existing = media_->entryNamed(entry->name())) {
      existing->mergeList(existing->list(), entry->list());
      delete entry;
    } else {
      media_->addEntry(entry);
    }
  });
}

int MExceptionFile::read()
{
  setCDFileNames();
  media_ = std::make_unique<ListObjectSet>();
  const std::string &names = cdFileNames_.str();
  std::size_t at = 0;
  while (at < names.size()) {
    auto end = names.find("\r\n", at);
    if (end == std::string::npos) end = names.size();
    if (end > at) readMediaList(names.substr(at, end - at));
    at = end + 2;
  }
  return 1;
}

void MExceptionFile::combine() { combine(IDate::today().julianDate()); }

void MExceptionFile::combine(unsigned long today)
{
  result_ = std::make_unique<ListObjectSet>();
  const IString todayText(std::to_string(today));
  // Every entry written carries a date: without one, a last all-digit word
  // of its list would read back as its date.
  auto dated = [&](const IString &date) { return date.isEmpty() ? todayText : date; };
  if (masterRead_ == 1) {
    // Each media entry meets its own master entry only, looked up by name.
    for (ListObject *c : *media_) {
      ListObject *m = master_->entryNamed(c->name());
      if (!m) {
        result_->addEntry(makeEntry(c->name(), c->list(), todayText));
        continue;
      }
      long age = 0;  // an entry without a date counts as new: it stays, dated today
      if (m->date().isEmpty())
        showErrorMessage("%s", "Error in masterExceptionFile: No Date value for the entry");
      else
        age = static_cast<long>(today / 365) - static_cast<long>(dayNumber(m->date()) / 365);
      if (IString::upperCase(c->list()) != IString::upperCase(m->list()))
        result_->addEntry(makeEntry(c->name(), c->list(), dated(c->date())));
      else if (age < 2)
        result_->addEntry(makeEntry(m->name(), m->list(), dated(m->date())));
    }
  } else {
    for (ListObject *c : *media_) {
      result_->addEntry(makeEntry(c->name(), c->list(), todayText));
      master_->addEntry(makeEntry(c->name(), c->list(), todayText));
    }
  }
  // Master entries that no media entry names stay in the file as they are.
  for (ListObject *m : *master_)
    if (!media_->entryNamed(m->name())) result_->addEntry(new ListObject(m->line()));
  if (!masterFailure_.empty()) {
    // Written from the media lists alone, the file would lose its entries.
    showErrorMessage("Error in masterExceptionFile: %s could not be read (%s); it was not changed.",
                     masterFileName_.str().c_str(), masterFailure_.c_str());
    masterWritten_ = false;
  } else {
    masterWritten_ = writeMaster();
    if (!masterWritten_)
      showErrorMessage("Error in masterExceptionFile: %s could not be written (%s); it was not changed.",
                       masterFileName_.str().c_str(),
                       masterFileName_.isEmpty() ? "no work directory" : layerFailureText().str().c_str());
  }
  for (ListObject *m : *master_)
    if (!result_->entryNamed(m->name())) result_->addEntry(new ListObject(m->line()));
}

bool MExceptionFile::writeMaster() const
{
  if (masterFileName_.isEmpty()) return kvt::os::failWithCode(KVT_ERROR_PATH_NOT_FOUND);
  std::string text;
  for (ListObject *entry : *result_) text += entry->line().str() + "\r\n";
  kvt::os::AtomicFile file(masterFileName_.str());
  return file.open(0600) && file.write(text) && file.commit();
}
