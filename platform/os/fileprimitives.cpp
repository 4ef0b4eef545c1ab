#include "platform/os/fileprimitives.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "platform/os/mounttable.h"
#include "platform/os/processstamp.h"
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
  return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == user) &&
         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

bool isOwnLevel(const struct stat &st, uid_t user)
{
  return S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd refuseLevel(std::string *why, int err, const std::filesystem::path &level, const char *rule)
{
  if (why)
    *why = level.string() + ": " + rule + " (" + std::strerror(err) + ")";
  errno = err;
  return {};
}

} // namespace

UniqueFd openOwnDirectory(const std::filesystem::path &base, std::initializer_list<std::string_view> own,
                          Create create, std::string *why)
{
  const uid_t user = fileSystemUid();
  if (create == Create::Yes) {
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
  }
  char *real = ::realpath(base.c_str(), nullptr);
  if (!real)
    return refuseLevel(why, errno, base, "cannot be resolved");
  const std::filesystem::path canonical(real);
  std::free(real);

  std::filesystem::path at = "/";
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
  for (const std::string_view name : own) {
    const bool last = --left == 0;
    const std::string level(name);
    at /= level;
    if (create == Create::Yes)
      retry([&] { return ::mkdirat(dir.get(), level.c_str(), 0700); });
    UniqueFd next(retry([&] {
      return ::openat(dir.get(), level.c_str(), (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!next.isValid())
      return refuseLevel(why, errno == ENOTDIR ? ELOOP : errno, at, "is not a directory reached without a link");
    if (retry([&] { return ::fstat(next.get(), &st); }) != 0)
      return refuseLevel(why, errno, at, "cannot be examined");
    if (!isOwnLevel(st, user))
      return refuseLevel(why, EACCES, at, "is not the user's own directory, or others may write it");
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
  return device == other.device && inode == other.inode && owner == other.owner && hasBirth == other.hasBirth &&
         birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds &&
         handleType == other.handleType && handleBytes == other.handleBytes &&
         std::memcmp(handle, other.handle, handleBytes) == 0;
}

bool identityOf(int fd, FileIdentity &id)
{
  id = FileIdentity{};
  struct statx sx{};
  if (retry([&] { return ::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_UID | STATX_BTIME, &sx); }) != 0)
    return false;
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

int setLock(int fd, short type)
{
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (retry([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0)
    return 0;
  return errno == EACCES ? EAGAIN : errno;
}

} // namespace

int tryLock(int fd, LockKind kind) { return setLock(fd, kind == LockKind::Shared ? F_RDLCK : F_WRLCK); }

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
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
}

int unlock(int fd) { return setLock(fd, F_UNLCK); }

std::string lockHolderOf(int fd, LockKind kind)
{
  struct flock held{};
  held.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
  held.l_whence = SEEK_SET;
  if (retry([&] { return ::fcntl(fd, F_OFD_GETLK, &held); }) != 0 || held.l_type == F_UNLCK)
    return "another program";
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

// ---- Renames -----------------------------------------------------------

namespace {

// Makes call (a rename or removal of name) again while a share holds name
// busy; replacing: a rename over name, whose EEXIST for a file is that.
template <typename Call>
int whileHeldOpen(const std::filesystem::path &name, bool replacing, Call call)
{
  std::chrono::steady_clock::time_point end{};
  std::chrono::milliseconds pause{1};
  for (;;) {
    if (retry(call) == 0)
      return 0;
    const int err = errno;
    struct stat st{};
    const bool busy = err == EBUSY || (replacing && err == EEXIST && retry([&] { return ::lstat(name.c_str(), &st); }) == 0 &&
                                       !S_ISDIR(st.st_mode));
    if (!busy)
      return err;
    const auto now = std::chrono::steady_clock::now();
    if (end == std::chrono::steady_clock::time_point{}) {
      if (!mayBeSharedBetweenMachines(name.has_parent_path() ? name.parent_path() : std::filesystem::path(".")))
        return err;
      end = now + kLockWaitLimit;
    } else if (now >= end) {
      return err;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(200));
  }
}

} // namespace


int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
  const dev_t device = deviceOfDirectory(to.has_parent_path() ? to.parent_path().native() : std::string("."));
  if (!isRefused(device, Refused::RenameNoReplace)) {
    if (retry([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
      return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return errno;
    noteRefused(device, Refused::RenameNoReplace);
  }
  struct stat st{};
  if (!isRefused(device, Refused::HardLinks) && retry([&] { return ::lstat(from.c_str(), &st); }) == 0 &&
      !S_ISDIR(st.st_mode)) {
    if (retry([&] { return ::link(from.c_str(), to.c_str()); }) == 0) {
      retry([&] { return ::unlink(from.c_str()); });
      return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
      return errno;
    noteRefused(device, Refused::HardLinks);
  }
  // Neither is supported here: test, then rename; the best this file system allows.
  if (retry([&] { return ::lstat(to.c_str(), &st); }) == 0)
    return EEXIST;
  return whileHeldOpen(to, false, [&] { return ::rename(from.c_str(), to.c_str()); });
}

int renameFile(const std::filesystem::path &from, const std::filesystem::path &to)
{
  return whileHeldOpen(to, true, [&] { return ::rename(from.c_str(), to.c_str()); });
}

int removeFile(const std::filesystem::path &path)
{
  return whileHeldOpen(path, false, [&] { return ::unlink(path.c_str()); });
}

int removeDirectory(const std::filesystem::path &path)
{
  return whileHeldOpen(path, false, [&] { return ::rmdir(path.c_str()); });
}

// ---- Calls a file system refuses ----------------------------------------

namespace {

// The mount table as this process last looked at it. The number of an
// unmounted file system is given to the next one, so what is learned of a
// device goes when a mount comes or goes.
struct MountWatch {
  std::mutex mutex;
  int table = -1;   // /proc/self/mountinfo, polled for changes
  pid_t owner = 0;  // the process that opened it (a forked child opens its own)
  std::atomic<std::uint64_t> generation{0};
  // Never destroyed: a forked child's exit leaves what its parent keeps.
  static MountWatch &instance()
  {
    static MountWatch *const watch = new MountWatch;
    return *watch;
  }
};

std::uint64_t mountGeneration() { return MountWatch::instance().generation.load(std::memory_order_acquire); }

// The file system that has device number device now, as the mount table
// names it ("type source"); empty where no mount shows it.
std::string fileSystemOf(dev_t device)
{
  std::FILE *table = std::fopen("/proc/self/mountinfo", "re");
  if (!table)
    return {};
  std::string found;
  char *line = nullptr;
  std::size_t room = 0;
  while (found.empty() && ::getline(&line, &room, table) > 0) {
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ..."
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%*u %*u %u:%u", &major, &minor) != 2 || makedev(major, minor) != device)
      continue;
    const char *rest = std::strstr(line, " - ");
    if (!rest)
      continue;
    std::string_view tail(rest + 3);
    const std::size_t type = tail.find(' ');
    const std::size_t source = type == std::string_view::npos ? type : tail.find(' ', type + 1);
    found = std::string(tail.substr(0, source));
  }
  std::free(line);
  std::fclose(table);
  return found;
}

// What was learned of a few file systems, by device. The number of an
// unmounted file system is given to the next one: once the mount table
// changed, what was learned of a device that another file system has now
// is forgotten.
template <class Value> class ByDevice {
public:
  // Under its owner's mutex, as the rest.
  Value *find(dev_t device)
  {
    forgetAfterMountChange();
    for (Entry &entry : entries_)
      if (entry.device == device)
        return &entry.value;
    return nullptr;
  }
  void add(dev_t device, Value value) { entries_.push_back({device, value, fileSystemOf(device)}); }

private:
  struct Entry {
    dev_t device;
    Value value;
    std::string fileSystem;  // as learned
  };
  void forgetAfterMountChange()
  {
    const std::uint64_t now = mountGeneration();
    if (generation_ == now)
      return;
    generation_ = now;
    std::erase_if(entries_, [](const Entry &entry) { return fileSystemOf(entry.device) != entry.fileSystem; });
  }
  std::vector<Entry> entries_;  // a few file systems at most
  std::uint64_t generation_ = 0;
};

// What a device refuses to everyone, and to some users only.
struct Refusals {
  unsigned all = 0;
  std::vector<std::pair<uid_t, unsigned>> byUser;  // a few users at most
};

struct RefusedCalls {
  std::mutex mutex;
  ByDevice<Refusals> byDevice;
  static RefusedCalls &instance()
  {
    static RefusedCalls calls;
    return calls;
  }
};

} // namespace

void lookAtMountTable()
{
  MountWatch &watch = MountWatch::instance();
  const std::lock_guard<std::mutex> lock(watch.mutex);
  if (watch.owner != ::getpid()) {
    // The parent's description is left open: its number may name another
    // file in the child by now.
    watch.table = retry([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); });
    watch.owner = ::getpid();
    watch.generation.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  pollfd changed{watch.table, POLLPRI, 0};
  if (watch.table >= 0 && ::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR)) != 0)
    watch.generation.fetch_add(1, std::memory_order_acq_rel);
}

bool isRefused(dev_t device, Refused call)
{
  if (device == 0)
    return false;
  RefusedCalls &calls = RefusedCalls::instance();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  const Refusals *refused = calls.byDevice.find(device);
  return refused && (refused->all & static_cast<unsigned>(call)) != 0;
}

bool isRefusedTo(dev_t device, uid_t user, Refused call)
{
  if (device == 0)
    return false;
  RefusedCalls &calls = RefusedCalls::instance();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  const Refusals *refused = calls.byDevice.find(device);
  if (!refused)
    return false;
  for (const auto &[who, bits] : refused->byUser)
    if (who == user)
      return (bits & static_cast<unsigned>(call)) != 0;
  return false;
}

namespace {

void note(dev_t device, const std::function<void(Refusals &)> &add)
{
  if (device == 0)
    return;
  // Learned of the file systems mounted now.
  lookAtMountTable();
  RefusedCalls &calls = RefusedCalls::instance();
  const std::lock_guard<std::mutex> lock(calls.mutex);
  if (Refusals *refused = calls.byDevice.find(device)) {
    add(*refused);
    return;
  }
  Refusals fresh;
  add(fresh);
  calls.byDevice.add(device, fresh);
}

} // namespace

void noteRefused(dev_t device, Refused call)
{
  note(device, [&](Refusals &refused) { refused.all |= static_cast<unsigned>(call); });
}

void noteRefusedTo(dev_t device, uid_t user, Refused call)
{
  note(device, [&](Refusals &refused) {
    for (auto &[who, bits] : refused.byUser)
      if (who == user) {
        bits |= static_cast<unsigned>(call);
        return;
      }
    refused.byUser.emplace_back(user, static_cast<unsigned>(call));
  });
}

dev_t deviceOfDirectory(const std::string &dir)
{
  // 1 s: a new mount on the directory (a share mounted again, another file
  // system mounted over it) shows in the next second, and the answer never
  // carries one file system's refusals over to another's. A clock read per
  // file, no system call.
  constexpr std::chrono::seconds kFresh{1};
  thread_local std::string lastAsked;
  thread_local dev_t lastDevice = 0;
  thread_local std::chrono::steady_clock::time_point askedAt;
  const auto now = std::chrono::steady_clock::now();
  if (lastDevice != 0 && lastAsked == dir && now - askedAt < kFresh)
    return lastDevice;
  struct stat st{};
  if (retry([&] { return ::stat(dir.empty() ? "." : dir.c_str(), &st); }) != 0)
    return 0;
  // A device asked for again: what was learned of another file system
  // with its number is forgotten here.
  lookAtMountTable();
  lastAsked = dir;
  lastDevice = st.st_dev;
  askedAt = now;
  return lastDevice;
}

bool onFuseSmbClient(const std::string &dir)
{
  if (!mayBeSharedBetweenMachines(std::filesystem::path(dir)))
    return false;
  const auto mount = MountTable::mountOf(dir);
  return mount && mount->type == "fuse.smbnetfs";
}

namespace {

struct FileSystemKinds {
  std::mutex mutex;
  ByDevice<bool> keepsTimes;
  static FileSystemKinds &instance()
  {
    static FileSystemKinds *kinds = new FileSystemKinds;
    return *kinds;
  }
};

} // namespace

bool keepsTimesSetWhileOpen(dev_t device, const std::string &dir)
{
  if (device == 0)
    return true;
  lookAtMountTable();
  FileSystemKinds &kinds = FileSystemKinds::instance();
  {
    const std::lock_guard<std::mutex> lock(kinds.mutex);
    if (const bool *keeps = kinds.keepsTimes.find(device))
      return *keeps;
  }
  const bool keeps = !onFuseSmbClient(dir);
  const std::lock_guard<std::mutex> lock(kinds.mutex);
  kinds.keepsTimes.add(device, keeps);
  return keeps;
}

// ---- Directories one job writes alone -----------------------------------

namespace {

struct ClaimedDirectories {
  struct Slot {
    bool made = false;
    std::shared_ptr<void> kept;
  };
  std::mutex mutex;
  std::vector<std::string> directories;  // one entry a claim
  std::vector<std::array<Slot, kClaimSlots>> slots;  // beside directories, by index
  std::atomic<unsigned> count{0};        // spares the lock while there is none
  // Never destroyed: a forked child's exit leaves what its parent keeps
  // for a claim.
  static ClaimedDirectories &instance()
  {
    static ClaimedDirectories *const claimed = new ClaimedDirectories;
    return *claimed;
  }
};

// The text a file's directory is compared by: no trailing separator.
std::string_view directoryText(std::string_view dir)
{
  while (dir.size() > 1 && dir.back() == '/')
    dir.remove_suffix(1);
  return dir;
}

bool isEmptyDirectory(const std::string &dir)
{
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return false;
  bool empty = true;
  errno = 0;
  while (const dirent *entry = ::readdir(d))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  // A listing cut short by an error tells nothing.
  if (errno != 0)
    empty = false;
  ::closedir(d);
  return empty;
}

} // namespace

bool DirectoryClaim::claim(const std::string &dir)
{
  release();
  const std::string text(directoryText(dir));
  if (text.empty() || !isEmptyDirectory(text))
    return false;
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  claimed.directories.push_back(text);
  claimed.slots.emplace_back();
  claimed.count.fetch_add(1, std::memory_order_release);
  directory_ = text;
  return true;
}

void DirectoryClaim::release()
{
  if (directory_.empty())
    return;
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  std::array<ClaimedDirectories::Slot, kClaimSlots> kept;
  {
    const std::lock_guard<std::mutex> lock(claimed.mutex);
    const auto at = std::find(claimed.directories.begin(), claimed.directories.end(), directory_);
    if (at != claimed.directories.end()) {
      const auto index = at - claimed.directories.begin();
      kept = std::move(claimed.slots[static_cast<std::size_t>(index)]);
      claimed.slots.erase(claimed.slots.begin() + index);
      claimed.directories.erase(at);
      claimed.count.fetch_sub(1, std::memory_order_release);
    }
  }
  directory_.clear();
  // What was kept for the claim goes here, outside the lock (its removal
  // may take round trips on a share).
}

bool isClaimedDirectory(std::string_view dir)
{
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  if (claimed.count.load(std::memory_order_acquire) == 0)
    return false;
  dir = directoryText(dir);
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  return std::find(claimed.directories.begin(), claimed.directories.end(), dir) != claimed.directories.end();
}

std::shared_ptr<void> claimedDirectorySlot(std::string_view dir, unsigned slot,
                                          const std::function<std::shared_ptr<void>()> &make)
{
  ClaimedDirectories &claimed = ClaimedDirectories::instance();
  if (claimed.count.load(std::memory_order_acquire) == 0 || slot >= kClaimSlots)
    return nullptr;
  dir = directoryText(dir);
  const std::lock_guard<std::mutex> lock(claimed.mutex);
  const auto at = std::find(claimed.directories.begin(), claimed.directories.end(), dir);
  if (at == claimed.directories.end())
    return nullptr;
  ClaimedDirectories::Slot &kept = claimed.slots[static_cast<std::size_t>(at - claimed.directories.begin())][slot];
  if (!kept.made) {
    // Made under the lock, once for each slot of a claim: a release
    // meanwhile would drop it unmade.
    kept.kept = make();
    kept.made = true;
  }
  return kept.kept;
}

bool renamesWithoutLooking(const std::string &directory)
{
  return isClaimedDirectory(directory) && isRefused(deviceOfDirectory(directory), Refused::RenameNoReplace);
}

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

// An early write-back: its thread syncs descriptors of its own.
struct FileSystemSyncs::WriteBack {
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
    return;
  }
  writeBacks.fetch_add(1, std::memory_order_relaxed);
  writeBack_ = std::move(job);
}

void FileSystemSyncs::endWriteBack()
{
  if (!writeBack_)
    return;
  writeBack_->thread.join();
  for (const int fd : writeBack_->directories)
    closeDescriptor(fd);
  writeBack_.reset();
}

void FileSystemSyncs::noteDirectory(std::string_view directory)
{
  for (const std::string &seen : directories_)
    if (seen == directory)
      return;
  const std::string &text = directories_.emplace_back(directory);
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
  fileSystemDirectories_.push_back(text);
}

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
  errno = err;
  return err == 0;
}

// ---- Opening files -----------------------------------------------------

namespace {

// A replacement racing the by-name open, a few times in a row at most: a
// file system whose rename is not atomic (FUSE exFAT) shows the name
// missing or naming the other file for a moment.
constexpr int kByNameAttempts = 8;

enum class Opened { Yes, No, Raced };

// The open of openRegularFile for one look at the name.
Opened openRegularOnce(const std::filesystem::path &path, int openFlags, struct stat &status, UniqueFd &fd)
{
  status = {};
  UniqueFd handle(retry([&] { return ::open(path.c_str(), O_PATH | O_CLOEXEC); }));
  if (!handle.isValid())
    return Opened::No;
  if (retry([&] { return ::fstat(handle.get(), &status); }) != 0)
    return Opened::No;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
    return Opened::No;
  }
  // Opened through the checked descriptor's /proc link: the same inode,
  // whatever the name says by now.
  const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
  fd.reset(retry([&] { return ::open(self.c_str(), openFlags); }));
  if (fd.isValid())
    return Opened::Yes;
  if (errno != ENOENT && errno != ENOTDIR)
    return Opened::No;
  // No /proc: by name, and it must be the file looked at.
  struct stat now{};
  fd.reset(retry([&] { return ::open(path.c_str(), openFlags); }));
  if (!fd.isValid())
    return errno == ENOENT ? Opened::Raced : Opened::No;
  if (retry([&] { return ::fstat(fd.get(), &now); }) != 0)
    return Opened::No;
  if (now.st_dev != status.st_dev || now.st_ino != status.st_ino) {
    fd.reset();
    errno = ENXIO;
    return Opened::Raced;
  }
  status = now;
  return Opened::Yes;
}

} // namespace

int openRegularFile(const std::filesystem::path &path, int flags, struct stat &status)
{
  // O_NONBLOCK keeps an open from waiting on a lease; it is cleared at once.
  const int openFlags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  UniqueFd fd;
  Opened opened = Opened::Raced;
  for (int attempt = 0; attempt < kByNameAttempts && opened == Opened::Raced; ++attempt)
    opened = openRegularOnce(path, openFlags, status, fd);
  if (opened != Opened::Yes)
    return -1;
  // F_SETFL changes only the status flags it may change (O_APPEND,
  // O_ASYNC, O_DIRECT, O_NOATIME, O_NONBLOCK) and ignores the rest. A
  // caller that asked for O_NONBLOCK keeps it.
  if (!(flags & O_NONBLOCK) && retry([&] { return ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK); }) != 0)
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

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

// Directories swept by this process, by mount, device, inode and birth time
// (an inode number is taken again by a new directory once the old one is
// gone, and a new mount of a share may have the old one's device and inode
// numbers and no birth time). A forked child is a process of its own and
// starts with none: it forgets them at its first look, not in the fork's
// handler (nothing is freed there, where another thread of the parent may
// have held the allocator's locks).
struct SweptDirectories {
  std::mutex mutex;
  std::set<std::tuple<std::uint64_t, unsigned, unsigned, std::uint64_t, std::int64_t, unsigned>> swept;
  unsigned sweptIn = 0;  // the fork generation of the process that swept them
  SweptDirectories()
  {
    ::pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                     [] { instance().mutex.unlock(); });
  }
  static SweptDirectories &instance()
  {
    static SweptDirectories directories;
    return directories;
  }
};

// Counts the forks that made this process: a thread's memory of what it
// asked belongs to the process it asked in. Read per file written, so it
// is a load rather than getpid, a system call.
std::atomic<unsigned> &forksSeen()
{
  static std::atomic<unsigned> forks{0};
  return forks;
}

unsigned forkGeneration()
{
  static const bool counted = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forksSeen().fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)counted;
  return forksSeen().load(std::memory_order_relaxed) + 1;
}

bool firstSweepOf(const std::string &dir)
{
  // A thread writing many files into one directory asks only the first time.
  thread_local std::string lastAsked;
  thread_local unsigned askedIn = 0;
  const unsigned generation = forkGeneration();
  if (askedIn == generation && lastAsked == dir)
    return false;
  lastAsked = dir;
  askedIn = generation;
  struct statx sx{};
  if (retry([&] {
        return ::statx(AT_FDCWD, dir.empty() ? "." : dir.c_str(), 0,
                       STATX_INO | STATX_BTIME | STATX_MNT_ID | STATX_MNT_ID_UNIQUE, &sx);
      }) != 0)
    return false;
  if (!(sx.stx_mask & STATX_BTIME))
    sx.stx_btime = {};
  // The mount's id for life where the kernel has one (Linux 6.8); before,
  // the id a later mount may take again once this one is gone.
  if (!(sx.stx_mask & (STATX_MNT_ID_UNIQUE | STATX_MNT_ID)))
    sx.stx_mnt_id = 0;
  SweptDirectories &directories = SweptDirectories::instance();
  const std::lock_guard<std::mutex> lock(directories.mutex);
  if (directories.sweptIn != generation) {
    directories.swept.clear();
    directories.sweptIn = generation;
  }
  return directories.swept
      .emplace(sx.stx_mnt_id, sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino, sx.stx_btime.tv_sec,
               sx.stx_btime.tv_nsec)
      .second;
}

} // namespace

std::filesystem::path temporaryNameFor(const std::filesystem::path &target)
{
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  return dir / ("." + target.filename().string() + std::string(kTempInfix) + randomSuffix() + "-" + makerTag());
}

namespace {

bool isSuffix(std::string_view text)
{
  if (text.size() != kSuffixLength)
    return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// A number as std::to_string writes it: decimal digits, no sign, no
// leading zero.
bool isWrittenNumber(std::string_view text)
{
  if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1))
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parts of ".NAME.PID-N", the name the transfer copy of earlier
// versions gave its temporaries: NAME, the target beside it, and PID.
struct NumberedParts {
  std::string_view target;
  pid_t pid = 0;
};

std::optional<NumberedParts> numberedParts(std::string_view name)
{
  if (name.size() < 6 || name[0] != '.')
    return std::nullopt;
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const std::size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot < 2)
    return std::nullopt;
  const std::string_view pid = name.substr(dot + 1, dash - dot - 1);
  if (!isWrittenNumber(pid) || !isWrittenNumber(name.substr(dash + 1)))
    return std::nullopt;
  const unsigned long value = std::stoul(std::string(pid));
  if (value == 0 || value > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
    return std::nullopt;
  return NumberedParts{name.substr(1, dot - 1), static_cast<pid_t>(value)};
}

bool isLiveProcess(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// A file of the numbered kind is taken only beside its target (a regular
// file of that NAME in dir): a user's look-alike beside nothing stays.
bool besideItsTarget(const std::filesystem::path &dir, std::string_view name)
{
  const auto parts = numberedParts(name);
  struct stat st{};
  return parts && retry([&] { return ::lstat((dir / std::string(parts->target)).c_str(), &st); }) == 0 &&
         S_ISREG(st.st_mode);
}

} // namespace

TemporaryKind temporaryKind(std::string_view name)
{
  if (name.size() < 2 + kTempInfix.size() + kSuffixLength || name[0] != '.')
    return numberedParts(name) ? TemporaryKind::Numbered : TemporaryKind::None;
  const std::size_t at = name.rfind(kTempInfix);
  if (at == std::string_view::npos || at < 2)
    return numberedParts(name) ? TemporaryKind::Numbered : TemporaryKind::None;
  const std::string_view rest = name.substr(at + kTempInfix.size());
  if (isSuffix(rest))
    return TemporaryKind::WithoutMaker;
  if (rest.size() > kSuffixLength + 1 && rest[kSuffixLength] == '-' && isSuffix(rest.substr(0, kSuffixLength)) &&
      isMakerTag(rest.substr(kSuffixLength + 1)))
    return TemporaryKind::WithMaker;
  return numberedParts(name) ? TemporaryKind::Numbered : TemporaryKind::None;
}

bool isTemporaryName(std::string_view name) { return temporaryKind(name) != TemporaryKind::None; }

bool temporaryMakerGone(std::string_view name, bool sharedFileSystem)
{
  switch (temporaryKind(name)) {
  case TemporaryKind::WithMaker:
    return livenessOfTag(name.substr(name.rfind(kTempInfix) + kTempInfix.size() + kSuffixLength + 1)) ==
           Liveness::Gone;
  case TemporaryKind::WithoutMaker:
    // Made by an earlier version: where no other machine reaches the
    // directory, the free lock alone tells.
    return !sharedFileSystem;
  case TemporaryKind::Numbered:
    // Only a process id: gone when no process of this host has it, and
    // only where no process of another machine could have made it.
    return !sharedFileSystem && !isLiveProcess(numberedParts(name)->pid);
  case TemporaryKind::None:
    break;
  }
  return false;
}

int lockTemporary(int fd) { return tryLock(fd, LockKind::Exclusive); }

int createTemporaryFile(const std::filesystem::path &target, mode_t mode, std::filesystem::path &temp)
{
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporaryNameFor(target);
    UniqueFd out(retry([&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); }));
    if (!out.isValid()) {
      if (errno == EEXIST)
        continue;
      temp.clear();
      return -1;
    }
    const int lockError = lockTemporary(out.get());
    if (lockError == 0 ? stillNamed(out.get(), temp) : isNoLocksHere(lockError))
      return out.release();
  }
  temp.clear();
  errno = EEXIST;
  return -1;
}

