#include "platform/os/atomicfile.h"

#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/rollbackjournal.h"
#include "platform/os/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

fs::path resolvedTarget(const fs::path &target)
{
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec)
      return real;
  }
  return target;
}

std::string randomSuffix()
{
  static std::atomic<unsigned> counter{0};
  // Seeded again in each process: a forked child starts with its parent's
  // generator, and the children of one writer would otherwise draw the same
  // names in the same order.
  thread_local std::mt19937 generator;
  thread_local pid_t seededIn = 0;
  if (const pid_t self = ::getpid(); seededIn != self) {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(self)};
    generator.seed(seed);
    seededIn = self;
  }
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  unsigned mix = counter.fetch_add(1) * 2654435761u;
  for (int i = 0; i < 8; ++i)
    s += digits[(generator() ^ (mix >> (i * 3))) % 36];
  return s;
}

bool syncDirectoryOf(const fs::path &file)
{
  fs::path dir = file.parent_path();
  if (dir.empty())
    dir = ".";
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isValid())
    return false;
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

// False when target may not be replaced; exists and st tell whether it is
// there and its status.
bool existingWritable(const fs::path &target, bool &exists, struct stat &st)
{
  exists = ::stat(target.c_str(), &st) == 0;
  if (!exists)
    return true;
  if (S_ISDIR(st.st_mode))
    return failWithCode(KVT_ERROR_ACCESS_DENIED);
  // A rename needs only the directory's write permission; the file's own
  // decides, with the ids an open would use.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return failWithErrno(errno);
  return true;
}

constexpr const char *kTempInfix = ".kvt-";
constexpr std::size_t kSuffixLength = 8;

// A live writer holds an advisory lock on its temporary file until the file
// has its final name. 0, or the errno of the failed lock.
int lockAsWriter(int fd)
{
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// The answers of a file system that keeps no locks (as opposed to a lock
// that someone holds).
bool isNoLocksHere(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// ".NAME.kvt-xxxxxxxx" as open() makes them.
bool isTemporaryName(const std::string &name)
{
  const std::size_t infix = std::char_traits<char>::length(kTempInfix);
  if (name.size() < 2 + infix + kSuffixLength || name[0] != '.')
    return false;
  const std::size_t at = name.size() - kSuffixLength - infix;
  if (name.compare(at, infix, kTempInfix) != 0)
    return false;
  for (std::size_t i = at + infix; i < name.size(); ++i)
    if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9')))
      return false;
  return true;
}

// Directories swept by this process, by device, inode and birth time (an
// inode number is taken again by a new directory once the old one is gone).
// A forked child is a process of its own and starts with none.
struct SweptDirectories {
  std::mutex mutex;
  std::set<std::tuple<unsigned, unsigned, std::uint64_t, std::int64_t, unsigned>> swept;
  SweptDirectories()
  {
    ::pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                     [] {
                       instance().swept.clear();
                       instance().mutex.unlock();
                     });
  }
  static SweptDirectories &instance()
  {
    static SweptDirectories directories;
    return directories;
  }
};

// True the first time this process asks about dir: a directory is swept
// once per process, so that N writes into one directory cost one listing,
// not N.
bool firstSweepOf(const fs::path &dir)
{
  struct statx sx{};
  if (::statx(AT_FDCWD, dir.empty() ? "." : dir.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0)
    return false;
  if (!(sx.stx_mask & STATX_BTIME))
    sx.stx_btime = {};
  SweptDirectories &directories = SweptDirectories::instance();
  const std::lock_guard<std::mutex> lock(directories.mutex);
  return directories.swept
      .emplace(sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
      .second;
}

// Removes the temporaries in dir that no live writer holds: left by writers
// that were killed.
void removeStaleTemporaries(const fs::path &dir)
{
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return;
  std::vector<std::string> candidates;
  while (const dirent *entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (isTemporaryName(name))
      candidates.push_back(std::move(name));
  }
  ::closedir(d);
  for (const std::string &name : candidates) {
    const fs::path path = dir / name;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.isValid())
      continue;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    struct flock lock{};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0)
      continue; // a live writer holds it, or nobody can tell
    struct stat now{};
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      ::unlink(path.c_str());
  }
}

// True while path still names the file open on fd.
bool stillNamed(int fd, const fs::path &path)
{
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool mayReplaceFile(const fs::path &target)
{
  bool exists = false;
  struct stat st{};
  return existingWritable(resolvedTarget(target), exists, st) && succeed();
}

bool replaceFileWith(const fs::path &target, const fs::path &finished)
{
  const fs::path real = resolvedTarget(target);
  bool exists = false;
  struct stat st{};
  if (!existingWritable(real, exists, st))
    return false;
  if (exists && ::chmod(finished.c_str(), st.st_mode & 07777) != 0)
    return failWithErrno(errno);
  if (::rename(finished.c_str(), real.c_str()) != 0)
    return failWithErrno(errno);
  return succeed();
}

AtomicFile::AtomicFile(const fs::path &target) : target_(resolvedTarget(target)) {}

AtomicFile::AtomicFile(const fs::path &target, Mode mode)
    : target_(mode == Mode::Transfer ? target : resolvedTarget(target)), transfer_(mode == Mode::Transfer)
{
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(mode_t newFileMode)
{
  discard();
  bool keepMode = false;
  struct stat st{};
  const bool link = transfer_ && ::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (!link && !existingWritable(target_, keepMode, st))
    return false;
  // A writer killed while writing the target in place left its old contents
  // aside: they go back (or the leftover goes) before anything else.
  if (keepMode && !recoverInterruptedWrite(target_))
    return false;
  fs::path dir = target_.parent_path();
  const std::string leaf = target_.filename().string();
  if (firstSweepOf(dir))
    removeStaleTemporaries(dir);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = dir / ("." + leaf + kTempInfix + randomSuffix());
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode & 07777);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      if (keepMode && !transfer_ && (errno == EACCES || errno == EPERM))
        return openInPlace();
      return failWithPathErrno(errno);
    }
    // Another writer's clean-up may take the name between the create and
    // the lock (it then holds the lock for a moment, or the name is gone):
    // a new name. Where the file system keeps no locks, nobody's clean-up
    // can take it either.
    const int lockError = lockAsWriter(fd);
    if (lockError == 0 ? !stillNamed(fd, candidate) : !isNoLocksHere(lockError)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    temp_ = candidate;
    writeError_ = 0;
    if (keepMode && ::fchmod(fd_, st.st_mode & 07777) != 0)
      return fail(errno);
    return succeed();
  }
  return failWithCode(KVT_ERROR_FILE_EXISTS);
}

bool AtomicFile::openInPlace()
{
  UniqueFd fd(::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.isValid())
    return failWithPathErrno(errno);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0)
    return failWithErrno(errno);
  if (!S_ISREG(st.st_mode))
    return failWithCode(KVT_ERROR_ACCESS_DENIED);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return failWithErrno(errno);
  // The old contents are kept in a journal, synced, before the first byte
  // of the target changes.
  auto journal = std::make_unique<RollbackJournal>();
  if (!journal->begin(fd.get()))
    return false;
  fd_ = fd.release();
  journal_ = std::move(journal);
  inPlace_ = true;
  writeError_ = 0;
  return succeed();
}

