#include "platform/os/rollbackjournal.h"

#include "platform/os/digest.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'K', 'V', 'T', 'J', 'R', 'N', 'L', '1'};
// 64 KiB pieces: the contents are never held whole in memory.
constexpr std::size_t kPiece = 65536;

struct Header {
  char magic[8];
  std::uint64_t device;
  std::uint64_t inode;
  // The target's birth time; 0 where the file system keeps none. An inode
  // number can be taken by a new file once the old one is gone.
  std::int64_t birthSeconds;
  std::uint64_t birthNanoseconds;
  std::uint64_t size;
  char digest[64]; // SHA-256 (hex) of the contents, then this header with digest zeroed
};

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t birthSeconds = 0;
  std::uint64_t birthNanoseconds = 0;
};

std::optional<Identity> identityOf(int fd)
{
  struct statx sx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  Identity id;
  id.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  id.inode = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME) {
    id.birthSeconds = sx.stx_btime.tv_sec;
    id.birthNanoseconds = sx.stx_btime.tv_nsec;
  }
  return id;
}

bool isOwnPrivateDirectory(const fs::path &dir)
{
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0)
    return false;
  // Root may act with another user's file-system ids.
  return st.st_uid == ::geteuid() || ::geteuid() == 0;
}

// Where the user's journals live: journal/ in the user's state directory,
// or, where that cannot be made (a home that is not there), in the user's
// private temporary directory, which also outlives the process. Only a
// writer makes them. A lookup names the second as privateTemporaryDirectory
// would, without making it; a writer uses it only when it is that
// directory, never the per-process one that privateTemporaryDirectory gives
// when the name is taken, which no lookup finds and a later process sweeps.
std::vector<fs::path> journalDirectories(bool create)
{
  const fs::path temporary = userTemporaryDirectoryName();
  std::vector<fs::path> dirs{userStateDirectory() / "journal"};
  if (!create) {
    dirs.push_back(temporary / "journal");
  } else if (const auto made = privateTemporaryDirectory(); made && *made == temporary) {
    dirs.push_back(temporary / "journal");
  }
  return dirs;
}

// The directories a lookup reads, worked out again only when a variable
// they come from changed (a program or a test may point them elsewhere
// while it runs). The user id they hold does not change: the suite never
// calls setuid, and a switch of the file-system ids leaves it as it is.
// Per thread, so that readers on several threads share no lock.
const std::vector<fs::path> &lookupDirectories()
{
  static constexpr const char *kVariables[] = {"XDG_STATE_HOME", "HOME", "TMPDIR"};
  struct Cached {
    bool made = false;
    std::optional<std::string> values[std::size(kVariables)];
    std::vector<fs::path> dirs;
  };
  thread_local Cached cached;
  bool same = cached.made;
  for (std::size_t i = 0; i < std::size(kVariables) && same; ++i) {
    const char *value = std::getenv(kVariables[i]);
    same = value ? cached.values[i] && *cached.values[i] == value : !cached.values[i];
  }
  if (!same) {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
      const char *value = std::getenv(kVariables[i]);
      cached.values[i] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    cached.dirs = journalDirectories(false);
    cached.made = true;
  }
  return cached.dirs;
}

// The directory a new journal goes to, made (0700) when missing.
std::optional<fs::path> newJournalDirectory()
{
  const fs::path state = userStateDirectory();
  std::error_code ec;
  fs::create_directories(state.parent_path(), ec);
  ::mkdir(state.c_str(), 0700);
  for (const fs::path &dir : journalDirectories(true)) {
    ::mkdir(dir.c_str(), 0700);
    if (isOwnPrivateDirectory(dir))
      return dir;
  }
  failWithCode(KVT_ERROR_ACCESS_DENIED);
  return std::nullopt;
}

// The journal's name in its directory.
std::string journalName(const Identity &id)
{
  char name[48];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode));
  return name;
}

fs::path journalPath(const fs::path &dir, const Identity &id) { return dir / journalName(id); }

