/*
 * Wraps Linux file calls into small helpers for whole reads and writes, file identity, private
 * directories, locks and durable writes. Failures come back in three ways: most helpers return
 * false or an empty result and leave the cause in errno, while closeDescriptor and the lock calls
 * return the errno value itself, with 0 for success. Directory checks open first and then judge
 * the descriptor, so that what was checked is what is used. FileSystemSyncs gathers directories
 * through add, may start a background write-back once enough has piled up, and settles with
 * syncAll, which reports the first error and empties the object for another round.
 */
#include "platform/os/fileprimitives.h"


#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace kvt::os::prim {

// ---- Interrupted calls -------------------------------------------------

int closeDescriptor(int fd)
{
  // Linux has released the descriptor even when close reports EINTR. Closing again could hit a
  // descriptor another thread has just been given, so EINTR counts as closed.
  if (::close(fd) == 0 || errno == EINTR)
    return 0;
  return errno;
}

// A write may take only part of the data. Of 10000 bytes, if the first call takes 4096, the next
// starts at bytes + 4096 with 5904 left. Size 0 succeeds without a call; after a failure the part
// already written stays in the file.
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

// Like writeAll, but each piece goes to offset plus what is done, and the descriptor's own file
// position is neither used nor moved.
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

// True only when the flag was set and is now cleared. False therefore also covers a descriptor
// that was blocking already, not just a failed call.
bool clearNonBlocking(int fd)
{
  const int flags = retry([&] { return ::fcntl(fd, F_GETFL); });
  return flags >= 0 && (flags & O_NONBLOCK) && retry([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) == 0;
}

// Appends to out without clearing it first. When a read fails, the bytes read before it remain in
// out.
bool readAll(int fd, std::string &out)
{
  char buffer[65536];
  for (;;) {
    const ssize_t n = readSome(fd, buffer, sizeof buffer);
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// ---- Identity and private directories ----------------------------------

uid_t fileSystemUid()
{
  // An invalid id changes nothing and returns the current one.
  return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

bool sameFile(int a, int b)
{
  struct stat sa{}, sb{};
  return retry([&] { return ::fstat(a, &sa); }) == 0 && retry([&] { return ::fstat(b, &sb); }) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// An empty list means either an empty directory or one that could not be opened; the two are not
// told apart. A null keep takes every name but "." and "..".
std::vector<std::string> entryNamesOf(int dirFd, bool (*keep)(std::string_view name))
{
  std::vector<std::string> names;
  // Opening "." anew gives the listing a read position of its own; a duplicate would share dirFd's
  // and move it.
  const int listed = retry([&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (listed < 0)
    return names;
  DIR *d = ::fdopendir(listed);
  // fdopendir takes over the descriptor only on success, when closedir closes it. On failure it
  // must be closed here.
  if (!d) {
    closeDescriptor(listed);
    return names;
  }
  while (const dirent *entry = ::readdir(d))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
        (!keep || keep(entry->d_name)))
      names.emplace_back(entry->d_name);
  ::closedir(d);
  return names;
}

// Follows links at path, so a link that leads to the open file counts as the same file; stillNamed
// is the stricter test.
bool sameFile(int fd, const std::filesystem::path &path)
{
  struct stat open{}, named{};
  return retry([&] { return ::fstat(fd, &open); }) == 0 && retry([&] { return ::stat(path.c_str(), &named); }) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b)
{
  struct stat sa{}, sb{};
  return retry([&] { return ::stat(a.c_str(), &sa); }) == 0 && retry([&] { return ::stat(b.c_str(), &sb); }) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Uses lstat, so a symbolic link put at the name is compared as itself and does not match the
// regular file or directory open on fd, even if it leads there.
bool stillNamed(int fd, const std::filesystem::path &path)
{
  struct stat open{}, named{};
  return retry([&] { return ::fstat(fd, &open); }) == 0 && retry([&] { return ::lstat(path.c_str(), &named); }) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

bool isPrivateDirectoryStatus(const struct stat &st, uid_t owner)
{
  return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & 077) == 0;
}

// The owner must match whatever fix says; only the mode can be repaired. The result is invalid
// with errno EACCES for a wrong owner, or for a wrong mode under FixMode::No.
UniqueFd openPrivateDirectory(const std::filesystem::path &dir, uid_t owner, FixMode fix)
{
  UniqueFd fd(retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  struct stat st{};
  if (!fd.isValid() || retry([&] { return ::fstat(fd.get(), &st); }) != 0)
    return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != owner) {
    errno = EACCES;
    return {};
  }
  // Compares set-id and sticky bits too and wants exactly 0700. Modes 02700 and 0500 both pass
  // isPrivateDirectoryStatus but are repaired or refused here.
  if ((st.st_mode & 07777) != 0700) {
    if (fix == FixMode::No) {
      errno = EACCES;
      return {};
    }
    if (retry([&] { return ::fchmod(fd.get(), 0700); }) != 0)
      return {};
  }
  return fd;
}

namespace {

// A level above the user's own: root's or the user's, and nobody else may
// change what it holds (a sticky directory lets others add their own
// entries only, which the levels below then refuse by their owner).
bool isTrustedLevel(const struct stat &st, uid_t user)
{
  // A root-owned directory of mode 1777 passes because of its sticky bit; the same directory with
  // 0777 or 0775 does not.
  return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == user) &&
         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Unlike in isTrustedLevel, the sticky bit does not help and root's ownership is not enough. Mode
// 0755 passes, 0775 does not.
bool isOwnLevel(const struct stat &st, uid_t user)
{
  return S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd refuseLevel(std::string *why, int err, const std::filesystem::path &level, const char *rule)
{
  if (why)
    *why = level.string() + ": " + rule + " (" + std::strerror(err) + ")";
  // Set last, because building the text may change errno. Callers pass errno by value, so err
  // still holds the original cause.
  errno = err;
  return {};
}

} // namespace

// Walks from the root to base one level at a time, then through the names in own, opening each
// level relative to the descriptor of the one just checked. Renaming a level above during the walk
// thus cannot swap in an unchecked directory. On refusal the result is invalid, errno is set and
// why, if given, names the level.
UniqueFd openOwnDirectory(const std::filesystem::path &base, std::initializer_list<std::string_view> own,
                          Create create, std::string *why)
{
  const uid_t user = fileSystemUid();
  if (create == Create::Yes) {
    std::error_code ec;
    // The error is dropped here because a base that is still missing makes realpath fail just
    // below.
    std::filesystem::create_directories(base, ec);
  }
  // Links in base are resolved once, here. The walk then refuses any link, so one put in place
  // after this call stops it.
  char *real = ::realpath(base.c_str(), nullptr);
  if (!real)
    return refuseLevel(why, errno, base, "cannot be resolved");
  const std::filesystem::path canonical(real);
  std::free(real);

  std::filesystem::path at = "/";
  // O_PATH asks for no read permission, so levels the user may only search can still be passed.
  UniqueFd dir(retry([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  struct stat st{};
  if (!dir.isValid() || retry([&] { return ::fstat(dir.get(), &st); }) != 0)
    return refuseLevel(why, errno, at, "cannot be opened");
  if (!isTrustedLevel(st, user))
    return refuseLevel(why, EACCES, at, "belongs to another user or others may write it");
  for (const std::filesystem::path &part : canonical.relative_path()) {
    if (part.empty())
      continue;
    at /= part;
    UniqueFd next(retry(
        [&] { return ::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!next.isValid())
      return refuseLevel(why, errno, at, "is not a directory reached without a link");
    if (retry([&] { return ::fstat(next.get(), &st); }) != 0)
      return refuseLevel(why, errno, at, "cannot be examined");
    if (!isTrustedLevel(st, user))
      return refuseLevel(why, EACCES, at, "belongs to another user or others may write it");
    dir = std::move(next);
  }
  std::size_t left = own.size();
  // With two names, left goes from 2 to 1 for the first and to 0 for the second, which is last.
  // Only the last is opened for reading, so that the caller can list or sync it.
  for (const std::string_view name : own) {
    const bool last = --left == 0;
    const std::string level(name);
    at /= level;
    // The result is ignored: the directory usually exists already, and any other failure shows
    // when it is opened next.
    if (create == Create::Yes)
      retry([&] { return ::mkdirat(dir.get(), level.c_str(), 0700); });
    UniqueFd next(retry([&] {
      return ::openat(dir.get(), level.c_str(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    // With O_DIRECTORY and O_NOFOLLOW a link yields ENOTDIR, as a plain file does, so both are
    // reported as ELOOP.
    if (!next.isValid())
      return refuseLevel(why, errno == ENOTDIR ? ELOOP : errno, at, "is not a directory reached without a link");
    if (retry([&] { return ::fstat(next.get(), &st); }) != 0)
      return refuseLevel(why, errno, at, "cannot be examined");
    if (!isOwnLevel(st, user))
      return refuseLevel(why, EACCES, at, "is not the user's own directory, or others may write it");
    // Only group and other write access was refused above, so 0755 gets this far. The last level
    // is narrowed to 0700, while the levels before it keep their mode.
    if (last && (st.st_mode & 077) != 0 && retry([&] { return ::fchmod(next.get(), 0700); }) != 0)
      return refuseLevel(why, errno, at, "cannot be made private");
    dir = std::move(next);
  }
  if (own.size() == 0) {
    // The base itself, open for reading (an O_PATH descriptor cannot sync).
    UniqueFd readable(retry([&] { return ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    return readable;
  }
  return dir;
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
  // handleBytes is compared before memcmp, so both handles have that many bytes. Two identities
  // without a handle compare zero bytes and rest on the other fields.
  return device == other.device && inode == other.inode && owner == other.owner && hasBirth == other.hasBirth &&
         birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds &&
         handleType == other.handleType && handleBytes == other.handleBytes &&
         std::memcmp(handle, other.handle, handleBytes) == 0;
}

// Only a failed statx makes this fail. A missing birth time or handle leaves its fields zero,
// which operator== then compares as such.
bool identityOf(int fd, FileIdentity &id)
{
  id = FileIdentity{};
  struct statx sx{};
  if (retry([&] { return ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_UID | STATX_BTIME, &sx); }) != 0)
    return false;
  // The major number fills the upper 32 bits: device 8:1 becomes 0x800000001.
  id.device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  id.inode = sx.stx_ino;
  id.owner = sx.stx_uid;
  if (sx.stx_mask & STATX_BTIME) {
    id.hasBirth = 1;
    id.birthSeconds = sx.stx_btime.tv_sec;
    id.birthNanoseconds = sx.stx_btime.tv_nsec;
  }
  struct {
    struct file_handle header;
    unsigned char bytes[sizeof FileIdentity::handle];
  } handle{};
  // Tells the kernel how much room follows the header; on success the call replaces it with the
  // length used.
  handle.header.handle_bytes = sizeof handle.bytes;
  int mountId = 0;
  // No handle (a file system that exports none) leaves the birth time alone
  // to tell a reused inode apart.
  if (retry([&] { return ::name_to_handle_at(fd, "", &handle.header, &mountId, AT_EMPTY_PATH); }) == 0 &&
      handle.header.handle_bytes <= sizeof id.handle) {
    id.handleType = handle.header.handle_type;
    id.handleBytes = handle.header.handle_bytes;
    std::memcpy(id.handle, handle.header.f_handle, id.handleBytes);
  }
  return true;
}

// ---- Locks -------------------------------------------------------------

namespace {

// Start and length stay zero, which covers the whole file however far it grows. The lock belongs
// to the open file, not the process: duplicates share it, and closing another open of the same
// file does not drop it.
int setLock(int fd, short type)
{
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (retry([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0)
    return 0;
  // Both values may mean that another holds the lock. Folding them into EAGAIN lets lock test for
  // one.
  return errno == EACCES ? EAGAIN : errno;
}

} // namespace

int tryLock(int fd, LockKind kind) { return setLock(fd, kind == LockKind::Shared ? F_RDLCK : F_WRLCK); }

// Tries at least once, even with a limit of zero. Returns 0 once locked, EAGAIN when time ran out,
// and any other error at once.
int lock(int fd, LockKind kind, std::chrono::milliseconds limit)
{
  // Polled with a growing pause, 1 to 50 ms: a blocking F_OFD_SETLKW
  // cannot be bounded in time.
  const auto end = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause{1};
  for (;;) {
    const int err = tryLock(fd, kind);
    const auto now = std::chrono::steady_clock::now();
    if (err != EAGAIN || now >= end)
      return err;
    // The pause is cut to the time left, so a last try comes at the end. With a limit of 10 ms the
    // pauses are about 1, 2, 4 and then 3 ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
}

int unlock(int fd) { return setLock(fd, F_UNLCK); }

// Asks which lock would stand in the way of one of this kind. The answer is for a message only:
// the holder may have let go by the time it is read.
std::string lockHolderOf(int fd, LockKind kind)
{
  struct flock held{};
  held.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
  held.l_whence = SEEK_SET;
  if (retry([&] { return ::fcntl(fd, F_OFD_GETLK, &held); }) != 0 || held.l_type == F_UNLCK)
    return "another program";
  // Locks tied to an open file carry no process id; the kernel reports -1 for them.
  if (held.l_pid <= 0)
    return "another open of it (a write in place, or a program that locks it by its open; the system does not "
           "tell which process)";
  std::string name;
  if (FILE *comm = std::fopen(("/proc/" + std::to_string(held.l_pid) + "/comm").c_str(), "re")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, comm))
      name = std::string(line, strcspn(line, "\n"));
    std::fclose(comm);
  }
  return "process " + std::to_string(held.l_pid) + (name.empty() ? "" : " (" + name + ")");
}

bool isNoLocksHere(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// ---- Durability --------------------------------------------------------

bool syncDirectoryFd(int dirFd)
{
  // EINVAL means the descriptor's file system does not support fsync, so there is nothing more to
  // do and it counts as success.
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
  // Counted before the call, so failed syncs count too. The write-back thread calls syncfs
  // directly and is not in this number.
  fileSystemSyncs.fetch_add(1, std::memory_order_relaxed);
  return retry([&] { return ::syncfs(fd); }) == 0;
}

std::uint64_t fileSystemSyncCount() { return fileSystemSyncs.load(std::memory_order_relaxed); }

// An early write-back: its thread syncs descriptors of its own.
struct FileSystemSyncs::WriteBack {
  // Owned by the job: the thread only reads the list, and endWriteBack closes the descriptors
  // after the join.
  std::vector<int> directories;
  std::atomic<bool> done{false};
  std::thread thread;
};

namespace {
std::atomic<std::uint64_t> writeBacks{0};
} // namespace

std::uint64_t FileSystemSyncs::writeBacksStarted() { return writeBacks.load(std::memory_order_relaxed); }

FileSystemSyncs::FileSystemSyncs() = default;

FileSystemSyncs::~FileSystemSyncs()
{
  // Comes first, as a running thread must be joined before its job is destroyed. Nothing is synced
  // here: without syncAll, the added directories have no promise of durability.
  endWriteBack();
  for (const auto &[device, fd] : fileSystems_)
    closeDescriptor(fd);
}

void FileSystemSyncs::add(const std::filesystem::path &directory, std::uint64_t bytes)
{
  add(std::string_view(directory.native()), bytes);
}

void FileSystemSyncs::add(std::string_view directory, std::uint64_t bytes)
{
  // Noted before the counts are checked, so that a write-back started by this very call includes
  // the directory's file system.
  noteDirectory(directory);
  ++filesSince_;
  bytesSince_ += bytes;
  if (filesSince_ >= writeBackFiles || bytesSince_ >= writeBackBytes)
    startWriteBack();
}

void FileSystemSyncs::startWriteBack()
{
  // One at a time: while one runs the counts go on, and the next starts
  // once it has ended.
  if (writeBack_ && !writeBack_->done.load(std::memory_order_acquire))
    return;
  endWriteBack();
  filesSince_ = 0;
  bytesSince_ = 0;
  auto job = std::make_unique<WriteBack>();
  for (const auto &entry : fileSystems_) {
    // A new open of the directory, not a duplicate: syncfs tells a
    // write-back error once per open file, so syncAll's still sees it.
    const int fd = entry.second;
    const int own = retry([&] { return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (own >= 0)
      job->directories.push_back(own);
  }
  if (job->directories.empty())
    return;
  // Stays valid for the thread when job is moved into writeBack_, since only the pointer to the
  // WriteBack moves.
  WriteBack *running = job.get();
  try {
    job->thread = std::thread([running] {
      ::pthread_setname_np(::pthread_self(), "kvt write-back");
      for (const int fd : running->directories)
        retry([&] { return ::syncfs(fd); });
      running->done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error &) {
    // No thread to be had: syncAll does it all.
    for (const int fd : job->directories)
      closeDescriptor(fd);
    // The counts were reset above, so the next attempt waits until a limit is reached again.
    return;
  }
  writeBacks.fetch_add(1, std::memory_order_relaxed);
  writeBack_ = std::move(job);
}

// Waits for the thread before closing what it syncs. Its syncfs results are not kept; errors are
// reported by syncAll.
void FileSystemSyncs::endWriteBack()
{
  if (!writeBack_)
    return;
  writeBack_->thread.join();
  for (const int fd : writeBack_->directories)
    closeDescriptor(fd);
  writeBack_.reset();
}

// Keeps one open descriptor per device: a second directory on a known device is closed again, as
// one syncfs covers both.
void FileSystemSyncs::noteDirectory(std::string_view directory)
{
  for (const std::string &seen : directories_)
    if (seen == directory)
      return;
  const std::string &text = directories_.emplace_back(directory);
  const int fd = retry([&] { return ::open(text.empty() ? "." : text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  struct stat st{};
  if (fd < 0 || retry([&] { return ::fstat(fd, &st); }) != 0) {
    // Without a descriptor the file system is unknown, so syncAll falls back to sync() for the
    // whole system. The name stays in directories_, so it is not tried again before then.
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
  // These two lists grow together; syncAll relies on the same index in both to name the directory
  // that failed.
  fileSystems_.emplace_back(st.st_dev, fd);
  fileSystemDirectories_.push_back(text);
}

// Goes on after a failure so that the other file systems are still synced. Only the first error
// and its directory are kept.
bool FileSystemSyncs::syncAll()
{
  int err = 0;
  failedDirectory_.clear();
  // sync() reports no error: what it could write is written.
  if (std::exchange(syncEverything_, false)) {
    fileSystemSyncs.fetch_add(1, std::memory_order_relaxed);
    ::sync();
  }
  for (std::size_t i = 0; i < fileSystems_.size(); ++i) {
    const int fd = fileSystems_[i].second;
    // The sync must stand before the test of err, or the first failure would keep the later ones
    // from running.
    if (!syncFileSystemOf(fd) && err == 0) {
      err = errno;
      failedDirectory_ = fileSystemDirectories_[i];
    }
    closeDescriptor(fd);
  }
  // An early write-back still running has little left to do by now.
  endWriteBack();
  filesSince_ = 0;
  bytesSince_ = 0;
  fileSystems_.clear();
  fileSystemDirectories_.clear();
  directories_.clear();
  // Restored at the end because the closes and later syncs may have changed errno; it is 0 on
  // success.
  errno = err;
  return err == 0;
}

} // namespace kvt::os::prim
