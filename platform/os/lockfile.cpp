#include "platform/os/lockfile.h"

#include "platform/os/resolver.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/renames.h"
#include "platform/os/stagingdirectory.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"
#include "platform/os/username.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// A stamp is a few hundred bytes; a longer file is not one.
constexpr std::size_t kStampLimit = 4096;

std::optional<ProcessStamp> readStamp(int fd)
{
  char buffer[kStampLimit];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n = prim::retry([&] { return ::pread(fd, buffer + size, sizeof buffer - size, off_t(size)); });
    if (n <= 0)
      break;
    size += static_cast<std::size_t>(n);
  }
  return parseStamp(std::string_view(buffer, size));
}

// Whether the maker of the lock file open on fd, whose advisory lock is
// free, is known to be gone.
bool makerGone(int fd)
{
  if (const auto stamp = readStamp(fd))
    return liveness(*stamp) == Liveness::Gone;
  // No maker named: only where no other machine reaches the file does the
  // free lock tell.
  return !mayBeSharedBetweenMachines(fd);
}

// Whether an exclusive create in dir keeps out the other machines that
// mount it. The FUSE SMB client (smbnetfs) creates a name that another
// mount made meanwhile as if it were new: of 200 names created at once
// through two mounts, 55 were created by both. There the lock is a
// directory (makeLockDirectory).
bool exclusiveCreateHolds(const fs::path &dir)
{
  // A file system mounted since the answer was learned may have the number
  // of the one that refused.
  MountTable::lookForChange();
  const dev_t device = prim::deviceOfDirectory(dir.string());
  if (prim::isRefused(device, prim::Refused::ExclusiveCreate))
    return false;
  if (!prim::onFuseSmbClient(dir.string()))
    return true;
  prim::noteRefused(device, prim::Refused::ExclusiveCreate);
  return false;
}

// At most limit bytes from the start of fd: fewer where it ends; none with
// errno set where a read fails.
std::optional<std::string> leadingText(int fd, std::size_t limit)
{
  std::string found(limit, '\0');
  std::size_t size = 0;
  while (size < found.size()) {
    const ssize_t n = prim::readSome(fd, found.data() + size, found.size() - size);
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    size += static_cast<std::size_t>(n);
  }
  found.resize(size);
  return found;
}

enum class NameCarries { stamp, another, nothing, unknown };