// 0, or the errno of a lock that could not be taken (EAGAIN, EACCES: held).
int lockExclusive(int fd)
{
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool stillNamed(int fd, const fs::path &path)
{
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void syncDirectory(const fs::path &dir)
{
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool preadAll(int fd, void *data, std::size_t size, off_t offset)
{
  auto *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    p += n;
    size -= std::size_t(n);
    offset += n;
  }
  return true;
}

bool pwriteAll(int fd, const void *data, std::size_t size, off_t offset)
{
  const auto *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    p += n;
    size -= std::size_t(n);
    offset += n;
  }
  return true;
}

std::string digestOf(Sha256 &contents, Header header)
{
  std::memset(header.digest, 0, sizeof header.digest);
  contents.update(&header, sizeof header);
  return contents.finish();
}

enum class WriteBack { Restored, Incomplete, Foreign, Failed };

// Writes the old contents kept in journal back over target (-1: not open
// for writing), when the journal is complete and belongs to that file.
WriteBack writeBack(int journal, int target)
{
  Header header{};
  struct stat st{};
  if (::fstat(journal, &st) != 0 || !preadAll(journal, &header, sizeof header, 0) ||
      std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
      std::uint64_t(st.st_size) != sizeof header + header.size)
    return WriteBack::Incomplete;
  Sha256 digest;
  std::string piece(kPiece, '\0');
  for (std::uint64_t done = 0; done < header.size;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, header.size - done));
    if (!preadAll(journal, piece.data(), n, off_t(sizeof header + done)))
      return WriteBack::Failed;
    digest.update(piece.data(), n);
    done += n;
  }
  if (digestOf(digest, header) != std::string(header.digest, sizeof header.digest))
    return WriteBack::Incomplete;
  if (target < 0)
    return WriteBack::Failed;
  const auto id = identityOf(target);
  if (!id)
    return WriteBack::Failed;
  if (id->device != header.device || id->inode != header.inode ||
      (id->birthSeconds != 0 && header.birthSeconds != 0 &&
       (id->birthSeconds != header.birthSeconds || id->birthNanoseconds != header.birthNanoseconds)))
    return WriteBack::Foreign;
  for (std::uint64_t done = 0; done < header.size;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, header.size - done));
    if (!preadAll(journal, piece.data(), n, off_t(sizeof header + done)) ||
        !pwriteAll(target, piece.data(), n, off_t(done)))
      return WriteBack::Failed;
    done += n;
  }
  if (::ftruncate(target, off_t(header.size)) != 0 || ::fsync(target) != 0)
    return WriteBack::Failed;
  return WriteBack::Restored;
}

// Removes the journal at path open (and locked) on fd.
bool removeJournal(int fd, const fs::path &path)
{
  if (stillNamed(fd, path) && ::unlink(path.c_str()) != 0)
    return false;
  syncDirectory(path.parent_path());
  return true;
}

enum class Existing { Gone, Live, Settled, Failed };

// A journal found at path: left alone while its writer lives; otherwise
// written back over target (or dropped when incomplete or not target's).
Existing settle(const fs::path &path, int target)
{
  UniqueFd journal(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!journal.isValid())
    return errno == ENOENT ? Existing::Gone : Existing::Failed;
  struct stat st{};
  if (::fstat(journal.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Existing::Failed;
  const int err = lockExclusive(journal.get());
  if (err == EAGAIN || err == EACCES)
    return Existing::Live;
  if (err != 0) {
    // Without locks a live writer cannot be told from a dead one.
    errno = err;
    return Existing::Failed;
  }
  // Finished (and removed) while we waited for it.
  if (!stillNamed(journal.get(), path))
    return Existing::Gone;
  switch (writeBack(journal.get(), target)) {
  case WriteBack::Failed:
    return Existing::Failed;
  default:
    return removeJournal(journal.get(), path) ? Existing::Settled : Existing::Failed;
  }
}

} // namespace

RollbackJournal::~RollbackJournal()
{
  if (isActive())
    rollBack();
}

bool RollbackJournal::begin(int target)
{
  close();
  const auto id = identityOf(target);
  if (!id)
    return failWithErrno(errno);
  const auto dir = newJournalDirectory();
  if (!dir)
    return false;
  const fs::path path = journalPath(*dir, *id);
  for (int attempt = 0; attempt < 20; ++attempt) {
    UniqueFd journal(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!journal.isValid()) {
      if (errno != EEXIST)
        return failWithErrno(errno);
      // Another writer's: a dead one's goes back first.
      switch (settle(path, target)) {
      case Existing::Live:
        return failWithCode(KVT_ERROR_SHARING_VIOLATION);
      case Existing::Failed:
        return failWithErrno(errno);
      default:
        continue;
      }
    }
    const int err = lockExclusive(journal.get());
    if (err == EAGAIN || err == EACCES)
      continue; // someone about to drop it as incomplete
    if (err != 0) {
      ::unlink(path.c_str());
      return failWithErrno(err);
    }
    if (!stillNamed(journal.get(), path))
      continue;
    journal_ = std::move(journal);
    path_ = path;
    target_ = target;
    // The header goes last: until then the journal is incomplete.
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.device = id->device;
    header.inode = id->inode;
    header.birthSeconds = id->birthSeconds;
    header.birthNanoseconds = id->birthNanoseconds;
    Sha256 digest;
    std::string piece(kPiece, '\0');
    bool saved = pwriteAll(journal_.get(), &header, sizeof header, 0);
    for (;;) {
      if (!saved)
        break;
      const ssize_t n = ::pread(target, piece.data(), piece.size(), off_t(header.size));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        saved = n == 0;
        break;
      }
      digest.update(piece.data(), std::size_t(n));
      saved = pwriteAll(journal_.get(), piece.data(), std::size_t(n), off_t(sizeof header + header.size));
      header.size += std::uint64_t(n);
    }
    if (saved) {
      const std::string sum = digestOf(digest, header);
      std::memcpy(header.digest, sum.data(), sizeof header.digest);
      saved = pwriteAll(journal_.get(), &header, sizeof header, 0) && ::fsync(journal_.get()) == 0;
    }
    if (!saved) {
      const int cause = errno;
      ::unlink(path_.c_str());
      close();
      return failWithErrno(cause);
    }
    syncDirectory(*dir);
    return succeed();
  }
  return failWithCode(KVT_ERROR_SHARING_VIOLATION);
}

