// The landing of transfer copies in a directory one job writes alone: a
// plain rename only where the directory was claimed empty and the file
// system refuses RENAME_NOREPLACE; the no-replace landing everywhere else.
#include "platform/os/directoryclaim.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/temporaries.h"
#include "support/deadline.h"
#include "support/plainuser.h"
#include "support/shares.h"
#include "support/sshfsshare.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kvt::os;
using kvt::ostest::namesIn;
using kvt::ostest::readFile;
using kvt::ostest::runInChild;
using kvt::ostest::TempDir;
using kvt::ostest::writeFile;


// Only a directory claimed while empty, on a file system that refuses
// RENAME_NOREPLACE, lands by a plain rename. Everywhere else a read-only
// file that appeared at the target name between the copy and its landing
// is kept. The refusals a network client gives are noted for this disk in
// a child process, so no other test meets them.
TEST(ClaimedDirectory, OnlyADirectoryClaimedEmptyLandsByPlainRename)
{
  TempDir dir;
  kvt::test::openForPlainUser(dir.path());
  writeFile(dir / "src", "new data");
  struct Case {
    const char *name;
    bool fileBefore;  // the directory holds a file when claimed
    bool claim;
    bool release;     // the claim ended before the copy
    bool plainRename;
  };
  const Case cases[] = {
      {"not claimed", false, false, false, false},
      {"claimed while it held a file", true, true, false, false},
      {"claim ended", false, true, true, false},
      {"claimed while empty", false, true, false, true},
  };
  const int code = runInChild([&] {
    const dev_t device = prim::deviceOfDirectory(dir.path().string());
    prim::noteRefused(device, prim::Refused::UnnamedFiles);
    prim::noteRefused(device, prim::Refused::RenameNoReplace);
    for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
      const Case &c = cases[k];
      const fs::path sub = dir / ("case" + std::to_string(k));
      fs::create_directory(sub);
      kvt::test::giveToPlainUser(sub);
      if (c.fileBefore)
        writeFile(sub / "other", "other");
      prim::DirectoryClaim claim;
      if (c.claim && claim.claim(sub.string()) == c.fileBefore)
        return 10 * k + 1;
      if (c.release)
        claim.release();
      if (prim::renamesWithoutLooking(sub.string()) != c.plainRename)
        return 10 * k + 2;
      TransferCopy copy;
      {
        kvt::test::AsPlainUser plain(dir.path());
        if (!plain.active())
          return 99;
        if (!copy.prepare(dir / "src", sub / "BOOK.BOO"))
          return 10 * k + 3;
      }
      if (c.plainRename) {
        if (!copy.land() || readFile(sub / "BOOK.BOO") != "new data")
          return 10 * k + 4;
        // The claim's staging directory goes with it.
        claim.release();
        if (namesIn(sub) != std::vector<std::string>{"BOOK.BOO"})
          return 10 * k + 7;
        continue;
      }
      writeFile(sub / "BOOK.BOO", "theirs");
      ::chmod((sub / "BOOK.BOO").c_str(), 0444);
      kvt::test::giveToPlainUser(sub / "BOOK.BOO");
      kvt::test::AsPlainUser plain(dir.path());
      const bool landed = copy.land();
      const unsigned long error = lastError();
      plain.end();
      if (landed || error != KVT_ERROR_ACCESS_DENIED)
        return 10 * k + 5;
      std::vector<std::string> expected{"BOOK.BOO"};
      if (c.fileBefore)
        expected.push_back("other");
      if (readFile(sub / "BOOK.BOO") != "theirs" || namesIn(sub) != expected)
        return 10 * k + 6;
    }
    return 0;
  });
  if (code == 99)
    GTEST_SKIP() << "the file-system user id cannot be changed here";
  EXPECT_EQ(code, 0) << "case " << code / 10 << " (" << (code > 0 && code / 10 < 4 ? cases[code / 10].name : "?")
                     << "), check " << code % 10;
}

class ClaimedShareTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!share_.ready())
      GTEST_SKIP() << share_.whyNot();
  }
  kvt::test::SshfsShare share_;
};

// On sshfs (no RENAME_NOREPLACE, no unnamed files): copies into a claimed
// directory land whole, with their times, and leave no temporary; a
// directory that held a file is not claimed and keeps the no-replace
// landing.
TEST_F(ClaimedShareTest, CopiesLandWholeByRenameOnlyInAClaimedDirectory)
{
  TempDir sources;
  const auto mtime = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'000'000'000)));
  for (int i = 0; i < 3; ++i) {
    writeFile(sources / ("s" + std::to_string(i)), std::string(5000 + i, static_cast<char>('a' + i)));
    fs::last_write_time(sources / ("s" + std::to_string(i)), mtime);
  }
  fs::create_directory(share_.a() / "held");
  writeFile(share_.a() / "held" / "THEIRS.BOO", "theirs");
  prim::DirectoryClaim held;
  EXPECT_FALSE(held.claim((share_.a() / "held").string()));
  // The first copy learns that the share refuses RENAME_NOREPLACE.
  ASSERT_TRUE(copyFileForTransfer(sources / "s0", share_.a() / "held" / "BOOK0.BOO")) << lastErrno();
  EXPECT_FALSE(prim::renamesWithoutLooking((share_.a() / "held").string()));

  fs::create_directory(share_.a() / "books");
  prim::DirectoryClaim claim;
  ASSERT_TRUE(claim.claim((share_.a() / "books/").string()));
  EXPECT_TRUE(prim::renamesWithoutLooking((share_.a() / "books").string()));
  for (int i = 0; i < 3; ++i) {
    const std::string name = "BOOK" + std::to_string(i) + ".BOO";
    ASSERT_TRUE(copyFileForTransfer(sources / ("s" + std::to_string(i)), share_.a() / "books" / name)) << lastErrno();
    EXPECT_EQ(readFile(share_.served() / "books" / name), readFile(sources / ("s" + std::to_string(i))));
    EXPECT_EQ(fs::last_write_time(share_.served() / "books" / name), mtime);
  }
  // A copy made and not landed leaves nothing, and the claim's staging
  // directory goes with the claim.
  TransferCopy dropped;
  ASSERT_TRUE(dropped.prepare(sources / "s0", share_.a() / "books" / "DROPPED.BOO"));
  dropped.discard();
  claim.release();
  EXPECT_EQ(namesIn(share_.served() / "books"), (std::vector<std::string>{"BOOK0.BOO", "BOOK1.BOO", "BOOK2.BOO"}));
  EXPECT_EQ(namesIn(share_.served() / "held"), (std::vector<std::string>{"BOOK0.BOO", "THEIRS.BOO"}));
  EXPECT_FALSE(prim::renamesWithoutLooking((share_.a() / "books").string()));
}

class ClaimedSharesTest : public ::testing::TestWithParam<kvt::test::ShareKind> {
protected:
  void SetUp() override
  {
    share_ = kvt::test::makeShare(GetParam());
    if (!share_->ready())
      GTEST_SKIP() << share_->whyNot();
  }
  std::unique_ptr<kvt::test::NetworkShare> share_;
};

