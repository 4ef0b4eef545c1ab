#include "platform/os/lockfile.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/uniquefd.h"
#include "platform/os/username.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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
// through two mounts, 55 were created by both.
bool exclusiveCreateHolds(const fs::path &dir)
{
  // A file system mounted since the answer was learned may have the number
  // of the one that refused: a lock made by rename where a rename replaces
  // would not exclude.
  prim::lookAtMountTable();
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

// What the file at path carries: stamp, another text, no file at all, or
// unknown (errno set) where it could not be read within a few seconds (a
// client that lost its server answers EIO for that long).
NameCarries whatNameCarries(const fs::path &path, const std::string &stamp)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    UniqueFd current(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
    if (!current.isValid() && errno == ENOENT)
      return NameCarries::nothing;
    if (current.isValid())
      if (const auto text = leadingText(current.get(), stamp.size() + 1))
        return *text == stamp ? NameCarries::stamp : NameCarries::another;
    const int err = errno;
    if (std::chrono::steady_clock::now() >= end) {
      errno = err;
      return NameCarries::unknown;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Whether the name still stands for the lock made with stamp. Where it
// cannot be read, the write that follows meets the same fault and names it.
bool nameStandsFor(const fs::path &path, const std::string &stamp)
{
  const NameCarries carries = whatNameCarries(path, stamp);
  return carries == NameCarries::stamp || carries == NameCarries::unknown;
}

// The locks made by a rename that this process holds: name -> stamp. Never
// destroyed: a lock held by a static object is released at exit.
struct HeldByRename {
  std::mutex mutex;
  std::map<std::string, std::string> stamps;
};
HeldByRename &heldByRename()
{
  static auto *held = new HeldByRename;
  return *held;
}

std::string heldKey(const fs::path &path) { return path.lexically_normal().string(); }

// Makes the lock file where an exclusive create does not exclude: a
// temporary of the layer's that carries text (this process's stamp) takes
// the name when no file has it, and the file then opened under the name
// must carry text. SMB neither removes nor replaces a file that is open,
// so once this process holds it open with its own stamp in it, nobody
// else's rename takes the name; one that came first makes this open read
// another stamp. The descriptor, or -1 with errno (EEXIST: another's).
int makeByRename(const fs::path &path, const fs::path &dir, const std::string &text)
{
  struct stat st{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) == 0) {
    errno = EEXIST;   // held: no temporary made for each try of a waiter
    return -1;
  }
  fs::path temp;
  UniqueFd made(prim::createTemporaryFile(path, 0666, temp));
  if (!made.isValid())
    return -1;
  auto discard = [&](int err) {
    made.reset();   // closed first: SMB removes no open file
    (void)prim::removeFile(temp);
    errno = err;
    return -1;
  };
  if (!applyNewEntryRule(made.get(), newEntryRuleFor(dir)) || !prim::writeAll(made.get(), text.data(), text.size()) ||
      prim::retry([&] { return ::fsync(made.get()); }) != 0)
    return discard(errno);
  made.reset();
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) == 0)
    return discard(EEXIST);
  if (errno != ENOENT)
    return discard(errno);
  // One rename, never waited on: a name held open is held (SMB refuses
  // it as busy or existing), and a rename that waited for its close would
  // take the name from under the holder's release.
  if (prim::retry([&] { return ::rename(temp.c_str(), path.c_str()); }) != 0)
    return discard(errno == EBUSY || errno == EEXIST || errno == ENOTEMPTY ? EEXIST : errno);
  UniqueFd held(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
  if (!held.isValid()) {
    errno = errno == ENOENT ? EEXIST : errno;   // another's, taken and released meanwhile
    return -1;
  }
  if (leadingText(held.get(), text.size() + 1) != std::optional<std::string>(text)) {
    errno = EEXIST;
    return -1;
  }
  // The advisory lock tells this machine's processes at once; where none
  // can be taken, the stamp alone keeps them out.
  (void)prim::tryLock(held.get(), prim::LockKind::Exclusive);
  return held.release();
}

} // namespace

LockFile::~LockFile()
{
  if (isHeld())
    release();
}

LockFile::LockFile(LockFile &&other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), stamp_(std::move(other.stamp_))
{
}

LockFile &LockFile::operator=(LockFile &&other) noexcept
{
  if (this != &other) {
    if (isHeld())
      release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    stamp_ = std::move(other.stamp_);
  }
  return *this;
}

