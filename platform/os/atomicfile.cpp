#include "platform/os/atomicfile.h"

#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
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
  thread_local std::mt19937 generator{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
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

// A live writer holds an advisory lock on its temporary file for as long as
// it may commit it.
bool lockAsWriter(int fd)
{
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Removes the temporaries ".LEAF.kvt-xxxxxxxx" in dir that no live writer
// holds: left by writers that were killed.
void removeStaleTemporaries(const fs::path &dir, const std::string &leaf)
{
  const std::string prefix = "." + leaf + kTempInfix;
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return;
  std::vector<std::string> candidates;
  while (const dirent *entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name.size() == prefix.size() + kSuffixLength && name.compare(0, prefix.size(), prefix) == 0)
      candidates.push_back(name);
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
      continue; // a live writer holds it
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

// Writes all of data to fd; false with errno.
bool writeAllTo(int fd, std::string_view data)
{
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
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
  fs::path dir = target_.parent_path();
  const std::string leaf = target_.filename().string();
  removeStaleTemporaries(dir, leaf);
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
    // Another writer's clean-up may have taken the name between the create
    // and the lock: then a new name. Where the file system has no locks,
    // nobody's clean-up can take it either.
    if (lockAsWriter(fd) && !stillNamed(fd, candidate)) {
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
  // The old contents are kept aside, synced, until the new ones are written
  // and synced; a failure puts them back.
  std::string old;
  if (!readFileContents(target_, old))
    return false;
  const auto temporary = processTemporaryDirectory();
  if (!temporary)
    return false;
  std::string pattern = (*temporary / "inplace-XXXXXX").string();
  UniqueFd saved(::mkstemp(pattern.data()));
  if (!saved.isValid())
    return failWithErrno(errno);
  if (!writeAllTo(saved.get(), old) || ::fsync(saved.get()) != 0) {
    const int err = errno;
    ::unlink(pattern.c_str());
    return failWithErrno(err);
  }
  int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    ::unlink(pattern.c_str());
    return failWithPathErrno(err);
  }
  fd_ = fd;
  inPlace_ = true;
  writeError_ = 0;
  saved_ = pattern;
  return succeed();
}

bool AtomicFile::restoreInPlace()
{
  if (saved_.empty())
    return false;
  std::string old;
  bool restored = readFileContents(saved_, old);
  if (restored) {
    UniqueFd fd(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    restored = fd.isValid() && writeAllTo(fd.get(), old) && ::fsync(fd.get()) == 0;
  }
  // Kept when it could not be put back: the process's directory holds it
  // until the process ends.
  if (restored)
    ::unlink(saved_.c_str());
  saved_.clear();
  return restored;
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
  // close reports delayed write errors on network file systems.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return failWithErrno(err);
  }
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
    return false;
  }
  temp_.clear();
  if (sync == Sync::Yes)
    syncDirectoryOf(target_);
  return succeed();
}

bool AtomicFile::commitInPlace(IfExists ifExists, Sync sync)
{
  const int fd = fd_;
  fd_ = -1;
  inPlace_ = false;
  int err = writeError_;
  if (err == 0 && ifExists == IfExists::Fail) {
    ::close(fd);
    restoreInPlace();
    return failWithCode(KVT_ERROR_FILE_EXISTS);
  }
  // What is left of a longer old file goes.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (err == 0 && (end < 0 || ::ftruncate(fd, end) != 0))
    err = errno;
  // The old contents go only once the new ones are on disk.
  (void)sync;
  if (err == 0 && ::fsync(fd) != 0)
    err = errno;
  if (::close(fd) != 0 && errno != EINTR && err == 0)
    err = errno;
  if (err != 0) {
    restoreInPlace();
    return failWithErrno(err);
  }
  ::unlink(saved_.c_str());
  saved_.clear();
  return succeed();
}

void AtomicFile::discard()
{
  const bool wasInPlace = inPlace_;
  inPlace_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (wasInPlace)
    restoreInPlace();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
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
