// A team on one work directory and one repository, both root:team 2775:
// three users with umask 022 take turns, each in a process of its own, at
// what the librarian's jobs do there (a set-up's list changes, an install
// by the copy process under library management, a catalogue build, a
// delete of a shelf). Every step of every member succeeds, and everything
// the suite made is the team's: its group, writable for the group, and
// directories setgid.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/pkgobject.h"
#include "librarian/repositoryjobs.h"
#include "maintenance/notebookdelete.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/cachefill.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogfile.h"
#include "repository/repositorytestsupport.h"
#include "support/deadline.h"
#include "support/plainuser.h"
#include "support/spawnself.h"
#include "support/teamusers.h"
#include "support/tempdir.h"
#include "tools/kvtmedium.h"
#include "transfer/copyobject.h"
#include "transfer/transfertestkit.h"

namespace fs = std::filesystem;
using kvt::maintenance::NotebookDelete;

namespace teamdir {

constexpr const char *kTeamTitle = "Team";
constexpr int kShelves = 2;

std::vector<std::string> titlesIn(const fs::path &work)
{
  ARepositoryListFile file{AVaskDirectory(work.string())};
  ARepositoryListFile::List list;
  if (file.readRepositories(list) != 0) return {"(unreadable)"};
  std::vector<std::string> titles;
  for (const auto &d : list) titles.push_back(d->title().str());
  return titles;
}

// What in the tree is not the team's, one line each.
std::string notTheTeams(const fs::path &root)
{
  std::string out;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    struct stat st{};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    const bool directory = S_ISDIR(st.st_mode);
    const bool teams = st.st_gid == kvt::test::kTeamGroup && (st.st_mode & S_IWGRP) != 0 &&
                       (!directory || (st.st_mode & S_ISGID) != 0);
    if (!teams) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      out += "\n  " + entry.path().string() + " " + mode + " " + std::to_string(st.st_uid) + ":" +
             std::to_string(st.st_gid);
    }
  }
  return out;
}

}  // namespace teamdir

