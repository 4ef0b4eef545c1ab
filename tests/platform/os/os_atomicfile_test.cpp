// AtomicFile with several writers and with writers killed part way: forked
// processes write one file, the claim is checked on the file they share.
#include "platform/os/atomicfile.h"
#include "platform/os/digest.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/rollbackjournal.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"
#include "platform/os/username.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "support/plainuser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kvt::os;
using kvt::ostest::readFile;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;

namespace fs = std::filesystem;

namespace {

// The whole contents one writer gives the file in one round: a first line
// that names them and lines that depend on both, of a length that differs
// from round to round.
std::string generationText(int writer, int round)
{
  std::string text = "writer " + std::to_string(writer) + " round " + std::to_string(round) + "\r\n";
  const int lines = 100 + (writer * 7 + round) % 5 * 30;
  for (int i = 0; i < lines; ++i)
    text += "record " + std::to_string(i) + " of writer " + std::to_string(writer) + " round " +
            std::to_string(round) + "\r\n";
  return text;
}

// True when text is exactly what one writer wrote in one round.
bool isOneGeneration(const std::string &text)
{
  int writer = -1, round = -1;
  if (std::sscanf(text.c_str(), "writer %d round %d", &writer, &round) != 2)
    return false;
  return text == generationText(writer, round);
}

int exitCodeOf(pid_t pid)
{
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names in dir (none when it is missing).
std::vector<std::string> leftIn(const fs::path &dir)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

} // namespace

// Each write is a process of its own (as receivers and librarians are), so
// every write sweeps the directory for dead writers' temporaries while the
// others write.
TEST(AtomicFileWriters, SeveralProcessesWriteOneFileAndEveryWriteLands)
{
  TempDir dir;
  const fs::path target = dir / "Repository.exc";
  writeFile(target, generationText(0, 0));
  constexpr int kWriters = 4;
  // 120 writes: a sweep that took live temporaries for leftovers failed
  // writes within ten rounds each time; a fork of a sanitized test process
  // costs tens of milliseconds.
  constexpr int kRounds = 30;
  std::vector<pid_t> writers;
  for (int w = 1; w <= kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int r = 1; r <= kRounds; ++r) {
        const pid_t one = ::fork();
        if (one == 0) {
          AtomicFile file(target);
          const char *failedStep = !file.open()                                             ? "open"
                                   : !file.write(generationText(w, r))                      ? "write"
                                   : !file.commit(IfExists::Replace, AtomicFile::Sync::No) ? "commit"
                                                                                            : nullptr;
          // A failure names its step and cause, so that a rare one says why.
          if (failedStep)
            std::fprintf(stderr, "writer %d round %d: %s failed, errno %d, error %lu\n", w, r, failedStep,
                         lastErrno(), lastError());
          ::_exit(failedStep ? 1 : 0);
        }
        if (one < 0) {
          std::fprintf(stderr, "writer %d round %d: fork failed, errno %d\n", w, r, errno);
          ++failed;
        } else if (const int code = exitCodeOf(one); code != 0) {
          if (code < 0)
            std::fprintf(stderr, "writer %d round %d: the write's process ended by a signal\n", w, r);
          ++failed;
        }
      }
      ::_exit(failed > 100 ? 100 : failed);
    }
    writers.push_back(pid);
  }
  // Meanwhile every read finds one writer's whole contents.
  int reads = 0, mixed = 0;
  std::size_t running = writers.size();
  std::vector<int> failures;
  while (running > 0) {
    ++reads;
    if (!isOneGeneration(readFile(target)))
      ++mixed;
    for (pid_t &pid : writers) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        failures.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        pid = 0;
        --running;
      }
    }
  }
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0)) << "writes that failed, per writer";
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_TRUE(isOneGeneration(readFile(target)));
  EXPECT_EQ(leftIn(dir.path()), std::vector<std::string>{"Repository.exc"});
}