int lockTemporaryDirectory(int dirFd)
{
  return retry([&] { return ::flock(dirFd, LOCK_EX | LOCK_NB); }) == 0 ? 0 : errno;
}

int removeOpenFile(UniqueFd &fd, const std::filesystem::path &path)
{
  if (retry([&] { return ::unlink(path.c_str()); }) == 0 || errno == ENOENT) {
    fd.reset();
    return 0;
  }
  if (errno != EBUSY) {
    const int err = errno;
    fd.reset();
    return err;
  }
  struct stat open{}, named{};
  const bool known = retry([&] { return ::fstat(fd.get(), &open); }) == 0;
  fd.reset();
  if (!known || retry([&] { return ::lstat(path.c_str(), &named); }) != 0 || named.st_dev != open.st_dev ||
      named.st_ino != open.st_ino)
    return 0;   // gone, or another file by now: not this one's to remove
  const int err = removeFile(path);
  return err == ENOENT ? 0 : err;
}

void removeFilesIn(int dirFd)
{
  const int listed = retry([&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (listed < 0)
    return;
  DIR *d = ::fdopendir(listed);
  if (!d) {
    closeDescriptor(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(d))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(d);
  // A sub-directory refuses (EISDIR) and stays.
  for (const std::string &name : names)
    retry([&] { return ::unlinkat(dirFd, name.c_str(), 0); });
}

void sweepTemporariesOnce(const std::filesystem::path &dir) { sweepTemporariesOnce(dir.native()); }

void sweepTemporariesOnce(const std::string &dir)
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
  if (candidates.empty())
    return;
  const bool shared = mayBeSharedBetweenMachines(dir);
  for (const std::string &name : candidates) {
    // A maker that may be at work (on another machine, or through another
    // mount of a share) keeps its temporary, whatever its lock says here.
    if (!temporaryMakerGone(name, shared))
      continue;
    const bool numbered = temporaryKind(name) == TemporaryKind::Numbered;
    if (numbered && !besideItsTarget(dir, name))
      continue;
    const std::filesystem::path path = dir / name;
    UniqueFd fd(retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY); }));
    if (!fd.isValid())
      continue;
    struct stat st{};
    if (retry([&] { return ::fstat(fd.get(), &st); }) != 0)
      continue;
    if (S_ISDIR(st.st_mode) && !numbered) {
      // Held while it goes, so that its maker, should it be starting,
      // takes another name.
      if (lockTemporaryDirectory(fd.get()) != 0 || !stillNamed(fd.get(), path))
        continue;
      removeFilesIn(fd.get());
      retry([&] { return ::rmdir(path.c_str()); });
      continue;
    }
    if (!S_ISREG(st.st_mode))
      continue;
    if (tryLock(fd.get(), LockKind::Shared) != 0)
      continue; // a live writer holds it, or nobody can tell
    if (stillNamed(fd.get(), path))
      (void)removeOpenFile(fd, path);
  }
}

} // namespace kvt::os::prim