bool RollbackJournal::finish()
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (::unlink(path_.c_str()) != 0)
    return failWithErrno(errno);
  syncDirectory(path_.parent_path());
  close();
  return succeed();
}

bool RollbackJournal::rollBack()
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  const WriteBack result = writeBack(journal_.get(), target_);
  const int err = errno;
  const bool done = result != WriteBack::Failed && removeJournal(journal_.get(), path_);
  // Kept when it could not go back: the next opener tries again.
  close();
  return done ? succeed() : failWithErrno(err);
}

void RollbackJournal::close()
{
  journal_.reset();
  path_.clear();
  target_ = -1;
}

namespace {

Identity identityOf(const struct stat &st)
{
  // The journal's name holds the device as statx gives it.
  Identity id;
  id.device = (std::uint64_t(major(st.st_dev)) << 32) | minor(st.st_dev);
  id.inode = st.st_ino;
  return id;
}

// Settles the journals of the file of identity id, writing the old contents
// back through the descriptor that openTarget gives (-1 when it cannot).
// One lookup per journal directory when there is none.
template <typename OpenTarget>
bool settleJournalsOf(const Identity &id, OpenTarget openTarget)
{
  // Looked for under a plain text of the name: most files have none, and
  // a path object per directory costs more than the look.
  const std::string name = journalName(id);
  std::string candidate;
  for (const fs::path &dir : lookupDirectories()) {
    candidate.assign(dir.native()).append(1, '/').append(name);
    struct stat js{};
    if (::lstat(candidate.c_str(), &js) != 0 || !isOwnPrivateDirectory(dir))
      continue;
    const fs::path journal(candidate);
    int openError = 0;
    UniqueFd target(openTarget(openError));
    if (settle(journal, target.get()) == Existing::Failed)
      return failWithErrno(target.isValid() ? errno : openError);
  }
  return succeed();
}

// The file at path opened for the old contents to go back through; err
// gets the open's errno.
int openForWriteBack(const fs::path &path, int &err)
{
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  err = errno;
  return fd;
}

} // namespace

bool recoverInterruptedWrite(const fs::path &path)
{
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return succeed();
  return settleJournalsOf(identityOf(st), [&](int &err) { return openForWriteBack(path, err); });
}

bool recoverInterruptedWrite(const fs::path &path, int fd, struct stat &status)
{
  if (!S_ISREG(status.st_mode))
    return succeed();
  bool found = false;
  const bool whole = settleJournalsOf(identityOf(status), [&](int &err) {
    found = true;
    // The very file fd holds, opened again for writing: what goes back
    // through it is what fd reads.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int target = ::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    err = errno;
    if (target >= 0 || err != ENOENT)
      return target;
    // Without /proc: by path, when the path still names that file. A path
    // that names another one by now leaves a complete journal to the next
    // opener (ESTALE).
    target = openForWriteBack(path, err);
    struct stat st{};
    if (target >= 0 && (::fstat(target, &st) != 0 || st.st_dev != status.st_dev || st.st_ino != status.st_ino)) {
      ::close(target);
      target = -1;
      err = ESTALE;
    }
    return target;
  });
  // Its size and times changed with the contents that went back.
  if (whole && found && ::fstat(fd, &status) != 0)
    return failWithErrno(errno);
  return whole;
}

} // namespace kvt::os