// Processes forked from one writer, as the writers above are, draw
// temporary names of their own: with the same names, one writer's clean-up
// could take the name that another had just made again.
TEST(AtomicFileWriters, ForkedProcessesNameTheirTemporariesApart)
{
  TempDir dir;
  {
    // This thread names a temporary before it forks.
    AtomicFile first(dir / "first");
    ASSERT_TRUE(first.open());
  }
  constexpr int kChildren = 3;
  std::set<std::string> names;
  for (int c = 0; c < kChildren; ++c) {
    // Each child leaves its temporary behind, in a directory of its own.
    const fs::path own = dir / std::to_string(c);
    fs::create_directory(own);
    EXPECT_EQ(kvt::ostest::runInChild([&]() -> int {
                AtomicFile file(own / "Repository.exc");
                ::_exit(file.open() ? 0 : 1);
              }),
              0);
    const std::vector<std::string> left = leftIn(own);
    ASSERT_EQ(left.size(), 1u);
    names.insert(left[0].substr(left[0].rfind(".kvt-") + 5, 8));
  }
  EXPECT_EQ(names.size(), std::size_t(kChildren)) << "distinct temporary names";
}

namespace {

// A shared directory the plain user may not create files in, holding a file
// the plain user may write; the user's state directory is the plain user's.
struct InPlaceFixture {
  TempDir dir;
  fs::path shared = dir / "shared";
  fs::path target = shared / "catalog.cat";
  kvt::ostest::PlainUserStateHome state;
  fs::path journals = state.journals();

  InPlaceFixture()
  {
    kvt::test::openForPlainUser(dir.path());
    fs::create_directories(shared);
    writeFile(target, generationText(0, 0));
    ::chmod(target.c_str(), 0644);
    kvt::test::giveToPlainUser(target);
    ::chmod(shared.c_str(), 0755);
    if (::geteuid() != 0)
      ::chmod(shared.c_str(), 0555);
  }
  ~InPlaceFixture() { ::chmod(shared.c_str(), 0755); }
};

} // namespace

// A writer in place killed at random points: the next opener of the file
// finds one generation whole, and no journal is left.
TEST(AtomicFileInPlace, AKilledWriterLeavesNoMixAfterTheNextOpen)
{
  InPlaceFixture fixture;
  {
    kvt::test::AsPlainUser plain(fixture.shared);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
  }
  constexpr int kKills = 50;
  constexpr int kPieces = 16;
  std::mt19937 random(std::random_device{}());
  int mixed = 0, notInPlace = 0, unreadable = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(progress[0]);
      kvt::test::AsPlainUser plain(fixture.shared);
      for (int round = 1;; ++round) {
        AtomicFile file(fixture.target);
        if (!file.open() || !file.inPlace())
          ::_exit(3);
        const std::string text = generationText(kill + 1, round);
        const std::size_t piece = text.size() / kPieces + 1;
        for (std::size_t at = 0; at < text.size(); at += piece) {
          if (!file.write(std::string_view(text).substr(at, piece)))
            ::_exit(4);
          // One byte per piece: the parent kills after a random number.
          if (::write(progress[1], "p", 1) != 1)
            ::_exit(5);
        }
        if (!file.commit())
          ::_exit(6);
      }
    }
    ::close(progress[1]);
    const int pieces = std::uniform_int_distribution<int>(1, 3 * kPieces)(random);
    char byte;
    int seen = 0;
    while (seen < pieces && ::read(progress[0], &byte, 1) == 1)
      ++seen;
    ::kill(pid, SIGKILL);
    const int code = exitCodeOf(pid);
    ::close(progress[0]);
    if (code == 3)
      ++notInPlace;
    ASSERT_EQ(seen, pieces) << "the writer ended on its own with " << code;

    // The next run opens the file as the same user.
    kvt::test::AsPlainUser plain(fixture.shared);
    const UniqueFd fd(openRegularFileForReading(fixture.target));
    if (!fd.isValid()) {
      ++unreadable;
      continue;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
      text.append(buffer, std::size_t(n));
    plain.end();
    if (!isOneGeneration(text))
      ++mixed;
  }
  // A journal of a writer killed before it marked the file, or after it
  // cleared the mark, names a whole file: the next writer's sweep drops it.
  const int swept = kvt::ostest::runInChild([&] {
    kvt::test::AsPlainUser plain(fixture.shared);
    AtomicFile file(fixture.target);
    return file.open() && file.inPlace() && file.write(generationText(0, 1)) && file.commit() ? 0 : 1;
  });
  EXPECT_EQ(swept, 0);
  EXPECT_EQ(notInPlace, 0);
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(mixed, 0) << "of " << kKills << " kills";
  EXPECT_TRUE(leftIn(fixture.journals).empty());
  EXPECT_EQ(leftIn(fixture.shared), std::vector<std::string>{"catalog.cat"});
}

