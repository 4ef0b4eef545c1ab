// The catalogue file: reading it whole into memory and writing it through a
// temporary file.
#include <algorithm>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/mprogressobject.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/os/atomicfile.h"
#include "platform/os/textfile.h"
#include "platform/os/digest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogprogress.h"

namespace {

// Far above any real catalogue: a record line is a few hundred bytes, and a
// catalogue of a million records stays below 1 GB.
constexpr kvt::os::TextLimits catalogFileLimits{1u << 20, 2ull << 30};

// The value after key at the start of line, when it is one or more digits.
bool headerValue(const IString &line, const char *key, IString &value)
{
  const std::string &text = line.str();
  const std::size_t length = std::char_traits<char>::length(key);
  if (text.compare(0, length, key) != 0) return false;
  value = text.substr(length);
  return !value.isEmpty() && value.isDigits();
}

// Stops a buffer from growing without bound: written out from this size on.
constexpr std::size_t kFlushSize = 1 << 16;

// The last line of a catalogue that this suite writes: the SHA-256 of every
// byte before it. Readers that stop after the records never see it; a file
// without it is read as before. A file written in place and cut short by a
// kill keeps another writing's last line, which then does not match.
constexpr const char *kCheckKey = "[catalogCheck]";

// True when text has no check line at its end, or when its check line
// follows the records (which end at recordsEnd) and matches them.
bool checkLineHolds(const std::string &text, std::size_t recordsEnd)
{
  std::size_t lineEnd = text.size();
  if (lineEnd > 0 && text[lineEnd - 1] == '\n') --lineEnd;
  if (lineEnd > 0 && text[lineEnd - 1] == '\r') --lineEnd;
  const std::size_t start = text.rfind('\n', lineEnd == 0 ? 0 : lineEnd - 1);
  const std::size_t lineStart = start == std::string::npos ? 0 : start + 1;
  const std::size_t keyLength = std::char_traits<char>::length(kCheckKey);
  if (text.compare(lineStart, keyLength, kCheckKey) != 0) return true;
  if (lineStart != recordsEnd || text.back() != '\n') return false;
  kvt::os::Sha256 digest;
  digest.update(text.data(), recordsEnd);
  return text.compare(lineStart + keyLength, lineEnd - lineStart - keyLength, digest.finish()) == 0;
}

// The records of a reading not yet handed to the catalogue; destroyed with
// the reading when it fails.
struct ReadRecords {
  // Sized for the counts of the header, within reason: a header may lie.
  ReadRecords(long files, long shelves)
      : files(std::make_unique<ACatalogFileObjectsSet>(static_cast<unsigned long>(std::clamp(files, 200L, 1L << 20)))),
        groups(std::make_unique<ACatalogGroupObjectsSet>(
            static_cast<unsigned long>(std::clamp(shelves, 200L, 1L << 20))))
  {
  }
  ReadRecords(const ReadRecords &) = delete;
  ReadRecords &operator=(const ReadRecords &) = delete;
  ~ReadRecords()
  {
    if (groups) {
      ACatalogGroupObjectsSet::Cursor group(*groups);
      for (group.setToFirst(); group.isValid(); group.setToNext()) delete group.element();
    }
    if (files) {
      ACatalogFileObjectsSet::Cursor file(*files);
      for (file.setToFirst(); file.isValid(); file.setToNext()) delete file.element();
    }
  }
  std::unique_ptr<ACatalogFileObjectsSet> files;
  std::unique_ptr<ACatalogGroupObjectsSet> groups;
};

// The links that adding, replacing and deleting records rely on: a shelf's
// own file and the file's shelf name each other; shelves list only real
// files as present; each placeholder is listed once, as missing, by the
// shelf it names. Each file's reference count becomes the number of times
// shelves list it.
bool linksHold(ACatalogFileObjectsSet &files, ACatalogGroupObjectsSet &groups)
{
  std::unordered_map<const ACatalogFileObject *, int> listed;
  std::unordered_set<const ACatalogFileObject *> placeholders;
  listed.reserve(files.numberOfElements());
  ACatalogGroupObjectsSet::Cursor group(groups);
  for (group.setToFirst(); group.isValid(); group.setToNext()) {
    ACatalogGroupObject *shelf = group.element();
    const ACatalogFileObject *own = shelf->fileObjectPtr();
    if (!own || own->missingFromGroup() || own->groupObjectPtr() != shelf) return false;
    ACatalogFileObjectsSet::Cursor present(*shelf->fileObjectsSet());
    for (present.setToFirst(); present.isValid(); present.setToNext()) {
      if (present.element()->missingFromGroup()) return false;
      ++listed[present.element()];
    }
    ACatalogFileObjectsSet::Cursor missing(*shelf->missingFileObjectsSet());
    for (missing.setToFirst(); missing.isValid(); missing.setToNext())
      if (missing.element()->missingFromGroup() != shelf || !placeholders.insert(missing.element()).second)
        return false;
  }
  ACatalogFileObjectsSet::Cursor file(files);
  for (file.setToFirst(); file.isValid(); file.setToNext()) {
    ACatalogFileObject *record = file.element();
    if (record->groupObjectPtr() && record->groupObjectPtr()->fileObjectPtr() != record) return false;
    if (record->missingFromGroup() && !placeholders.count(record)) return false;
    const auto count = listed.find(record);
    record->setReferenceCount(count == listed.end() ? 0 : count->second);
  }
  return true;
}

} // namespace

