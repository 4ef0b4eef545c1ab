#include "platform/os/files.h"

#include "platform/os/atomicfile.h"
#include "platform/os/directoryscan.h"
#include "platform/os/oserror.h"
#include "platform/os/rollbackjournal.h"
#include "platform/os/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <string>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// Renames without replacing an existing target. File systems without
// RENAME_NOREPLACE fall back to link and unlink, which refuse an existing
// target just as well. Returns 0 or an errno value.
int renameNoReplace(const fs::path &from, const fs::path &to)
{
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return errno;
  struct stat st{};
  if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
      return errno;
  }
  // Neither is supported here: test, then rename; the best this file system allows.
  if (::lstat(to.c_str(), &st) == 0)
    return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The errors after which copy_file_range is given up for read and write.
bool copyRangeUnsupported(int err)
{
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF;
}

// read() that retries on EINTR.
ssize_t readRetrying(int fd, char *buffer, std::size_t size)
{
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

// Writes all size bytes; false with errno on a failed write.
bool writeAll(int fd, const char *data, std::size_t size)
{
  for (std::size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool copyData(int in, int out)
{
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0)
      return true;
    if (n > 0)
      continue;
    if (errno == EINTR)
      continue;
    if (copyRangeUnsupported(errno))
      break;
    return false;
  }
  // Plain read and write from where copy_file_range stopped.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = readRetrying(in, buffer, sizeof buffer);
    if (n <= 0)
      return n == 0;
    if (!writeAll(out, buffer, static_cast<std::size_t>(n)))
      return false;
  }
}

FileTime fileTimeOf(const struct stat &st) { return fileTimeFromTimespec(st.st_mtim); }

} // namespace

int openRegularFileForReading(const fs::path &path, struct stat &status)
{
  // Without O_NONBLOCK the open of a named pipe waits for a writer for ever.
  // One fstat tells the type and the identity that a journal is named by.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.isValid()) {
    failWithErrno(errno);
    return -1;
  }
  if (::fstat(fd.get(), &status) != 0) {
    failWithErrno(errno);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    failWithCode(S_ISDIR(status.st_mode) ? KVT_ERROR_ACCESS_DENIED : KVT_ERROR_BAD_FILE_TYPE);
    return -1;
  }
  // A file whose in-place writer was killed gets its old contents back
  // through this very file, before a byte of it is read.
  if (!recoverInterruptedWrite(path, fd.get(), status))
    return -1;
  // F_SETFL changes only the flags it may change (O_NONBLOCK, O_APPEND,
  // O_ASYNC, O_DIRECT, O_NOATIME), none of which the open set but
  // O_NONBLOCK: 0 clears it without reading the flags first.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) {
    failWithErrno(errno);
    return -1;
  }
  succeed();
  return fd.release();
}

int openRegularFileForReading(const fs::path &path)
{
  struct stat status{};
  return openRegularFileForReading(path, status);
}