// Copying threads that fill one claimed directory at once each write their
// temporaries apart from the directory's names (so that their creates do
// not wait on each other's); every copy lands whole with its time, no
// temporary ever stands under a final name, and nothing else is left once
// the claim ends.
TEST_P(ClaimedSharesTest, CopiesFromSeveralThreadsLandWholeInAClaimedDirectory)
{
  constexpr int threads = 4, each = 12;
  TempDir sources;
  const auto mtime = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'100'000'000)));
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < each; ++i) {
      const fs::path source = sources / ("s" + std::to_string(t) + "-" + std::to_string(i));
      writeFile(source, std::string(3000 + 97 * i + t, static_cast<char>('a' + (t * each + i) % 26)));
      fs::last_write_time(source, mtime);
    }
  fs::create_directory(share_->a() / "books");
  // The share's refusal of RENAME_NOREPLACE is learned by a first copy.
  ASSERT_TRUE(copyFileForTransfer(sources / "s0-0", share_->a() / "FIRST.BOO")) << lastErrno();
  prim::DirectoryClaim claim;
  ASSERT_TRUE(claim.claim((share_->a() / "books").string()));
  std::vector<std::thread> copying;
  // Each thread's failed copies, by name, with their errno.
  std::vector<std::map<std::string, int>> failed(threads);
  for (int t = 0; t < threads; ++t)
    copying.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        const std::string name = "BOOK" + std::to_string(t) + "-" + std::to_string(i) + ".BOO";
        if (!copyFileForTransfer(sources / ("s" + std::to_string(t) + "-" + std::to_string(i)), share_->a() / "books" / name))
          failed[static_cast<std::size_t>(t)][name] = lastErrno();
      }
    });
  for (std::thread &thread : copying)
    thread.join();
  // The SMB client may lose its server under load and answer calls with
  // EIO for a while: such a copy fails with that named, and leaves nothing.
  std::set<std::string> lost;
  for (const auto &copies : failed)
    for (const auto &[name, err] : copies) {
      EXPECT_TRUE(GetParam() == kvt::test::ShareKind::smb && err == EIO) << name << ": " << std::strerror(err);
      lost.insert(name);
    }
  if (!lost.empty())
    std::fprintf(stderr, "%zu of %d copies failed through the client's lost connection\n", lost.size(),
                 threads * each);
  std::vector<std::string> books;
  int staging = 0;
  for (const std::string &name : namesIn(share_->served() / "books")) {
    if (prim::isTemporaryName(name)) {
      ++staging;
      // Only the staging directories of the claim, which hold nothing now.
      EXPECT_TRUE(fs::is_directory(share_->served() / "books" / name)) << name;
      EXPECT_TRUE(fs::is_empty(share_->served() / "books" / name)) << name;
    } else {
      EXPECT_FALSE(lost.count(name)) << name << " failed and stands";
      books.push_back(name);
    }
  }
  EXPECT_EQ(books.size() + lost.size(), static_cast<std::size_t>(threads * each));
  // Where files land by a plain rename the threads wrote apart.
  EXPECT_EQ(staging > 0, prim::renamesWithoutLooking((share_->a() / "books").string()));
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < each; ++i) {
      const std::string name = "BOOK" + std::to_string(t) + "-" + std::to_string(i) + ".BOO";
      if (lost.count(name))
        continue;
      const fs::path source = sources / ("s" + std::to_string(t) + "-" + std::to_string(i));
      EXPECT_EQ(readFile(share_->served() / "books" / name), readFile(source)) << name;
      // Also through the FUSE SMB client, whose server stamps a file when
      // the client's late close reaches it.
      EXPECT_EQ(fs::last_write_time(share_->served() / "books" / name), mtime) << name;
    }
  // So do a copy outside the claim and the layer's plain copy.
  ASSERT_TRUE(copyFile(sources / "s1-0", share_->a() / "COPY.BOO", IfExists::Fail)) << lastErrno();
  for (const char *name : {"FIRST.BOO", "COPY.BOO"})
    EXPECT_EQ(fs::last_write_time(share_->served() / name), mtime) << name;
  claim.release();
  EXPECT_EQ(namesIn(share_->served() / "books").size() + lost.size(), static_cast<std::size_t>(threads * each));
}

INSTANTIATE_TEST_SUITE_P(Shares, ClaimedSharesTest, kvt::test::allShares, kvt::test::shareName);

