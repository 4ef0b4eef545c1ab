// The catalogue reader over fuzzed catalogue files: each input is a byte of
// choices, then the catalogue file of a local repository, read through
// ACatalog::read. The choices put 300 records of the harness's own before
// the input's (so that the reading goes in parts on threads), make those
// records long enough that the text passes 1 MB (so that the check line is
// hashed on a thread of its own), and end the text with its right check
// line. A catalogue of 100 records or more has its progress window refused,
// as a system without windows refuses it. Every reading is made twice, in
// parts and one record after another (with a choice, through a window of
// 64 bytes, so that records cross its refills), and the two must agree:
// result, line counter, index counter and every record with its links. A catalogue read
// whole is then used as the librarian uses one: re-keyed, a file arriving
// for a shelf that waits for it, a shelf and a file deleted, written again.
// Every record is walked after each step, so a link to a freed record shows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/aprofileobject.h"
#include "fuzz/fuzztarget.h"
#include "platform/os/digest.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"
#include "repository/catalogrecordreading.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A work directory, an empty softcopy directory and a local PC repository.
class Repository {
public:
  Repository()
  {
    fs::create_directories(work());
    fs::create_directories(dir_.path() / "temp");
    fs::create_directories(books());
    fs::create_directories(dir_.path() / "profile");
    ::setenv("KVT_PROFILE_DIR", (dir_.path() / "profile").c_str(), 1);
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"fuzz"});
    profile_->workDirectory = AVaskDirectory(work().string());
    profile_->tempDirectory = AVaskDirectory((dir_.path() / "temp").string());
    repository_.setHostType(ARepository::PC);
    repository_.setAccessMethod(ARepository::LOCAL);
    repository_.setTitle("Fuzz");
    repository_.setSoftcopyDirectories(books().string());
    repository_.setShelvesDirectories(books().string());
  }
  fs::path work() const { return dir_.path() / "work"; }
  fs::path books() const { return dir_.path() / "books"; }
  ARepository &repository()
  {
    vaskProfile = profile_.get();
    return repository_;
  }

private:
  kvt::test::TempDir dir_;
  std::unique_ptr<AProfileObject> profile_;
  ARepository repository_;
};

// The count after the first key in text (in a header the reader takes, its
// own line); 0 without one.
unsigned long headerCount(const std::string &text, const std::string &key)
{
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoul(text.c_str() + at + key.size(), nullptr, 10);
}

// Every record with its fields and links, as text, in the bags' order.
std::string signature(const ACatalog &catalog)
{
  std::string out;
  auto record = [&](const ACatalogBaseObject *r) {
    if (!r) {
      out += "-|";
      return;
    }
    out += std::to_string(r->index()) + " " + r->fileName().str() + "." + r->pcFileType().str() + " " +
           r->hostFileType().str() + " " + r->title().str() + " " + r->nameInRepository().str() + " " +
           std::to_string(r->date(0).julianDate()) + " " + std::to_string(r->installDate().julianDate()) + " " +
           r->keyField().str() + "|";
  };
  ACatalogFileObjectsSet::Cursor file(*catalog.fileObjectsSet());
  for (file.setToFirst(); file.isValid(); file.setToNext()) {
    record(file.element());
    record(file.element()->groupObjectPtr());
    record(file.element()->missingFromGroup());
    out += std::to_string(file.element()->referenceCount()) + "\n";
  }
  ACatalogGroupObjectsSet::Cursor group(*catalog.groupObjectsSet());
  for (group.setToFirst(); group.isValid(); group.setToNext()) {
    record(group.element());
    record(group.element()->fileObjectPtr());
    for (ACatalogFileObjectsSet *set : {group.element()->fileObjectsSet(), group.element()->missingFileObjectsSet()}) {
      ACatalogFileObjectsSet::Cursor listed(*set);
      for (listed.setToFirst(); listed.isValid(); listed.setToNext()) out += std::to_string(listed.element()->index()) + ",";
      out += ";";
    }
    out += "\n";
  }
  return out;
}