bool copyFile(const fs::path &from, const fs::path &to, IfExists ifExists)
{
  struct stat st{};
  UniqueFd in(openRegularFileForReading(from, st));
  if (!in.isValid())
    return false;
  struct stat existing{};
  if (::lstat(to.c_str(), &existing) == 0) {
    if (ifExists == IfExists::Fail)
      return failWithCode(KVT_ERROR_FILE_EXISTS);
    if (S_ISDIR(existing.st_mode))
      return failWithCode(KVT_ERROR_ACCESS_DENIED);
  }

  // A read-only target is not replaced: the open refuses it.
  AtomicFile out(to);
  if (!out.open(0600))
    return false;
  if (!copyData(in.get(), out.fd())) {
    int err = errno;
    out.discard();
    return failWithErrno(err);
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (out.inPlace()) {
    // Written in place: the target keeps its mode and owner, and takes the
    // source's time where its owner allows (after the commit's truncation).
    if (!out.commit(ifExists, AtomicFile::Sync::No))
      return false;
    ::utimensat(AT_FDCWD, out.target().c_str(), times, 0);
    return succeed();
  }
  // Permission bits of the source, and always writable for the owner: the
  // suite rewrites copied files in place.
  const mode_t mode = (st.st_mode & 0777) | S_IRUSR | S_IWUSR;
  if (::fchmod(out.fd(), mode) != 0 || ::futimens(out.fd(), times) != 0) {
    int err = errno;
    out.discard();
    return failWithErrno(err);
  }
  return out.commit(ifExists, AtomicFile::Sync::No);
}

bool writeNewFile(const fs::path &path, std::string_view data, unsigned mode, std::optional<FileTime> lastWrite)
{
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.isValid())
    return errno == EEXIST ? failWithCode(KVT_ERROR_FILE_EXISTS) : failWithPathErrno(errno);
  int err = 0;
  while (!data.empty() && err == 0) {
    const ssize_t n = ::write(out.get(), data.data(), data.size());
    if (n >= 0)
      data.remove_prefix(std::size_t(n));
    else if (errno != EINTR)
      err = errno;
  }
  if (err == 0 && ::fchmod(out.get(), mode & 07777) != 0)
    err = errno;
  if (err == 0 && lastWrite) {
    const timespec times[2] = {timespecFromFileTime(*lastWrite), timespecFromFileTime(*lastWrite)};
    if (::futimens(out.get(), times) != 0)
      err = errno;
  }
  if (err == 0 && ::close(out.release()) != 0 && errno != EINTR)
    err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return failWithErrno(err);
  }
  return succeed();
}

namespace {

// Makes a descriptor blocking; false when it was so already or fails.
bool clearNonBlocking(int fd)
{
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Copies the source's bytes, asking for one past size so that a source
// that reports less than it holds (a file of /proc) shows up as a longer
// copy; once size bytes have come no read looks for the end, as a source
// that grew or shrank meanwhile is told by its size afterwards. The count
// written goes to *copied. False with errno on a failed read or write.
bool copyCounted(int in, int out, std::uint64_t size, std::uint64_t &copied)
{
  copied = 0;
  bool plain = false;
  while (!plain) {
    const std::uint64_t want = size - std::min(copied, size) + 1;
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::min<std::uint64_t>(want, 1u << 30), 0);
    if (n == 0)
      return true;
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      if (copied >= size)
        return true;
      continue;
    }
    if (errno == EINTR || (errno == EAGAIN && clearNonBlocking(in)))
      continue;
    if (copyRangeUnsupported(errno))
      plain = true;
    else
      return false;
  }
  std::vector<char> buffer(1 << 17);
  for (;;) {
    const std::uint64_t want = size - std::min(copied, size) + 1;
    const ssize_t n = readRetrying(in, buffer.data(), std::min<std::uint64_t>(buffer.size(), want));
    if (n < 0 && errno == EAGAIN && clearNonBlocking(in))
      continue;
    if (n <= 0)
      return n == 0;
    if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
      return false;
    copied += static_cast<std::uint64_t>(n);
    if (copied >= size)
      return true;
  }
}

