// Two librarian processes on one work directory: set-ups and deletes of
// each land in the file, each sees the other's after its next re-read, and
// a start while the other holds the set-up lock ends with 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/filehelpers.h"
#include "foundation/windowtestsupport.h"
#include "foundation/workfilesmove.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/librarianentry.h"
#include "librarian/repositoryjobs.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/arepositorylistfile.h"
#include "repository/repositorytestsupport.h"
#include "support/deadline.h"
#include "support/spawnself.h"

extern char **environ;

namespace fs = std::filesystem;
using W = ALibraryMainWindow;
using List = ARepositoryListFile::List;

namespace {

// Runs this test program again as the other librarian doing `role` in `dir`.
pid_t spawnOther(const std::string &role, const fs::path &dir)
{
  return kvt::test::spawnSelf("OtherLibrarian.Run", {"KVT_OTHER_LIBRARIAN=" + role, "KVT_OTHER_DIR=" + dir.string()});
}

int waitOther(pid_t pid)
{
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runOther(const std::string &role, const fs::path &dir)
{
  const pid_t pid = spawnOther(role, dir);
  return pid > 0 ? waitOther(pid) : -1;
}

std::vector<std::string> titlesIn(const fs::path &dir)
{
  ARepositoryListFile file{AVaskDirectory(dir.string())};
  List list;
  std::vector<std::string> titles;
  if (file.readRepositories(list) != 0) return {"(unreadable)"};
  for (const auto &d : list) titles.push_back(d->title().str());
  return titles;
}

std::string boxesText()
{
  std::string out;
  for (const auto &b : kvt::uitest::messageBoxes()) out += "\nbox: " + b.text.str();
  return out;
}

class TwoLibrariansTest : public ::testing::Test {
protected:
  TwoLibrariansTest()
  {
    profile_.profile().writeProfile();
    vaskProfile = nullptr;
    oldDirectory_ = fs::current_path();
    fs::current_path(profile_.base());
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    kvt::librarian::resetJobs();
  }
  ~TwoLibrariansTest() override
  {
    // A failed step leaves the window open: close it before the profile goes.
    if (IWindow *open = kvt::uitest::shownTopLevel(15000, "Tomewarden", 0)) kvt::uitest::pressCloseBox(*open);
    if (worker_) worker_->join();
    kvt::librarian::resetJobs();
    kvt::uitest::disableScripts();
    fs::current_path(oldDirectory_);
  }
  void start()
  {
    result_ = -1;
    worker_ = std::make_unique<Worker>([this] {
      char name[] = "kvtmgmtw";
      char *argv[] = {name, nullptr};
      result_ = mainMGMT(1, argv);
    });
  }
  std::vector<std::string> shown(W &window)
  {
    std::vector<std::string> out;
    for (const IString &s : kvt::uitest::shownItems(*window.listBox())) out.push_back(s.str());
    return out;
  }
  // Chooses `item` on list-box entry `entry` and waits until `boxes` boxes
  // were answered and the list box shows `done`.
  void act(W &window, unsigned long entry, unsigned long item, size_t boxes, const std::vector<std::string> &done)
  {
    const size_t before = kvt::uitest::messageBoxes().size();
    kvt::uitest::selectItem(*window.listBox(), entry);
    drainOwner(window);
    kvt::uitest::chooseMenuItem(window, window.id() + item);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() >= before + boxes; }));
    EXPECT_TRUE(kvt::uitest::waitUntil([&] {
      return shown(window) == done && !window.isCommandRunning() && !window.isJobRunning() &&
             kvt::uitest::isShown(window);
    })) << ::testing::PrintToString(shown(window)) << boxesText();
    drainOwner(window);
  }

  kvt::test::RepositoryProfile profile_;
  fs::path oldDirectory_;
  std::unique_ptr<Worker> worker_;
  std::atomic<int> result_{-1};
};

TEST_F(TwoLibrariansTest, InterleavedChangesAreKeptAndSeenAfterARead)
{
  const fs::path work = profile_.work();
  ASSERT_EQ(runOther("add Main", work), 0);
  start();
  auto *window = dynamic_cast<W *>(kvt::uitest::shownTopLevel(15000, "Tomewarden"));
  ASSERT_NE(window, nullptr);
  const std::string first = W::newEntryText, last = W::noRepositoryEntryText;
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return shown(*window).size() == 3; }));
  kvt::librarian::jobFor(kvt::librarian::JobKind::setup) = [](ARepository *r, IWindow *w) {
    r->setTitle(r->isNewRepository() ? "Ours" : "Ours renamed");
    r->setAccessMethod(ARepository::LOCAL);
    r->setSetupComplete(1);
    kvt::librarian::postOwnerEvent(w, 1028);
  };

  // The other adds; this one's set-up re-reads first, then adds.
  ASSERT_EQ(runOther("add Theirs", work), 0);
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been changed by another user");
  act(*window, 0, W::setupItemId, 1, {first, "Main", "Theirs", last});
  act(*window, 0, W::setupItemId, 0, {first, "Main", "Theirs", "Ours", last});
  // The other sees the add, renames Theirs and deletes Main.
  ASSERT_EQ(runOther("expect Main,Theirs,Ours", work), 0);
  ASSERT_EQ(runOther("rename Theirs", work), 0);
  ASSERT_EQ(runOther("delete Main", work), 0);
  // This one's next set-up re-reads and shows theirs; then it deletes Ours.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "have been changed by another user");
  act(*window, 0, W::setupItemId, 1, {first, "Theirs renamed", "Ours", last});
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Ours");
  act(*window, 2, W::deleteItemId, 1, {first, "Theirs renamed", last});
  ASSERT_EQ(runOther("expect Theirs renamed", work), 0);
  EXPECT_EQ(titlesIn(work), (std::vector<std::string>{"Theirs renamed"}));

  kvt::uitest::pressCloseBox(*window);
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 0);

  // A start while the other is in a set-up ends with 1 and changes nothing;
  // the other librarian being this user's, the message says so.
  const pid_t holder = spawnOther("hold", work);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return fs::exists(work / "held"); }, kvt::test::eventDeadlineMs));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Another program of yours is setting up a repository.");
  start();
  ASSERT_TRUE(worker_->join());
  EXPECT_EQ(result_, 1);
  std::ofstream(work / "release") << "";
  EXPECT_EQ(waitOther(holder), 0);
  EXPECT_EQ(titlesIn(work), (std::vector<std::string>{"Theirs renamed"}));
}

