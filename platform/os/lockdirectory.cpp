#include "platform/os/lockdirectory.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/renames.h"
#include "platform/os/stagingdirectory.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kvt::os::lockdir {

namespace fs = std::filesystem;

namespace {

enum class NameCarries { stamp, another, nothing, unknown };

// The file of a lock directory that names its holder.
constexpr const char kHolderFile[] = "holder";

// The lock directory called name in the place's directory, as an O_PATH
// descriptor; -1 with errno (ENOTDIR: no directory stands there, a link
// included).
UniqueFd openLockDirectory(const Place &at, const std::string &name)
{
  return UniqueFd(prim::retry(
      [&] { return ::openat(at.dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

// What the holder file of the lock directory called name carries: stamp,
// another text (a lock file stands at the name), no file at all, or
// unknown (errno set) where it could not be read within a few seconds (a
// client that lost its server answers EIO for that long). A holder file is
// whole before its directory takes the lock's name, so one missing or
// empty in a lock directory that stands is read again: a share may not
// show it at once (the FUSE SMB client after a rename). Where it stays so,
// the lock carries nothing.
NameCarries whatNameCarries(const Place &at, const std::string &name, const std::string &stamp)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const UniqueFd lock = openLockDirectory(at, name);
    int err = errno;
    if (!lock.isValid() && err == ENOTDIR)
      return NameCarries::another;
    if (!lock.isValid() && err == ENOENT)
      return NameCarries::nothing;
    UniqueFd current;
    if (lock.isValid()) {
      current.reset(prim::retry([&] { return ::openat(lock.get(), kHolderFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
      err = errno;
    }
    bool empty = false;
    if (current.isValid()) {
      const auto text = leadingText(current.get(), stamp.size() + 1);
      err = errno;
      if (text && !text->empty())
        return *text == stamp ? NameCarries::stamp : NameCarries::another;
      empty = text.has_value();
    }
    const bool missing = lock.isValid() && !current.isValid() && err == ENOENT;
    if (std::chrono::steady_clock::now() >= end) {
      if (missing || empty)
        return missing ? NameCarries::nothing : NameCarries::another;
      errno = err;
      return NameCarries::unknown;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// A lock directory this process holds: its stamp, and where it stands (a
// descriptor of its own of the directory reached when it was taken).
struct HeldDirectory {
  std::string stamp;
  UniqueFd dir;
  std::string text;
  std::string name;
};

// The lock directories this process holds: name -> what it holds, and
// those that a thread of it is taking or releasing: name -> how many.
// Never destroyed: a lock held by a static object is released at exit.
struct HeldAsDirectory {
  std::mutex mutex;
  std::map<std::string, HeldDirectory> stamps;
  std::map<std::string, int> changing;
};

HeldAsDirectory &heldAsDirectory()
{
  static auto *held = new HeldAsDirectory;
  return *held;
}

std::string heldKey(const fs::path &path) { return path.lexically_normal().string(); }

// Writes the holder file of a lock directory being made, open on
// stagingFd: text, synced and closed before the directory's rename, as
// every file on a share. 0 or the errno.
int writeHolderFile(int stagingFd, const std::string &text, const NewEntryRule &rule)
{
  UniqueFd fd(prim::retry([&] {
    return ::openat(stagingFd, kHolderFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  }));
  if (!fd.isValid())
    return errno;
  if (!applyNewEntryRule(fd.get(), rule) || !prim::writeAll(fd.get(), text.data(), text.size()) ||
      prim::retry([&] { return ::fsync(fd.get()); }) != 0)
    return errno;
  return prim::closeDescriptor(fd.release());
}

// Takes the lock directory at the place's name away from it in one step (a
// rename to a temporary name of this process's), so that the name is free
// at once, then removes it. expected: the holder text the caller looked
// at; a lock that another holder's took the name meanwhile is put back. 0,
// ENOENT when nothing was at the name, EAGAIN when another's stood there,
// or the errno (of a rename, or of a read that could not tell).
int takeLockDirectoryAway(const Place &at, const std::string &expected)
{
  const std::string away = prim::temporaryNameFor(at.name).filename().string();
  if (const int err = prim::renameDirectoryAt(at.dir, at.name, away, at.text); err != 0)
    return err;
  // Read as a release reads its own name: a share may not show the holder
  // file at the new name at once.
  const NameCarries carries = whatNameCarries(at, away, expected);
  // Its one file first, then itself as this process's temporary: what
  // cannot go now goes later (temporaries.h).
  if (carries == NameCarries::stamp) {
    if (const UniqueFd taken = openLockDirectory(at, away); taken.isValid())
      (void)prim::removeFileAt(taken.get(), kHolderFile, fs::path(at.text) / away);
    (void)prim::removeOwnTemporaryAt(at.dir, away, at.text);
    return 0;
  }
  // Another's, or unknown (a read that failed): put back, with one rename,
  // which fails where a newer lock stands at the name by now; then it is
  // no lock, only a temporary of this process's.
  const int err = carries == NameCarries::unknown ? errno : EAGAIN;
  if (prim::renameDirectoryAt(at.dir, away, at.name, at.text) != 0)
    (void)prim::removeOwnTemporaryAt(at.dir, away, at.text);
  return err;
}

// Removes an empty directory at the place's name, the lock of a holder
// that ended while it removed it: free. 0, EAGAIN where it holds something
// by now, or the errno.
int removeEmptyLockDirectory(const Place &at)
{
  const int err = prim::removeDirectoryAt(at.dir, at.name, at.text);
  if (err == 0 || err == ENOENT)
    return 0;
  return err == ENOTEMPTY || err == EEXIST ? EAGAIN : err;
}

// Whether the lock directory at the place's name, empty, was written a
// moment ago: a taker may be at work on it (a client that shows the
// directory before the holder file renamed in with it, a taker that makes
// the directory first), and it counts as held for a while. Times are the
// server's: a directory last written within the grace of this clock,
// either way, is fresh.
bool emptyLockDirectoryFresh(const Place &at)
{
  constexpr std::time_t kGrace = 30;   // seconds
  struct stat st{};
  if (statusAt(at, at.name, st) != 0)
    return false;
  const std::time_t changed = st.st_mtim.tv_sec;
  const std::time_t now = std::time(nullptr);
  return changed > now - kGrace && changed < now + kGrace;
}

// Whether stamp names this process and no lock of this process stands at
// path (as its callers give it): one whose release failed (a share that
// lost its server), which nobody else may take over while this process
// lives.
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

} // namespace

int statusAt(const Place &at, const std::string &name, struct stat &st)
{
  return prim::retry([&] { return ::fstatat(at.dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 ? 0 : errno;
}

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

int openHolderFile(const Place &at, int flags)
{
  const UniqueFd lock = openLockDirectory(at, at.name);
  if (!lock.isValid())
    return -1;
  return prim::retry([&] { return ::openat(lock.get(), kHolderFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags); });
}

std::optional<std::string> holderText(const Place &at)
{
  UniqueFd fd(openHolderFile(at, O_NONBLOCK));
  if (!fd.isValid())
    return std::nullopt;
  return leadingText(fd.get(), kStampLimit);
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
int makeLockDirectory(const Place &at, const NewEntryRule &rule, const std::string &text)
{
  struct stat st{};
  if (const int looked = statusAt(at, at.name, st); looked == 0) {
    if (!S_ISDIR(st.st_mode))
      return EEXIST;   // a lock file of an earlier version (held or a leftover), or a link
    const UniqueFd lock = openLockDirectory(at, at.name);
    int found = errno;
    struct stat holder{};
    if (lock.isValid())
      found = prim::retry([&] { return ::fstatat(lock.get(), kHolderFile, &holder, AT_SYMLINK_NOFOLLOW); }) == 0 ? 0
                                                                                                               : errno;
    if (found == 0)
      return EEXIST;   // held: no staging directory made for each try of a waiter
    if (found != ENOENT)
      return found == ENOTDIR ? EEXIST : found;   // a lock file there by now
    // An empty one is free once it is not fresh (one gone meanwhile is
    // free). It goes first: the client would remove it to play a replace,
    // which loses its server for seconds (EIO).
    if (lock.isValid()) {
      if (emptyLockDirectoryFresh(at))
        return EEXIST;
      if (const int err = removeEmptyLockDirectory(at); err != 0)
        return err == EAGAIN ? EEXIST : err;
    }
  } else if (looked != ENOENT) {
    return looked;
  }
  StagingDirectory staging;
  if (!staging.createAt(at.dir, at.text, at.name))
    return lastErrno() != 0 ? lastErrno() : EAGAIN;   // no free temporary name
  int err = writeHolderFile(staging.descriptor(), text, rule);
  // One rename, never waited on: a name that holds a lock is held (a lock
  // file there: ENOTDIR). Where the server found a lock at the name that
  // its holder then renamed away, the client answers ENOENT (its replace
  // found nothing to remove: 5 to 15 of some 250 tries a mount when two
  // mounts take and release in turn): held until then, while the staging
  // directory is still there.
  if (err == 0 && !staging.takeTargetName()) {
    err = lastErrno();
    struct stat staged{};
    if (err == ENOENT && statusAt(at, staging.path().filename().string(), staged) == 0)
      err = EEXIST;
    err = err == ENOTEMPTY || err == EEXIST || err == EBUSY || err == ENOTDIR || err == 0 ? EEXIST : err;
  }
  // One still busy for a moment (a file in it just closed) goes with the
  // share's wait, one the share cannot remove now later (temporaries.h).
  if (err != 0)
    staging.discard();
  return err;
}

bool nameStandsFor(const Place &at, const std::string &stamp)
{
  const NameCarries carries = whatNameCarries(at, at.name, stamp);
  return carries == NameCarries::stamp || carries == NameCarries::unknown;
}

// Whether the lock directory at the place's name is a leftover: empty (its
// holder ended while it removed it) and not fresh, or its holder, a
// process of this machine, has ended or is this process, which holds it no
// more. A holder file that cannot be read counts as held. text receives
// the holder file's text where there is one.
bool lockDirectoryLeftover(const Place &at, std::string &text)
{
  const auto found = holderText(at);
  if (!found)
    return errno == ENOENT && !emptyLockDirectoryFresh(at);
  text = *found;
  const auto stamp = parseStamp(text);
  return stamp && (liveness(*stamp) == Liveness::Gone || leftByThisProcess(*stamp, at.given));
}

bool removeLockDirectory(const Place &at, const std::string &text)
{
  const int err = text.empty() ? removeEmptyLockDirectory(at) : takeLockDirectoryAway(at, text);
  if (err == 0 || err == ENOENT)
    return succeed();
  return err == EAGAIN ? failWithCode(KVT_ERROR_SHARING_VIOLATION) : failWithPathErrno(err);
}

int releaseLockDirectory(const Place &at, const std::string &stamp)
{
  // A read that could not tell, whose errno is lost, stays as well.
  const auto unread = [] { return errno != 0 ? errno : EIO; };
  // Only while the name still carries this lock's stamp: a user may have
  // broken it, and the next holder's stands there now.
  const auto stillOurs = [&] {
    const NameCarries carries = whatNameCarries(at, at.name, stamp);
    return carries == NameCarries::unknown ? std::optional<bool>() : std::optional<bool>(carries == NameCarries::stamp);
  };
  std::optional<bool> ours = stillOurs();
  if (!ours)
    return unread();
  if (!*ours)
    return 0;
  // EAGAIN: what stood at the name was not this lock when read at its
  // temporary name, and went back. Where the name still carries this
  // lock's stamp, it was this lock all along: take it again, and say so
  // when it stays.
  int err = takeLockDirectoryAway(at, stamp);
  for (int tries = 1; err == EAGAIN; ++tries) {
    ours = stillOurs();
    if (!ours)
      return unread();
    if (!*ours)
      return 0;
    if (tries == 3)
      return EBUSY;
    err = takeLockDirectoryAway(at, stamp);
  }
  return err == ENOENT ? 0 : err;
}

void noteHeld(const Place &at, const std::string &stamp)
{
  UniqueFd dir(prim::retry([&] { return ::fcntl(at.dir, F_DUPFD_CLOEXEC, 0); }));
  HeldAsDirectory &held = heldAsDirectory();
  const std::lock_guard<std::mutex> guard(held.mutex);
  held.stamps[heldKey(at.given)] = HeldDirectory{stamp, std::move(dir), at.text, at.name};
}

void forgetHeld(const fs::path &given)
{
  UniqueFd dir;  // closed once the mutex is let go
  HeldAsDirectory &held = heldAsDirectory();
  const std::lock_guard<std::mutex> guard(held.mutex);
  if (const auto found = held.stamps.find(heldKey(given)); found != held.stamps.end()) {
    dir = std::move(found->second.dir);
    held.stamps.erase(found);
  }
}

bool takenMeanwhile(const fs::path &given)
{
  std::string stamp;
  Place at;
  UniqueFd dir;
  {
    HeldAsDirectory &held = heldAsDirectory();
    const std::lock_guard<std::mutex> guard(held.mutex);
    const auto found = held.stamps.find(heldKey(given));
    if (found == held.stamps.end())
      return false;
    stamp = found->second.stamp;
    // A descriptor of its own: the holder may release it meanwhile.
    dir.reset(prim::retry([&] { return ::fcntl(found->second.dir.get(), F_DUPFD_CLOEXEC, 0); }));
    at = Place{dir.get(), found->second.text, found->second.name, given};
  }
  // One that cannot be looked at is taken for still standing, as one that
  // cannot be read: the write that follows meets the same fault.
  return dir.isValid() && !nameStandsFor(at, stamp);
}

Changing::Changing(const fs::path &given) : key_(heldKey(given))
{
  HeldAsDirectory &held = heldAsDirectory();
  const std::lock_guard<std::mutex> guard(held.mutex);
  ++held.changing[key_];
}

Changing::~Changing()
{
  HeldAsDirectory &held = heldAsDirectory();
  const std::lock_guard<std::mutex> guard(held.mutex);
  if (--held.changing[key_] == 0)
    held.changing.erase(key_);
}

} // namespace kvt::os::lockdir
