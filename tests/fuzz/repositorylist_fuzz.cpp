// The repository list reader over fuzzed list files: each input is the
// "Repository.fil" of a work directory, read through readRepositories (each
// record by ARepository::read). The definitions read are used as the
// librarian uses them (names, command lists, settings) and one is written
// back through a change of the file. Directories, the file and the password
// store that a run leaves are removed before the next.
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "foundation/aprofileobject.h"
#include "fuzz/fuzztarget.h"
#include "repository/arepositorylistfile.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

class WorkDirectory {
public:
  WorkDirectory()
  {
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"fuzz"});
    profile_->workDirectory = AVaskDirectory(work().string());
    profile_->tempDirectory = AVaskDirectory((dir_.path() / "temp").string());
  }
  fs::path work() const { return dir_.path() / "work"; }
  // An empty work directory and password store for the next input.
  void clear()
  {
    std::error_code ignored;
    fs::remove_all(work(), ignored);
    fs::remove_all(dir_.path() / "profile", ignored);
    fs::create_directories(work());
    fs::create_directories(dir_.path() / "profile");
    ::setenv("KVT_PROFILE_DIR", (dir_.path() / "profile").c_str(), 1);
    vaskProfile = profile_.get();
  }

private:
  kvt::test::TempDir dir_;
  std::unique_ptr<AProfileObject> profile_;
};

unsigned long use(ARepository &definition)
{
  unsigned long sum = definition.catalogFilename().length() + definition.cacheDirectory().text().length();
  for (auto type : {ARepository::Default, ARepository::Book, ARepository::BKShelf, ARepository::BKLShelf}) {
    for (const IString &command : definition.ftpSiteCommands(type)) sum += command.length();
    sum += definition.blkSize(type).length() + definition.directories(type).length();
  }
  sum += definition.bklShelfName().length();
  for (const IString &command : definition.ftpOneTimeCommands()) sum += command.length();
  std::ostringstream out;
  definition.write(out);
  return sum + out.str().size();
}

}  // namespace

KVT_FUZZ_TARGET(repository_list)
{
  static WorkDirectory directory;
  directory.clear();
  ARepositoryListFile file(AVaskDirectory(directory.work().string()));
  // A list cut short is read once: no other machine is writing it.
  file.setRereadWait(std::chrono::milliseconds(0));
  std::ofstream(file.fileName().str(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

  ARepositoryListFile::List list;
  file.readRepositories(list);
  for (auto &definition : list) use(*definition);
  if (list.empty()) return 0;
  // A change rewrites the file from what it holds: read again, the first
  // definition replaced by its copy.
  ARepository copy(list.front().get());
  file.setWriteLockWait(std::chrono::milliseconds(0));
  // Any result is fine for an input: the file may refuse the change.
  (void)file.applyChange(ARepositoryListFile::Change::replace, &copy, list);
  for (auto &definition : list) use(*definition);
  return 0;
}
