#include "platform/os/filecopy.h"

#include "platform/os/resolver.h"

#include "platform/os/atomicfile.h"
#include "platform/os/directoryclaim.h"
#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/renames.h"
#include "platform/os/stagingdirectory.h"
#include "platform/os/temporaries.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace kvt::os {

namespace fs = std::filesystem;

using prim::retry;

namespace {

// The errors after which copy_file_range is given up for read and write.
bool copyRangeUnsupported(int err)
{
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF;
}

// Whether copy_file_range from sourceDevice onto targetDevice was refused
// before: the copy then reads and writes at once.
bool copyRangeRefusedBefore(dev_t sourceDevice, dev_t targetDevice)
{
  return sourceDevice != targetDevice && prim::isRefused(targetDevice, prim::Refused::CopyRangeFromElsewhere);
}

// After copy_file_range failed with err: whether the copy goes on with read
// and write. A refusal across file systems is remembered for the target's.
bool giveUpCopyRange(int err, dev_t sourceDevice, dev_t targetDevice)
{
  if (!copyRangeUnsupported(err))
    return false;
  if (err == EXDEV && sourceDevice != targetDevice)
    prim::noteRefused(targetDevice, prim::Refused::CopyRangeFromElsewhere);
  return true;
}

bool copyData(int in, int out, dev_t sourceDevice, dev_t targetDevice)
{
  while (!copyRangeRefusedBefore(sourceDevice, targetDevice)) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0)
      return true;
    if (n > 0)
      continue;
    if (errno == EINTR)
      continue;
    if (giveUpCopyRange(errno, sourceDevice, targetDevice))
      break;
    return false;
  }
  // Plain read and write from where copy_file_range stopped.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = prim::readSome(in, buffer, sizeof buffer);
    if (n <= 0)
      return n == 0;
    if (!prim::writeAll(out, buffer, static_cast<std::size_t>(n)))
      return false;
  }
}

} // namespace

