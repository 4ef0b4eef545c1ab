// Every list the suite reads from a place that others can write, over files
// that are not what they seem: a named pipe, a link to /dev/zero, a
// directory and a 64 MB line. Each reader comes back with its refusal and
// leaves the odd file as it was. A named pipe without a writer holds a
// blocking open for ever, so a reader that opened it so would never let this
// test end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/aleafmarkshelf.h"
#include "librarian/alblpkglist.h"
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogfile.h"
#include "repository/mexceptionfile.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path &file, const std::string &text)
{
  fs::create_directories(file.parent_path());
  kvt::test::writeFile(file, text);
}

struct OddFile {
  const char *name;
  const char *reason;  // what the refusal says
  std::function<void(const fs::path &at, const fs::path &longLine)> make;
};

struct Reader {
  const char *name;
  std::function<fs::path()> where;
  // Runs the reader over the file at where(); the reason it gave, or
  // "(passed over)" where the reader drops such a file without a word.
  std::function<std::string()> read;
};

class UntrustedFiles : public ::testing::Test {
protected:
  UntrustedFiles()
  {
    profile.profile().cdromDirectory = AVaskDirectory(cd().string());
    kvt::uitest::enableScripts([](const std::string &) {});
    kvt::uitest::resetScripts();
  }
  ~UntrustedFiles() override { kvt::uitest::enableScripts([](const std::string &f) { ADD_FAILURE() << f; }); }

  fs::path cd() const { return profile.base() / "cd"; }

  kvt::test::RepositoryProfile profile;
};

TEST_F(UntrustedFiles, EveryReaderRefusesWhatIsNoRealFile)
{
  // One line of 64 MB and a bit, made once and linked into each place.
  const fs::path longLine = profile.base() / "long";
  kvt::test::writeFile(longLine, std::string((64u << 20) + 10, 'A') + "\r\n");

  const OddFile odd[] = {
      {"named pipe", "not a regular file",
       [](const fs::path &at, const fs::path &) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to /dev/zero", "not a regular file",
       [](const fs::path &at, const fs::path &) { fs::create_symlink("/dev/zero", at); }},
      {"directory", "directory", [](const fs::path &at, const fs::path &) { fs::create_directory(at); }},
      {"64 MB line", "than", [](const fs::path &at, const fs::path &from) { fs::create_hard_link(from, at); }},
  };

  ARepository repository;
  repository.setTitle("Books");
  const Reader readers[] = {
      {"repository list", [&] { return profile.work() / "Repository.fil"; },
       [&] {
         ARepositoryListFile file{AVaskDirectory(profile.work().string())};
         ARepositoryListFile::List list;
         EXPECT_EQ(file.readRepositories(list), 2);
         return file.openFailure().str();
       }},
      {"catalogue", [&] { return fs::path(repository.catalogFilename().str()); },
       [&] {
         ACatalog catalog(&repository, nullptr);
         kvt::catalog::CatalogFile catalogFile(catalog);
         EXPECT_EQ(catalogFile.read(), 2);
         return catalogFile.openFailure().str();
       }},
      {"master exception list", [&] { return profile.work() / MExceptionFile::masterFileLeafName; },
       [&] {
         writeText(cd() / "VASK" / "EXCEPT" / "a.exc", "N W1\n");
         MExceptionFile lists;
         lists.read();
         lists.combine(2461000);
         EXPECT_FALSE(lists.masterWritten());
         EXPECT_NE(lists.exceptionFileSet()->entryNamed("N"), nullptr);
         const auto boxes = kvt::uitest::messageBoxes();
         EXPECT_FALSE(boxes.empty());
         if (!boxes.empty()) {
           EXPECT_NE(boxes.back().text.str().find(lists.masterFailure()), std::string::npos);
         }
         fs::remove_all(cd());
         return lists.masterFailure();
       }},
      {"media exception list", [&] { return cd() / "VASK" / "EXCEPT" / "a.exc"; },
       [&] {
         writeText(cd() / "VASK" / "EXCEPT" / "b.exc", "N W1\n");
         MExceptionFile lists;
         EXPECT_EQ(lists.read(), 1);
         EXPECT_EQ(lists.cdFileSet()->numberOfElements(), 1u);
         EXPECT_NE(lists.cdFileSet()->entryNamed("N"), nullptr);
         return std::string("(passed over)");
       }},
      {"shelf", [&] { return profile.temp() / "SHELF.BKS"; },
       [&] {
         ALeafmarkShelf shelf((profile.temp() / "SHELF.BKS").string());
         EXPECT_EQ(shelf.read(), 1);
         return shelf.readFailure();
       }},
      {"label package list", [&] { return profile.work() / "lblpkg.txt"; },
       [&] {
         ALblPkgList list;
         EXPECT_FALSE(list.readList());
         EXPECT_TRUE(list.products.empty());
         return std::string("(passed over)");
       }},
      {"profile store", [&] { return kvt::os::ProfileStore("untrusted").filePath(); },
       [&] {
         kvt::os::ProfileStore store("untrusted");
         EXPECT_FALSE(store.text("App", "Key"));
         const unsigned long readError = kvt::os::lastError();
         EXPECT_FALSE(store.setText("App", "Key", "value"));
         EXPECT_EQ(kvt::os::lastError(), readError);
         switch (readError) {
         case KVT_ERROR_BAD_FILE_TYPE: return std::string("not a regular file");
         case KVT_ERROR_ACCESS_DENIED: return std::string("directory");
         case KVT_ERROR_FILE_TOO_LARGE: return std::string("larger than");
         default: return "error " + std::to_string(readError);
         }
       }},
  };

  for (const Reader &reader : readers) {
    for (const OddFile &file : odd) {
      SCOPED_TRACE(std::string(reader.name) + " over a " + file.name);
      kvt::uitest::resetScripts();
      const fs::path at = reader.where();
      fs::create_directories(at.parent_path());
      file.make(at, longLine);
      const auto kind = fs::symlink_status(at).type();
      const std::string reason = reader.read();
      if (reason != "(passed over)") {
        EXPECT_NE(reason.find(file.reason), std::string::npos) << reason;
      }
      // Nothing was written in its place.
      EXPECT_EQ(fs::symlink_status(at).type(), kind);
      fs::remove_all(at);
    }
  }
}

} // namespace