// What the next opener does with a journal, by the state its writer left.
TEST(AtomicFileInPlace, TheNextOpenerSettlesAJournalByItsWritersState)
{
  InPlaceFixture fixture;
  kvt::test::AsPlainUser plain(fixture.shared);
  if (!plain.active())
    GTEST_SKIP() << plain.whyNot();
  const std::string old = generationText(0, 0);

  // A live writer's journal stays; a second writer in place waits for it
  // rather than mixing in, and then writes whole.
  {
    AtomicFile live(fixture.target);
    ASSERT_TRUE(live.open());
    ASSERT_TRUE(live.inPlace());
    ASSERT_TRUE(live.write("new contents"));
    kvt::os::processTemporaryDirectory();
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
      // The live writer's descriptor, inherited, would hold its lock here.
      ::close(live.fd());
      AtomicFile file(fixture.target);
      ::_exit(file.open() && file.inPlace() && file.write("second") && file.commit() ? 0 : 1);
    }
    EXPECT_EQ(leftIn(fixture.journals).size(), 1u);
    ASSERT_TRUE(live.commit());
    EXPECT_EQ(exitCodeOf(second), 0);
  }
  EXPECT_EQ(readFile(fixture.target), "second");
  EXPECT_TRUE(leftIn(fixture.journals).empty());
  writeFile(fixture.target, old);

  // A journal that was not complete when its writer died (the target was
  // never marked nor touched): readers leave the file as it is, and the
  // next writer drops the journal.
  {
    const int code = kvt::ostest::runInChild([&] {
      AtomicFile file(fixture.target);
      if (!file.open() || !file.inPlace())
        return 3;
      ::_exit(0); // as a kill: nothing put back
    });
    ASSERT_EQ(code, 0);
    const auto journals = leftIn(fixture.journals);
    ASSERT_EQ(journals.size(), 1u);
    const fs::path journal = fixture.journals / journals[0];
    ASSERT_EQ(::truncate(journal.c_str(), fs::file_size(journal) - 1), 0);
    ASSERT_EQ(::chmod(fixture.target.c_str(), 0644), 0);
    writeFile(fixture.target, "touched only by this test");
    EXPECT_TRUE(recoverInterruptedWrite(fixture.target));
    EXPECT_EQ(readFile(fixture.target), "touched only by this test");
    AtomicFile next(fixture.target);
    ASSERT_TRUE(next.open());
    EXPECT_EQ(readFile(fixture.target), "touched only by this test");
    next.discard();
    EXPECT_TRUE(leftIn(fixture.journals).empty());
  }
  writeFile(fixture.target, old);

  // A complete journal of a dead writer goes back at the next writer's open.
  {
    const int code = kvt::ostest::runInChild([&] {
      AtomicFile file(fixture.target);
      if (!file.open() || !file.inPlace() || !file.write("half of the new"))
        return 3;
      ::_exit(0);
    });
    ASSERT_EQ(code, 0);
    AtomicFile next(fixture.target);
    ASSERT_TRUE(next.open());
    EXPECT_EQ(readFile(fixture.target), old);
    ASSERT_TRUE(next.write("next"));
    ASSERT_TRUE(next.commit());
    EXPECT_EQ(readFile(fixture.target), "next");
    EXPECT_TRUE(leftIn(fixture.journals).empty());
    struct stat st{};
    ASSERT_EQ(::stat(fixture.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the in-flight mark is gone";
  }
}

// A reader looks for a journal at every open: one that a writer leaves
// after the file was read once is settled by the next read, also when the
// user's state directory was pointed elsewhere in between. The descriptor
// the read opened reads the old contents, and its status is theirs.
TEST(AtomicFileInPlace, AJournalLeftAfterAReadIsSettledByTheNextRead)
{
  InPlaceFixture fixture;
  {
    kvt::test::AsPlainUser plain(fixture.shared);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
  }
  const std::string old = generationText(0, 0);
  const TextLimits limits{1u << 20, 1u << 20};
  std::optional<kvt::ostest::PlainUserStateHome> otherState;
  for (const bool moveState : {false, true}) {
    SCOPED_TRACE(moveState ? "state directory moved after the first read" : "same state directory");
    std::string text;
    {
      kvt::test::AsPlainUser plain(fixture.shared);
      ASSERT_TRUE(readTextFile(fixture.target, limits, text));
      ASSERT_EQ(text, old);
    }
    fs::path journals = fixture.journals;
    if (moveState) {
      otherState.emplace();
      journals = otherState->journals();
    }
    kvt::test::AsPlainUser plain(fixture.shared);
    // A writer that cut the file short and wrote a little, then died.
    const int code = kvt::ostest::runInChild([&] {
      AtomicFile file(fixture.target);
      if (!file.open() || !file.inPlace() || ::ftruncate(file.fd(), 0) != 0 || !file.write("half"))
        return 3;
      ::_exit(0);
    });
    ASSERT_EQ(code, 0);
    ASSERT_EQ(leftIn(journals).size(), 1u);
    ASSERT_EQ(readFile(fixture.target), "half");

    struct stat status{};
    const UniqueFd fd(openRegularFileForReading(fixture.target, status));
    ASSERT_TRUE(fd.isValid()) << lastErrno();
    EXPECT_EQ(status.st_size, off_t(old.size()));
    EXPECT_TRUE(readTextFrom(fd.get(), status, limits, text));
    EXPECT_EQ(text, old);
    EXPECT_TRUE(leftIn(journals).empty());
  }
}

namespace {

struct LinkCase {
  const char *name;
  mode_t dirMode;
  uid_t dirOwner;
  uid_t linkOwner;
  bool throughOwnLink; // the writer's own link (elsewhere) leads to this one
  bool followed;
};

} // namespace

// A link at the target is followed only where nobody else could have put
// it there, or it is the writer's or root's; otherwise the write is
// refused, names the link and its owner, and the file it leads to, the
// link and the directory stay as they were. Root writes: the one a
// planted link would hurt most.
TEST(AtomicFileLinks, ALinkIsFollowedOnlyWhereNobodyElseCouldHavePlantedIt)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting another user's link needs root";
  constexpr uid_t kOther = 1;
  const LinkCase cases[] = {
      {"another user's link, directory all may write", 0777, 0, kOther, false, false},
      {"another user's link, team directory", 02775, 0, kOther, false, false},
      {"another user's link, sticky directory", 01777, 0, kOther, false, false},
      {"another user's link reached through the writer's own", 0777, 0, kOther, true, false},
      {"another user's link, directory only its owner may write", 0755, 0, kOther, false, true},
      {"the writer's own link, directory all may write", 0777, 0, 0, false, true},
      {"the directory owner's link, directory all may write", 0777, kOther, kOther, false, false},
      {"the directory owner's link, team directory", 02775, kOther, kOther, false, false},
      {"root's link, directory all may write", 0777, kOther, 0, false, true},
  };
  for (const LinkCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path victim = dir / "home" / "profile";
    fs::create_directory(dir / "home");
    writeFile(victim, "mine");
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.dirMode), 0);
    const fs::path link = shared / "SHELF01.BKS.send";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
    fs::path target = link;
    if (c.throughOwnLink) {
      target = dir / "own";
      fs::create_symlink(link, target);
    }

    EXPECT_EQ(mayReplaceFile(target), c.followed);
    const bool written = replaceFileContents(target, "planted text");
    EXPECT_EQ(written, c.followed);
    EXPECT_EQ(readFile(victim), c.followed ? "planted text" : "mine");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(leftIn(shared), std::vector<std::string>{"SHELF01.BKS.send"});
    if (!written) {
      EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
      EXPECT_NE(lastErrorText().find(link.string()), std::string::npos) << lastErrorText();
      EXPECT_NE(lastErrorText().find(" of user " + userName(kOther) + " "), std::string::npos) << lastErrorText();
      writeFile(dir / "finished", "finished text");
      EXPECT_FALSE(replaceFileWith(target, dir / "finished"));
      EXPECT_EQ(readFile(victim), "mine");
    }
  }
}