namespace {

std::string directoryOf(const fs::path &file);

// Sets the times of a file just written and renamed where the file system
// did not keep those set while it was open (prim::keepsTimesSetWhileOpen):
// by its name in the directory the write reached, never through a link
// planted at that name nor by its path again. A failure leaves the file
// there, whole, and names the cause: it does not have the times it should.
bool setTimesAt(int dirFd, const std::string &name, const timespec times[2])
{
  if (retry([&] { return ::utimensat(dirFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

} // namespace

bool copyFile(const fs::path &from, const fs::path &to, IfExists ifExists)
{
  struct stat st{};
  UniqueFd in(openCopySource(from, st));
  if (!in.isValid())
    return false;
  struct stat existing{};
  if (retry([&] { return ::lstat(to.c_str(), &existing); }) == 0) {
    if (ifExists == IfExists::Fail)
      return failWithCode(KVT_ERROR_FILE_EXISTS);
    if (S_ISDIR(existing.st_mode))
      return failWithCode(KVT_ERROR_ACCESS_DENIED);
  }

  // A read-only target is not replaced: the open refuses it. A replaced
  // target keeps its owner, group and mode (AtomicFile); a new one is made
  // as any new file (0666 less the umask, and its directory's rule), with
  // the source's execute bits but never a private source's mode or its
  // set-id and sticky bits.
  AtomicFile out(to);
  if (!out.open(0666 | (st.st_mode & 0111)))
    return false;
  const dev_t targetDevice = prim::deviceOfDirectory(to.has_parent_path() ? to.parent_path().native() : std::string("."));
  if (!copyData(in.get(), out.fd(), st.st_dev, targetDevice)) {
    int err = errno;
    out.discard();
    return failWithErrno(err);
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (out.inPlace()) {
    // Written in place: the target takes the source's time where its owner
    // allows (after the commit's truncation).
    if (!out.commit(ifExists, AtomicFile::Sync::No))
      return false;
    (void)out.setTargetTimes(times);
    return succeed();
  }
  // A new file is always writable for its owner: the suite rewrites copied
  // files in place.
  struct stat made{};
  if (retry([&] { return ::fstat(out.fd(), &made); }) != 0 ||
      (!out.replacesTarget() && (made.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR) &&
       retry([&] { return ::fchmod(out.fd(), (made.st_mode & 07777) | S_IRUSR | S_IWUSR); }) != 0) ||
      retry([&] { return ::futimens(out.fd(), times); }) != 0) {
    int err = errno;
    out.discard();
    return failWithErrno(err);
  }
  if (!out.commit(ifExists, AtomicFile::Sync::No))
    return false;
  const std::string directory = directoryOf(to);
  if (prim::keepsTimesSetWhileOpen(prim::deviceOfDirectory(directory), directory))
    return succeed();
  return out.setTargetTimes(times);
}

bool writeNewFile(const fs::path &path, std::string_view data, unsigned mode, std::optional<FileTime> lastWrite)
{
  // Made in the directory the walk reached, born with the bits asked less
  // the umask (the new-entry rule, as every file the suite makes), then
  // given its directory's group where that is shared.
  ResolvedPath where;
  if (!resolveInRecentDirectory(path, Access::Write, LastName::Keep, where))
    return false;
  NewEntryRule rule;
  if (!newEntryRuleIn(where, rule))
    return false;
  UniqueFd out(retry([&] {
    return ::openat(where.dirFd(), where.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(mode & 0777));
  }));
  if (!out.isValid())
    return errno == EEXIST ? failWithText(KVT_ERROR_FILE_EXISTS,
                                          path.string() + ": not written, because something of that name (a file, a "
                                                          "directory or a link) is there already.")
                           : failWithPathErrno(errno, path.string() + ": not written: " + std::strerror(errno));
  int err = 0;
  std::string why;
  if (!prim::writeAll(out.get(), data.data(), data.size()))
    err = errno;
  std::optional<RefusedWidening> refused;
  if (err == 0 && !noteRefusedWidening(refused, [&] { return applyNewEntryRule(out.get(), rule); })) {
    err = errno != 0 ? errno : EACCES;
    why = lastErrorText();
  }
  if (err == 0 && lastWrite) {
    const timespec times[2] = {timespecFromFileTime(*lastWrite), timespecFromFileTime(*lastWrite)};
    if (retry([&] { return ::futimens(out.get(), times); }) != 0)
      err = errno;
  }
  if (err == 0)
    err = prim::closeDescriptor(out.release());
  if (err != 0) {
    // Closed first: SMB removes no open file.
    out.reset();
    (void)prim::removeFileAt(where.dirFd(), where.name, where.directoryText);
    return why.empty() ? failWithErrno(err) : failWithText(KVT_ERROR_ACCESS_DENIED, path.string() + ": " + why);
  }
  if (refused)
    tellSideNote(refusedWideningText(path, *refused));
  return succeed();
}

namespace {

// Copies the source's bytes, asking for one past size so that a source
// that reports less than it holds (a file of /proc) shows up as a longer
// copy; once size bytes have come no read looks for the end, as a source
// that grew or shrank meanwhile is told by its size afterwards. The count
// written goes to *copied. endSeen tells that one call read the whole
// source and came back short of its ask: the source ended at that count
// while it was read, and its size need not be looked at again. False with
// errno on a failed read or write. A copy from another file system onto
// one that refused such a copy before goes to read and write at once.
bool copyCounted(int in, int out, std::uint64_t size, std::uint64_t &copied, bool &endSeen, dev_t sourceDevice,
                 dev_t targetDevice)
{
  copied = 0;
  endSeen = false;
  bool plain = copyRangeRefusedBefore(sourceDevice, targetDevice);
  while (!plain) {
    const std::uint64_t want = size - std::min(copied, size) + 1;
    const std::uint64_t ask = std::min<std::uint64_t>(want, 1u << 30);
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ask, 0);
    if (n == 0) {
      endSeen = copied == 0;
      return true;
    }
    if (n > 0) {
      endSeen = copied == 0 && static_cast<std::uint64_t>(n) < ask;
      copied += static_cast<std::uint64_t>(n);
      if (copied >= size)
        return true;
      endSeen = false;
      continue;
    }
    if (errno == EINTR || (errno == EAGAIN && prim::clearNonBlocking(in)))
      continue;
    if (giveUpCopyRange(errno, sourceDevice, targetDevice))
      plain = true;
    else
      return false;
  }
  std::vector<char> buffer(1 << 17);
  const std::uint64_t start = copied;
  for (;;) {
    const std::uint64_t want = size - std::min(copied, size) + 1;
    const std::uint64_t ask = std::min<std::uint64_t>(buffer.size(), want);
    const ssize_t n = prim::readSome(in, buffer.data(), ask);
    if (n < 0 && errno == EAGAIN && prim::clearNonBlocking(in))
      continue;
    if (n <= 0) {
      endSeen = n == 0 && copied == 0 && start == 0;
      return n == 0;
    }
    if (!prim::writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
      return false;
    endSeen = copied == 0 && start == 0 && static_cast<std::uint64_t>(n) < ask;
    copied += static_cast<std::uint64_t>(n);
    if (copied >= size)
      return true;
    endSeen = false;
  }
}

// Why an existing target (or what stands at its name) is not replaced; 0
// when it may be: absent, writable, or a link (replaced, not followed).
unsigned long targetRefusal(int dirFd, const std::string &name, int &err)
{
  if (retry([&] { return ::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW); }) == 0 ||
      errno == ENOENT)
    return 0;
  err = errno;
  struct stat existing{};
  if (retry([&] { return ::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW); }) == 0 &&
      S_ISDIR(existing.st_mode))
    return KVT_ERROR_ALREADY_EXISTS;
  if (err == EACCES || err == EPERM || err == EROFS)
    return KVT_ERROR_ACCESS_DENIED;
  return KVT_ERROR_FILE_EXISTS;
}

// Opens a transfer's source as every copy's: refused before it is opened
// when it is no regular file, read under a shared lock. st receives its
// status. It stays non-blocking (copyCounted clears that on EAGAIN): a
// regular file ignores it, and the call that would clear it is spared.
bool openTransferSource(const fs::path &from, UniqueFd &in, struct stat &st)
{
  in = UniqueFd(openCopySource(from, st, O_RDONLY | O_NONBLOCK));
  return in.isValid();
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
int linkUnnamedFile(int fd, int dirFd, const char *to)
{
  static std::atomic<bool> byDescriptor{true};
  bool tried = false;
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (retry([&] { return ::linkat(fd, "", dirFd, to, AT_EMPTY_PATH); }) == 0)
      return 0;
    if (errno != ENOENT && errno != EPERM)
      return errno;
    tried = true;
  }
  const std::string self = descriptorPath(fd);
  if (retry([&] { return ::linkat(AT_FDCWD, self.c_str(), dirFd, to, AT_SYMLINK_FOLLOW); }) != 0)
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

// The failure of a create in to's directory: a read-only target there is
// kept (and told as such) rather than failing on the directory.
bool failCreate(const ResolvedPath &to, int createErr)
{
  int err = 0;
  if (const unsigned long refusal = targetRefusal(to.dirFd(), to.name, err);
      refusal != 0 && refusal != KVT_ERROR_FILE_EXISTS)
    return failWithCode(refusal);
  return failWithErrno(createErr);
}

// Where a transfer copy into directory makes its named temporary. A
// directory's creates and renames wait for each other on its lock, and on
// a share each holds it for round trips: in a claimed directory there
// (where files land by a plain rename, prim::renamesWithoutLooking) each
// copying thread makes its temporaries in a staging directory of its own
// inside it, so that its creates neither wait for the other threads' nor
// for the landing. Empty: beside the target.
std::string stagingFor(const std::string &directory)
{
  if (!prim::renamesWithoutLooking(directory))
    return {};
  static std::atomic<unsigned> threads{0};
  thread_local const unsigned slot = threads.fetch_add(1, std::memory_order_relaxed) % prim::kClaimSlots;
  const std::shared_ptr<void> kept = prim::claimedDirectorySlot(directory, slot, [&]() -> std::shared_ptr<void> {
    auto staging = std::make_shared<StagingDirectory>();
    // One that cannot be made is none: the copies go beside their targets.
    if (!staging->create(fs::path(directory) / "copies"))
      return nullptr;
    return staging;
  });
  return kept ? static_cast<const StagingDirectory *>(kept.get())->path().native() : std::string();
}

} // namespace

TransferCopy::~TransferCopy() { discard(); }

TransferCopy::TransferCopy(TransferCopy &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)), where_(std::move(other.where_)),
      timesAfterLanding_(std::exchange(other.timesAfterLanding_, std::nullopt)),
      refusedWidening_(std::exchange(other.refusedWidening_, std::nullopt))
{
}

TransferCopy &TransferCopy::operator=(TransferCopy &&other) noexcept
{
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::move(other.target_);
    where_ = std::move(other.where_);
    timesAfterLanding_ = std::exchange(other.timesAfterLanding_, std::nullopt);
    refusedWidening_ = std::exchange(other.refusedWidening_, std::nullopt);
  }
  return *this;
}

void TransferCopy::discard()
{
  timesAfterLanding_.reset();
  refusedWidening_.reset();
  // Closed first: SMB refuses to remove an open file. Its name still names
  // this live process, so no sweep takes it meanwhile.
  if (fd_ >= 0)
    prim::closeDescriptor(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    const fs::path temp(std::exchange(temporary_, {}));
    if (where_.hasDirectory() && temp.parent_path().native() == directoryOf(fs::path(target_)))
      (void)prim::removeOwnTemporaryAt(where_.dirFd(), temp.filename().string(), temp.parent_path());
    else
      (void)prim::removeOwnTemporary(temp);
  }
}

bool TransferCopy::prepare(const fs::path &from, const fs::path &to, std::uint64_t *bytesCopied)
{
  discard();
  // Kept as its text: a path's components would be copied for every file.
  target_ = to.native();
  if (bytesCopied)
    *bytesCopied = 0;
  UniqueFd in;
  struct stat st{};
  if (!openTransferSource(from, in, st))
    return false;
  // The target's directory is walked once (resolver.h) and everything
  // after is relative to the directory reached. The name is not looked
  // at: the link that lands the copy finds one that is taken (EEXIST).
  if (!resolveInRecentDirectory(to, Access::Write, LastName::Unlooked, where_))
    return false;
  NewEntryRule rule;
  if (!newEntryRuleIn(where_, rule))
    return false;
  // Temporaries a killed writer left in the target's directory go.
  const std::string directory = directoryOf(to);
  prim::sweepTemporariesOnce(directory);

  // The new file has the final permission bits: those of a new file (0666
  // less the umask).
  const mode_t mode = 0666;
  UniqueFd out;
  fs::path temp;
  const dev_t device = prim::deviceOfDirectory(directory);
  if (canLinkUnnamedFiles() && !prim::isRefused(device, prim::Refused::UnnamedFiles)) {
    out = UniqueFd(retry([&] { return ::openat(where_.dirFd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); }));
    if (!out.isValid() && !unnamedFilesUnsupported(errno))
      return failCreate(where_, errno);
    if (!out.isValid())
      prim::noteRefused(device, prim::Refused::UnnamedFiles);
  }
  if (!out.isValid()) {
    const std::string staging = stagingFor(directory);
    if (staging.empty()) {
      std::string name;
      out = UniqueFd(prim::createTemporaryFileAt(where_.dirFd(), where_.name, mode, name));
      if (out.isValid())
        temp = fs::path(directory) / name;
    } else {
      out = UniqueFd(prim::createTemporaryFile(fs::path(staging) / to.filename(), mode, temp));
    }
    if (!out.isValid())
      return errno == EEXIST ? failWithCode(KVT_ERROR_FILE_EXISTS) : failCreate(where_, errno);
  }
  auto fail = [&](int err, unsigned long code) {
    // Closed first: SMB refuses to remove an open file.
    out.reset();
    if (!temp.empty())
      (void)prim::removeOwnTemporary(temp);
    return code ? failWithCode(code) : failWithErrno(err);
  };
  // In a shared directory the copy is the team's before it has a name.
  if (!noteRefusedWidening(refusedWidening_, [&] { return applyNewEntryRule(out.get(), rule); }))
    return fail(errno, 0);

  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = 0;
  bool endSeen = false;
  if (!copyCounted(in.get(), out.get(), size, copied, endSeen, st.st_dev, device))
    return fail(errno, 0);
  if (bytesCopied)
    *bytesCopied = copied;
  struct stat after{};
  if (copied != size ||
      (!endSeen && (retry([&] { return ::fstat(in.get(), &after); }) != 0 ||
                    static_cast<std::uint64_t>(after.st_size) != size)))
    return fail(0, KVT_ERROR_HANDLE_EOF);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (retry([&] { return ::futimens(out.get(), times); }) != 0)
    return fail(errno, 0);
  // A named temporary stays open: its lock tells sweeps that its writer
  // lives. In a claimed directory it is closed here, which tells a network
  // file system's late write error on this thread and spares the landing
  // the wait.
  if (!temp.empty() && prim::isClaimedDirectory(directory)) {
    if (const int err = prim::closeDescriptor(out.release()); err != 0)
      return fail(err, 0);
  }
  // Only a named temporary lands by a rename, which tells that the server
  // closed it (the file systems that need this make no unnamed file).
  if (!temp.empty() && !prim::keepsTimesSetWhileOpen(device, directory))
    timesAfterLanding_ = std::array<timespec, 2>{st.st_atim, st.st_mtim};
  fd_ = out.release();
  temporary_ = std::move(temp);
  return succeed();
}

namespace {

// A regular file at to that a copy replaces gives the copy (open on fd, or
// named temp) its owner, group and mode; a link there is replaced itself
// and gives nothing.
bool keepReplaced(int fd, const fs::path &temp, const ResolvedPath &to)
{
  struct stat there{};
  if (retry([&] { return ::fstatat(to.dirFd(), to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW); }) != 0 ||
      !S_ISREG(there.st_mode))
    return true;
  if (fd >= 0)
    return keepModeAndGroup(fd, there);
  const UniqueFd opened(retry([&] { return ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  return opened.isValid() && keepModeAndGroup(opened.get(), there);
}

} // namespace

int TransferCopy::renameTemporary(bool replace)
{
  // A temporary beside the target moves within the directory reached; one
  // of a staging directory moves into it through its descriptor.
  const fs::path temp(temporary_);
  if (temp.parent_path().native() == directoryOf(fs::path(target_))) {
    const std::string name = temp.filename().string();
    return replace ? prim::renameFileAt(where_.dirFd(), name, where_.name)
                   : prim::renameNoReplaceAt(where_.dirFd(), name, where_.name);
  }
  const std::string into = pathThrough(where_.dirFd(), where_.name);
  return replace ? prim::renameFile(temp, into) : prim::renameNoReplace(temp, into);
}

bool TransferCopy::land()
{
  if (!isPrepared())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  int err = 0;
  // An existing target that may not be replaced drops the copy.
  auto refused = [&]() {
    int why = 0;
    const unsigned long refusal = targetRefusal(where_.dirFd(), where_.name, why);
    if (refusal == 0)
      return false;
    discard();
    if (refusal == KVT_ERROR_FILE_EXISTS)
      failWithErrno(why);
    else
      failWithCode(refusal);
    return true;
  };
  if (temporary_.empty()) {
    // A new name takes the file at once; an existing target is looked at
    // first, then replaced through a temporary name.
    err = linkUnnamedFile(fd_, where_.dirFd(), where_.name.c_str());
    if (err == 0) {
      // A close that fails (a network file system's late write error)
      // takes the landed file back; an interrupted one has closed it.
      err = prim::closeDescriptor(std::exchange(fd_, -1));
      if (err != 0) {
        retry([&] { return ::unlinkat(where_.dirFd(), where_.name.c_str(), 0); });
        return failWithErrno(err);
      }
      return finishLanding();
    }
    if (err != EEXIST) {
      discard();
      return failWithErrno(err);
    }
  }
  // The rarer roads: an existing target, or a named temporary.
  const fs::path to(target_);
  if (temporary_.empty()) {
    if (refused())
      return false;
    if (!noteRefusedWidening(refusedWidening_, [&] { return keepReplaced(fd_, {}, where_); })) {
      const int keepError = errno;
      discard();
      return failWithErrno(keepError);
    }
    // Locked before it has a name, as every temporary of the layer.
    const int lockError = prim::lockTemporary(fd_);
    if (lockError != 0 && !prim::isNoLocksHere(lockError)) {
      discard();
      return failWithErrno(lockError);
    }
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      const std::string temp = prim::temporaryNameFor(where_.name).filename().string();
      err = linkUnnamedFile(fd_, where_.dirFd(), temp.c_str());
      if (err == 0)
        temporary_ = fs::path(directoryOf(to)) / temp;
      else if (err != EEXIST)
        break;
    }
    if (temporary_.empty()) {
      discard();
      return failWithErrno(err);
    }
    // Closed before the rename, which SMB refuses for an open file (and
    // for a moment after the close: renames.h); the close tells a network
    // file system's late write error.
    err = prim::closeDescriptor(std::exchange(fd_, -1));
    if (err == 0)
      err = renameTemporary(true);
  } else if ((err = fd_ < 0 ? 0 : prim::closeDescriptor(std::exchange(fd_, -1))) == 0) {
    // In a directory this job writes alone a name there is the job's own,
    // which the look below would let it replace.
    err = renameTemporary(prim::renamesWithoutLooking(directoryOf(to)));
    if (err == EEXIST) {
      if (refused())
        return false;
      if (!noteRefusedWidening(refusedWidening_, [&] { return keepReplaced(-1, temporary_, where_); })) {
        const int keepError = errno;
        discard();
        return failWithErrno(keepError);
      }
      err = renameTemporary(true);
    }
  }
  if (err != 0) {
    discard();
    return failReplacing(where_.dirFd(), where_.name, to, where_.directoryText, err);
  }
  temporary_.clear();
  return finishLanding();
}

bool TransferCopy::finishLanding()
{
  if (const auto refused = std::exchange(refusedWidening_, std::nullopt))
    tellSideNote(refusedWideningText(target_, *refused));
  if (!timesAfterLanding_)
    return succeed();
  const std::array<timespec, 2> times = *std::exchange(timesAfterLanding_, std::nullopt);
  return setTimesAt(where_.dirFd(), where_.name, times.data());
}

bool copyFileForTransfer(const fs::path &from, const fs::path &to, std::uint64_t *bytesCopied)
{
  TransferCopy copy;
  return copy.prepare(from, to, bytesCopied) && copy.land();
}

bool takesAppendMode(const fs::path &path)
{
  return !mayBeSharedBetweenMachines(fs::path(directoryOf(path)));
}

bool createFileForAppending(const fs::path &path)
{
  // Made whole, with its mode and group, before it has its name: another
  // user's append never meets it as the umask made it.
  ResolvedPath where;
  if (!resolvePath(path, Access::Write, LastName::Keep, where))
    return false;
  struct stat directoryStatus{};
  if (retry([&] { return ::fstat(where.dirFd(), &directoryStatus); }) != 0)
    return failWithErrno(errno);
  const NewEntryRule rule = newEntryRuleOf(directoryStatus);
  UniqueFd fd;
  const dev_t device = directoryStatus.st_dev;
  if (canLinkUnnamedFiles() && !prim::isRefused(device, prim::Refused::UnnamedFiles)) {
    fd = UniqueFd(retry([&] { return ::openat(where.dirFd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }));
    if (!fd.isValid() && !unnamedFilesUnsupported(errno))
      return failWithPathErrno(errno);
    if (!fd.isValid())
      prim::noteRefused(device, prim::Refused::UnnamedFiles);
  }
  if (fd.isValid()) {
    if (!applyNewEntryRule(fd.get(), rule))
      return failWithErrno(errno);
    const int err = linkUnnamedFile(fd.get(), where.dirFd(), where.name.c_str());
    return err == 0 || err == EEXIST ? succeed() : failWithPathErrno(err);
  }
  fd = UniqueFd(retry([&] {
    return ::openat(where.dirFd(), where.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }));
  if (!fd.isValid())
    return errno == EEXIST ? succeed() : failWithPathErrno(errno);
  if (!applyNewEntryRule(fd.get(), rule))
    return failWithErrno(errno);
  return succeed();
}

bool moveFile(const fs::path &from, const fs::path &to, IfExists ifExists)
{
  // Into the directory the walk reached, each link on the way judged; a
  // link at the target's own name is replaced, never followed.
  ResolvedPath where;
  if (!resolveInRecentDirectory(to, Access::Write, LastName::Keep, where))
    return false;
  // The source is an entry of the directory its own walk reached, the
  // links on the way judged as a write's (its directory changes): a link
  // planted for a directory on the way moves nothing out of where it led.
  // A link at its own name is moved itself, as rename does.
  ResolvedPath source;
  if (!resolveInRecentDirectory(from, Access::Write, LastName::Keep, source))
    return false;
  if (!source.exists) {
    // The file itself is missing, not a directory on the way: said so,
    // with the name.
    failWithPathErrno(ENOENT, from.string() + ": not moved: " + std::strerror(ENOENT));
    setLastError(KVT_ERROR_FILE_NOT_FOUND);
    return false;
  }
  const std::string out = pathThrough(source.dirFd(), source.name);
  const std::string into = pathThrough(where.dirFd(), where.name);
  const int err = ifExists == IfExists::Fail ? prim::renameNoReplace(out, into) : prim::renameFile(out, into);
  if (err == 0)
    return succeed();
  if (err != EXDEV)
    return failWithErrno(err);
  if (S_ISDIR(source.status.st_mode))
    return failWithCode(KVT_ERROR_NOT_SAME_DEVICE);
  // Copied by its path, walked and judged again: a sentence then names
  // the file as the caller gave it.
  if (!copyFile(from, to, ifExists))
    return false;
  if (const int removal = prim::removeFileAt(source.dirFd(), source.name, source.directoryText); removal != 0)
    return failWithErrno(removal);
  return succeed();
}

} // namespace kvt::os
