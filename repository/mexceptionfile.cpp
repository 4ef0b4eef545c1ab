#include "repository/mexceptionfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "platform/base/idate.h"
#include "platform/os/atomicfile.h"
#include "platform/os/paths.h"

namespace fs = std::filesystem;

namespace {

// Lines of any length; a CR before the line end is dropped.
bool readLine(std::istream &in, std::string &line)
{
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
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

ListObject *makeEntry(const IString &name, const IString &list, const IString &date)
{
  ListObject probe(name);
  probe.setList(list);
  probe.setDate(" " + date);
  return new ListObject(probe.line());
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
  std::ifstream in(masterFileName_.str(), std::ios::binary);
  if (!in) {
    masterRead_ = 0;
    return;
  }
  std::string line;
  while (readLine(in, line))
    if (ListObject *entry = entryOf(line)) master_->addEntry(entry);  // a later line of a name is dropped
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
  std::ifstream in(file, std::ios::binary);
  if (!in) return;  // a list that cannot be opened is passed over
  std::string line;
  while (readLine(in, line)) {
    ListObject *entry = entryOf(respacedListLine(line));
    if (!entry) continue;
    if (ListObject *existing = media_->entryNamed(entry->name())) {
      existing->mergeList(existing->list(), entry->list());
      delete entry;
    } else {
      media_->addEntry(entry);
    }
  }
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

void MExceptionFile::addOrMergeResult(ListObject *entry)
{
  if (ListObject *existing = result_->entryNamed(entry->name())) {
    existing->mergeList(existing->list(), entry->list());
    delete entry;
  } else {
    result_->addEntry(entry);
  }
}

void MExceptionFile::combine() { combine(IDate::today().julianDate()); }

void MExceptionFile::combine(unsigned long today)
{
  result_ = std::make_unique<ListObjectSet>();
  const IString todayText(std::to_string(today));
  if (masterRead_ == 1) {
    for (ListObject *c : *media_) {
      bool found = false;
      for (ListObject *m : *master_) {
        if (m->name() != c->name()) {
          result_->addEntry(new ListObject(m->line()));
          continue;
        }
        long age = 2;  // an entry without a date counts as old
        if (m->date().isEmpty())
          showErrorMessage("%s", "Error in masterExceptionFile: No Date value for the entry");
        else
          age = static_cast<long>(today / 365) - static_cast<long>(dayNumber(m->date()) / 365);
        if (IString::upperCase(c->list()) != IString::upperCase(m->list()))
          addOrMergeResult(makeEntry(c->name(), c->list(), c->date()));
        else if (age < 2)
          result_->addEntry(new ListObject(m->line()));
        found = true;
      }
      if (!found) result_->addEntry(makeEntry(c->name(), c->list(), todayText));
    }
  } else {
    for (ListObject *c : *media_) {
      result_->addEntry(makeEntry(c->name(), c->list(), todayText));
      master_->addEntry(makeEntry(c->name(), c->list(), todayText));
    }
  }
  // Master entries that no media entry names stay in the file, also when
  // the media set is empty (the walk above meets them only beside a media
  // entry).
  for (ListObject *m : *master_)
    if (!media_->entryNamed(m->name()) && !result_->entryNamed(m->name())) result_->addEntry(new ListObject(m->line()));
  masterWritten_ = writeMaster();
  for (ListObject *m : *master_)
    if (!result_->entryNamed(m->name())) result_->addEntry(new ListObject(m->line()));
}

bool MExceptionFile::writeMaster() const
{
  if (masterFileName_.isEmpty()) return false;
  std::string text;
  for (ListObject *entry : *result_) text += entry->line().str() + "\r\n";
  kvt::os::AtomicFile file(masterFileName_.str());
  return file.open(0600) && file.write(text) && file.commit();
}