IString ACatalog::getLine()
{
  const std::string_view line = nextLine();
  return IString(line.data(), line.size());
}

std::string_view ACatalog::nextLine()
{
  ++lineCounter_;
  const std::size_t end = readText_.find('\n', readPosition_);
  if (end == std::string::npos) return {};
  std::size_t stop = end;
  if (stop > readPosition_ && readText_[stop - 1] == '\r') --stop;
  const std::string_view line(readText_.data() + readPosition_, stop - readPosition_);
  readPosition_ = end + 1;
  return line;
}

int ACatalog::read()
{
  int rc = readBody();
  readText_.clear();
  readText_.shrink_to_fit();
  readPosition_ = 0;
  return rc;
}

int ACatalog::readBody()
{
  const IString name = repository_->catalogFilename();
  if (!doesFileExist(name)) return 1;
  traceToProfile("Reading the catalog...\r\n");
  if (!kvt::os::readTextFile(name.str(), catalogFileLimits, readText_, &openFailure_)) return 2;
  if (readText_.empty()) return 4;
  readPosition_ = 0;
  lineCounter_ = 0;

  IString value;
  if (!headerValue(getLine(), "[catalogVersion]", value) || value.str() > std::string("1")) return 4;
  if (!headerValue(getLine(), "[numberFiles]", value) || value.length() > 9) return 4;
  const long files = value.asInt();
  if (!headerValue(getLine(), "[numberGroups]", value) || value.length() > 9) return 4;
  const long shelves = value.asInt();

  traceToProfile("   " + IString(files) + " files to process\r\n");
  CatalogProgress progress(files + shelves >= 100, double(files + shelves), 1, owner_);
  setCurrentKey(indexKey);

  // The records go into the catalogue only once all are read and their
  // links checked; until then they are this reading's own.
  ReadRecords records(files, shelves);
  unsigned long count = 0;
  for (long i = 0; i < files; ++i) {
    ++count;
    auto file = std::make_unique<ACatalogFileObject>();
    if (int rc = file->read(this)) return rc;
    file->setKeyField(IString(file->index()));
    records.files->add(file.release());
    if (progress.cancelled()) return -1;
    progress.update("Reading files in catalog...", count, 50);
  }
  traceToProfile("   " + IString(files) + " files processed\r\n   " + IString(shelves) + " shelves to process\r\n");

  for (long i = 0; i < shelves; ++i) {
    ++count;
    auto group = std::make_unique<ACatalogGroupObject>();
    if (int rc = group->read(this, records.files.get())) return rc;
    group->setKeyField(IString(group->index()));
    records.groups->add(group.release());
    if (progress.cancelled()) return -1;
    progress.update("Reading shelves in catalog...", count, 25);
  }
  progress.close();
  traceToProfile("   " + IString(shelves) + " shelves processed\r\n");
  if (!checkLineHolds(readText_, readPosition_)) {
    traceToProfile("   The catalog does not match its check line: it is not one whole writing\r\n");
    return 4;
  }

  ACatalogFileObjectsSet::Cursor cursor(*records.files);
  ACatalogGroupObjectsSet::Cursor shelf(*records.groups);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ACatalogFileObject *file = cursor.element();
    if (file->pendingGroupIndex() != 0)
      file->setGroupObjectPtr(records.groups->locateElementWithKey(IString(file->pendingGroupIndex()), shelf)
                                  ? shelf.element()
                                  : nullptr);
    if (file->pendingMissingIndex() != 0) {
      ACatalogGroupObject *missingFrom =
          records.groups->locateElementWithKey(IString(file->pendingMissingIndex()), shelf) ? shelf.element() : nullptr;
      file->setMissingFromGroup(missingFrom);
      file->setShelfFileName(missingFrom);
      file->setShelfTitle(missingFrom);
    }
  }
  if (!linksHold(*records.files, *records.groups)) {
    traceToProfile("   The catalog's links between files and shelves do not agree\r\n");
    return 4;
  }
  if (fileObjectsSet_->numberOfElements() == 0 && groupObjectsSet_->numberOfElements() == 0) {
    // The usual case, a new catalogue: the reading's bags become its own.
    delete fileObjectsSet_;
    delete groupObjectsSet_;
    fileObjectsSet_ = records.files.release();
    groupObjectsSet_ = records.groups.release();
  } else {
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) fileObjectsSet_->add(cursor.element());
    for (shelf.setToFirst(); shelf.isValid(); shelf.setToNext()) groupObjectsSet_->add(shelf.element());
    records.files->removeAll();
    records.groups->removeAll();
  }
  changed_ = 0;
  traceToProfile("Reading catalog complete\r\n");
  return 0;
}