// The harness's own file records, numbered from 2,000,000,000 down (far
// from the input's), each with a title of titleLength bytes.
std::string ownRecords(int count, std::size_t titleLength)
{
  std::string out;
  const std::string title(titleLength, 't');
  for (int i = 0; i < count; ++i) {
    const std::string prefix = "[F " + std::to_string(2000000000 - i) + " ";
    const std::string values[] = {std::to_string(2000000000 - i), "OWN" + std::to_string(i), "BOO", title, "BOO",
                                  "OWN" + std::to_string(i) + ".BOO", "2460000", "2460001", "0", "0", "0"};
    for (int field = 0; field < 11; ++field)
      out += prefix + (field < 9 ? "0" : "") + std::to_string(field + 1) + "]" + values[field] + "\r\n";
  }
  return out;
}

// text with count more file records before its own: after its header's
// three lines, with its file count raised by count.
std::string withOwnRecords(const std::string &text, int count, std::size_t titleLength)
{
  const std::string key = "[numberFiles]";
  const std::size_t at = text.find(key);
  std::size_t headerEnd = text.find('\n');
  if (headerEnd != std::string::npos) headerEnd = text.find('\n', headerEnd + 1);
  if (headerEnd != std::string::npos) headerEnd = text.find('\n', headerEnd + 1);
  if (at == std::string::npos || headerEnd == std::string::npos || at > headerEnd) return text;
  std::size_t digits = at + key.size();
  std::size_t end = digits;
  while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return text;
  const unsigned long files = std::strtoul(text.substr(digits, end - digits).c_str(), nullptr, 10) + count;
  return text.substr(0, digits) + std::to_string(files) + text.substr(end, headerEnd + 1 - end) +
         ownRecords(count, titleLength) + text.substr(headerEnd + 1);
}

// text ending in the check line a writer puts after it.
std::string withCheckLine(const std::string &text)
{
  kvt::os::Sha256 digest;
  digest.update(text.data(), text.size());
  return text + "[catalogCheck]" + digest.finish() + "\r\n";
}

// One reading of the catalogue file: its result, counters and records.
struct Reading {
  int rc = 0;
  int lines = 0;
  int indexCounter = 0;
  int catalogLines = 0;
  std::string records;
  bool operator==(const Reading &) const = default;
};

Reading readOnce(ARepository &repository, bool progressWindow, kvt::catalog::RecordReading how, std::size_t room,
                 std::unique_ptr<ACatalog> &catalog)
{
  kvt::catalog::CatalogFile::setRecordReading(how);
  kvt::catalog::CatalogFile::setReadRoom(room);
  // Without a window system the progress window is refused (both tries:
  // with its bar and without).
  if (progressWindow)
    for (int i = 0; i < 2; ++i) kvt::uitest::failWindowCreation(15000);
  ACatalogBaseObject::resetLineCounter(0);
  ACatalogBaseObject::resetIndexCounter(0);
  catalog = std::make_unique<ACatalog>(&repository, nullptr);
  // An input that ends early is read once: it will not change.
  kvt::catalog::CatalogFile file(*catalog);
  file.setRereadWait(std::chrono::milliseconds(0));
  Reading reading;
  reading.rc = file.read();
  reading.lines = ACatalogBaseObject::lineCounter();
  reading.indexCounter = ACatalogBaseObject::indexCounter();
  reading.catalogLines = file.lineCounter();
  reading.records = signature(*catalog);
  kvt::uitest::resetScripts();
  kvt::catalog::CatalogFile::setRecordReading(kvt::catalog::RecordReading::parallel);
  kvt::catalog::CatalogFile::setReadRoom(0);
  return reading;
}

// Reads every field and follows every link of every record.
unsigned long walk(const ACatalog &catalog)
{
  unsigned long sum = 0;
  auto touch = [&](const ACatalogBaseObject *record) {
    if (record) sum += record->index() + record->fileNameType().length() + record->keyField().length();
  };
  ACatalogFileObjectsSet::Cursor file(*catalog.fileObjectsSet());
  for (file.setToFirst(); file.isValid(); file.setToNext()) {
    touch(file.element());
    touch(file.element()->groupObjectPtr());
    touch(file.element()->missingFromGroup());
  }
  ACatalogGroupObjectsSet::Cursor group(*catalog.groupObjectsSet());
  for (group.setToFirst(); group.isValid(); group.setToNext()) {
    touch(group.element());
    touch(group.element()->fileObjectPtr());
    for (ACatalogFileObjectsSet *set : {group.element()->fileObjectsSet(), group.element()->missingFileObjectsSet()}) {
      ACatalogFileObjectsSet::Cursor listed(*set);
      for (listed.setToFirst(); listed.isValid(); listed.setToNext()) touch(listed.element());
    }
  }
  return sum;
}