// Whether a directory stands at path.
bool directoryStands(const fs::path &path)
{
  struct stat st{};
  return prim::retry([&] { return ::lstat(path.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode);
}

// What the holder file at path carries: stamp, another text, no file at
// all, or unknown (errno set) where it could not be read within a few
// seconds (a client that lost its server answers EIO for that long). A
// holder file is whole before its directory takes the lock's name, so one
// missing or empty in a lock directory that stands is read again: a share
// may not show it at once (the FUSE SMB client after a rename). Where it
// stays so, the lock carries nothing.
NameCarries whatNameCarries(const fs::path &path, const std::string &stamp)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    UniqueFd current(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
    int err = errno;
    if (!current.isValid() && err == ENOTDIR)
      return NameCarries::another;
    bool empty = false;
    if (current.isValid()) {
      const auto text = leadingText(current.get(), stamp.size() + 1);
      err = errno;
      if (text && !text->empty())
        return *text == stamp ? NameCarries::stamp : NameCarries::another;
      empty = text.has_value();
    }
    const bool missing = !current.isValid() && err == ENOENT;
    if (missing && !directoryStands(path.parent_path()))
      return NameCarries::nothing;
    if (std::chrono::steady_clock::now() >= end) {
      if (missing || empty)
        return missing ? NameCarries::nothing : NameCarries::another;
      errno = err;
      return NameCarries::unknown;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The value of the line "key=value" of a stamp being written, where that
// line is whole (ends with its line end); empty where it is not.
std::string wholeLineValue(std::string_view text, std::string_view key)
{
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos)
      break;
    const std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
      return std::string(line.substr(key.size() + 1));
  }
  return {};
}

// The file of a lock directory that names its holder.
constexpr const char kHolderFile[] = "holder";

fs::path holderFileOf(const fs::path &lockDirectory) { return lockDirectory / kHolderFile; }

// Whether the lock made with stamp still stands at path, a lock directory.
// Where it cannot be read, the write that follows meets the same fault and
// names it.
bool nameStandsFor(const fs::path &path, const std::string &stamp)
{
  const NameCarries carries = whatNameCarries(holderFileOf(path), stamp);
  return carries == NameCarries::stamp || carries == NameCarries::unknown;
}

// The lock directories this process holds: name -> stamp, and those that
// a thread of it is taking or releasing: name -> how many. Never
// destroyed: a lock held by a static object is released at exit.
struct HeldAsDirectory {
  std::mutex mutex;
  std::map<std::string, std::string> stamps;
  std::map<std::string, int> changing;
};
HeldAsDirectory &heldAsDirectory()
{
  static auto *held = new HeldAsDirectory;
  return *held;
}

std::string heldKey(const fs::path &path) { return path.lexically_normal().string(); }

// Marks a lock directory's name as being taken or released by this
// process for as long as it lives: meanwhile another thread does not take
// a lock there with this process's stamp for one it left (leftByThisProcess).
class Changing {
public:
  explicit Changing(const fs::path &path) : key_(heldKey(path))
  {
    HeldAsDirectory &held = heldAsDirectory();
    const std::lock_guard<std::mutex> guard(held.mutex);
    ++held.changing[key_];
  }
  ~Changing()
  {
    HeldAsDirectory &held = heldAsDirectory();
    const std::lock_guard<std::mutex> guard(held.mutex);
    if (--held.changing[key_] == 0)
      held.changing.erase(key_);
  }
  Changing(const Changing &) = delete;
  Changing &operator=(const Changing &) = delete;

private:
  std::string key_;
};

// The text of a lock directory's holder file; none with errno set (ENOENT:
// the directory is empty or gone).
std::optional<std::string> holderText(const fs::path &lockDirectory)
{
  UniqueFd fd(prim::retry(
      [&] { return ::open(holderFileOf(lockDirectory).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (!fd.isValid())
    return std::nullopt;
  return leadingText(fd.get(), kStampLimit);
}

// Writes the holder file of a lock directory being made: text, synced and
// closed before the directory's rename, as every file on a share. 0 or the
// errno.
int writeHolderFile(const fs::path &file, const std::string &text, const fs::path &dir)
{
  UniqueFd fd(prim::retry([&] { return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); }));
  if (!fd.isValid())
    return errno;
  // In a shared directory the team's other members may take the lock for a
  // leftover, or break it, and remove it as its owner would.
  if (!applyNewEntryRule(fd.get(), heldEntryRuleFor(dir)) || !prim::writeAll(fd.get(), text.data(), text.size()) ||
      prim::retry([&] { return ::fsync(fd.get()); }) != 0)
    return errno;
  return prim::closeDescriptor(fd.release());
}

// Takes the lock directory at path away from its name in one step (a
// rename to a temporary name of this process's), so that the name is free
// at once, then removes it. expected: the holder text the caller looked
// at; a lock that another holder's took the name meanwhile is put back. 0,
// ENOENT when nothing was at the name, EAGAIN when another's stood there,
// or the errno (of a rename, or of a read that could not tell).
int takeLockDirectoryAway(const fs::path &path, const std::string &expected)
{
  const fs::path away = prim::temporaryNameFor(path);
  if (const int err = prim::renameDirectory(path, away); err != 0)
    return err;
  // Read as a release reads its own name: a share may not show the holder
  // file at the new name at once.
  const NameCarries carries = whatNameCarries(holderFileOf(away), expected);
  // Its one file first, then itself as this process's temporary: what
  // cannot go now goes later (temporaries.h).
  if (carries == NameCarries::stamp) {
    (void)prim::removeFile(holderFileOf(away));
    (void)prim::removeOwnTemporary(away);
    return 0;
  }
  // Another's, or unknown (a read that failed): put back, with one rename,
  // which fails where a newer lock stands at the name by now; then it is
  // no lock, only a temporary of this process's.
  const int err = carries == NameCarries::unknown ? errno : EAGAIN;
  if (prim::renameDirectory(away, path) != 0)
    (void)prim::removeOwnTemporary(away);
  return err;
}

// Removes an empty directory at path, the lock of a holder that ended
// while it removed it: free. 0, EAGAIN where it holds something by now,
// or the errno.
int removeEmptyLockDirectory(const fs::path &path)
{
  const int err = prim::removeDirectory(path);
  if (err == 0 || err == ENOENT)
    return 0;
  return err == ENOTEMPTY || err == EEXIST ? EAGAIN : err;
}

// Whether the lock directory at path, empty, was written a moment ago: a
// taker may be at work on it (a client that shows the directory before the
// holder file renamed in with it, a taker that makes the directory first),
// and it counts as held for a while. Times are the server's: a directory
// last written within the grace of this clock, either way, is fresh.
bool emptyLockDirectoryFresh(const fs::path &path)
{
  constexpr std::time_t kGrace = 30;   // seconds
  struct stat st{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) != 0)
    return false;
  const std::time_t changed = st.st_mtim.tv_sec;
  const std::time_t now = std::time(nullptr);
  return changed > now - kGrace && changed < now + kGrace;
}

// Makes the lock as a directory where an exclusive create does not
// exclude (the FUSE SMB client): a temporary directory of the layer's that
// holds the holder file with text (this process's stamp) takes the name
// by one rename. The server refuses to rename a directory onto a name
// where a directory with something in it stands, and the client cannot
// remove such a one to play a replace (of 200 names taken at once through
// two mounts, each went to one mount, the one whose stamp it holds): no
// open handle at the server is needed, which this client does not always
// keep. A kill leaves no lock or a whole one. 0, or the errno (EEXIST:
// another's).
int makeLockDirectory(const fs::path &path, const fs::path &dir, const std::string &text)
{
  struct stat st{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) == 0) {
    if (!S_ISDIR(st.st_mode))
      return EEXIST;   // a lock file of an earlier version: held or a leftover
    struct stat holder{};
    if (prim::retry([&] { return ::lstat(holderFileOf(path).c_str(), &holder); }) == 0)
      return EEXIST;   // held: no staging directory made for each try of a waiter
    if (errno != ENOENT)
      return errno == ENOTDIR ? EEXIST : errno;   // a lock file there by now
    // An empty one is free once it is not fresh. It goes first: the client
    // would remove it to play a replace, which loses its server for
    // seconds (EIO).
    if (emptyLockDirectoryFresh(path))
      return EEXIST;
    if (const int err = removeEmptyLockDirectory(path); err != 0)
      return err == EAGAIN ? EEXIST : err;
  } else if (errno != ENOENT) {
    return errno;
  }
  StagingDirectory staging;
  if (!staging.create(path))
    return lastErrno() != 0 ? lastErrno() : EAGAIN;   // no free temporary name
  const fs::path holder = holderFileOf(staging.path());
  int err = writeHolderFile(holder, text, dir);
  // One rename, never waited on: a name that holds a lock is held (a lock
  // file there: ENOTDIR). Where the server found a lock at the name that
  // its holder then renamed away, the client answers ENOENT (its replace
  // found nothing to remove: 5 to 15 of some 250 tries a mount when two
  // mounts take and release in turn): held until then, while the staging
  // directory is still there.
  if (err == 0 && !staging.takeTargetName()) {
    err = lastErrno();
    struct stat staged{};
    if (err == ENOENT && prim::retry([&] { return ::lstat(staging.path().c_str(), &staged); }) == 0)
      err = EEXIST;
    err = err == ENOTEMPTY || err == EEXIST || err == EBUSY || err == ENOTDIR || err == 0 ? EEXIST : err;
  }
  // One still busy for a moment (a file in it just closed) goes with the
  // share's wait, one the share cannot remove now later (temporaries.h).
  if (err != 0)
    staging.discard();
  return err;
}

// Whether stamp names this process and no lock of this process stands at
// path: one whose release failed (a share that lost its server), which
// nobody else may take over while this process lives.
bool leftByThisProcess(const ProcessStamp &stamp, const fs::path &path)
{
  const ProcessStamp self = thisProcess();
  if (stamp.host != self.host || stamp.machine != self.machine || stamp.boot != self.boot || stamp.pid != self.pid ||
      stamp.start != self.start)
    return false;
  HeldAsDirectory &held = heldAsDirectory();
  const std::lock_guard<std::mutex> guard(held.mutex);
  const std::string key = heldKey(path);
  return !held.stamps.contains(key) && !held.changing.contains(key);
}

// Whether the lock directory at path is a leftover: empty (its holder
// ended while it removed it) and not fresh, or its holder, a process of
// this machine, has ended or is this process, which holds it no more. A
// holder file that cannot be read counts as held. text receives the
// holder file's text where there is one.
bool lockDirectoryLeftover(const fs::path &path, std::string &text)
{
  const auto found = holderText(path);
  if (!found)
    return errno == ENOENT && !emptyLockDirectoryFresh(path);
  text = *found;
  const auto stamp = parseStamp(text);
  return stamp && (liveness(*stamp) == Liveness::Gone || leftByThisProcess(*stamp, path));
}

// Removes the lock directory at path, whose holder file read text (empty:
// none), unless another lock took the name meanwhile.
bool removeLockDirectory(const fs::path &path, const std::string &text)
{
  const int err = text.empty() ? removeEmptyLockDirectory(path) : takeLockDirectoryAway(path, text);
  if (err == 0 || err == ENOENT)
    return succeed();
  return err == EAGAIN ? failWithCode(KVT_ERROR_SHARING_VIOLATION) : failWithPathErrno(err);
}

// An SFTP server refuses an exclusive create or a link onto an existing
// file with a bare failure, which sshfs gives as EPERM (a refused
// directory is EACCES there): on a shared file system with a writable
// directory, the name is taken.
bool nameTakenOnShare(int err, const fs::path &dir)
{
  return err == EPERM && mayBeSharedBetweenMachines(dir) &&
         prim::retry([&] { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS); }) == 0;
}

// Whether an open of path finds nothing there: an open reaches the
// server of a network file system, where a look at the name may not.
bool goneAtServer(const fs::path &path)
{
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  return !fd.isValid() && errno == ENOENT;
}

bool nameExists(const fs::path &path)
{
  struct stat st{};
  return prim::retry([&] { return ::lstat(path.c_str(), &st); }) == 0;
}

// placeStampedLock's answer where the file system takes neither a rename
// that does not replace nor a hard link.
constexpr int kNeitherPlacement = -2;

// Removes the lock file this process put at path a moment ago, open on fd,
// which could not be taken: no stamped lock of a live process that nobody
// holds may stay. Closed first (SMB removes no open file); removed where
// the name still stands for it. Fails with err, or with the sentence that
// names the lock where it stays.
bool dropPlacedLock(UniqueFd &fd, const fs::path &path, int err)
{
  struct stat placed{}, named{};
  const int looked = prim::retry([&] { return ::fstat(fd.get(), &placed); }) == 0 ? 0 : errno;
  fd.reset();
  int removal = looked;
  if (removal == 0) {
    if (prim::retry([&] { return ::lstat(path.c_str(), &named); }) != 0)
      removal = errno == ENOENT ? 0 : errno;
    else if (named.st_dev == placed.st_dev && named.st_ino == placed.st_ino)
      removal = prim::removeFile(path);
  }
  if (removal != 0 && removal != ENOENT)
    return failWithText(errorFromPathErrno(err), "the lock " + path.string() + " could not be taken (" +
                                                     std::strerror(err) + ") and stays: " + std::strerror(removal));
  return failWithPathErrno(err);
}

// The file at path, named by a hard link a moment ago, with the lock taken
// on a descriptor of its own (sshfs shows the two names as two files, and
// a lock on one does not reach the other), while the name still carries
// text: a user may have broken it meanwhile, and the next holder's may
// stand there. The descriptor, or -1 with the error words set; what was
// placed goes where it cannot be held.
int lockLinkedName(const fs::path &path, const std::string &text)
{
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
  if (!fd.isValid()) {
    if (errno == ENOENT)
      return failWithCode(KVT_ERROR_FILE_EXISTS), -1;
    // Neither held nor removable by this process: named, so that a user
    // can remove it.
    return failWithText(errorFromPathErrno(errno), "the lock " + path.string() + " could not be opened once placed (" +
                                                       std::strerror(errno) + ") and may stay"),
           -1;
  }
  const auto found = leadingText(fd.get(), text.size() + 1);
  if (!found)
    return dropPlacedLock(fd, path, errno), -1;
  if (*found != text)
    return failWithCode(KVT_ERROR_FILE_EXISTS), -1;
  // Meanwhile a remover of this machine may probe it for a moment; it
  // finds this live process named and lets it be.
  if (const int err = prim::lock(fd.get(), prim::LockKind::Exclusive); err != 0)
    return dropPlacedLock(fd, path, err), -1;
  // Another file at the name by now (a user broke this lock, the next
  // holder's stands there), or one that cannot be looked at.
  if (!prim::sameFile(fd.get(), path))
    return dropPlacedLock(fd, path, EEXIST), -1;
  return fd.release();
}

// Makes the lock whole under a temporary name of the layer's rule (created
// exclusively, locked, the team's new-entry rule applied, the stamp written
// and synced) and puts it at path in one step that fails where a file
// stands there: a hard link, which the server of a network file system
// makes or refuses, else a rename that does not replace, which of them
// this file system takes learned per device. So no other process ever
// sees the lock without its stamp, and a kill leaves no lock or a whole one
// (and at most a temporary, swept as such). The descriptor that holds the
// lock; -1 with the error words set (KVT_ERROR_FILE_EXISTS: another's);
// kNeitherPlacement where the file system takes neither.
int placeStampedLock(const fs::path &path, const fs::path &dir, const std::string &text)
{
  // What a taker killed before the placement left goes as every writer's
  // temporary does.
  prim::sweepTemporariesOnce(dir);
  fs::path temp;
  UniqueFd fd(prim::createTemporaryFile(path, 0666, temp));
  if (!fd.isValid())
    return failWithPathErrno(errno), -1;
  const auto discard = [&](int err) {
    // Closed first, as every temporary of this process's goes.
    fd.reset();
    (void)prim::removeOwnTemporary(temp);
    return (err == EEXIST ? failWithCode(KVT_ERROR_FILE_EXISTS) : failWithPathErrno(err)), -1;
  };
  if (const int err = prim::tryLock(fd.get(), prim::LockKind::Exclusive); err != 0)
    return discard(err);
  // In a shared directory the team's other members may take it for a
  // leftover and remove it as its owner would.
  if (!applyNewEntryRule(fd.get(), heldEntryRuleFor(dir)) || !prim::writeAll(fd.get(), text.data(), text.size()) ||
      prim::retry([&] { return ::fsync(fd.get()); }) != 0)
    return discard(errno);
  const dev_t device = prim::deviceOfDirectory(dir.string());
  // sshfs refuses a link onto a taken name with EPERM, as a file system
  // without links does: the name tells which, and the link is tried once
  // more where it was released in between.
  for (int attempt = 0; attempt < 2 && !prim::isRefused(device, prim::Refused::HardLinks); ++attempt) {
    if (prim::retry([&] { return ::link(temp.c_str(), path.c_str()); }) == 0) {
      // Closed before its temporary name goes: a FUSE client hides a
      // removed open file under another name instead.
      fd.reset();
      (void)prim::removeOwnTemporary(temp);
      return lockLinkedName(path, text);
    }
    const int err = errno;
    if (err == EEXIST || (nameTakenOnShare(err, dir) && nameExists(path))) {
      // A FUSE client (sshfs) may answer from names it cached: one that
      // another mount released a moment ago is asked for again, once the
      // server said at its open that it is gone.
      if (attempt == 0 && mayBeSharedBetweenMachines(dir) && goneAtServer(path))
        continue;
      return discard(EEXIST);
    }
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS)
      return discard(err);
    if (err != EPERM || attempt == 1)
      prim::noteRefused(device, prim::Refused::HardLinks);
  }
  // Second: a client may decide RENAME_NOREPLACE from names it cached, and
  // refuse a name that another mount released a moment ago.
  if (!prim::isRefused(device, prim::Refused::RenameNoReplace)) {
    if (prim::retry([&] { return ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE); }) == 0)
      return fd.release();
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return discard(errno);
    prim::noteRefused(device, prim::Refused::RenameNoReplace);
  }
  fd.reset();
  (void)prim::removeOwnTemporary(temp);
  return kNeitherPlacement;
}

