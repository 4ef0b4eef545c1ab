#include "platform/os/fileprimitives.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "platform/os/uniquefd.h"

namespace kvt::os::prim {

// ---- Interrupted calls -------------------------------------------------

int closeDescriptor(int fd)
{
  if (::close(fd) == 0 || errno == EINTR)
    return 0;
  return errno;
}

bool writeAll(int fd, const void *data, std::size_t size)
{
  const char *bytes = static_cast<const char *>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = retry([&] { return ::write(fd, bytes + done, size - done); });
    if (n < 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool pwriteAll(int fd, const void *data, std::size_t size, off_t offset)
{
  const char *bytes = static_cast<const char *>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = retry([&] { return ::pwrite(fd, bytes + done, size - done, offset + off_t(done)); });
    if (n < 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t readSome(int fd, void *buffer, std::size_t size)
{
  return retry([&] { return ::read(fd, buffer, size); });
}

// ---- Identity and private directories ----------------------------------

// ---- Locks -------------------------------------------------------------

// ---- Durability --------------------------------------------------------

bool syncDirectoryFd(int dirFd)
{
  return retry([&] { return ::fsync(dirFd); }) == 0 || errno == EINVAL;
}

bool syncDirectory(const std::filesystem::path &dir)
{
  UniqueFd fd(retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  return fd.isValid() && syncDirectoryFd(fd.get());
}

bool syncDirectoryOf(const std::filesystem::path &file)
{
  const std::filesystem::path dir = file.parent_path();
  return syncDirectory(dir.empty() ? std::filesystem::path(".") : dir);
}

namespace {
std::atomic<std::uint64_t> fileSystemSyncs{0};
} // namespace

bool syncFileSystemOf(int fd)
{
  fileSystemSyncs.fetch_add(1, std::memory_order_relaxed);
  return retry([&] { return ::syncfs(fd); }) == 0;
}

std::uint64_t fileSystemSyncCount() { return fileSystemSyncs.load(std::memory_order_relaxed); }

FileSystemSyncs::~FileSystemSyncs()
{
  for (const auto &[device, fd] : fileSystems_)
    closeDescriptor(fd);
}

void FileSystemSyncs::add(const std::filesystem::path &directory)
{
  const std::string &text = directory.native();
  for (const std::string &seen : directories_)
    if (seen == text)
      return;
  directories_.push_back(text);
  const int fd = retry([&] { return ::open(text.empty() ? "." : text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  struct stat st{};
  if (fd < 0 || retry([&] { return ::fstat(fd, &st); }) != 0) {
    syncEverything_ = true;
    if (fd >= 0)
      closeDescriptor(fd);
    return;
  }
  for (const auto &[device, open] : fileSystems_) {
    if (device == st.st_dev) {
      closeDescriptor(fd);
      return;
    }
  }
  fileSystems_.emplace_back(st.st_dev, fd);
}

bool FileSystemSyncs::syncAll()
{
  int err = 0;
  // sync() reports no error: what it could write is written.
  if (std::exchange(syncEverything_, false)) {
    fileSystemSyncs.fetch_add(1, std::memory_order_relaxed);
    ::sync();
  }
  for (const auto &[device, fd] : fileSystems_) {
    if (!syncFileSystemOf(fd) && err == 0)
      err = errno;
    closeDescriptor(fd);
  }
  fileSystems_.clear();
  directories_.clear();
  errno = err;
  return err == 0;
}

// ---- Opening files -----------------------------------------------------

int openRegularFile(const std::filesystem::path &path, int flags, struct stat &status)
{
  status = {};
  UniqueFd handle(retry([&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); }));
  if (!handle.isValid())
    return -1;
  if (retry([&] { return ::fstat(handle.get(), &status); }) != 0)
    return -1;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
    return -1;
  }
  // Opened through the checked descriptor's /proc link: the same inode,
  // whatever the name says by now. O_NONBLOCK keeps an open from waiting on
  // a lease; it is cleared at once.
  const int openFlags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
  UniqueFd fd(retry([&] { return ::open(self.c_str(), openFlags); }));
  if (!fd.isValid()) {
    if (errno != ENOENT && errno != ENOTDIR)
      return -1;
    // No /proc: by name, and it must be the file looked at.
    struct stat now{};
    fd.reset(retry([&] { return ::open(path.c_str(), openFlags); }));
    if (!fd.isValid())
      return -1;
    if (retry([&] { return ::fstat(fd.get(), &now); }) != 0)
      return -1;
    if (now.st_dev != status.st_dev || now.st_ino != status.st_ino) {
      errno = ENXIO;
      return -1;
    }
    status = now;
  }
  // F_SETFL changes only the status flags it may change (O_APPEND,
  // O_ASYNC, O_DIRECT, O_NOATIME, O_NONBLOCK) and ignores the rest.
  if (retry([&] { return ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK); }) != 0)
    return -1;
  return fd.release();
}

namespace {

constexpr std::string_view kTempInfix = ".kvt-";
constexpr std::size_t kSuffixLength = 8;

std::string randomSuffix()
{
  static std::atomic<unsigned> counter{0};
  // Seeded again in each process: a forked child starts with its parent's
  // generator and would otherwise draw the same names in the same order.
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
  const unsigned mix = counter.fetch_add(1) * 2654435761u;
  for (std::size_t i = 0; i < kSuffixLength; ++i)
    s += digits[(generator() ^ (mix >> (i * 3))) % 36];
  return s;
}

// Directories swept by this process, by device, inode and birth time (an
// inode number is taken again by a new directory once the old one is
// gone). A forked child is a process of its own and starts with none.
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

bool firstSweepOf(const std::filesystem::path &dir)
{
  // A thread writing many files into one directory asks only the first time.
  thread_local std::string lastAsked;
  thread_local pid_t askedIn = 0;
  if (askedIn == ::getpid() && lastAsked == dir.native())
    return false;
  lastAsked = dir.native();
  askedIn = ::getpid();
  struct statx sx{};
  if (retry([&] { return ::statx(AT_FDCWD, dir.empty() ? "." : dir.c_str(), 0, STATX_INO | STATX_BTIME, &sx); }) != 0)
    return false;
  if (!(sx.stx_mask & STATX_BTIME))
    sx.stx_btime = {};
  SweptDirectories &directories = SweptDirectories::instance();
  const std::lock_guard<std::mutex> lock(directories.mutex);
  return directories.swept
      .emplace(sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
      .second;
}

} // namespace

std::filesystem::path temporaryNameFor(const std::filesystem::path &target)
{
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  return dir / ("." + target.filename().string() + std::string(kTempInfix) + randomSuffix());
}

bool isTemporaryName(std::string_view name)
{
  if (name.size() < 2 + kTempInfix.size() + kSuffixLength || name[0] != '.')
    return false;
  const std::size_t at = name.size() - kSuffixLength - kTempInfix.size();
  if (name.substr(at, kTempInfix.size()) != kTempInfix)
    return false;
  for (std::size_t i = at + kTempInfix.size(); i < name.size(); ++i)
    if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9')))
      return false;
  return true;
}

int lockTemporary(int fd)
{
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return retry([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0 ? 0 : errno;
}

bool isNoLocksHere(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

void sweepTemporariesOnce(const std::filesystem::path &dir)
{
  if (firstSweepOf(dir))
    removeStaleTemporaries(dir);
}

void removeStaleTemporaries(const std::filesystem::path &dir)
{
  DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return;
  std::vector<std::string> candidates;
  while (const dirent *entry = ::readdir(d)) {
    if (isTemporaryName(entry->d_name))
      candidates.emplace_back(entry->d_name);
  }
  ::closedir(d);
  for (const std::string &name : candidates) {
    const std::filesystem::path path = dir / name;
    UniqueFd fd(retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY); }));
    if (!fd.isValid())
      continue;
    struct stat st{};
    if (retry([&] { return ::fstat(fd.get(), &st); }) != 0 || !S_ISREG(st.st_mode))
      continue;
    struct flock lock{};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (retry([&] { return ::fcntl(fd.get(), F_OFD_SETLK, &lock); }) != 0)
      continue; // a live writer holds it, or nobody can tell
    struct stat now{};
    if (retry([&] { return ::lstat(path.c_str(), &now); }) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      retry([&] { return ::unlink(path.c_str()); });
  }
}

} // namespace kvt::os::prim