TEST(TeamDirectory, ThreeMembersWithUmask022TakeTurnsAtEveryJob)
{
  if (!kvt::test::teamAvailable()) GTEST_SKIP() << kvt::test::kTeamSkipReason;
  kvt::test::TempDir base(kvt::test::teamTemporaryDirectory());
  kvt::test::openForPlainUser(base.path());
  const fs::path work = base / "work", repo = base / "repo";
  for (const fs::path &dir : {work, repo, repo / "books", repo / "shelves", base / "notes"})
    ASSERT_TRUE(kvt::test::makeTeamDirectory(dir)) << dir;
  kvt::testtools::MediumOptions options;
  options.shelves = teamdir::kShelves;
  options.books = 4;
  options.nameCase = kvt::testtools::NameCase::Upper;
  kvt::testtools::makeMedium(base / "cd", options);

  for (std::size_t member = 0; member < kvt::test::kTeam.size(); ++member) {
    SCOPED_TRACE("member " + std::to_string(member));
    std::vector<std::string> env = kvt::test::teamEnvironment(member, 022);
    env.push_back("KVT_TEAM_BASE=" + base.path().string());
    // The member's TMPDIR is one it may write, whatever the invoking user's is.
    const int status = kvt::test::runChildWithScratch("TeamMember.TakesItsTurn", env);
    ASSERT_GE(status, 0) << "the member did not start or did not exit";
    ASSERT_NE(status, 77) << "the child could not become the member";
    std::ifstream failures(base / "notes" / ("member" + std::to_string(member) + ".txt"));
    const std::string text((std::istreambuf_iterator<char>(failures)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << "the member's turn failed:\n" << text;
  }
  EXPECT_EQ(teamdir::titlesIn(work), (std::vector<std::string>{teamdir::kTeamTitle, "Member 0", "Member 1", "Member 2"}));
  // What the turns made: the log, the catalogue, the cache's copy of the
  // shelf the last member did not delete, the installs; by several members.
  EXPECT_TRUE(fs::exists(work / "KVTVASKW.LOG"));
  EXPECT_TRUE(fs::exists(repo / "shelves/SHELF0002.BKS"));
  EXPECT_FALSE(fs::exists(repo / "shelves/SHELF0001.BKS"));
  std::set<uid_t> owners;
  bool catalogue = false, cached = false;
  for (const auto &entry : fs::recursive_directory_iterator(work)) {
    struct stat st{};
    if (::lstat(entry.path().c_str(), &st) == 0) owners.insert(st.st_uid);
    catalogue = catalogue || entry.path().extension() == ".CAT";
    cached = cached || entry.path().filename() == "SHELF0002.BKS";
  }
  EXPECT_TRUE(catalogue && cached);
  EXPECT_GE(owners.size(), 2u) << "the members' files are the members' own";
  EXPECT_EQ(teamdir::notTheTeams(work), "") << "not the team's";
  EXPECT_EQ(teamdir::notTheTeams(repo), "") << "not the team's";
}

namespace teamdir {

// Records what failed in the member's turn where the parent reads it (the
// child's own output goes nowhere).
class FailuresToFile {
public:
  explicit FailuresToFile(fs::path file) : file_(std::move(file)) {}
  ~FailuresToFile()
  {
    std::ofstream out(file_);
    const ::testing::TestResult *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i)
      if (result->GetTestPartResult(i).failed())
        out << result->GetTestPartResult(i).file_name() << ":" << result->GetTestPartResult(i).line_number() << ": "
            << result->GetTestPartResult(i).message() << "\n";
  }

private:
  fs::path file_;
};

// The questions of a delete, answered as a user who means it would.
struct Yes : NotebookDelete::Questions {
  void nothingSelected() override { ADD_FAILURE() << "nothing was chosen"; }
  bool confirm() override { return true; }
  NotebookDelete::ShelfAnswer shelfFiles(const IString &) override { return NotebookDelete::ShelfAnswer::shelves; }
  bool referencedFiles() override { return true; }
  void deleting() override {}
};

}  // namespace teamdir

// One member's turn, in a process of its own: the member with umask 022,
// with a profile store, home and temporary directory of its own.
TEST(TeamMember, TakesItsTurn)
{
  const char *baseText = std::getenv("KVT_TEAM_BASE");
  const char *memberText = std::getenv("KVT_TEAM_MEMBER");
  if (!baseText || !memberText) GTEST_SKIP() << "run by the team's test only";
  if (!kvt::test::joinTeamFromEnvironment()) std::_Exit(77);
  const fs::path base = baseText, work = base / "work", repo = base / "repo";
  const int member = std::atoi(memberText);
  teamdir::FailuresToFile failures(base / "notes" / ("member" + std::to_string(member) + ".txt"));
  kvt::test::RepositoryProfile own;
  AProfileObject &profile = own.profile();
  profile.workDirectory = AVaskDirectory(work.string());
  profile.cdromDirectory = AVaskDirectory((base / "cd").string());

  // The set-up's list changes under the definitions lock: the first
  // member defines the team's repository; each adds one of its own and
  // rewrites the team's.
  ARepositoryListFile listFile{AVaskDirectory(work.string())};
  ASSERT_EQ(listFile.takeSetupLock(), 1);
  ARepositoryListFile::List list;
  if (member == 0) {
    ARepository team;
    kvt::test::describeLocal(team, teamdir::kTeamTitle);
    team.setUsingCache(1);
    team.setSoftcopyDirectories(IString((repo / "books").string()));
    team.setShelvesDirectories(IString((repo / "shelves").string()));
    ASSERT_EQ(listFile.applyChange(ARepositoryListFile::Change::add, &team, list), 0) << listFile.writeFailure();
  } else {
    ASSERT_EQ(listFile.readRepositories(list), 0);
    ASSERT_FALSE(list.empty());
    // The definition replaced is one of the list read; the change hands
    // back a fresh list.
    ARepositoryListFile::List fresh;
    ASSERT_EQ(listFile.applyChange(ARepositoryListFile::Change::replace, list.front().get(), fresh), 0)
        << listFile.writeFailure();
    list = std::move(fresh);
  }
  ARepository mine;
  mine.setTitle("Member " + IString(member));
  mine.setAccessMethod(ARepository::LOCAL);
  ASSERT_EQ(listFile.applyChange(ARepositoryListFile::Change::add, &mine, list), 0) << listFile.writeFailure();
  EXPECT_EQ(listFile.releaseSetupLock(), 0u);
  // The read makes the definitions' cache directories.
  ASSERT_EQ(listFile.readRepositories(list), 0);
  ARepository *team = list.front().get();
  ASSERT_EQ(team->title(), teamdir::kTeamTitle);
  profile.setRepository(team);

  // The install: the medium's files by the copy process under library
  // management, the catalogue then written as the install job does.
  auto *catalog = new ACatalog(team, nullptr);
  kvt::catalog::CatalogFile catalogFile(*catalog);
  team->setCatalog(catalog);
  ASSERT_EQ(catalogFile.read(), member == 0 ? 1 : 0) << catalogFile.openFailure();
  {
    pkgObject package_{"P", "1", "", "", "", "", "", ""};
    package = &package_;
    for (const char *type : {"BOO", "BKS", "BKI"}) package_.addType(type, "F", "4096");
    kvt::test::ProcessListStandIn processList;
    std::vector<std::unique_ptr<fileObject>> files;
    auto add = [&](const std::string &title, const std::string &name, const char *type, const std::string &path) {
      files.push_back(kvt::test::makeFile(title.c_str(), name.c_str(), 0.01, " ", type));
      files.back()->setFilePath(IString(path));
      processList.container.addObject(files.back().get());
    };
    kvt::testtools::MediumOptions options;
    options.shelves = teamdir::kShelves;
    options.books = 4;
    options.nameCase = kvt::testtools::NameCase::Upper;
    kvt::test::TempDir again;  // the medium's names, made as the parent made them
    const kvt::testtools::Medium medium = kvt::testtools::makeMedium(again / "cd", options);
    for (const auto &book : medium.books) add(book.title, book.name + ".BOO", "BOO", "\\BOOKS\\" + book.name + ".BOO");
    for (const auto &shelf : medium.shelves) {
      add(shelf.title, shelf.name + ".BKS", "BKS", "\\SHELVES\\" + shelf.name + ".BKS");
      add("Index", shelf.name + ".BKI", "BKI", "\\SHELVES\\" + shelf.name + ".BKI");
    }
    profile.setUsingLibraryManagement(1);
    copyObject process(&processList.container, &processList);
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Transfer complete");
    process.reset();
    EXPECT_EQ(process.start(), 0);
    EXPECT_TRUE(kvt::uitest::waitUntil(
        [&] { return processList.eventCount(copyObject::copyCompleteEvent) == 1; }, kvt::test::eventDeadlineMs));
    EXPECT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
    for (const auto &file : files) EXPECT_EQ(file->chgStat(), "Installed") << file->fileName();
    processList.container.removeAllObjects();
    package = nullptr;
  }
  ASSERT_EQ(catalogFile.write(0), 0) << catalogFile.writeFailure();

  // The build of the catalogue, from the catalogue held.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  kvt::librarian::createCatalog(team, nullptr);
  kvt::catalog::waitForCacheFills();
  ASSERT_EQ(kvt::uitest::messageBoxes().back().text, "Catalog created");
  catalog = team->catalog();
  ASSERT_NE(catalog, nullptr);

  // A delete of one shelf, each member another, and the catalogue written
  // as the notebook writes it when it closes.
  const std::string shelf = "SHELF000" + std::to_string(member % teamdir::kShelves + 1) + ".BKS";
  ACatalogBaseObject *record = kvt::buildtest::shelfRecord(*catalog, shelf);
  ASSERT_NE(record, nullptr) << shelf;
  {
    NotebookDelete job(*catalog, NotebookDelete::Page::shelves, {record});
    teamdir::Yes answers;
    ASSERT_EQ(job.run(answers), 1);
    EXPECT_TRUE(job.notRemoved().empty()) << job.endReport();
    for (ACatalogBaseObject *gone : job.takeDeleted()) delete gone;
  }
  EXPECT_FALSE(fs::exists(repo / "shelves" / shelf));
  kvt::catalog::CatalogFile builtFile(*catalog);
  ASSERT_EQ(builtFile.write(0), 0) << builtFile.writeFailure();
  team->setCatalog(nullptr);
  delete catalog;
  profile.setRepository(nullptr);
  profile.setUsingLibraryManagement(0);
}
