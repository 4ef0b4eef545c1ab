// The catalogue reader over fuzzed catalogue files: each input is the
// catalogue file of a local repository and is read through ACatalog::read.
// A catalogue read whole is then used as the librarian uses one: re-keyed,
// a file arriving for a shelf that waits for it, a shelf and a file
// deleted, written again. Every record is walked after each step, so a
// link to a freed record shows.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/aprofileobject.h"
#include "fuzz/fuzztarget.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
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
  catalog.deleteObjects(&files, &groups, nullptr, nullptr);
}

}  // namespace

KVT_FUZZ_TARGET(catalog_reading)
{
  static Repository fixture;
  ARepository &repository = fixture.repository();
  const std::string text(reinterpret_cast<const char *>(data), size);
  // Above 100 records the reader opens its progress window: not here.
  const unsigned long files = headerCount(text, "[numberFiles]"), shelves = headerCount(text, "[numberGroups]");
  if (files >= 100 || shelves >= 100 || files + shelves >= 100) return 0;
  std::ofstream(repository.catalogFilename().str(), std::ios::binary | std::ios::trunc) << text;

  ACatalog catalog(&repository, nullptr);
  const int rc = catalog.read();
  walk(catalog);
  if (rc != 0) return 0;
  catalog.changeKey(ACatalog::nameTypeKey);
  walk(catalog);
  fileArrives(catalog);
  walk(catalog);
  deleteSome(catalog);
  walk(catalog);
  // Written for the writer's code paths; a failure is the file system's, not the input's.
  (void)catalog.write(1);
  return 0;
}