// Why an existing target (or what stands at its name) is not replaced; 0
// when it may be: absent, writable, or a link (replaced, not followed).
unsigned long targetRefusal(const fs::path &to, int &err)
{
  if (::faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 || errno == ENOENT)
    return 0;
  err = errno;
  struct stat existing{};
  if (::lstat(to.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    return KVT_ERROR_ALREADY_EXISTS;
  if (err == EACCES || err == EPERM || err == EROFS)
    return KVT_ERROR_ACCESS_DENIED;
  return KVT_ERROR_FILE_EXISTS;
}

// Opens a transfer's source: a regular file, never blocking on a pipe. The
// descriptor keeps O_NONBLOCK, which a regular file does not heed; a read
// that answers EAGAIN clears it (copyCounted). st receives its status.
bool openTransferSource(const fs::path &from, UniqueFd &in, struct stat &st)
{
  in = UniqueFd(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in.isValid())
    return failWithErrno(errno);
  if (::fstat(in.get(), &st) != 0)
    return failWithErrno(errno);
  if (!S_ISREG(st.st_mode))
    return failWithCode(S_ISDIR(st.st_mode) ? KVT_ERROR_ACCESS_DENIED : KVT_ERROR_BAD_FILE_TYPE);
  return true;
}

// The unnamed file can be linked through /proc/self/fd (linkat with
// AT_EMPTY_PATH needs a privilege).
bool canLinkUnnamedFiles()
{
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The errors of an O_TMPFILE open from a file system or kernel without it.
bool unnamedFilesUnsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file fd the name to; 0 or the errno. The descriptor
// itself names the file where the kernel lets a process link a file it
// opened (Linux 6.10 and later; before, only with a privilege): that spares
// the walk through /proc, which is the way otherwise.
int linkUnnamedFile(int fd, const fs::path &to)
{
  static std::atomic<bool> byDescriptor{true};
  bool tried = false;
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (errno != ENOENT && errno != EPERM)
      return errno;
    tried = true;
  }
  const std::string self = descriptorPath(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  // Refused by descriptor but linked through /proc: this kernel wants a
  // privilege for the first way.
  if (tried)
    byDescriptor.store(false, std::memory_order_relaxed);
  return 0;
}

// The directory of a file's path, as a string: parent_path() would build
// a path of components for every file copied.
std::string directoryOf(const fs::path &file)
{
  const std::string &text = file.native();
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : text.substr(0, slash);
}

// A new hidden name for a temporary file beside to.
fs::path temporaryNameFor(const fs::path &to)
{
  static std::atomic<unsigned> counter{0};
  static const std::string pid = std::to_string(::getpid());
  const fs::path dir = to.has_parent_path() ? to.parent_path() : fs::path(".");
  return dir / ("." + to.filename().string() + "." + pid + "-" + std::to_string(counter.fetch_add(1)));
}

// The failure of a create in to's directory: a read-only target there is
// kept (and told as such) rather than failing on the directory.
bool failCreate(const fs::path &to, int createErr)
{
  int err = 0;
  if (const unsigned long refusal = targetRefusal(to, err); refusal != 0 && refusal != KVT_ERROR_FILE_EXISTS)
    return failWithCode(refusal);
  return failWithErrno(createErr);
}

} // namespace

TransferCopy::~TransferCopy() { discard(); }

TransferCopy::TransferCopy(TransferCopy &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_))
{
}

TransferCopy &TransferCopy::operator=(TransferCopy &&other) noexcept
{
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

void TransferCopy::discard()
{
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  if (!temporary_.empty())
    ::unlink(std::exchange(temporary_, {}).c_str());
}

bool TransferCopy::prepare(const fs::path &from, const fs::path &to, std::uint64_t *bytesCopied)
{
  discard();
  target_ = to;
  if (bytesCopied)
    *bytesCopied = 0;
  UniqueFd in;
  struct stat st{};
  if (!openTransferSource(from, in, st))
    return false;

  // The new file has the final permission bits: those of a new file (0666
  // less the umask).
  const mode_t mode = 0666;
  UniqueFd out;
  fs::path temp;
  if (canLinkUnnamedFiles()) {
    out = UniqueFd(::open(directoryOf(to).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!out.isValid() && !unnamedFilesUnsupported(errno))
      return failCreate(to, errno);
  }
  for (int attempt = 0; attempt < 100 && !out.isValid(); ++attempt) {
    temp = temporaryNameFor(to);
    out = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!out.isValid() && errno != EEXIST)
      return failCreate(to, errno);
  }
  if (!out.isValid())
    return failWithCode(KVT_ERROR_FILE_EXISTS);
  auto fail = [&](int err, unsigned long code) {
    out.reset();
    if (!temp.empty())
      ::unlink(temp.c_str());
    return code ? failWithCode(code) : failWithErrno(err);
  };

  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = 0;
  if (!copyCounted(in.get(), out.get(), size, copied))
    return fail(errno, 0);
  if (bytesCopied)
    *bytesCopied = copied;
  struct stat after{};
  if (copied != size || ::fstat(in.get(), &after) != 0 || static_cast<std::uint64_t>(after.st_size) != size)
    return fail(0, KVT_ERROR_HANDLE_EOF);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times) != 0)
    return fail(errno, 0);
  if (temp.empty()) {
    fd_ = out.release();
  } else {
    if (::close(out.release()) != 0)
      return fail(errno, 0);
    temporary_ = std::move(temp);
  }
  return succeed();
}

