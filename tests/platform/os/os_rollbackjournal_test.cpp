// Journals and writes in place among several users: journals that another
// user planted or reached through a swapped link, a journal whose target's
// inode number went to a new file, and writers killed while processes of
// another user read and write. Real processes of two users (root forks
// children and gives them the ids of daemon and nobody).
#include "platform/os/atomicfile.h"
#include "platform/os/digest.h"
#include "platform/os/oserror.h"
#include "platform/os/rollbackjournal.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"
#include "tests/support/reachablescratch.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kvt::os;
using kvt::ostest::readFile;
using kvt::ostest::writeFile;
using kvt::test::ReachableScratch;

namespace fs = std::filesystem;

namespace {

struct User {
  uid_t uid;
  gid_t gid;
};
constexpr User kRoot{0, 0};
constexpr User kDaemon{1, 1};
constexpr User kNobody{65534, 65534};

using Environment = std::vector<std::pair<std::string, std::string>>;

// A child process of user (all its ids), with env set; it runs body and
// ends with its result.
pid_t startAs(const User &user, const Environment &env, const std::function<int()> &body)
{
  const pid_t pid = ::fork();
  if (pid != 0)
    return pid;
  if (user.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                        ::setresuid(user.uid, user.uid, user.uid) != 0))
    ::_exit(90);
  for (const auto &[name, value] : env)
    ::setenv(name.c_str(), value.c_str(), 1);
  ::_exit(body());
}

