// A team's machines that mount one share at different points: records name
// their files by the definition's directory lines, so that each machine
// finds them where it mounts the share; records named by one machine's
// path of a line (installs by earlier versions) are renamed by the line
// when that machine reads them.

#include <gtest/gtest.h>

#include <fstream>

#include "catalogbuildsupport.h"
#include "platform/os/mounttable.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogcreatejob.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"
#include "repositorytestsupport.h"

namespace catalogmountstest {
namespace {

namespace fs = std::filesystem;
using kvt::buildtest::fileRecords;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

TEST(LineNamesTest, NamesUnderALinesPathHereTakeTheLinesForm)
{
  const kvt::catalog::LineResolver resolve = [](const IString &line) -> std::optional<fs::path> {
    if (line == "\\\\srv\\share\\books") return fs::path("/mnt/a/books");
    if (line == "\\\\srv\\share") return fs::path("/mnt/a/");
    if (line == "/abs/dir") return fs::path("/abs/dir");
    return std::nullopt;
  };
  const kvt::catalog::LineNames names("\\\\srv\\share\\books\r\n/abs/dir\r\n\\\\gone\\share", "\\\\srv\\share",
                                      resolve);
  const struct {
    const char *name;
    const char *given;
    const char *expected;
  } cases[] = {
      {"a line's path here", "/mnt/a/books/x.boo", "\\\\srv\\share\\books/x.boo"},
      {"the same path not in normal form", "/mnt/a/./books//x.boo", "\\\\srv\\share\\books/x.boo"},
      {"the share's root", "/mnt/a/s.bks", "\\\\srv\\share/s.bks"},
      {"below a line's path", "/mnt/a/books/sub/x.boo", "/mnt/a/books/sub/x.boo"},
      {"a line that is its own path", "/abs/dir/x.boo", "/abs/dir/x.boo"},
      {"the line's form already", "\\\\srv\\share\\books/x.boo", "\\\\srv\\share\\books/x.boo"},
      {"no directory part", "X.BOO", "X.BOO"},
      {"elsewhere", "/mnt/b/books/x.boo", "/mnt/b/books/x.boo"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(names.lineName(c.given).str(), c.expected) << c.name;
}

class CatalogMountsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    previousTable_ = kvt::os::MountTable::source();
    // One share, mounted at mnt-a by machine A and at mnt-b by machine B.
    fs::create_directories(share() / "books");
    fs::create_directories(share() / "shelves");
    fs::create_symlink(share(), base() / "mnt-b");
    writeShelf(share() / "books" / "a.boo", "book");
    writeShelf(share() / "shelves" / "s.bks", shelfText("s.bks", "Shelf", {{"a", "Book A", ""}}));
    kvt::test::describeLocal(repository_, "Team", "\\\\teamsrv\\share\\books", "\\\\teamsrv\\share\\shelves");
  }
  void TearDown() override { kvt::os::MountTable::setSource(previousTable_); }

  fs::path base() const { return profile_.base(); }
  fs::path share() const { return base() / "mnt-a"; }
  // This process becomes the machine that mounts the share at mountPoint.
  void mountAt(const fs::path &mountPoint)
  {
    const fs::path table = base() / ("mounts-" + mountPoint.filename().string());
    std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n//teamsrv/share " << mountPoint.string() << " cifs rw 0 0\n";
    kvt::os::MountTable::setSource(table);
  }
  // Where this machine finds each record's file; empty when it does not.
  std::vector<std::string> foundHere(const ACatalog &catalog)
  {
    std::vector<std::string> found;
    for (const ACatalogFileObject *f : fileRecords(catalog)) {
      const auto path =
          kvt::catalog::localPathOf(f->nameInRepository(), [](const IString &line) { return pcDirectoryPath(line); });
      found.push_back(path && fs::exists(*path) ? path->string() : "");
    }
    return found;
  }

  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
  fs::path previousTable_;
};

TEST_F(CatalogMountsTest, EachMachineFindsTheRecordsWhereItMountsTheShare)
{
  mountAt(share());
  {
    ACatalog built(&repository_, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(built).run(nullptr), 0);
    // A record as an earlier version's install made it: machine A's path.
    writeShelf(share() / "books" / "new.boo", "book");
    auto *installed = new ACatalogFileObject("NEW", "BOO", "BOO", IString((share() / "books" / "new.boo").string()),
                                             "New", IDate(0ul), IDate(0ul), nullptr, nullptr);
    installed->setKeyField("NEW.BOO");
    ASSERT_TRUE(built.addFileObject(installed));
    ASSERT_EQ(built.write(1), 0);
  }
  {
    // Machine A reads it back: the record is named by the line.
    ACatalog read(&repository_, nullptr);
    ASSERT_EQ(read.read(), 0);
    for (const ACatalogFileObject *f : fileRecords(read))
      EXPECT_EQ(f->nameInRepository().str().rfind("\\\\teamsrv\\share\\", 0), 0u) << f->nameInRepository();
    ASSERT_EQ(read.write(1), 0);
  }
  mountAt(base() / "mnt-b");
  ACatalog onB(&repository_, nullptr);
  ASSERT_EQ(onB.read(), 0);
  const std::vector<std::string> found = foundHere(onB);
  ASSERT_EQ(found.size(), 3u);
  for (const std::string &path : found)
    EXPECT_EQ(path.rfind((base() / "mnt-b").string(), 0), 0u) << path;
}

}  // namespace
}  // namespace catalogmountstest
