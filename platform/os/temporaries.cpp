#include "platform/os/temporaries.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/fileprimitives.h"
#include "platform/os/processstamp.h"
#include "platform/os/renames.h"
#include "platform/os/temporarynames.h"

namespace kvt::os::prim {

namespace {

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

// Directories swept by this process, by mount, device, inode and birth time
// (an inode number is taken again by a new directory once the old one is
// gone, and a new mount of a share may have the old one's device and inode
// numbers and no birth time). A forked child is a process of its own and
// starts with none: it forgets them at its first look, not in the fork's
// handler (nothing is freed there, where another thread of the parent may
// have held the allocator's locks).
struct SweptDirectories {
  std::mutex mutex;
  std::set<std::tuple<std::uint64_t, unsigned, unsigned, std::uint64_t, std::int64_t, unsigned>> swept;
  unsigned sweptIn = 0;  // the fork generation of the process that swept them
  SweptDirectories()
  {
    ::pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                     [] { instance().mutex.unlock(); });
  }
  static SweptDirectories &instance()
  {
    static SweptDirectories directories;
    return directories;
  }
};

// Counts the forks that made this process: a thread's memory of what it
// asked belongs to the process it asked in. Read per file written, so it
// is a load rather than getpid, a system call.
std::atomic<unsigned> &forksSeen()
{
  static std::atomic<unsigned> forks{0};
  return forks;
}

unsigned forkGeneration()
{
  static const bool counted = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forksSeen().fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)counted;
  return forksSeen().load(std::memory_order_relaxed) + 1;
}

bool firstSweepOf(const std::string &dir)
{
  // A thread writing many files into one directory asks only the first time.
  thread_local std::string lastAsked;
  thread_local unsigned askedIn = 0;
  const unsigned generation = forkGeneration();
  if (askedIn == generation && lastAsked == dir)
    return false;
  lastAsked = dir;
  askedIn = generation;
  struct statx sx{};
  if (retry([&] {
        return ::statx(AT_FDCWD, dir.empty() ? "." : dir.c_str(), 0,
                       STATX_INO | STATX_BTIME | STATX_MNT_ID | STATX_MNT_ID_UNIQUE, &sx);
      }) != 0)
    return false;
  if (!(sx.stx_mask & STATX_BTIME))
    sx.stx_btime = {};
  // The mount's id for life where the kernel has one (Linux 6.8); before,
  // the id a later mount may take again once this one is gone.
  if (!(sx.stx_mask & (STATX_MNT_ID_UNIQUE | STATX_MNT_ID)))
    sx.stx_mnt_id = 0;
  SweptDirectories &directories = SweptDirectories::instance();
  const std::lock_guard<std::mutex> lock(directories.mutex);
  if (directories.sweptIn != generation) {
    directories.swept.clear();
    directories.sweptIn = generation;
  }
  return directories.swept
      .emplace(sx.stx_mnt_id, sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino, sx.stx_btime.tv_sec,
               sx.stx_btime.tv_nsec)
      .second;
}

} // namespace