bool TransferCopy::land()
{
  if (!isPrepared())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  const fs::path &to = target_;
  int err = 0;
  // An existing target that may not be replaced drops the copy.
  auto refused = [&] {
    int why = 0;
    const unsigned long refusal = targetRefusal(to, why);
    if (refusal == 0)
      return false;
    discard();
    if (refusal == KVT_ERROR_FILE_EXISTS)
      failWithErrno(why);
    else
      failWithCode(refusal);
    return true;
  };
  if (fd_ >= 0) {
    // A new name takes the file at once; an existing target is looked at
    // first, then replaced through a temporary name.
    err = linkUnnamedFile(fd_, to);
    if (err == 0) {
      const int closed = ::close(std::exchange(fd_, -1));
      if (closed != 0) {
        err = errno;
        ::unlink(to.c_str());
        return failWithErrno(err);
      }
      return succeed();
    }
    if (err != EEXIST) {
      discard();
      return failWithErrno(err);
    }
    if (refused())
      return false;
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      const fs::path temp = temporaryNameFor(to);
      err = linkUnnamedFile(fd_, temp);
      if (err == 0)
        temporary_ = temp;
      else if (err != EEXIST)
        break;
    }
    const int closed = ::close(std::exchange(fd_, -1));
    if (temporary_.empty())
      return failWithErrno(err);
    if (closed != 0) {
      err = errno;
      discard();
      return failWithErrno(err);
    }
    err = ::rename(temporary_.c_str(), to.c_str()) == 0 ? 0 : errno;
  } else {
    err = renameNoReplace(temporary_, to);
    if (err == EEXIST) {
      if (refused())
        return false;
      err = ::rename(temporary_.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
  }
  if (err != 0) {
    discard();
    return failWithErrno(err);
  }
  temporary_.clear();
  return succeed();
}

bool copyFileForTransfer(const fs::path &from, const fs::path &to, std::uint64_t *bytesCopied)
{
  TransferCopy copy;
  return copy.prepare(from, to, bytesCopied) && copy.land();
}

bool moveFile(const fs::path &from, const fs::path &to, IfExists ifExists)
{
  int err = 0;
  if (ifExists == IfExists::Fail)
    err = renameNoReplace(from, to);
  else if (::rename(from.c_str(), to.c_str()) != 0)
    err = errno;
  if (err == 0)
    return succeed();
  if (err != EXDEV)
    return failWithErrno(err);
  struct stat st{};
  if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return failWithCode(KVT_ERROR_NOT_SAME_DEVICE);
  if (!copyFile(from, to, ifExists))
    return false;
  return removeFile(from);
}

bool removeFile(const fs::path &path)
{
  if (::unlink(path.c_str()) != 0)
    return failWithErrno(errno);
  return succeed();
}

bool createDirectory(const fs::path &path, Parents parents)
{
  if (path.empty())
    return failWithCode(KVT_ERROR_PATH_NOT_FOUND);
  if (::mkdir(path.c_str(), 0777) == 0)
    return succeed();
  int err = errno;
  struct stat st{};
  if (err == EEXIST) {
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return succeed();
    return failWithCode(KVT_ERROR_ALREADY_EXISTS);
  }
  if (err != ENOENT || parents == Parents::Existing)
    return failWithPathErrno(err);
  fs::path parent = path.lexically_normal().parent_path();
  if (parent.empty() || parent == path || parent == path.root_path())
    return failWithPathErrno(err);
  if (!createDirectory(parent, Parents::Create))
    return false;
  if (::mkdir(path.c_str(), 0777) == 0)
    return succeed();
  err = errno;
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return succeed();
  return failWithPathErrno(err);
}

bool removeDirectory(const fs::path &path)
{
  if (::rmdir(path.c_str()) == 0)
    return succeed();
  if (errno == EEXIST)
    return failWithErrno(ENOTEMPTY);
  return failWithErrno(errno);
}

bool pathExists(const fs::path &path)
{
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    return failWithErrno(errno);
  return succeed();
}

bool directoryExists(const fs::path &path)
{
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    return failWithPathErrno(errno);
  if (!S_ISDIR(st.st_mode))
    return failWithCode(KVT_ERROR_DIRECTORY);
  return succeed();
}

bool regularFileExists(const fs::path &path)
{
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    return failWithErrno(errno);
  if (!S_ISREG(st.st_mode))
    return failWithCode(KVT_ERROR_ACCESS_DENIED);
  return succeed();
}

std::int64_t fileSize(const fs::path &path)
{
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    failWithErrno(errno);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    failWithCode(KVT_ERROR_ACCESS_DENIED);
    return -1;
  }
  succeed();
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileTime> fileLastWriteTime(const fs::path &path)
{
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    failWithErrno(errno);
    return std::nullopt;
  }
  succeed();
  return fileTimeOf(st);
}