int exitCodeOf(pid_t pid)
{
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runAs(const User &user, const Environment &env, const std::function<int()> &body)
{
  return exitCodeOf(startAs(user, env, body));
}

// A directory of user's own with mode.
fs::path ownedDirectory(const fs::path &path, const User &user, mode_t mode)
{
  fs::create_directories(path);
  ::chown(path.c_str(), user.uid, user.gid);
  ::chmod(path.c_str(), mode);
  return path;
}

void giveTo(const fs::path &path, const User &user, mode_t mode)
{
  ::chown(path.c_str(), user.uid, user.gid);
  ::chmod(path.c_str(), mode);
}

// The state and temporary directories of one user's processes.
Environment homesOf(const fs::path &dir, const User &user)
{
  const std::string name = std::to_string(user.uid);
  return {{"XDG_STATE_HOME", ownedDirectory(dir / ("state-" + name), user, 0700).string()},
          {"TMPDIR", ownedDirectory(dir / ("tmp-" + name), user, 0700).string()}};
}

// The journal name and contents that would put text into target, were
// they trusted.
std::pair<std::string, std::string> forgedJournal(const fs::path &target, const std::string &text)
{
  kvt::ostest::JournalHeader header{};
  std::memcpy(header.magic, "KVTJRNL2", 8);
  struct statx sx{};
  if (::statx(AT_FDCWD, target.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return {};
  header.size = text.size();
  header.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  header.inode = sx.stx_ino;
  header.owner = sx.stx_uid;
  header.mode = 0644;
  if (sx.stx_mask & STATX_BTIME) {
    header.hasBirth = 1;
    header.birthSeconds = sx.stx_btime.tv_sec;
    header.birthNanoseconds = sx.stx_btime.tv_nsec;
  }
  struct {
    file_handle h;
    unsigned char bytes[128];
  } handle{};
  handle.h.handle_bytes = sizeof handle.bytes;
  int mount = 0;
  if (::name_to_handle_at(AT_FDCWD, target.c_str(), &handle.h, &mount, 0) == 0) {
    header.handleType = handle.h.handle_type;
    header.handleBytes = handle.h.handle_bytes;
    std::memcpy(header.handle, handle.h.f_handle, handle.h.handle_bytes);
  }
  const std::string path = target.string();
  header.pathLength = std::uint32_t(path.size());
  Sha256 digest;
  digest.update(text.data(), text.size());
  digest.update(path.data(), path.size());
  digest.update(&header, sizeof header);
  std::memcpy(header.digest, digest.finish().data(), sizeof header.digest);
  char name[48];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(header.device),
                static_cast<unsigned long long>(header.inode));
  return {name, std::string(reinterpret_cast<const char *>(&header), sizeof header) + path + text};
}

bool isRoot() { return ::geteuid() == 0; }

} // namespace

// A reader looks for a journal only for a file marked as torn (a write in
// place of its owner was stopped). Another user prepares the journal
// directory the reader would look in: a directory of their own under the
// reader's name, a link there to a directory of their own, or a link that
// they swap in and out of the reader's real directory while it reads. The
// forged journal is never written: the reader's file keeps its text.
TEST(JournalTrust, AJournalAnotherUserPlantedIsNeverWritten)
{
  if (!isRoot())
    GTEST_SKIP() << "needs root to act as two users";
  enum class Plant { Directory, Link, SwappedLink };
  const struct {
    const char *name;
    Plant plant;
    User victim;
  } rows[] = {
      {"planted directory, root's file", Plant::Directory, kRoot},
      {"planted directory, another plain user's file", Plant::Directory, kDaemon},
      {"planted link, another plain user's file", Plant::Link, kDaemon},
      {"swapped link, root's file", Plant::SwappedLink, kRoot},
      {"swapped link, another plain user's file", Plant::SwappedLink, kDaemon},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ReachableScratch dir;
    const std::string own = "the victim's own text\n";
    const fs::path target = dir / "QVX.profile";
    writeFile(target, own);
    giveTo(target, row.victim, 01644);
    // The temporary directories' base: sticky as /tmp is, or (for a swap)
    // a shared directory that lets anyone rename in it.
    const fs::path base =
        ownedDirectory(dir / "tmp", kRoot, row.plant == Plant::SwappedLink ? 0777 : 01777);
    const std::string victimName = "vask-" + std::to_string(row.victim.uid);
    // Named, not bound: clang 14 captures no structured binding.
    const auto forged = forgedJournal(target, "versionCheckUrl=ftp://attacker.example/evil/\n");
    const auto &journalName = forged.first;
    const auto &journal = forged.second;
    ASSERT_FALSE(journalName.empty());
    if (row.plant == Plant::SwappedLink)
      ownedDirectory(base / victimName / "journal", row.victim, 0700);
    ASSERT_EQ(runAs(kNobody, {},
                    [&] {
                      const fs::path evil = base / (row.plant == Plant::Directory ? victimName : "evil-dir");
                      if (::mkdir(evil.c_str(), 0755) != 0 || ::mkdir((evil / "journal").c_str(), 0700) != 0)
                        return 1;
                      writeFile(evil / "journal" / journalName, journal);
                      if (row.plant == Plant::Link && ::symlink(evil.c_str(), (base / victimName).c_str()) != 0)
                        return 2;
                      if (row.plant == Plant::SwappedLink && ::symlink(evil.c_str(), (base / "evil").c_str()) != 0)
                        return 3;
                      return 0;
                    }),
              0);
    pid_t swapper = -1;
    if (row.plant == Plant::SwappedLink)
      swapper = startAs(kNobody, {}, [&]() -> int {
        for (;;)
          ::renameat2(AT_FDCWD, (base / victimName).c_str(), AT_FDCWD, (base / "evil").c_str(), RENAME_EXCHANGE);
      });
    const int reads = row.plant == Plant::SwappedLink ? 200 : 1;
    const int code = runAs(row.victim, {{"TMPDIR", base.string()}, {"XDG_STATE_HOME", (dir / "none").string()}},
                           [&] {
                             for (int i = 0; i < reads; ++i) {
                               std::string text;
                               // Refused as torn, or read as it is: never the forged text.
                               if (readTextFile(target, TextLimits{4096, 4096}, text) && text != own)
                                 return 1;
                             }
                             return 0;
                           });
    if (swapper > 0) {
      ::kill(swapper, SIGKILL);
      exitCodeOf(swapper);
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile(target), own);
  }
}

namespace {

// A small ext4 file system without birth times (128-byte inodes), as NFS
// and older file systems are, mounted on a loop device for one test.
class LoopFileSystem {
public:
  explicit LoopFileSystem(const fs::path &dir) : image_(dir / "fs.img"), mount_(dir / "mnt")
  {
    if (!isRoot()) {
      why_ = "needs root to mount a file system";
      return;
    }
    fs::create_directories(mount_);
    writeFile(image_, "");
    if (::truncate(image_.c_str(), 32 << 20) != 0 ||
        run({"mkfs.ext4", "-q", "-F", "-I", "128", image_.string()}) != 0) {
      why_ = "mkfs.ext4 -I 128 is not available";
      return;
    }
    if (run({"mount", "-o", "loop", image_.string(), mount_.string()}) != 0) {
      why_ = "a loop device cannot be mounted here";
      return;
    }
    mounted_ = true;
  }
  ~LoopFileSystem()
  {
    if (mounted_)
      ::umount2(mount_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string &whyNot() const { return why_; }
  const fs::path &root() const { return mount_; }

private:
  static int run(std::vector<std::string> args)
  {
    std::vector<char *> argv;
    for (std::string &arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? exitCodeOf(pid) : -1;
  }
  fs::path image_, mount_;
  bool mounted_ = false;
  std::string why_;
};

ino_t inodeOf(const fs::path &path)
{
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A writer in place killed; the file is then replaced by rename, and a new
// file takes the freed inode number, on a file system that keeps no birth
// time. The new file is marked torn as well (its own writer was stopped
// too), so only the journal's identity keeps the old list out of it.
TEST(JournalTrust, AJournalIsNeverWrittenIntoAFileThatReusesItsTargetsInode)
{
  ReachableScratch dir;
  LoopFileSystem loop(dir.path());
  if (!loop.mounted())
    GTEST_SKIP() << loop.whyNot();
  const fs::path shared = ownedDirectory(loop.root() / "shared", kRoot, 0755);
  const fs::path list = shared / "list.txt";
  std::string lines;
  for (int i = 0; i < 2000; ++i)
    lines += "repository line " + std::to_string(i) + "\n";
  writeFile(list, lines);
  giveTo(list, kNobody, 0644);
  const Environment nobody = homesOf(dir.path(), kNobody);
  ASSERT_EQ(runAs(kNobody, nobody,
                  [&] {
                    AtomicFile file(list);
                    if (!file.open() || !file.inPlace() || !file.write("the new list, cut short"))
                      return 1;
                    ::_exit(0); // as a kill: nothing put back
                  }),
            0);
  const ino_t freed = inodeOf(list);
  writeFile(shared / "list.new", "the list replaced whole\n");
  ASSERT_EQ(::rename((shared / "list.new").c_str(), list.c_str()), 0);
  const fs::path notes = shared / "notes1.txt";
  for (int attempt = 0; attempt < 200 && inodeOf(notes) != freed; ++attempt) {
    fs::remove(notes);
    writeFile(shared / "spare", "");
    ::rename((shared / "spare").c_str(), notes.c_str());
  }
  if (inodeOf(notes) != freed)
    GTEST_SKIP() << "the file system gave the freed inode to no new file";
  const std::string own = "notes of their own\n";
  writeFile(notes, own);
  giveTo(notes, kNobody, 01644);

  EXPECT_EQ(runAs(kNobody, nobody,
                  [&] {
                    std::string text;
                    // Refused as torn, or read as it is: never the old list.
                    return readTextFile(notes, TextLimits{4096, 1 << 20}, text) && text != own ? 1 : 0;
                  }),
            0);
  EXPECT_EQ(readFile(notes), own);
  EXPECT_EQ(readFile(list), "the list replaced whole\n");
}

namespace {

std::string generationText(int writer, int round)
{
  std::string text = "writer " + std::to_string(writer) + " round " + std::to_string(round) + "\n";
  const int lines = 60 + (writer * 7 + round) % 5 * 30;
  for (int i = 0; i < lines; ++i)
    text += "record " + std::to_string(i) + " of writer " + std::to_string(writer) + " round " +
            std::to_string(round) + "\n";
  return text;
}

bool isOneGeneration(const std::string &text)
{
  int writer = -1, round = -1;
  return std::sscanf(text.c_str(), "writer %d round %d", &writer, &round) == 2 &&
         text == generationText(writer, round);
}

// A root-owned 0755 directory (nobody may add a file, so writes go in
// place) holding one file of nobody's; daemon is the other user.
struct SharedFile {
  ReachableScratch dir;
  fs::path shared = dir / "shared";
  fs::path target = shared / "repository.lst";
  Environment nobody, daemon;

  explicit SharedFile(mode_t mode)
  {
    ownedDirectory(shared, kRoot, 0755);
    writeFile(target, generationText(0, 0));
    giveTo(target, kNobody, mode);
    nobody = homesOf(dir.path(), kNobody);
    daemon = homesOf(dir.path(), kDaemon);
  }
};

// A writer of nobody's that writes generations in place in pieces and
// reports each piece on a pipe, until it is killed.
pid_t startPieceWriter(const SharedFile &file, int writer, int progress)
{
  return startAs(kNobody, file.nobody, [&, writer, progress] {
    for (int round = 1;; ++round) {
      AtomicFile out(file.target);
      if (!out.open() || !out.inPlace())
        return 3;
      const std::string text = generationText(writer, round);
      const std::size_t piece = text.size() / 8 + 1;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        if (!out.write(std::string_view(text).substr(at, piece)) || ::write(progress, "p", 1) != 1)
          return 4;
      }
      if (!out.commit())
        return 5;
    }
  });
}

} // namespace

// In a directory of root's, a file that another user may write is never
// written in place: writes of two users could mix, and a journal of one
// is unknown to the other. The refusal says what must change.
TEST(InPlaceUsers, AFileOthersMayWriteIsNotWrittenInPlace)
{
  if (!isRoot())
    GTEST_SKIP() << "needs root to act as two users";
  SharedFile file(0666);
  for (const auto &[user, env] : {std::pair{kNobody, file.nobody}, std::pair{kDaemon, file.daemon}}) {
    SCOPED_TRACE(user.uid);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t pid = startAs(user, env, [&] {
      AtomicFile out(file.target);
      const bool opened = out.open();
      const std::string text = lastErrorText();
      if (::write(pipeEnds[1], text.data(), text.size()) < 0)
        return 2;
      return !opened && lastError() == KVT_ERROR_ACCESS_DENIED ? 0 : 1;
    });
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, std::size_t(n));
    ::close(pipeEnds[0]);
    EXPECT_EQ(exitCodeOf(pid), 0);
    EXPECT_NE(text.find("The owner of " + file.shared.string() + " must let you create files in it"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(readFile(file.target), generationText(0, 0));
}

// The owner's writer killed at random points while another user reads:
// that reader never takes a torn file as whole (it is refused until the
// owner opens it), a later whole replace by another user is never undone
// by the stale journal, and the owner's next read finds one generation.
TEST(InPlaceUsers, AKilledWritersFileIsNeverTakenTornByAnotherUser)
{
  if (!isRoot())
    GTEST_SKIP() << "needs root to act as two users";
  SharedFile file(0644);
  // A reader that takes a torn file for whole does so after most kills
  // (4 of 5); each kill forks three processes of the sanitized test.
  constexpr int kKills = 10;
  std::mt19937 random(std::random_device{}());
  int mixed = 0, refused = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t writer = startPieceWriter(file, kill + 1, progress[1]);
    ::close(progress[1]);
    const int pieces = std::uniform_int_distribution<int>(1, 20)(random);
    char byte;
    int seen = 0;
    while (seen < pieces && ::read(progress[0], &byte, 1) == 1)
      ++seen;
    ::kill(writer, SIGKILL);
    exitCodeOf(writer);
    ::close(progress[0]);
    ASSERT_EQ(seen, pieces) << "the writer ended on its own";
    const int code = runAs(kDaemon, file.daemon, [&] {
      std::string text;
      if (!readTextFile(file.target, TextLimits{4096, 1 << 20}, text))
        return lastError() == KVT_ERROR_SHARING_VIOLATION ? 2 : 3;
      return isOneGeneration(text) ? 0 : 1;
    });
    ASSERT_NE(code, 3);
    mixed += code == 1;
    refused += code == 2;
    // The owner's next read puts the old contents back.
    EXPECT_EQ(runAs(kNobody, file.nobody,
                    [&] {
                      std::string text;
                      return readTextFile(file.target, TextLimits{4096, 1 << 20}, text) && isOneGeneration(text)
                                 ? 0
                                 : 1;
                    }),
              0);
  }
  EXPECT_EQ(mixed, 0) << "of " << kKills << " kills (" << refused << " refused as torn)";

  // Killed again; then root replaces the file whole. The stale journal
  // never puts the killed writer's old contents over root's write.
  int progress[2];
  ASSERT_EQ(::pipe(progress), 0);
  const pid_t writer = startPieceWriter(file, 99, progress[1]);
  ::close(progress[1]);
  char byte;
  for (int seen = 0; seen < 3 && ::read(progress[0], &byte, 1) == 1;)
    ++seen;
  ::kill(writer, SIGKILL);
  exitCodeOf(writer);
  ::close(progress[0]);
  const std::string later = generationText(100, 3);
  writeFile(file.shared / "replacement", later);
  giveTo(file.shared / "replacement", kNobody, 0644);
  ASSERT_EQ(::rename((file.shared / "replacement").c_str(), file.target.c_str()), 0);
  EXPECT_EQ(runAs(kNobody, file.nobody,
                  [&] {
                    std::string text;
                    if (!readTextFile(file.target, TextLimits{4096, 1 << 20}, text) || text != later)
                      return 1;
                    // The next writer's sweep drops the stale journal.
                    AtomicFile out(file.target);
                    return out.open() && out.inPlace() && out.write(later) && out.commit() ? 0 : 2;
                  }),
            0);
  EXPECT_EQ(readFile(file.target), later);
  EXPECT_TRUE(fs::is_empty(fs::path(file.nobody[0].second) / "vask" / "journal"));
}

// Writers in place (two processes) and readers of both users at once:
// every read that succeeds is one whole generation, and a second writer
// waits for the first rather than mixing.
TEST(InPlaceUsers, ReadersDuringLiveWritersNeverTakeAMix)
{
  if (!isRoot())
    GTEST_SKIP() << "needs root to act as two users";
  SharedFile file(0644);
  constexpr int kRounds = 40;
  std::vector<pid_t> writers;
  for (int w = 1; w <= 2; ++w)
    writers.push_back(startAs(kNobody, file.nobody, [&, w] {
      for (int round = 1; round <= kRounds; ++round) {
        AtomicFile out(file.target);
        const std::string text = generationText(w, round);
        if (!out.open() || !out.inPlace())
          return 3;
        for (std::size_t at = 0; at < text.size(); at += 512)
          if (!out.write(std::string_view(text).substr(at, 512)))
            return 4;
        if (!out.commit())
          return 5;
      }
      return 0;
    }));
  std::vector<pid_t> readers;
  for (const auto &[user, env] : {std::pair{kDaemon, file.daemon}, std::pair{kNobody, file.nobody}})
    readers.push_back(startAs(user, env, [&] {
      int mixed = 0, whole = 0;
      for (int i = 0; i < 300; ++i) {
        std::string text;
        if (readTextFile(file.target, TextLimits{4096, 1 << 20}, text))
          (isOneGeneration(text) ? whole : mixed) += 1;
      }
      return mixed > 0 ? 1 : whole == 0 ? 2 : 0;
    }));
  for (const pid_t pid : writers)
    EXPECT_EQ(exitCodeOf(pid), 0) << "a writer failed";
  for (const pid_t pid : readers)
    EXPECT_EQ(exitCodeOf(pid), 0) << "1: a mixed read was taken; 2: no read succeeded";
  EXPECT_TRUE(isOneGeneration(readFile(file.target)));
}

// Another program replaces the file by rename while it is written in
// place: the commit says that this write was not saved.
TEST(InPlaceUsers, ARenameDuringAWriteInPlaceFailsItsCommit)
{
  if (!isRoot())
    GTEST_SKIP() << "needs root to act as two users";
  SharedFile file(0644);
  int readyEnds[2], goEnds[2];
  ASSERT_EQ(::pipe(readyEnds), 0);
  ASSERT_EQ(::pipe(goEnds), 0);
  UniqueFd readyIn(readyEnds[0]), readyOut(readyEnds[1]), goIn(goEnds[0]), goOut(goEnds[1]);
  // Each side keeps only its own ends, so that a side that ends early is
  // seen by the other as the end of its pipe, never as a wait.
  const pid_t writer = startAs(kNobody, file.nobody, [&] {
    readyIn.reset();
    goOut.reset();
    AtomicFile out(file.target);
    if (!out.open() || !out.inPlace() || !out.write(generationText(1, 1)) || ::write(readyOut.get(), "r", 1) != 1)
      return 3;
    char byte;
    if (::read(goIn.get(), &byte, 1) != 1)
      return 4;
    if (out.commit())
      return 1;
    return lastError() == KVT_ERROR_SHARING_VIOLATION &&
                   lastErrorText().find("this write was not saved") != std::string::npos
               ? 0
               : 2;
  });
  readyOut.reset();
  goIn.reset();
  char byte;
  if (::read(readyIn.get(), &byte, 1) != 1) {
    const int code = exitCodeOf(writer);
    FAIL() << "the writer ended before its write in place was ready (exit code " << code << ")";
  }
  const std::string replaced = generationText(7, 7);
  writeFile(file.shared / "replacement", replaced);
  EXPECT_EQ(::rename((file.shared / "replacement").c_str(), file.target.c_str()), 0);
  EXPECT_EQ(::write(goOut.get(), "g", 1), 1);
  goOut.reset();
  EXPECT_EQ(exitCodeOf(writer), 0);
  EXPECT_EQ(readFile(file.target), replaced);
}