// The work files move while the other librarian adds definitions to the
// old list: every add it made is in exactly one of the two lists.
TEST_F(TwoLibrariansTest, AMoveOfTheWorkFilesLosesNoAddOfAnotherLibrarian)
{
  const fs::path work = profile_.work();
  const fs::path moved = profile_.base() / "moved";
  fs::create_directories(moved);
  constexpr int adds = 80;
  const pid_t other = spawnOther("addmany " + std::to_string(adds), work);
  ASSERT_GT(other, 0);
  auto journal = [&] {
    std::vector<std::string> lines;
    std::ifstream in(work / "journal.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return journal().size() >= 10; }, kvt::test::eventDeadlineMs));
  kvt::foundation::WorkFilesMove move(work.string(), moved.string(), 0);
  // The other holds the locks for moments only.
  ASSERT_TRUE(kvt::uitest::waitUntil(
      [&] { return move.lock() == kvt::foundation::WorkFilesMove::LockResult::taken; }, kvt::test::eventDeadlineMs));
  ASSERT_TRUE(move.copy());
  ASSERT_TRUE(move.place());
  move.removeSources();
  EXPECT_TRUE(move.notRemoved().empty());
  EXPECT_EQ(waitOther(other), 0);

  std::vector<std::string> inBoth = titlesIn(moved);
  ASSERT_FALSE(inBoth.empty());
  if (fs::exists(work / "Repository.fil")) {
    const auto later = titlesIn(work);
    inBoth.insert(inBoth.end(), later.begin(), later.end());
  }
  std::vector<std::string> journalled = journal();
  ASSERT_EQ(journalled.size(), static_cast<size_t>(adds));
  std::sort(journalled.begin(), journalled.end());
  std::sort(inBoth.begin(), inBoth.end());
  EXPECT_EQ(inBoth, journalled) << "each add once, in one of the lists";
}

// The other librarian: each change is one change of the list file under
// the set-up lock, as a set-up or delete makes it; skipped unless started
// by the test above.
TEST(OtherLibrarian, Run)
{
  const char *roleText = std::getenv("KVT_OTHER_LIBRARIAN");
  const char *dirText = std::getenv("KVT_OTHER_DIR");
  if (!roleText || !dirText) GTEST_SKIP() << "run by the two-librarian test only";
  const std::string role = roleText;
  const fs::path dir = dirText;
  const std::string verb = role.substr(0, role.find(' ')), title = role.substr(role.find(' ') + 1);
  if (verb == "expect") {
    std::vector<std::string> want;
    for (size_t from = 0; from <= title.size();) {
      const size_t comma = std::min(title.find(',', from), title.size());
      want.push_back(title.substr(from, comma - from));
      from = comma + 1;
    }
    EXPECT_EQ(titlesIn(dir), want);
    return;
  }
  if (verb == "addmany") {
    // One add after another, each a set-up's change under the set-up lock;
    // a refused lock is tried again. Each add that landed is journalled.
    const int count = std::stoi(title);
    std::ofstream journal(dir / "journal.txt");
    for (int i = 0; i < count; ++i) {
      kvt::os::LockFile lock;
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return fileLock((dir / "Repository.lok").string(), lock) != 0; },
                                         kvt::test::eventDeadlineMs));
      ARepositoryListFile file{AVaskDirectory(dir.string())};
      List list;
      ARepository r;
      r.setTitle("T" + std::to_string(i));
      r.setAccessMethod(ARepository::LOCAL);
      const int rc = file.applyChange(ARepositoryListFile::Change::add, &r, list);
      fileUnLock((dir / "Repository.lok").string(), lock);
      if (rc != 0) {
        --i;  // the write lock was busy: the same add again
        continue;
      }
      journal << "T" << i << std::endl;
    }
    return;
  }
  kvt::os::LockFile setupLock;
  if (verb != "rename" && verb != "delete") {
    ASSERT_TRUE(fileLock((dir / "Repository.lok").string(), setupLock));
  }
  if (verb == "hold") {
    std::ofstream(dir / "held") << "";
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return fs::exists(dir / "release"); }, 60000));
    return;
  }
  ARepositoryListFile file{AVaskDirectory(dir.string())};
  List list;
  if (verb == "add") {
    ARepository r;
    r.setTitle(title);
    r.setAccessMethod(ARepository::LOCAL);
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::add, &r, list), 0);
    return;
  }
  ASSERT_EQ(file.readRepositories(list), 0);  // 1 while a set-up holds the lock
  ASSERT_TRUE(fileLock((dir / "Repository.lok").string(), setupLock));
  ARepository *found = nullptr;
  for (auto &d : list)
    if (d->title().str() == title) found = d.get();
  ASSERT_NE(found, nullptr);
  List fresh;
  if (verb == "rename") {
    found->setTitle(title + " renamed");
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::replace, found, fresh), 0);
  } else {
    ASSERT_EQ(file.applyChange(ARepositoryListFile::Change::remove, found, fresh), 0);
  }
}

} // namespace