// The lock where the file system takes neither placement: created
// exclusively, locked, then stamped. Between the creation and the lock
// another process may take the fresh file for a leftover and remove it;
// the file at the path is then not ours, and the creation is tried again.
bool createThenStamp(const fs::path &path, const fs::path &dir, const std::string &text, fs::path &heldPath, int &heldFd)
{
  for (int attempt = 0; attempt < 5; ++attempt) {
    UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); }));
    if (!fd.isValid()) {
      const int err = errno;
      if (nameTakenOnShare(err, dir))
        return failWithCode(KVT_ERROR_FILE_EXISTS);
      return failWithPathErrno(err);
    }
    // The file this attempt made goes where it is still at the path:
    // closed first (SMB removes no open file), by the layer's removal.
    const auto dropCreated = [&] {
      const bool ours = prim::sameFile(fd.get(), path);
      fd.reset();
      if (ours)
        (void)prim::removeFile(path);
    };
    const int err = prim::tryLock(fd.get(), prim::LockKind::Exclusive);
    if (err != 0 && err != EAGAIN) {
      dropCreated();
      return failWithErrno(err);
    }
    if (err == 0 && prim::sameFile(fd.get(), path)) {
      if (!applyNewEntryRule(fd.get(), heldEntryRuleFor(dir))) {
        const int ruleError = errno;
        dropCreated();
        return failWithErrno(ruleError);
      }
      if (!prim::writeAll(fd.get(), text.data(), text.size())) {
        const int writeError = errno;
        dropCreated();
        return failWithPathErrno(writeError);
      }
      heldPath = path;
      heldFd = fd.release();
      return succeed();
    }
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