bool LockFile::acquire(const fs::path &path)
{
  if (isHeld())
    return failWithCode(KVT_ERROR_INVALID_PARAMETER);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!exclusiveCreateHolds(directory)) {
    ProcessStamp stamp = thisProcess();
    stamp.user = userName(stamp.uid);
    std::string text = stampText(stamp);
    const int fd = makeByRename(path, directory, text);
    if (fd < 0)
      return errno == EEXIST ? failWithCode(KVT_ERROR_FILE_EXISTS) : failWithPathErrno(errno);
    path_ = path;
    fd_ = fd;
    {
      HeldByRename &held = heldByRename();
      const std::lock_guard<std::mutex> guard(held.mutex);
      held.stamps[heldKey(path_)] = text;
    }
    stamp_ = std::move(text);
    return succeed();
  }
  // Between the creation and the lock another process may take the fresh
  // file for a leftover and remove it; the file at the path is then not
  // ours, and the creation is tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666); }));
    if (!fd.isValid()) {
      const int err = errno;
      // An SFTP server refuses an exclusive create of an existing file with
      // a bare failure, which sshfs gives as EPERM (a refused directory is
      // EACCES there): on a shared file system with a writable directory,
      // the file exists.
      const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
      if (err == EPERM && mayBeSharedBetweenMachines(dir) &&
          prim::retry([&] { return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS); }) == 0)
        return failWithCode(KVT_ERROR_FILE_EXISTS);
      return failWithPathErrno(err);
    }
    const int err = prim::tryLock(fd.get(), prim::LockKind::Exclusive);
    if (err != 0 && err != EAGAIN) {
      prim::retry([&] { return ::unlink(path.c_str()); });
      return failWithErrno(err);
    }
    if (err == 0 && prim::sameFile(fd.get(), path)) {
      // In a shared directory the team's other members may take it for a
      // leftover and remove it as its owner would.
      if (!applyNewEntryRule(fd.get(), newEntryRuleFor(path.has_parent_path() ? path.parent_path() : fs::path(".")))) {
        const int ruleError = errno;
        prim::retry([&] { return ::unlink(path.c_str()); });
        return failWithErrno(ruleError);
      }
      ProcessStamp stamp = thisProcess();
      stamp.user = userName(stamp.uid);
      const std::string text = stampText(stamp);
      if (!prim::writeAll(fd.get(), text.data(), text.size())) {
        const int writeError = errno;
        fd.reset();   // closed first: SMB removes no open file
        prim::retry([&] { return ::unlink(path.c_str()); });
        return failWithPathErrno(writeError);
      }
      path_ = path;
      fd_ = fd.release();
      return succeed();
    }
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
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
    HeldByRename &held = heldByRename();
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
  // Closed first: a network share refuses to remove an open file. Seen
  // unlocked meanwhile, it still names this live process, so nobody takes
  // it for a leftover.
  const std::string stamp = std::exchange(stamp_, std::string());
  if (!stamp.empty()) {
    HeldByRename &held = heldByRename();
    const std::lock_guard<std::mutex> guard(held.mutex);
    held.stamps.erase(heldKey(path_));
  }
  struct stat held{};
  const bool known = prim::retry([&] { return ::fstat(fd_, &held); }) == 0;
  prim::closeDescriptor(fd_);
  fd_ = -1;
  struct stat named{};
  if (!known || prim::retry([&] { return ::lstat(path_.c_str(), &named); }) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    return succeed();
  // Where a file's identity goes with its name, only its text tells that
  // the lock at the name is still this one and not the next holder's.
  if (!stamp.empty()) {
    const NameCarries carries = whatNameCarries(path_, stamp);
    if (carries == NameCarries::unknown)
      return failWithPathErrno(errno);
    if (carries != NameCarries::stamp)
      return succeed();
  }
  if (const int err = prim::removeFile(path_); err != 0 && err != ENOENT)
    return failWithPathErrno(err);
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
  Holder holder{st.st_uid, st.st_mtim.tv_sec, {}, {}};
  UniqueFd fd(prim::retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (fd.isValid()) {
    if (const auto stamp = readStamp(fd.get())) {
      holder.since = stamp->since;
      holder.user = stamp->user;
      holder.host = stamp->host;
    }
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