namespace {

bool isSuffix(std::string_view text)
{
  if (text.size() != kSuffixLength)
    return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// A number as std::to_string writes it: decimal digits, no sign, no
// leading zero.
bool isWrittenNumber(std::string_view text)
{
  if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1))
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts of ".NAME.PID-N", the name the transfer copy of earlier
// versions gave its temporaries: NAME, the target beside it, and PID.
struct NumberedParts {
  std::string_view target;
  pid_t pid = 0;
};

std::optional<NumberedParts> numberedParts(std::string_view name)
{
  if (name.size() < 6 || name[0] != '.')
    return std::nullopt;
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const std::size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot < 2)
    return std::nullopt;
  const std::string_view pid = name.substr(dot + 1, dash - dot - 1);
  if (!isWrittenNumber(pid) || !isWrittenNumber(name.substr(dash + 1)))
    return std::nullopt;
  const unsigned long value = std::stoul(std::string(pid));
  if (value == 0 || value > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
    return std::nullopt;
  return NumberedParts{name.substr(1, dot - 1), static_cast<pid_t>(value)};
}

bool isLiveProcess(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A file of the numbered kind is taken only beside its target (a regular
// file of that NAME in dir): a user's look-alike beside nothing stays.
bool besideItsTarget(const std::filesystem::path &dir, std::string_view name)
{
  const auto parts = numberedParts(name);
  struct stat st{};
  return parts && retry([&] { return ::lstat((dir / std::string(parts->target)).c_str(), &st); }) == 0 &&
         S_ISREG(st.st_mode);
}

} // namespace

TemporaryKind temporaryKind(std::string_view name)
{
  if (name.size() < 2 + kTempInfix.size() + kSuffixLength || name[0] != '.')
    return numberedParts(name) ? TemporaryKind::Numbered : TemporaryKind::None;
  const std::size_t at = name.rfind(kTempInfix);
  if (at == std::string_view::npos || at < 2)
    return numberedParts(name) ? TemporaryKind::Numbered : TemporaryKind::None;
  const std::string_view rest = name.substr(at + kTempInfix.size());
  if (isSuffix(rest))
    return TemporaryKind::WithoutMaker;
  if (rest.size() > kSuffixLength + 1 && rest[kSuffixLength] == '-' && isSuffix(rest.substr(0, kSuffixLength)) &&
      isMakerTag(rest.substr(kSuffixLength + 1)))
    return TemporaryKind::WithMaker;
  return numberedParts(name) ? TemporaryKind::Numbered : TemporaryKind::None;
}

bool isTemporaryName(std::string_view name) { return temporaryKind(name) != TemporaryKind::None; }

bool temporaryMakerGone(std::string_view name, bool sharedFileSystem)
{
  switch (temporaryKind(name)) {
  case TemporaryKind::WithMaker:
    return livenessOfTag(name.substr(name.rfind(kTempInfix) + kTempInfix.size() + kSuffixLength + 1)) ==
           Liveness::Gone;
  case TemporaryKind::WithoutMaker:
    // Made by an earlier version: where no other machine reaches the
    // directory, the free lock alone tells.
    return !sharedFileSystem;
  case TemporaryKind::Numbered:
    // Only a process id: gone when no process of this host has it, and
    // only where no process of another machine could have made it.
    return !sharedFileSystem && !isLiveProcess(numberedParts(name)->pid);
  case TemporaryKind::None:
    break;
  }
  return false;
}

int lockTemporary(int fd) { return tryLock(fd, LockKind::Exclusive); }

namespace {

// Removes the file that createTemporaryFileAt made as temp in the
// directory open on dirFd and will not use, unless the name now leads to
// another file. Names with this process's tag are made by this process
// alone, so a name whose check fails is still its own.
void dropMadeTemporary(int fd, int dirFd, const std::string &temp)
{
  struct stat open{}, named{};
  if (retry([&] { return ::fstatat(dirFd, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0) {
    if (retry([&] { return ::fstat(fd, &open); }) == 0 && (open.st_dev != named.st_dev || open.st_ino != named.st_ino))
      return;
  } else if (errno == ENOENT) {
    return;
  }
  (void)retry([&] { return ::unlinkat(dirFd, temp.c_str(), 0); });
}

} // namespace

int createTemporaryFile(const std::filesystem::path &target, mode_t mode, std::filesystem::path &temp)
{
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const UniqueFd at(retry([&] { return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  temp.clear();
  if (!at.isValid())
    return -1;
  std::string name;
  const int fd = createTemporaryFileAt(at.get(), target.filename().string(), mode, name);
  if (fd >= 0)
    temp = dir / name;
  return fd;
}

int createTemporaryFileAt(int dirFd, const std::string &targetName, mode_t mode, std::string &temp)
{
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryNameFor(targetName).filename().string();
    UniqueFd out(retry(
        [&] { return ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); }));
    if (!out.isValid()) {
      if (errno == EEXIST)
        continue;
      temp.clear();
      return -1;
    }
    const int lockError = lockTemporary(out.get());
    struct stat open{}, named{};
    const bool stillNamed = retry([&] { return ::fstat(out.get(), &open); }) == 0 &&
                            retry([&] { return ::fstatat(dirFd, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) == 0 &&
                            open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    if (lockError == 0 ? stillNamed : isNoLocksHere(lockError))
      return out.release();
    dropMadeTemporary(out.get(), dirFd, temp);
    // A lock refused for another reason than another holder is the file
    // system's failure: told as it is, not tried under 99 more names.
    if (lockError != 0 && lockError != EAGAIN && lockError != EWOULDBLOCK) {
      temp.clear();
      errno = lockError;
      return -1;
    }
  }
  temp.clear();
  errno = EEXIST;
  return -1;
}

int lockTemporaryDirectory(int dirFd)
{
  return retry([&] { return ::flock(dirFd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

int removeOpenFile(UniqueFd &fd, const std::filesystem::path &path)
{
  return removeOpenFileAt(fd, AT_FDCWD, path.native(), std::filesystem::path());
}

int removeOpenFileAt(UniqueFd &fd, int dirFd, const std::string &name, const std::filesystem::path &dir)
{
  if (retry([&] { return ::unlinkat(dirFd, name.c_str(), 0); }) == 0 || errno == ENOENT) {
    fd.reset();
    return 0;
  }
  if (errno != EBUSY) {
    const int err = errno;
    fd.reset();
    return err;
  }
  struct stat open{}, named{};
  const bool known = retry([&] { return ::fstat(fd.get(), &open); }) == 0;
  fd.reset();
  if (!known || retry([&] { return ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) != 0 ||
      named.st_dev != open.st_dev || named.st_ino != open.st_ino)
    return 0;   // gone, or another file by now: not this one's to remove
  const int err = removeFileAt(dirFd, name, dir);
  return err == ENOENT ? 0 : err;
}

namespace {

// This process's temporaries that could not be removed when it was done
// with them. A forked child is a process of its own and starts with none
// (forgotten at its first look, as SweptDirectories are).
struct OwnLeftovers {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
  unsigned madeIn = 0;  // the fork generation of the process that left them
  std::atomic<bool> any{false};
  OwnLeftovers()
  {
    ::pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                     [] { instance().mutex.unlock(); });
  }
  static OwnLeftovers &instance()
  {
    static OwnLeftovers *leftovers = new OwnLeftovers;
    return *leftovers;
  }
  // A forked child forgets its parent's; called with the mutex held.
  void forgetIfForked()
  {
    if (madeIn != forkGeneration()) {
      paths.clear();
      madeIn = forkGeneration();
    }
  }
};

void rememberOwnLeftover(const std::filesystem::path &temp)
{
  OwnLeftovers &own = OwnLeftovers::instance();
  const std::lock_guard<std::mutex> lock(own.mutex);
  own.forgetIfForked();
  if (std::find(own.paths.begin(), own.paths.end(), temp) == own.paths.end())
    own.paths.push_back(temp);
  own.any.store(true, std::memory_order_release);
}

// Removes again this process's leftovers in dir.
void removeOwnLeftoversIn(const std::string &dir)
{
  OwnLeftovers &own = OwnLeftovers::instance();
  if (!own.any.load(std::memory_order_acquire))
    return;
  std::vector<std::filesystem::path> due;
  {
    const std::lock_guard<std::mutex> lock(own.mutex);
    own.forgetIfForked();
    const std::filesystem::path here = std::filesystem::path(dir.empty() ? "." : dir).lexically_normal();
    const auto stays = std::stable_partition(own.paths.begin(), own.paths.end(), [&](const auto &path) {
      return path.parent_path().lexically_normal() != here;
    });
    due.assign(stays, own.paths.end());
    own.paths.erase(stays, own.paths.end());
    own.any.store(!own.paths.empty(), std::memory_order_release);
  }
  for (const auto &path : due)
    (void)removeOwnTemporary(path);
}

int removeTemporaryDirectory(const std::filesystem::path &temp)
{
  // Empty (its maker removed what it knew of): one call.
  if (const int err = removeDirectory(temp); err != ENOTEMPTY && err != EEXIST)
    return err;
  {
    UniqueFd fd(retry([&] { return ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd.isValid())
      return errno;
    removeFilesIn(fd.get(), temp);
  }
  // Closed first: the FUSE SMB client holds an open directory busy.
  return removeDirectory(temp);
}

// The same for the directory temp in the directory open on dirFd, through
// the descriptors: nothing outside it is reached.
int removeTemporaryDirectoryAt(int dirFd, const std::string &temp, const std::filesystem::path &dir)
{
  if (const int err = removeDirectoryAt(dirFd, temp, dir); err != ENOTEMPTY && err != EEXIST)
    return err;
  {
    UniqueFd fd(retry([&] { return ::openat(dirFd, temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd.isValid())
      return errno;
    removeFilesIn(fd.get(), dir / temp);
  }
  // Closed first: the FUSE SMB client holds an open directory busy.
  return removeDirectoryAt(dirFd, temp, dir);
}

} // namespace

int removeOwnTemporary(const std::filesystem::path &temp)
{
  int err = removeFile(temp);
  struct stat st{};
  // unlink answers EISDIR (Linux) or EPERM (POSIX) for a directory.
  if (err == EISDIR ||
      (err == EPERM && retry([&] { return ::lstat(temp.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode)))
    err = removeTemporaryDirectory(temp);
  if (err == ENOENT)
    err = 0;
  if (err != 0)
    rememberOwnLeftover(temp);
  return err;
}

int removeOwnTemporaryAt(int dirFd, const std::string &temp, const std::filesystem::path &dir)
{
  int err = removeFileAt(dirFd, temp, dir);
  struct stat st{};
  if (err == EISDIR || (err == EPERM && retry([&] {
                          return ::fstatat(dirFd, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW);
                        }) == 0 && S_ISDIR(st.st_mode)))
    err = removeTemporaryDirectoryAt(dirFd, temp, dir);
  if (err == ENOENT)
    err = 0;
  if (err != 0)
    rememberOwnLeftover(dir / temp);
  return err;
}

void removeFilesIn(int dirFd, const std::filesystem::path &dir)
{
  // A sub-directory refuses (EISDIR) and stays.
  for (const std::string &name : entryNamesOf(dirFd))
    (void)removeFileAt(dirFd, name, dir);
}

void sweepTemporariesOnce(const std::filesystem::path &dir) { sweepTemporariesOnce(dir.native()); }

void sweepTemporariesOnce(const std::string &dir)
{
  removeOwnLeftoversIn(dir);
  if (firstSweepOf(dir))
    removeStaleTemporaries(dir);
}

void removeStaleTemporaries(const std::filesystem::path &dir)
{
  const UniqueFd listed(
      retry([&] { return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!listed.isValid())
    return;
  const std::vector<std::string> candidates = entryNamesOf(listed.get(), isTemporaryName);
  if (candidates.empty())
    return;
  const bool shared = mayBeSharedBetweenMachines(dir);
  for (const std::string &name : candidates) {
    // A maker that may be at work (on another machine, or through another
    // mount of a share) keeps its temporary, whatever its lock says here.
    if (!temporaryMakerGone(name, shared))
      continue;
    const bool numbered = temporaryKind(name) == TemporaryKind::Numbered;
    if (numbered && !besideItsTarget(dir, name))
      continue;
    const std::filesystem::path path = dir / name;
    UniqueFd fd(retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY); }));
    if (!fd.isValid())
      continue;
    struct stat st{};
    if (retry([&] { return ::fstat(fd.get(), &st); }) != 0)
      continue;
    if (S_ISDIR(st.st_mode) && !numbered) {
      // Held while it goes, so that its maker, should it be starting,
      // takes another name.
      if (lockTemporaryDirectory(fd.get()) != 0 || !stillNamed(fd.get(), path))
        continue;
      removeFilesIn(fd.get(), path);
      retry([&] { return ::rmdir(path.c_str()); });
      continue;
    }
    if (!S_ISREG(st.st_mode))
      continue;
    if (tryLock(fd.get(), LockKind::Shared) != 0)
      continue; // a live writer holds it, or nobody can tell
    if (stillNamed(fd.get(), path))
      (void)removeOpenFile(fd, path);
  }
}

} // namespace kvt::os::prim