std::optional<std::vector<DirectoryEntry>> listDirectory(const fs::path &path)
{
  std::vector<DirectoryEntry> entries;
  struct stat self{};
  const bool haveSelf = ::stat(path.c_str(), &self) == 0;
  const bool read = detail::scanDirectory(path, [&](int dfd, const dirent &e) {
    DirectoryEntry entry;
    entry.name = e.d_name;
    entry.isHidden = entry.name[0] == '.';
    entry.mayBeLink = e.d_type == DT_LNK || e.d_type == DT_UNKNOWN;
    struct stat st{};
    // The listing's type spares a call for what it already tells.
    struct stat own{};
    if (entry.mayBeLink && ::fstatat(dfd, e.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0)
      entry.isLink = S_ISLNK(own.st_mode);
    if (::fstatat(dfd, e.d_name, &st, 0) == 0 || ::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.isOtherFileSystem = entry.isDirectory && haveSelf && st.st_dev != self.st_dev;
      entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
      entry.lastWrite = S_ISLNK(st.st_mode) ? 0 : fileTimeOf(st);
      entries.push_back(std::move(entry));
    }
    // Otherwise it vanished between readdir and stat: it is not there any more.
  });
  if (!read)
    return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
  succeed();
  return entries;
}

std::optional<std::vector<DirectoryName>> listDirectoryNames(const fs::path &path)
{
  std::vector<DirectoryName> names;
  const bool read = detail::scanDirectory(path, [&](int dfd, const dirent &e) {
    DirectoryName entry{e.d_name, e.d_type == DT_LNK};
    struct stat st{};
    if (e.d_type == DT_UNKNOWN && ::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      entry.isLink = S_ISLNK(st.st_mode);
    names.push_back(std::move(entry));
  });
  if (!read)
    return std::nullopt;
  succeed();
  return names;
}

bool isSearchableSubdirectory(const fs::path &parent, const DirectoryEntry &entry)
{
  if (!entry.isDirectory || entry.isLink || entry.isOtherFileSystem)
    return false;
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(parent / entry.name, ec);
  for (const char *system : {"/proc", "/sys", "/dev"})
    if (!ec && full == system)
      return false;
  return true;
}

} // namespace kvt::os