bool AtomicFile::isOpen() const { return fd_ >= 0; }

int AtomicFile::fd() const { return fd_; }

bool AtomicFile::write(std::string_view data)
{
  if (fd_ < 0)
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      writeError_ = errno;
      return failWithErrno(errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return succeed();
}

void AtomicFile::startSync()
{
  if (fd_ >= 0)
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool AtomicFile::fail(int err)
{
  discard();
  return failWithErrno(err);
}

bool AtomicFile::commit(IfExists ifExists, Sync sync)
{
  if (fd_ < 0)
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (inPlace_)
    return commitInPlace(ifExists, sync);
  if (writeError_ != 0)
    return fail(writeError_);
  if (sync == Sync::Yes && ::fsync(fd_) != 0)
    return fail(errno);
  // A close reports delayed write errors on network file systems: a
  // duplicate is closed, so that fd_ keeps the lock until the rename.
  const int duplicate = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0 || (::close(duplicate) != 0 && errno != EINTR))
    return fail(errno);
  bool renamed;
  if (ifExists == IfExists::Fail) {
    renamed = moveFile(temp_, target_, IfExists::Fail);
  } else {
    renamed = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!renamed)
      failWithErrno(errno);
  }
  if (!renamed) {
    // The error words of the rename stay as they are.
    ::unlink(temp_.c_str());
    temp_.clear();
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  temp_.clear();
  ::close(fd_);
  fd_ = -1;
  if (sync == Sync::Yes)
    syncDirectoryOf(target_);
  return succeed();
}

bool AtomicFile::commitInPlace(IfExists ifExists, Sync sync)
{
  int err = writeError_;
  if (err == 0 && ifExists == IfExists::Fail) {
    discard();
    return failWithCode(KVT_ERROR_FILE_EXISTS);
  }
  // What is left of a longer old file goes.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (err == 0 && (end < 0 || ::ftruncate(fd_, end) != 0))
    err = errno;
  // The journal goes only once the new contents are on disk, whatever the
  // caller asked.
  (void)sync;
  if (err == 0 && ::fsync(fd_) != 0)
    err = errno;
  if (err == 0 && !journal_->finish())
    err = lastErrno();
  if (err != 0)
    return fail(err);
  journal_.reset();
  inPlace_ = false;
  ::close(fd_);
  fd_ = -1;
  return succeed();
}

void AtomicFile::discard()
{
  // Written in place: the old contents go back while the target is open.
  if (journal_) {
    journal_->rollBack();
    journal_.reset();
  }
  inPlace_ = false;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool replaceFileContents(const fs::path &target, std::string_view data, mode_t newFileMode)
{
  AtomicFile file(target);
  if (!file.open(newFileMode) || !file.write(data))
    return false;
  return file.commit();
}

bool readFileContents(const fs::path &path, std::string &out)
{
  out.clear();
  if (!recoverInterruptedWrite(path))
    return false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.isValid())
    return failWithPathErrno(errno);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return failWithErrno(errno);
    }
    if (n == 0)
      break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return succeed();
}

} // namespace kvt::os