// A release that cannot remove the lock at path fails with the sentence
// that names it and why it stays.
bool failLockStays(const fs::path &path, int err)
{
  return failWithText(errorFromPathErrno(err),
                      "the lock " + path.string() + " could not be removed and stays: " + std::strerror(err));
}

// The lock file at path, whose removal failed a moment after its
// descriptor was closed, opened and locked again while it is still the
// file held (its stamp names this live process, so nobody took it for a
// leftover meanwhile). The descriptor, or -1 where it cannot be held.
int relockNamed(const fs::path &path, const struct stat &held)
{
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
  struct stat now{};
  if (!fd.isValid() || prim::retry([&] { return ::fstat(fd.get(), &now); }) != 0 || now.st_dev != held.st_dev ||
      now.st_ino != held.st_ino || prim::tryLock(fd.get(), prim::LockKind::Exclusive) != 0)
    return -1;
  return fd.release();
}

// Lets go of a lock whose last release failed: it stays at its name with
// this process's stamp, a leftover once the process ends; a lock directory
// is then one this process may take over (leftByThisProcess).
void abandonLock(const fs::path &path, int &fd, std::string &stamp)
{
  if (fd >= 0)
    prim::closeDescriptor(std::exchange(fd, -1));
  if (!stamp.empty()) {
    HeldAsDirectory &held = heldAsDirectory();
    const std::lock_guard<std::mutex> guard(held.mutex);
    held.stamps.erase(heldKey(path));
    stamp.clear();
  }
}

} // namespace