// A share holds a name busy while a client has its file open (SMB answers
// a rename over it EEXIST, and one of a file just closed EBUSY, for a
// moment after a FUSE close): the landing in a claimed directory is made
// again until the name is free, as every other landing is.
TEST_P(ClaimedSharesTest, ALandingOntoANameTheShareHoldsBusyIsMadeOnceItIsFree)
{
  TempDir sources;
  writeFile(sources / "source", "softcopy");
  fs::create_directory(share_->a() / "books");
  // The share's refusal of RENAME_NOREPLACE is learned by a first copy.
  ASSERT_TRUE(copyFileForTransfer(sources / "source", share_->a() / "FIRST.BOO")) << lastErrno();
  prim::DirectoryClaim claim;
  ASSERT_TRUE(claim.claim((share_->a() / "books").string()));
  writeFile(share_->served() / "books" / "BOOK.BOO", "older");
  const int reader = ::open((share_->b() / "books" / "BOOK.BOO").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  std::thread closer([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::close(reader);
  });
  const bool copied = copyFileForTransfer(sources / "source", share_->a() / "books" / "BOOK.BOO");
  const int err = lastErrno();
  closer.join();
  EXPECT_TRUE(copied) << std::strerror(err);
  EXPECT_EQ(readFile(share_->served() / "books" / "BOOK.BOO"), "softcopy");
}

// A copy killed while it writes leaves nothing under the final name, claimed
// directory or not; the next run's copy there removes its temporary (in
// the claimed directory, the claim's staging directory with it) and lands.
TEST_F(ClaimedShareTest, AKilledCopyLeavesNoHalfFileUnderItsName)
{
  TempDir sources;
  // Sparse: long to send, nothing to store.
  { std::ofstream(sources / "big"); }
  fs::resize_file(sources / "big", 1ull << 30);
  writeFile(sources / "small", "whole");
  for (const bool claimed : {true, false}) {
    SCOPED_TRACE(claimed ? "claimed" : "not claimed");
    const std::string name = claimed ? "claimed" : "plain";
    fs::create_directory(share_.a() / name);
    const fs::path target = share_.a() / name / "BIG.BOO";
    // The child's own temporary directory would outlive its kill.
    kvt::os::processTemporaryDirectory();
    const pid_t child = ::fork();
    if (child == 0) {
      prim::DirectoryClaim claim;
      if (claimed && !claim.claim((share_.a() / name).string()))
        ::_exit(2);
      // A first copy learns that the share refuses RENAME_NOREPLACE: in the
      // claimed directory the big one is then written in the claim's
      // staging directory.
      if (!copyFileForTransfer(sources / "small", share_.a() / name / "FIRST.BOO"))
        ::_exit(3);
      ::_exit(copyFileForTransfer(sources / "big", target) ? 0 : 1);
    }
    // Killed once its temporary holds bytes at the server.
    fs::path temporary;
    const auto writing = [&] {
      std::error_code gone;
      for (const auto &entry : fs::recursive_directory_iterator(share_.served() / name, gone))
        if (prim::isTemporaryName(entry.path().filename().string()) &&
            entry.path().filename().string().starts_with(".BIG.BOO") && entry.is_regular_file(gone) &&
            entry.file_size(gone) > 0 && !gone) {
          temporary = entry.path();
          return true;
        }
      return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kvt::test::eventDeadlineMs);
    while (!writing() && ::waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool wasWriting = writing();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(wasWriting && WIFSIGNALED(status)) << "the copy was not caught while it wrote";
    EXPECT_EQ(temporary.parent_path() != share_.served() / name, claimed) << temporary;
    EXPECT_FALSE(fs::exists(share_.served() / name / "BIG.BOO"));

    // The next run's first copy there.
    EXPECT_EQ(runInChild([&] { return copyFileForTransfer(sources / "small", target) ? 0 : 1; }), 0);
    EXPECT_EQ(namesIn(share_.served() / name), (std::vector<std::string>{"BIG.BOO", "FIRST.BOO"}));
    EXPECT_EQ(readFile(share_.served() / name / "BIG.BOO"), "whole");
  }
}