int ACatalog::write(int force)
{
  if (!force && !changed_) return 0;
  traceToProfile("Writing the catalog...\r\n");
  const unsigned long files = fileObjectsSet_->numberOfElements();
  const unsigned long shelves = groupObjectsSet_->numberOfElements();
  CatalogProgress progress(files + shelves >= 300, double(files + shelves), 0, owner_);

  // A unique temporary beside the catalogue replaces it only when complete.
  kvt::os::AtomicFile file(repository_->catalogFilename().str());
  if (!file.open()) return 1;
  std::ostringstream out;
  out << "[catalogVersion]1\r\n[numberFiles]" << files << "\r\n[numberGroups]" << shelves << "\r\n";
  kvt::os::Sha256 digest;
  auto flush = [&](bool always) {
    if (!always && out.tellp() < std::streamoff(kFlushSize)) return true;
    const std::string chunk = out.str();
    out.str("");
    digest.update(chunk.data(), chunk.size());
    return static_cast<bool>(out) && file.write(chunk);
  };
  bool ok = flush(true);
  unsigned long count = 0;
  {
    ACatalogFileObjectsSet::Cursor cursor(*fileObjectsSet_);
    for (cursor.setToFirst(); ok && cursor.isValid(); cursor.setToNext()) {
      cursor.element()->write(out);
      ok = flush(false);
      ++count;
      progress.update("Writing files to catalog...", count, 100);
    }
  }
  {
    ACatalogGroupObjectsSet::Cursor cursor(*groupObjectsSet_);
    for (cursor.setToFirst(); ok && cursor.isValid(); cursor.setToNext()) {
      cursor.element()->write(out);
      ok = flush(false);
      ++count;
      progress.update("Writing shelves to catalog...", count, 50);
    }
  }
  ok = ok && flush(true) && file.write(kCheckKey + digest.finish() + "\r\n") && file.commit();
  if (!ok) {
    file.discard();
    return 1;
  }

  if (repository_->hostType() == ARepository::DPX) {
    progress.show("Uploading BKLSHELF", count - 1);
    try {
      bookCase();
    } catch (const IException &exception) {
      showExceptionMessage("ACatalog::write() call to bookCase()", exception);
    }
  }
  progress.close();
  traceToProfile("Writing complete\r\n");
  changed_ = 0;
  return 0;
}