// A link that leads to no file is never written through, not even the
// writer's own in its own directory: the name it holds may have been
// chosen to make a file where the writer would not.
TEST(AtomicFileLinks, NoFileIsMadeThroughALinkThatLeadsNowhere)
{
  TempDir dir;
  const fs::path nowhere = dir / "elsewhere" / "authorized_keys";
  fs::create_directory(dir / "elsewhere");
  const fs::path link = dir / "Repository.fil";
  fs::create_symlink(nowhere, link);
  EXPECT_FALSE(replaceFileContents(link, "planted text"));
  EXPECT_EQ(lastError(), KVT_ERROR_ACCESS_DENIED);
  EXPECT_NE(lastErrorText().find(link.string()), std::string::npos) << lastErrorText();
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_TRUE(fs::is_symlink(link));
}

// The roads that replace a link at the name instead of following it (a
// transfer's write, the transfer copy) cannot replace another user's link
// in a sticky directory; the refusal names the link and its owner, and
// the file it leads to stays as it was.
TEST(AtomicFileLinks, ALinkInAStickyDirectoryThatCannotBeReplacedIsNamed)
{
  if (::geteuid() != 0)
    GTEST_SKIP() << "planting another user's link needs root";
  constexpr uid_t kOther = 1;
  const std::pair<const char *, std::function<bool(const fs::path &, const fs::path &)>> roads[] = {
      {"transfer write",
       [](const fs::path &target, const fs::path &) {
         AtomicFile file(target, AtomicFile::Mode::Transfer);
         return file.open() && file.write("planted text") && file.commit();
       }},
      {"transfer copy", [](const fs::path &target, const fs::path &source) { return copyFileForTransfer(source, target); }},
  };
  for (const auto &[name, write] : roads) {
    SCOPED_TRACE(name);
    TempDir dir;
    kvt::test::openForPlainUser(dir.path());
    const fs::path victim = dir / "victim";
    writeFile(victim, "mine");
    const fs::path sticky = dir / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const fs::path link = sticky / "BOOK.BKS";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    const fs::path source = sticky / "source";
    writeFile(source, "planted text");
    ASSERT_TRUE(kvt::test::giveToPlainUser(source));

    kvt::test::AsPlainUser plain(sticky);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
    EXPECT_FALSE(write(link, source));
    const std::string text = lastErrorText();
    plain.end();
    EXPECT_NE(text.find(link.string()), std::string::npos) << text;
    EXPECT_NE(text.find(" of user " + userName(kOther) + " "), std::string::npos) << text;
    EXPECT_EQ(readFile(victim), "mine");
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// A writer in place killed, then the file's directory renamed (by root, as
// an administrator tidies a tree): the journal is no one's to drop because
// its stored path leads nowhere. Another process's first journal sweep
// keeps it, and the next read under the new name puts the old contents
// back.
TEST(AtomicFileInPlace, ATornFileInARenamedDirectoryIsPutBackWhereItLives)
{
  InPlaceFixture fixture;
  {
    kvt::test::AsPlainUser plain(fixture.shared);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
  }
  const std::string old = generationText(0, 0);
  const fs::path other = fixture.shared / "other.cat";
  writeFile(other, "other");
  ::chmod(other.c_str(), 0644);
  kvt::test::giveToPlainUser(other);
  {
    kvt::test::AsPlainUser plain(fixture.shared);
    const int code = kvt::ostest::runInChild([&] {
      AtomicFile file(fixture.target);
      if (!file.open() || !file.inPlace() || !file.write("half of the new"))
        return 3;
      ::_exit(0); // as a kill: nothing put back
    });
    ASSERT_EQ(code, 0);
  }
  ASSERT_EQ(leftIn(fixture.journals).size(), 1u);
  const fs::path moved = fixture.dir / "moved";
  ASSERT_EQ(::rename(fixture.shared.c_str(), moved.c_str()), 0);
  kvt::test::AsPlainUser plain(moved);
  // A process of its own: its first journal sweeps the directory.
  EXPECT_EQ(kvt::ostest::runInChild([&] {
              AtomicFile file(moved / "other.cat");
              return file.open() && file.inPlace() && file.write("other, new") && file.commit() ? 0 : 1;
            }),
            0);
  ASSERT_EQ(leftIn(fixture.journals).size(), 1u) << "the sweep keeps the journal of a file it cannot find";
  std::string text;
  EXPECT_TRUE(readTextFile(moved / "catalog.cat", TextLimits{1u << 20, 1u << 20}, text)) << lastErrorText();
  EXPECT_EQ(text, old);
  EXPECT_TRUE(leftIn(fixture.journals).empty());
  plain.end();
  ::chmod(moved.c_str(), 0755);
}

namespace {

// Text of its own at every byte, so that a block of one is never another's.
std::string patterned(char tag, std::size_t size)
{
  std::string text;
  for (std::size_t line = 0; text.size() < size; ++line)
    text += std::string(1, tag) + " line " + std::to_string(line) + "\n";
  text.resize(size);
  return text;
}

// Old: three blocks and a part; new: shorter, two blocks and a part.
const std::string kOld = patterned('o', 3 * 4096 + 1000);
const std::string kNew = patterned('n', 2 * 4096 + 808);

void overwriteAt(const fs::path &path, off_t at, const std::string &bytes)
{
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.isValid());
  ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
}

// A writer in place of the plain user's that writes the first `written`
// bytes of kNew in pieces of 1000, then dies as a kill would leave it.
void killedWriter(const InPlaceFixture &fixture, std::size_t written)
{
  kvt::test::AsPlainUser plain(fixture.shared);
  const int code = kvt::ostest::runInChild([&] {
    AtomicFile file(fixture.target);
    if (!file.open() || !file.inPlace())
      return 3;
    for (std::size_t at = 0; at < written; at += 1000)
      if (!file.write(std::string_view(kNew).substr(at, std::min<std::size_t>(1000, written - at))))
        return 4;
    ::_exit(0);
  });
  ASSERT_EQ(code, 0);
}

// The plain user's read of the file (which settles it), and what it wrote
// on stderr.
std::pair<std::string, std::string> readAsOwner(const InPlaceFixture &fixture)
{
  kvt::test::AsPlainUser plain(fixture.shared);
  testing::internal::CaptureStderr();
  std::string text;
  struct stat status{};
  const UniqueFd fd(openRegularFileForReading(fixture.target, status));
  char buffer[65536];
  for (ssize_t n; fd.isValid() && (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, std::size_t(n));
  const std::string said = testing::internal::GetCapturedStderr();
  if (!fd.isValid())
    ADD_FAILURE() << lastErrorText();
  return {text, said};
}

bool isMarked(const fs::path &path)
{
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && isMarkedInFlight(st);
}

} // namespace

// A torn file is put back only when it holds what its dead writer left: the
// new text up to some byte of each block and the old text from there. One
// changed since by someone else (restored by hand with cp, which keeps the
// mark) keeps its contents; its journal is kept aside and named once.
TEST(AtomicFileInPlace, ATornFileChangedSinceTheWriteBeganIsNotRolledBackOver)
{
  InPlaceFixture fixture;
  {
    kvt::test::AsPlainUser plain(fixture.shared);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
  }
  const fs::path target = fixture.target;
  struct Case {
    const char *name;
    std::size_t written;
    std::function<void()> since; // done to the file after the kill
    bool rolledBack;
    std::string old = kOld;
  };
  const std::string restored = "a copy restored by hand\n";
  const Case cases[] = {
      {"a prefix of the new text over the old", 5000, [] {}, true},
      {"a block of the new text, cut inside it", 1000, [&] { overwriteAt(target, 600, kOld.substr(600, 400)); }, true},
      {"every block written, the second flushed as before", kNew.size(),
       [&] { overwriteAt(target, 4096, kOld.substr(4096, 4096)); }, true},
      // A writer killed after it cut the file and before it cleared the
      // mark never said it was done: its caller holds the old text.
      {"the new text whole", kNew.size(), [&] { fs::resize_file(target, kNew.size()); }, true},
      {"past a shorter old text, the last block never flushed", kNew.size(),
       [&] { overwriteAt(target, 8192, std::string(kNew.size() - 8192, '\0')); }, true, kOld.substr(0, 5000)},
      {"restored by hand with cp", 5000, [&] { writeFile(target, restored); }, false},
      {"one byte changed by hand", 5000, [&] { overwriteAt(target, 2500, "X"); }, false},
      {"longer than the old and the new text", kNew.size(), [&] { overwriteAt(target, off_t(kOld.size()), "more"); },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(target, c.old);
    ::chmod(target.c_str(), 0644);
    killedWriter(fixture, c.written);
    ASSERT_TRUE(isMarked(target));
    ASSERT_EQ(leftIn(fixture.journals).size(), 1u);
    const std::string journal = leftIn(fixture.journals).front();
    c.since();
    const std::string before = readFile(target);

    const auto [text, said] = readAsOwner(fixture);
    EXPECT_FALSE(isMarked(target));
    if (c.rolledBack) {
      EXPECT_EQ(text, c.old);
      EXPECT_TRUE(leftIn(fixture.journals).empty());
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(text, before);
    const fs::path aside = fixture.journals / (journal + ".changed-since-write");
    EXPECT_EQ(leftIn(fixture.journals), std::vector<std::string>{aside.filename().string()});
    EXPECT_NE(said.find(target.string()), std::string::npos) << said;
    EXPECT_NE(said.find(aside.string()), std::string::npos) << said;
    EXPECT_NE(readFile(aside).find(c.old), std::string::npos) << "the old text is kept";
    // Named once: the next read finds the file whole and says nothing.
    EXPECT_EQ(readAsOwner(fixture), std::make_pair(before, std::string()));
    // A second file of the same name kept aside does not take its place.
    if (c.name == std::string("restored by hand with cp")) {
      killedWriter(fixture, 3000);
      writeFile(target, "restored again\n");
      EXPECT_EQ(readAsOwner(fixture).first, "restored again\n");
      EXPECT_EQ(leftIn(fixture.journals).size(), 2u);
    }
    for (const std::string &name : leftIn(fixture.journals))
      fs::remove(fixture.journals / name);
  }
}

// A journal of the previous format keeps no new text: it goes back over
// whatever the torn file holds, as it always did.
TEST(AtomicFileInPlace, AJournalOfThePreviousFormatIsWrittenBackAsBefore)
{
  InPlaceFixture fixture;
  {
    kvt::test::AsPlainUser plain(fixture.shared);
    if (!plain.active())
      GTEST_SKIP() << plain.whyNot();
  }
  writeFile(fixture.target, kOld);
  killedWriter(fixture, 5000);
  ASSERT_EQ(leftIn(fixture.journals).size(), 1u);
  const fs::path journal = fixture.journals / leftIn(fixture.journals).front();
  // Its header, path and old text, without the records of the new text.
  std::string bytes = readFile(journal);
  kvt::ostest::JournalHeader header{};
  ASSERT_GE(bytes.size(), sizeof header);
  std::memcpy(&header, bytes.data(), sizeof header);
  ASSERT_EQ(std::string(header.magic, 8), "KVTJRNL3");
  ASSERT_EQ(header.newTextKept, 1u);
  const std::string path = bytes.substr(sizeof header, header.pathLength);
  const std::string old = bytes.substr(sizeof header + header.pathLength, header.size);
  ASSERT_EQ(old, kOld);
  std::memcpy(header.magic, "KVTJRNL2", 8);
  header.newTextKept = 0;
  std::memset(header.digest, 0, sizeof header.digest);
  Sha256 digest;
  digest.update(old.data(), old.size());
  digest.update(path.data(), path.size());
  digest.update(&header, sizeof header);
  std::memcpy(header.digest, digest.finish().data(), sizeof header.digest);
  writeFile(journal, std::string(reinterpret_cast<const char *>(&header), sizeof header) + path + old);

  writeFile(fixture.target, "a copy restored by hand\n");
  EXPECT_EQ(readAsOwner(fixture).first, kOld);
  EXPECT_FALSE(isMarked(fixture.target));
  EXPECT_TRUE(leftIn(fixture.journals).empty());
}