LockFile::~LockFile()
{
  if (isHeld() && !release())
    abandonLock(path_, fd_, stamp_);
}

LockFile::LockFile(LockFile &&other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), stamp_(std::exchange(other.stamp_, {}))
{
}

LockFile &LockFile::operator=(LockFile &&other) noexcept
{
  if (this != &other) {
    if (isHeld() && !release())
      abandonLock(path_, fd_, stamp_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    stamp_ = std::exchange(other.stamp_, {});
  }
  return *this;
}

bool LockFile::acquire(const fs::path &path)
{
  if (isHeld())
    return failWithCode(KVT_ERROR_INVALID_PARAMETER);
  if (!directoryLinksMayBeFollowed(path))
    return false;
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  ProcessStamp stamp = thisProcess();
  stamp.user = userName(stamp.uid);
  std::string text = stampText(stamp);
  if (!exclusiveCreateHolds(directory)) {
    const Changing taking(path);
    if (const int err = makeLockDirectory(path, directory, text); err != 0)
      return err == EEXIST ? failWithCode(KVT_ERROR_FILE_EXISTS) : failWithPathErrno(err);
    path_ = path;
    {
      HeldAsDirectory &held = heldAsDirectory();
      const std::lock_guard<std::mutex> guard(held.mutex);
      held.stamps[heldKey(path_)] = text;
    }
    stamp_ = std::move(text);
    return succeed();
  }
  const int placed = placeStampedLock(path, directory, text);
  if (placed == kNeitherPlacement)
    return createThenStamp(path, directory, text, path_, fd_);
  if (placed < 0)
    return false;   // the error words say why
  path_ = path;
  fd_ = placed;
  return succeed();
}

bool LockFile::stillHeld() const
{
  if (stamp_.empty())
    return isHeld();
  return nameStandsFor(path_, stamp_);
}

bool LockFile::takenMeanwhile(const fs::path &path)
{
  std::string stamp;
  {
    HeldAsDirectory &held = heldAsDirectory();
    const std::lock_guard<std::mutex> guard(held.mutex);
    const auto found = held.stamps.find(heldKey(path));
    if (found == held.stamps.end())
      return false;
    stamp = found->second;
  }
  return !nameStandsFor(path, stamp);
}

std::string LockFile::takenMeanwhileText(const fs::path &path)
{
  return "the write lock " + path.string() + " was taken by another machine meanwhile";
}

bool LockFile::release()
{
  if (!isHeld())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  // Where the lock stays, it stays this object's and this process's: a
  // later release tries again, and no thread takes it for one it left.
  if (!stamp_.empty()) {
    const Changing releasing(path_);
    const auto released = [&] {
      HeldAsDirectory &held = heldAsDirectory();
      const std::lock_guard<std::mutex> guard(held.mutex);
      held.stamps.erase(heldKey(path_));
      stamp_.clear();
      return succeed();
    };
    // Only while the name still carries this lock's stamp: a user may have
    // broken it, and the next holder's stands there now.
    const auto stillOurs = [&] {
      const NameCarries carries = whatNameCarries(holderFileOf(path_), stamp_);
      return carries == NameCarries::unknown ? std::optional<bool>() : std::optional<bool>(carries == NameCarries::stamp);
    };
    std::optional<bool> ours = stillOurs();
    if (!ours)
      return failLockStays(path_, errno);
    if (!*ours)
      return released();
    // EAGAIN: what stood at the name was not this lock when read at its
    // temporary name, and went back. Where the name still carries this
    // lock's stamp, it was this lock all along: take it again, and say so
    // when it stays.
    int err = takeLockDirectoryAway(path_, stamp_);
    for (int tries = 1; err == EAGAIN; ++tries) {
      ours = stillOurs();
      if (!ours)
        return failLockStays(path_, errno);
      if (!*ours)
        return released();
      if (tries == 3)
        return failLockStays(path_, EBUSY);
      err = takeLockDirectoryAway(path_, stamp_);
    }
    return err == 0 || err == ENOENT ? released() : failLockStays(path_, err);
  }
  // Looked at while still held: a lock that cannot be told from another
  // file at its name stays held.
  struct stat held{};
  if (prim::retry([&] { return ::fstat(fd_, &held); }) != 0)
    return failLockStays(path_, errno);
  struct stat named{};
  const int looked = prim::retry([&] { return ::lstat(path_.c_str(), &named); }) == 0 ? 0 : errno;
  if (looked != 0 && looked != ENOENT)
    return failLockStays(path_, looked);
  const bool ours = looked == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  // Closed first: a network share refuses to remove an open file. Seen
  // unlocked meanwhile, it still names this live process, so nobody takes
  // it for a leftover.
  prim::closeDescriptor(fd_);
  fd_ = -1;
  if (!ours)
    return succeed();   // broken by a user, maybe taken anew
  if (const int err = prim::removeFile(path_); err != 0 && err != ENOENT) {
    // Locked again, so that a later release can try again.
    fd_ = relockNamed(path_, held);
    return failLockStays(path_, err);
  }
  return succeed();
}

LockFile::State LockFile::state(const fs::path &path)
{
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
  if (!fd.isValid()) {
    if (errno == ENOENT) {
      succeed();
      return State::Absent;
    }
    // A lock file that cannot even be opened is treated as held.
    failWithErrno(errno);
    return State::Held;
  }
  struct stat st{};
  if (prim::retry([&] { return ::fstat(fd.get(), &st); }) == 0 && S_ISDIR(st.st_mode)) {
    fd.reset();
    std::string text;
    const bool leftover = lockDirectoryLeftover(path, text);
    succeed();
    return leftover ? State::Leftover : State::Held;
  }
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (prim::retry([&] { return ::fcntl(fd.get(), F_OFD_GETLK, &lock); }) != 0) {
    failWithErrno(errno);
    return State::Held;
  }
  if (lock.l_type != F_UNLCK) {
    succeed();
    return State::Held;
  }
  const bool gone = makerGone(fd.get());
  succeed();
  return gone ? State::Leftover : State::Held;
}

std::optional<LockFile::Holder> LockFile::holder(const fs::path &path)
{
  struct stat st{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) != 0) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  Holder holder{st.st_uid, st.st_mtim.tv_sec, {}, {}, false};
  const bool asDirectory = S_ISDIR(st.st_mode);
  const fs::path named = asDirectory ? holderFileOf(path) : path;
  UniqueFd fd(prim::retry([&] { return ::open(named.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  const bool noHolderFile = !fd.isValid() && errno == ENOENT;
  const auto stamp = fd.isValid() ? readStamp(fd.get()) : std::nullopt;
  if (stamp) {
    holder.since = stamp->since;
    holder.user = stamp->user;
    holder.host = stamp->host;
    holder.pid = stamp->pid;
    holder.machine = stamp->machine.substr(0, 8);
    holder.elsewhere = liveness(*stamp) == Liveness::Unknown;
  } else if (const auto text = asDirectory && fd.isValid() ? leadingText(fd.get(), kStampLimit) : std::nullopt;
             asDirectory && (noHolderFile || (text && (text->empty() || text->starts_with("host="))))) {
    // A lock directory is made with its whole holder file, so one with
    // none, or with the start of a stamp, is being taken (a client that
    // shows it before its file is whole, a taker that makes the directory
    // first): named by what its file says so far, never by the directory's
    // owner (every file on the SMB client is the mounter's).
    holder.beingTaken = true;
    holder.host = text ? wholeLineValue(*text, "host") : std::string();
    holder.user = text ? wholeLineValue(*text, "user") : std::string();
    holder.elsewhere = mayBeSharedBetweenMachines(path);
  } else {
    // No maker named (an earlier version's lock): where other machines
    // reach it, none can tell whether its holder still works.
    holder.elsewhere = fd.isValid() ? mayBeSharedBetweenMachines(fd.get()) : mayBeSharedBetweenMachines(path);
  }
  succeed();
  return holder;
}

bool LockFile::removeIfLeftover(const fs::path &path)
{
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A write lock keeps a second remover out while this one checks and
    // removes. A lock file of another user that is not writable here is
    // probed with a read lock, which a holder's write lock refuses as well.
    UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
    prim::LockKind type = prim::LockKind::Exclusive;
    if (!fd.isValid() && errno == EACCES) {
      fd.reset(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
      type = prim::LockKind::Shared;
    }
    if (!fd.isValid()) {
      if (errno == ENOENT)
        return succeed();
      if (errno == EISDIR) {
        std::string text;
        if (!lockDirectoryLeftover(path, text))
          return failWithCode(KVT_ERROR_SHARING_VIOLATION);
        return removeLockDirectory(path, text);
      }
      return failWithErrno(errno);
    }
    const int err = prim::tryLock(fd.get(), type);
    if (err == EAGAIN)
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    if (err != 0)
      return failWithErrno(err);
    if (!prim::sameFile(fd.get(), path))
      continue;   // replaced meanwhile: look at the new file
    if (!makerGone(fd.get()))
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    if (const int err = prim::removeOpenFile(fd, path); err != 0)
      return failWithErrno(err);
    return succeed();
  }
  return failWithCode(KVT_ERROR_SHARING_VIOLATION);
}

bool LockFile::breakLock(const fs::path &path)
{
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (!fd.isValid())
    return errno == ENOENT ? succeed() : failWithPathErrno(errno);
  struct stat at{};
  if (prim::retry([&] { return ::fstat(fd.get(), &at); }) == 0 && S_ISDIR(at.st_mode)) {
    fd.reset();
    const auto text = holderText(path);
    if (!text && errno != ENOENT)
      return failWithPathErrno(errno);
    // A holder that this machine sees at work is never broken.
    const auto stamp = text ? parseStamp(*text) : std::nullopt;
    if (stamp && liveness(*stamp) == Liveness::Alive)
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    return removeLockDirectory(path, text.value_or(std::string()));
  }
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (prim::retry([&] { return ::fcntl(fd.get(), F_OFD_GETLK, &lock); }) == 0 && lock.l_type != F_UNLCK)
    return failWithCode(KVT_ERROR_SHARING_VIOLATION);
  // Closed before the removal, which a network share refuses for an open
  // file.
  struct stat looked{};
  if (prim::retry([&] { return ::fstat(fd.get(), &looked); }) != 0)
    return failWithPathErrno(errno);
  fd.reset();
  struct stat named{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &named); }) != 0)
    return errno == ENOENT ? succeed() : failWithPathErrno(errno);
  if (named.st_dev != looked.st_dev || named.st_ino != looked.st_ino)
    return failWithCode(KVT_ERROR_SHARING_VIOLATION);   // taken anew meanwhile
  if (const int err = prim::removeFile(path); err != 0 && err != ENOENT)
    return failWithPathErrno(err);
  return succeed();
}

} // namespace kvt::os
