#include "platform/os/lockfile.h"

#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/lockdirectory.h"
#include "platform/os/mounttable.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/renames.h"
#include "platform/os/resolver.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"
#include "platform/os/username.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kvt::os {

namespace fs = std::filesystem;

using lockdir::kStampLimit;
using lockdir::leadingText;
using lockdir::Place;
using lockdir::statusAt;

namespace {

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

// Whether the lock's name still names the file open on fd.
bool stillNamedAt(int fd, const Place &at)
{
  struct stat open{}, named{};
  return prim::retry([&] { return ::fstat(fd, &open); }) == 0 && statusAt(at, at.name, named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Walks path once to the directory that holds the lock's name: false with
// the refusal or the cause (resolver.h). where keeps the descriptor.
bool placeOf(const fs::path &path, Access access, ResolvedPath &where, Place &at)
{
  if (!resolvePath(path, access, LastName::Keep, where))
    return false;
  at = Place{where.dirFd(), where.directoryText, where.name, path};
  return true;
}

// Whether a walk that failed found a directory of the path missing: no
// lock can stand there.
bool walkFoundNothing() { return lastErrno() == ENOENT; }

// Whether an exclusive create in the place's directory (of device) keeps
// out the other machines that mount it. The FUSE SMB client (smbnetfs)
// creates a name that another mount made meanwhile as if it were new: of
// 200 names created at once through two mounts, 55 were created by both.
// There the lock is a directory (lockdirectory.h).
bool exclusiveCreateHolds(const Place &at, dev_t device)
{
  // A file system mounted since the answer was learned may have the number
  // of the one that refused.
  MountTable::lookForChange();
  if (prim::isRefused(device, prim::Refused::ExclusiveCreate))
    return false;
  if (!mayBeSharedBetweenMachines(at.dir) || !prim::onFuseSmbClient(at.text))
    return true;
  prim::noteRefused(device, prim::Refused::ExclusiveCreate);
  return false;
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

// An SFTP server refuses an exclusive create or a link onto an existing
// file with a bare failure, which sshfs gives as EPERM (a refused
// directory is EACCES there): on a shared file system with a writable
// directory, the name is taken.
bool nameTakenOnShare(int err, const Place &at)
{
  return err == EPERM && mayBeSharedBetweenMachines(at.dir) &&
         prim::retry([&] { return ::faccessat(at.dir, ".", W_OK, AT_EACCESS); }) == 0;
}

// Whether an open of the lock's name finds nothing there: an open reaches
// the server of a network file system, where a look at the name may not.
bool goneAtServer(const Place &at)
{
  UniqueFd fd(prim::retry(
      [&] { return ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  return !fd.isValid() && errno == ENOENT;
}

bool nameExists(const Place &at)
{
  struct stat st{};
  return statusAt(at, at.name, st) == 0;
}

// placeStampedLock's answer where the file system takes neither a rename
// that does not replace nor a hard link.
constexpr int kNeitherPlacement = -2;

// Removes the lock file this process put at the place's name a moment
// ago, open on fd, which could not be taken: no stamped lock of a live
// process that nobody holds may stay. Closed first (SMB removes no open
// file); removed where the name still stands for it. Fails with err, or
// with the sentence that names the lock where it stays.
bool dropPlacedLock(UniqueFd &fd, const Place &at, int err)
{
  struct stat placed{}, named{};
  const int looked = prim::retry([&] { return ::fstat(fd.get(), &placed); }) == 0 ? 0 : errno;
  fd.reset();
  int removal = looked;
  if (removal == 0) {
    if (const int found = statusAt(at, at.name, named); found != 0)
      removal = found == ENOENT ? 0 : found;
    else if (named.st_dev == placed.st_dev && named.st_ino == placed.st_ino)
      removal = prim::removeFileAt(at.dir, at.name, at.text);
  }
  if (removal != 0 && removal != ENOENT)
    return failWithText(errorFromPathErrno(err), "the lock " + at.given.string() + " could not be taken (" +
                                                     std::strerror(err) + ") and stays: " + std::strerror(removal));
  return failWithPathErrno(err);
}

// The file at the place's name, linked there a moment ago, with the lock
// taken on a descriptor of its own (sshfs shows the two names as two
// files, and a lock on one does not reach the other), while the name still
// carries text: a user may have broken it meanwhile, and the next holder's
// may stand there. The descriptor, or -1 with the error words set; what was
// placed goes where it cannot be held.
int lockLinkedName(const Place &at, const std::string &text)
{
  UniqueFd fd(prim::retry([&] { return ::openat(at.dir, at.name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
  if (!fd.isValid()) {
    if (errno == ENOENT)
      return failWithCode(KVT_ERROR_FILE_EXISTS), -1;
    // Neither held nor removable by this process: named, so that a user
    // can remove it.
    return failWithText(errorFromPathErrno(errno), "the lock " + at.given.string() +
                                                       " could not be opened once placed (" + std::strerror(errno) +
                                                       ") and may stay"),
           -1;
  }
  const auto found = leadingText(fd.get(), text.size() + 1);
  if (!found)
    return dropPlacedLock(fd, at, errno), -1;
  if (*found != text)
    return failWithCode(KVT_ERROR_FILE_EXISTS), -1;
  // Meanwhile a remover of this machine may probe it for a moment; it
  // finds this live process named and lets it be.
  if (const int err = prim::lock(fd.get(), prim::LockKind::Exclusive); err != 0)
    return dropPlacedLock(fd, at, err), -1;
  // Another file at the name by now (a user broke this lock, the next
  // holder's stands there), or one that cannot be looked at.
  if (!stillNamedAt(fd.get(), at))
    return dropPlacedLock(fd, at, EEXIST), -1;
  return fd.release();
}

// Makes the lock whole under a temporary name of the layer's rule (created
// exclusively, locked, the team's new-entry rule applied, the stamp written
// and synced) and puts it at the place's name in one step that fails
// where a file stands there: a hard link, which the server of a network
// file system makes or refuses, else a rename that does not replace, which
// of them this file system takes learned per device. So no other process ever
// sees the lock without its stamp, and a kill leaves no lock or a whole one
// (and at most a temporary, swept as such). The descriptor that holds the
// lock; -1 with the error words set (KVT_ERROR_FILE_EXISTS: another's);
// kNeitherPlacement where the file system takes neither.
int placeStampedLock(const Place &at, dev_t device, const NewEntryRule &rule, const std::string &text)
{
  // What a taker killed before the placement left goes as every writer's
  // temporary does.
  prim::sweepTemporariesOnce(at.text);
  std::string temp;
  UniqueFd fd(prim::createTemporaryFileAt(at.dir, at.name, 0666, temp));
  if (!fd.isValid())
    return failWithPathErrno(errno), -1;
  const auto discard = [&](int err) {
    // Closed first, as every temporary of this process's goes.
    fd.reset();
    (void)prim::removeOwnTemporaryAt(at.dir, temp, at.text);
    return (err == EEXIST ? failWithCode(KVT_ERROR_FILE_EXISTS) : failWithPathErrno(err)), -1;
  };
  if (const int err = prim::tryLock(fd.get(), prim::LockKind::Exclusive); err != 0)
    return discard(err);
  if (!applyNewEntryRule(fd.get(), rule) || !prim::writeAll(fd.get(), text.data(), text.size()) ||
      prim::retry([&] { return ::fsync(fd.get()); }) != 0)
    return discard(errno);
  // sshfs refuses a link onto a taken name with EPERM, as a file system
  // without links does: the name tells which, and the link is tried once
  // more where it was released in between.
  for (int attempt = 0; attempt < 2 && !prim::isRefused(device, prim::Refused::HardLinks); ++attempt) {
    if (prim::retry([&] { return ::linkat(at.dir, temp.c_str(), at.dir, at.name.c_str(), 0); }) == 0) {
      // Closed before its temporary name goes: a FUSE client hides a
      // removed open file under another name instead.
      fd.reset();
      (void)prim::removeOwnTemporaryAt(at.dir, temp, at.text);
      return lockLinkedName(at, text);
    }
    const int err = errno;
    if (err == EEXIST || (nameTakenOnShare(err, at) && nameExists(at))) {
      // A FUSE client (sshfs) may answer from names it cached: one that
      // another mount released a moment ago is asked for again, once the
      // server said at its open that it is gone.
      if (attempt == 0 && mayBeSharedBetweenMachines(at.dir) && goneAtServer(at))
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
    if (prim::retry([&] {
          return ::renameat2(at.dir, temp.c_str(), at.dir, at.name.c_str(), RENAME_NOREPLACE);
        }) == 0)
      return fd.release();
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return discard(errno);
    prim::noteRefused(device, prim::Refused::RenameNoReplace);
  }
  fd.reset();
  (void)prim::removeOwnTemporaryAt(at.dir, temp, at.text);
  return kNeitherPlacement;
}

// The lock where the file system takes neither placement: created
// exclusively, locked, then stamped. Between the creation and the lock
// another process may take the fresh file for a leftover and remove it;
// the file at the name is then not ours, and the creation is tried again.
bool createThenStamp(const Place &at, const NewEntryRule &rule, const std::string &text, int &heldFd)
{
  for (int attempt = 0; attempt < 5; ++attempt) {
    UniqueFd fd(prim::retry([&] {
      return ::openat(at.dir, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    }));
    if (!fd.isValid()) {
      const int err = errno;
      if (nameTakenOnShare(err, at))
        return failWithCode(KVT_ERROR_FILE_EXISTS);
      return failWithPathErrno(err);
    }
    // The file this attempt made goes where it is still at the name:
    // closed first (SMB removes no open file), by the layer's removal.
    const auto dropCreated = [&] {
      const bool ours = stillNamedAt(fd.get(), at);
      fd.reset();
      if (ours)
        (void)prim::removeFileAt(at.dir, at.name, at.text);
    };
    const int err = prim::tryLock(fd.get(), prim::LockKind::Exclusive);
    if (err != 0 && err != EAGAIN) {
      dropCreated();
      return failWithErrno(err);
    }
    if (err == 0 && stillNamedAt(fd.get(), at)) {
      if (!applyNewEntryRule(fd.get(), rule)) {
        const int ruleError = errno;
        dropCreated();
        return failWithErrno(ruleError);
      }
      if (!prim::writeAll(fd.get(), text.data(), text.size())) {
        const int writeError = errno;
        dropCreated();
        return failWithPathErrno(writeError);
      }
      heldFd = fd.release();
      return succeed();
    }
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

// An acquire that found the name taken (KVT_ERROR_FILE_EXISTS, no
// sentence) by a link: a link is never a lock, never followed and never
// held by anyone, so the acquire is refused (KVT_ERROR_ACCESS_DENIED) with
// the sentence that names it, rather than waiting for a holder. Fails as
// before otherwise.
bool nameIfLinkAt(const Place &at)
{
  struct stat st{};
  if (lastError() == KVT_ERROR_FILE_EXISTS && lastErrorText().empty() && statusAt(at, at.name, st) == 0 &&
      S_ISLNK(st.st_mode))
    return failWithText(KVT_ERROR_ACCESS_DENIED, at.given.string() + ": not taken, because a symbolic link of user " +
                                                   userName(st.st_uid) + " stands at the lock's name in " + at.text +
                                                   "; a lock is never made through a link.");
  return false;
}

// A release that cannot remove the lock at path fails with the sentence
// that names it and why it stays.
bool failLockStays(const fs::path &path, int err)
{
  return failWithText(errorFromPathErrno(err),
                      "the lock " + path.string() + " could not be removed and stays: " + std::strerror(err));
}

// The lock file at the place's name, whose removal failed a moment after
// its descriptor was closed, opened and locked again while it is still the
// file held (its stamp names this live process, so nobody took it for a
// leftover meanwhile). The descriptor, or -1 where it cannot be held.
int relockNamed(const Place &at, const struct stat &held)
{
  UniqueFd fd(prim::retry([&] { return ::openat(at.dir, at.name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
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
    lockdir::forgetHeld(path);
    stamp.clear();
  }
}

// Whether the lock file open on fd is free: no open file description holds
// its advisory lock. False with the error words set where it cannot be
// asked.
std::optional<bool> lockFree(int fd)
{
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (prim::retry([&] { return ::fcntl(fd, F_OFD_GETLK, &lock); }) != 0)
    return std::nullopt;
  return lock.l_type == F_UNLCK;
}

} // namespace

LockFile::~LockFile()
{
  if (isHeld() && !release())
    abandonLock(path_, fd_, stamp_);
}

LockFile::LockFile(LockFile &&other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), dir_(std::move(other.dir_)),
      dirText_(std::move(other.dirText_)), name_(std::move(other.name_)), stamp_(std::exchange(other.stamp_, {}))
{
}

LockFile &LockFile::operator=(LockFile &&other) noexcept
{
  if (this != &other) {
    if (isHeld() && !release())
      abandonLock(path_, fd_, stamp_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::move(other.dir_);
    dirText_ = std::move(other.dirText_);
    name_ = std::move(other.name_);
    stamp_ = std::exchange(other.stamp_, {});
  }
  return *this;
}

bool LockFile::acquire(const fs::path &path)
{
  if (isHeld())
    return failWithCode(KVT_ERROR_INVALID_PARAMETER);
  // The lock's directory is walked once; the lock is made, placed and
  // looked at relative to the directory reached, whose descriptor the lock
  // keeps for its release.
  ResolvedPath where;
  Place at;
  if (!placeOf(path, Access::Write, where, at))
    return false;
  struct stat directory{};
  if (prim::retry([&] { return ::fstat(at.dir, &directory); }) != 0)
    return failWithPathErrno(errno);
  // In a shared directory the team's other members may take the lock for a
  // leftover, or break it, and remove it as its owner would.
  const NewEntryRule rule = heldEntryRuleOf(directory);
  ProcessStamp stamp = thisProcess();
  stamp.user = userName(stamp.uid);
  std::string text = stampText(stamp);
  if (!exclusiveCreateHolds(at, directory.st_dev)) {
    const lockdir::Changing taking(path);
    if (const int err = lockdir::makeLockDirectory(at, rule, text); err != 0)
      return err == EEXIST ? (failWithCode(KVT_ERROR_FILE_EXISTS), nameIfLinkAt(at)) : failWithPathErrno(err);
    lockdir::noteHeld(at, text);
    stamp_ = std::move(text);
  } else {
    const int placed = placeStampedLock(at, directory.st_dev, rule, text);
    if (placed == kNeitherPlacement ? !createThenStamp(at, rule, text, fd_) : placed < 0)
      return nameIfLinkAt(at);   // the error words say why
    if (placed >= 0)
      fd_ = placed;
  }
  path_ = path;
  dir_ = std::move(where.directory);
  dirText_ = std::move(where.directoryText);
  name_ = std::move(where.name);
  return succeed();
}

bool LockFile::stillHeld() const
{
  if (stamp_.empty())
    return isHeld();
  return lockdir::nameStandsFor(Place{dir_.get(), dirText_, name_, path_}, stamp_);
}

bool LockFile::takenMeanwhile(const fs::path &path) { return lockdir::takenMeanwhile(path); }

std::string LockFile::takenMeanwhileText(const fs::path &path)
{
  return "the write lock " + path.string() + " was taken by another machine meanwhile";
}

bool LockFile::release()
{
  if (!isHeld())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  const Place at{dir_.get(), dirText_, name_, path_};
  // Where the lock stays, it stays this object's and this process's: a
  // later release tries again, and no thread takes it for one it left.
  if (!stamp_.empty()) {
    const lockdir::Changing releasing(path_);
    if (const int err = lockdir::releaseLockDirectory(at, stamp_); err != 0)
      return failLockStays(path_, err);
    lockdir::forgetHeld(path_);
    stamp_.clear();
    dir_.reset();
    return succeed();
  }
  // Looked at while still held: a lock that cannot be told from another
  // file at its name stays held.
  struct stat held{};
  if (prim::retry([&] { return ::fstat(fd_, &held); }) != 0)
    return failLockStays(path_, errno);
  struct stat named{};
  const int looked = statusAt(at, at.name, named);
  if (looked != 0 && looked != ENOENT)
    return failLockStays(path_, looked);
  const bool ours = looked == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  // Closed first: a network share refuses to remove an open file. Seen
  // unlocked meanwhile, it still names this live process, so nobody takes
  // it for a leftover.
  prim::closeDescriptor(fd_);
  fd_ = -1;
  if (ours) {
    if (const int err = prim::removeFileAt(at.dir, at.name, at.text); err != 0 && err != ENOENT) {
      // Locked again, so that a later release can try again.
      fd_ = relockNamed(at, held);
      return failLockStays(path_, err);
    }
  }
  // Or broken by a user, maybe taken anew.
  dir_.reset();
  return succeed();
}

LockFile::State LockFile::state(const fs::path &path)
{
  ResolvedPath where;
  Place at;
  if (!placeOf(path, Access::Read, where, at)) {
    if (walkFoundNothing()) {
      succeed();
      return State::Absent;
    }
    // A lock whose directory cannot be reached, or is refused, is treated
    // as held.
    return State::Held;
  }
  UniqueFd fd(prim::retry(
      [&] { return ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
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
    const bool leftover = lockdir::lockDirectoryLeftover(at, text);
    succeed();
    return leftover ? State::Leftover : State::Held;
  }
  const std::optional<bool> free = lockFree(fd.get());
  if (!free) {
    failWithErrno(errno);
    return State::Held;
  }
  if (!*free) {
    succeed();
    return State::Held;
  }
  const bool gone = makerGone(fd.get());
  succeed();
  return gone ? State::Leftover : State::Held;
}

std::optional<LockFile::Holder> LockFile::holder(const fs::path &path)
{
  ResolvedPath where;
  Place at;
  if (!placeOf(path, Access::Read, where, at))
    return std::nullopt;
  struct stat st{};
  if (const int err = statusAt(at, at.name, st); err != 0) {
    failWithPathErrno(err);
    return std::nullopt;
  }
  Holder holder{};
  holder.uid = st.st_uid;
  holder.since = st.st_mtim.tv_sec;
  const bool asDirectory = S_ISDIR(st.st_mode);
  UniqueFd fd(asDirectory ? lockdir::openHolderFile(at, O_NONBLOCK) : prim::retry([&] {
    return ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }));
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
    holder.elsewhere = mayBeSharedBetweenMachines(at.dir);
  } else {
    // No maker named (an earlier version's lock): where other machines
    // reach it, none can tell whether its holder still works.
    holder.elsewhere = mayBeSharedBetweenMachines(fd.isValid() ? fd.get() : at.dir);
  }
  succeed();
  return holder;
}

bool LockFile::removeIfLeftover(const fs::path &path)
{
  ResolvedPath where;
  Place at;
  if (!placeOf(path, Access::Write, where, at))
    return walkFoundNothing() ? succeed() : false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A write lock keeps a second remover out while this one checks and
    // removes. A lock file of another user that is not writable here is
    // probed with a read lock, which a holder's write lock refuses as well.
    UniqueFd fd(prim::retry([&] { return ::openat(at.dir, at.name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
    prim::LockKind type = prim::LockKind::Exclusive;
    if (!fd.isValid() && errno == EACCES) {
      fd.reset(prim::retry([&] { return ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
      type = prim::LockKind::Shared;
    }
    if (!fd.isValid()) {
      if (errno == ENOENT)
        return succeed();
      if (errno == EISDIR) {
        std::string text;
        if (!lockdir::lockDirectoryLeftover(at, text))
          return failWithCode(KVT_ERROR_SHARING_VIOLATION);
        return lockdir::removeLockDirectory(at, text);
      }
      return failWithErrno(errno);
    }
    const int err = prim::tryLock(fd.get(), type);
    if (err == EAGAIN)
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    if (err != 0)
      return failWithErrno(err);
    if (!stillNamedAt(fd.get(), at))
      continue;   // replaced meanwhile: look at the new file
    if (!makerGone(fd.get()))
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    if (const int err = prim::removeOpenFileAt(fd, at.dir, at.name, at.text); err != 0)
      return failWithErrno(err);
    return succeed();
  }
  return failWithCode(KVT_ERROR_SHARING_VIOLATION);
}

bool LockFile::breakLock(const fs::path &path)
{
  ResolvedPath where;
  Place at;
  if (!placeOf(path, Access::Write, where, at))
    return walkFoundNothing() ? succeed() : false;
  UniqueFd fd(prim::retry(
      [&] { return ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (!fd.isValid())
    return errno == ENOENT ? succeed() : failWithPathErrno(errno);
  struct stat looked{};
  if (prim::retry([&] { return ::fstat(fd.get(), &looked); }) != 0)
    return failWithPathErrno(errno);
  if (S_ISDIR(looked.st_mode)) {
    fd.reset();
    const auto text = lockdir::holderText(at);
    if (!text && errno != ENOENT)
      return failWithPathErrno(errno);
    // A holder that this machine sees at work is never broken.
    const auto stamp = text ? parseStamp(*text) : std::nullopt;
    if (stamp && liveness(*stamp) == Liveness::Alive)
      return failWithCode(KVT_ERROR_SHARING_VIOLATION);
    return lockdir::removeLockDirectory(at, text.value_or(std::string()));
  }
  if (lockFree(fd.get()) == std::optional<bool>(false))
    return failWithCode(KVT_ERROR_SHARING_VIOLATION);
  // Closed before the removal, which a network share refuses for an open
  // file.
  fd.reset();
  struct stat named{};
  if (const int err = statusAt(at, at.name, named); err != 0)
    return err == ENOENT ? succeed() : failWithPathErrno(err);
  if (named.st_dev != looked.st_dev || named.st_ino != looked.st_ino)
    return failWithCode(KVT_ERROR_SHARING_VIOLATION);   // taken anew meanwhile
  if (const int err = prim::removeFileAt(at.dir, at.name, at.text); err != 0 && err != ENOENT)
    return failWithPathErrno(err);
  return succeed();
}

} // namespace kvt::os