// A file that a shelf waits for arrives (the first placeholder's key).
void fileArrives(ACatalog &catalog)
{
  ACatalogFileObjectsSet::Cursor cursor(*catalog.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const ACatalogFileObject *placeholder = cursor.element();
    if (!placeholder->missingFromGroup()) continue;
    auto *file = new ACatalogFileObject(placeholder->fileName(), placeholder->pcFileType(),
                                        placeholder->hostFileType(), placeholder->nameInRepository(), "Arrived",
                                        IDate(2460000UL), IDate(2460000UL), nullptr, nullptr);
    file->setKeyField(placeholder->keyField());
    if (!catalog.addFileObject(file)) delete file;
    return;
  }
}

// The first shelf and the last file are deleted from the repository.
void deleteSome(ACatalog &catalog)
{
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  ACatalogGroupObjectsSet::Cursor group(*catalog.groupObjectsSet());
  group.setToFirst();
  if (group.isValid()) groups.add(group.element());
  ACatalogFileObject *last = nullptr;
  ACatalogFileObjectsSet::Cursor file(*catalog.fileObjectsSet());
  for (file.setToFirst(); file.isValid(); file.setToNext()) last = file.element();
  if (last) files.add(last);
  // Any result is fine for an input.
  (void)kvt::catalog::DeleteJob(catalog).run(&files, &groups, nullptr, nullptr);
}

}  // namespace

KVT_FUZZ_TARGET(catalog_reading)
{
  static Repository fixture;
  if (size == 0) return 0;
  ARepository &repository = fixture.repository();
  const std::uint8_t choices = data[0];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // 300 records: more than the 256 of one part. Titles of 3,600 bytes take
  // the text past 1 MB.
  if (choices & 1) text = withOwnRecords(text, 300, choices & 2 ? 3600 : 8);
  if (choices & 4) text = withCheckLine(text);
  std::ofstream(repository.catalogFilename().str(), std::ios::binary | std::ios::trunc) << text;
  const unsigned long files = headerCount(text, "[numberFiles]"), shelves = headerCount(text, "[numberGroups]");
  const bool progressWindow = files + shelves >= 100;

  std::unique_ptr<ACatalog> inOrder;
  const Reading expected =
      readOnce(repository, progressWindow, kvt::catalog::RecordReading::inOrder, choices & 8 ? 64 : 0, inOrder);
  inOrder.reset();
  std::unique_ptr<ACatalog> owned;
  const Reading parallel = readOnce(repository, progressWindow, kvt::catalog::RecordReading::parallel, 0, owned);
  if (!(parallel == expected)) {
    std::fprintf(stderr,
                 "catalogue read in parts differs from the reading in order: rc %d/%d, lines %d/%d, "
                 "index counter %d/%d, catalogue lines %d/%d, records %s\n",
                 parallel.rc, expected.rc, parallel.lines, expected.lines, parallel.indexCounter,
                 expected.indexCounter, parallel.catalogLines, expected.catalogLines,
                 parallel.records == expected.records ? "same" : "differ");
    std::abort();
  }
  ACatalog &catalog = *owned;
  walk(catalog);
  if (parallel.rc != 0) return 0;
  // Re-keying, deleting and writing a large catalogue show progress too.
  const auto refuseWindow = [&] {
    if (progressWindow)
      for (int i = 0; i < 2; ++i) kvt::uitest::failWindowCreation(15000);
  };
  refuseWindow();
  catalog.changeKey(ACatalog::nameTypeKey);
  walk(catalog);
  fileArrives(catalog);
  walk(catalog);
  refuseWindow();
  deleteSome(catalog);
  walk(catalog);
  refuseWindow();
  // Written for the writer's code paths; a failure is the file system's, not the input's.
  (void)kvt::catalog::CatalogFile(catalog).write(1);
  kvt::uitest::resetScripts();
  return 0;
}
