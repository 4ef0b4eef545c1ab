// The file layer's small primitives, in one place: every module of the
// layer that opens, writes, syncs, locks or compares files calls these, so
// that each rule (which errors are retried, what counts as a private
// directory, what is the same file) holds once.
//
// Every function keeps errno of the failing call.
#pragma once

#include <sys/types.h>

struct stat;

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/uniquefd.h"

namespace kvt::os::prim {

// ---- Interrupted calls -------------------------------------------------
// A call that fails with EINTR is made again: a signal that interrupts a
// read, write, open or lock is never the user's failure (FUSE, NFS and
// CIFS mounts return it from calls that a local disk never interrupts).
template <typename Call>
auto retry(Call call) -> decltype(call())
{
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR))
      return result;
  }
}

// close() that is never retried: on Linux the descriptor is released
// even when close reports EINTR, so EINTR counts as success. Any other
// error is returned (0 on success).
int closeDescriptor(int fd);

// Writes all `size` bytes; false with errno on a failed write.
[[nodiscard]] bool writeAll(int fd, const void *data, std::size_t size);
// The same at `offset`, for writes that must not move the file position.
[[nodiscard]] bool pwriteAll(int fd, const void *data, std::size_t size, off_t offset);
// Reads up to `size` bytes, retrying interrupted reads; the count read,
// or -1 with errno.
ssize_t readSome(int fd, void *buffer, std::size_t size);

// ---- Identity and private directories ----------------------------------
// The user id that file-system calls act with: the effective user id,
// unless the thread switched its file-system ids (setfsuid). Every
// ownership check compares with this one; root has no exemption.
uid_t fileSystemUid();

// Whether two descriptors, or a descriptor and what a path names now
// (links followed), are the same file: device and inode.
[[nodiscard]] bool sameFile(int a, int b);
[[nodiscard]] bool sameFile(int fd, const std::filesystem::path &path);
[[nodiscard]] bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b);
// Whether path itself (not through a link at its last component) still
// names the file open on fd.
[[nodiscard]] bool stillNamed(int fd, const std::filesystem::path &path);

// A directory of `owner`'s with no permission bits for group or others.
[[nodiscard]] bool isPrivateDirectoryStatus(const struct stat &st, uid_t owner);
enum class FixMode { No, Yes };
// Opens dir itself (no link followed) for reading when it is a directory
// of `owner`'s; with FixMode::Yes a mode other than 0700 is set to 0700 on
// the descriptor, otherwise such a directory is refused (EACCES).
UniqueFd openPrivateDirectory(const std::filesystem::path &dir, uid_t owner, FixMode fix);

enum class Create { No, Yes };
// Opens a directory of the user's own below a trusted base, checking each
// level on the descriptor that the next level is opened from: base is
// resolved once to its real path, then every level from "/" is opened
// with O_NOFOLLOW and must belong to root or to the user and be writable
// by nobody else (a sticky directory such as /tmp excepted); each of the
// `own` levels below it must belong to the user (fileSystemUid) and be
// writable by nobody else, and the last one is made private (0700). With
// Create::Yes missing levels are made (the base with its parents, the own
// levels 0700). Invalid with errno (EACCES for a level that fails its
// check, ELOOP for a link) and `why` naming the level and the rule.
UniqueFd openOwnDirectory(const std::filesystem::path &base, std::initializer_list<std::string_view> own,
                          Create create, std::string *why = nullptr);

// What names one file so that no later file can be taken for it: device
// and inode, the owner, the birth time where the file system keeps one,
// and the file handle (name_to_handle_at), which carries the inode's
// generation where the file system keeps one. An inode number is taken
// again by a new file once the old one is gone; the handle or the birth
// time tells the two apart.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;
  std::uint32_t hasBirth = 0;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
  std::int32_t handleType = 0;
  std::uint32_t handleBytes = 0; // 0: the file system gives no handle
  unsigned char handle[128] = {};

  // Something beyond the inode number tells a reused inode apart.
  bool tellsReuseApart() const { return handleBytes != 0 || hasBirth != 0; }
  bool operator==(const FileIdentity &other) const;
};
// The identity of the file open on fd; false with errno.
[[nodiscard]] bool identityOf(int fd, FileIdentity &id);

// ---- Locks -------------------------------------------------------------
// Whole-file advisory locks of the open file description (F_OFD_SETLK):
// they hold across processes and users, belong to the description rather
// than the process (two opens in one process conflict), and go when its
// last descriptor is closed, also by a kill.
enum class LockKind { Shared, Exclusive };
// How long a lock is waited for: the suite's one generous limit (120 s),
// reached only when a holder hangs, never by a slow machine.
inline constexpr std::chrono::milliseconds kLockWaitLimit{120000};
// 0, EAGAIN while someone else holds a conflicting lock, or the errno of a
// lock that cannot be taken here.
int tryLock(int fd, LockKind kind);
// Waits up to `limit` for the lock: 0, EAGAIN at the limit, or the errno.
// A held lock of the same description is converted (shared <-> exclusive).
int lock(int fd, LockKind kind, std::chrono::milliseconds limit = kLockWaitLimit);
int unlock(int fd);
// Who holds the lock that keeps a lock of `kind` of fd waiting, for a
// message: "process 4711 (name)" for a classic fcntl lock, which the
// system names; an open-file-description lock (an in-place writer of the
// suite, or another program's) has no process the system tells.
std::string lockHolderOf(int fd, LockKind kind = LockKind::Shared);
// The answers of a file system that keeps no locks (as opposed to a lock
// that someone holds).
bool isNoLocksHere(int err);

// ---- Renames -----------------------------------------------------------
// Renames without replacing an existing target, also against a racing
// rename. File systems without RENAME_NOREPLACE fall back to link and
// unlink, which refuse an existing target just as well. 0 or the errno
// (EEXIST: the target is there).
int renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to);
// ---- Names a share holds busy --------------------------------------------
// SMB renames and removes no file that is open anywhere: a reader's on
// another machine, or for a moment the caller's own just closed (a FUSE
// close returns before the client's close reaches the server). It answers
// EBUSY, and a rename over a file that another client holds open EEXIST.
// Where other machines may reach the directory, such a call is made again
// with a growing pause up to kLockWaitLimit. 0 or the errno.
int renameFile(const std::filesystem::path &from, const std::filesystem::path &to);
int removeFile(const std::filesystem::path &path);
// The same for an empty directory (a directory just closed is busy too).
int removeDirectory(const std::filesystem::path &path);
// ---- Calls a file system refuses ----------------------------------------
// A call that a file system refuses and the layer has a fallback for
// (network clients refuse O_TMPFILE, hard links or RENAME_NOREPLACE) is
// remembered for that file system, by device, for as long as that device
// number stands for it (the number of an unmounted file system is given to
// the next one; the mount table says whose it is once it changed): the
// fallback is taken at once for every later file there, not after one
// more refused round trip each.
// ExclusiveCreate: O_CREAT | O_EXCL does not keep out another mount of
// the share (lockfile.cpp then makes a lock a directory).
// CopyRangeFromElsewhere: copy_file_range into this file system from a file
// on another one (a FUSE client refuses it with EXDEV).
// OwnerChange, ModeChange: what a file system lets a user do depends on the
// user (an SFTP server acts as the account that mounted the share), so
// these are remembered for a device and the file-system user id together
// (isRefusedTo, noteRefusedTo).
enum class Refused : unsigned {
  UnnamedFiles = 1u << 0,
  HardLinks = 1u << 1,
  RenameNoReplace = 1u << 2,
  ExclusiveCreate = 1u << 3,
  CopyRangeFromElsewhere = 1u << 4,
  OwnerChange = 1u << 5,
  ModeChange = 1u << 6
};
[[nodiscard]] bool isRefused(dev_t device, Refused call);
void noteRefused(dev_t device, Refused call);
[[nodiscard]] bool isRefusedTo(dev_t device, uid_t user, Refused call);
void noteRefusedTo(dev_t device, uid_t user, Refused call);
// Looks whether a mount came or went since the last look (one poll of the
// mount table); if so, what was learned of a device that another file
// system has now is forgotten.
// deviceOfDirectory looks each time it asks the directory itself; a
// caller whose choice must not rest on an answer up to a second old looks
// first.
void lookAtMountTable();
// Whether dir lies on a mount of the FUSE SMB client (smbnetfs), by the
// mount table: a look at it for each call.
[[nodiscard]] bool onFuseSmbClient(const std::string &dir);
// Whether times set on a file still open (futimens) stay with it. Not on
// the FUSE SMB client: its close returns before the close reaches the
// server, which then stamps the file with the time of the writes it
// flushes. There the times are set again by name once the file was
// renamed (SMB renames no file open at the server). Looked up once per
// device from its mount type, and again once the mount table changed (a
// device number is reused by a later mount).
[[nodiscard]] bool keepsTimesSetWhileOpen(dev_t device, const std::string &dir);
// The device of a directory given as text; each thread asks the system
// only when the directory differs from the one it asked about last, or
// that answer is a second old (a new mount on it shows then). 0 when it
// cannot be looked at (nothing is remembered for device 0).
dev_t deviceOfDirectory(const std::string &dir);

// ---- Directories one job writes alone -----------------------------------
// A job that holds what keeps every other writer out of a directory (an
// install under its repository's catalogue lock) claims the directory
// while it is empty. Until the claim ends, every name in it is one this
// process made, so a transfer copy lands there by a plain rename where the
// file system refuses RENAME_NOREPLACE (no hard link, its stat and the
// removal of the temporary), its temporary is closed by the thread that
// wrote it (no sweep needs its lock to tell that its maker lives), and each
// copying thread writes its temporaries in a staging directory of its own
// inside the claimed one (files.cpp), gone when the claim ends; one that a
// killed process left is a temporary of the layer's rule, swept as such.
// Directories are named by their text as the files written into them name
// it; a claim of a directory that is not empty, or cannot be listed, does
// not hold and changes nothing.
class DirectoryClaim {
public:
  DirectoryClaim() = default;
  ~DirectoryClaim() { release(); }
  DirectoryClaim(const DirectoryClaim &) = delete;
  DirectoryClaim &operator=(const DirectoryClaim &) = delete;

  // True when dir was empty and is now claimed.
  bool claim(const std::string &dir);
  void release();

private:
  std::string directory_;
};
[[nodiscard]] bool isClaimedDirectory(std::string_view dir);
// What the layer keeps for a claimed directory while the claim holds (a
// staging directory made in it), one for each slot up to kClaimSlots: made
// by make on the first ask of its slot (make's null is kept too, so a
// failure is not tried again per file) and destroyed when the claim ends.
// Null where dir is not claimed.
inline constexpr unsigned kClaimSlots = 8;
[[nodiscard]] std::shared_ptr<void> claimedDirectorySlot(std::string_view dir, unsigned slot,
                                                        const std::function<std::shared_ptr<void>()> &make);
// Whether a file lands in directory by a plain rename: the directory is
// claimed and its file system refuses RENAME_NOREPLACE (elsewhere that
// costs no more than a rename, and is kept).
[[nodiscard]] bool renamesWithoutLooking(const std::string &directory);

// ---- Durability --------------------------------------------------------
// fsync of a directory, so that a name made, renamed or removed in it
// survives a power cut. EINVAL (a file system that cannot sync
// directories) counts as done.
[[nodiscard]] bool syncDirectoryFd(int dirFd);
[[nodiscard]] bool syncDirectory(const std::filesystem::path &dir);
// The directory that holds `file` ("." for a bare name).
[[nodiscard]] bool syncDirectoryOf(const std::filesystem::path &file);

// syncfs of the file system that holds the file open on fd: everything
// written to that file system so far reaches the disk.
[[nodiscard]] bool syncFileSystemOf(int fd);
// How many syncFileSystemOf calls this process made, for tests that check
// that a road syncs before it reports.
std::uint64_t fileSystemSyncCount();

// The file systems that a piece of work (a transfer) wrote files to
// without syncing each, synced once each at its end: one syncfs per file
// system instead of an fsync per file and directory. Not thread-safe: one
// owner notes and syncs.
//
// While the work goes on, every writeBackFiles files or writeBackBytes
// bytes noted start the write-back of the file systems noted so far on a
// thread of its own (one at a time; a syncfs on descriptors of that
// thread's own, whose result is not looked at), so that the disk writes
// while the work copies and syncAll has only the rest left to wait for.
// That is no promise: syncAll alone tells that the work is on disk, and
// it reports every write-back error since each file system was noted
// (each syncfs tells an error once per open file, and the early ones use
// other opens). Early write-backs are not counted by fileSystemSyncCount.
class FileSystemSyncs {
public:
  // 512 files or 32 MiB: each early syncfs costs a journal commit, so a
  // transfer of 3,000 small files starts about five and one of 512 MiB
  // at most sixteen.
  static constexpr std::uint64_t writeBackFiles = 512;
  static constexpr std::uint64_t writeBackBytes = 32u << 20;

  FileSystemSyncs();
  ~FileSystemSyncs();
  FileSystemSyncs(const FileSystemSyncs &) = delete;
  FileSystemSyncs &operator=(const FileSystemSyncs &) = delete;

  // Notes the file system of a directory that work was written to: one
  // file of bytes. A directory noted before costs a string compare; a new
  // one, an open and an fstat. A directory that cannot be opened for
  // reading (a drop box of mode 0733) makes syncAll sync every file system
  // instead.
  void add(const std::filesystem::path &directory, std::uint64_t bytes = 0);
  // The same for a directory given as its text, which costs no path.
  void add(std::string_view directory, std::uint64_t bytes = 0);
  // One syncfs per file system noted since the last call; false with the
  // errno of the first failure (every file system is still tried), and
  // failedDirectory() names the directory noted first on that file system.
  [[nodiscard]] bool syncAll();
  const std::string &failedDirectory() const { return failedDirectory_; }
  bool empty() const { return fileSystems_.empty() && !syncEverything_; }
  // How many early write-backs this process started, for tests.
  static std::uint64_t writeBacksStarted();

private:
  struct WriteBack;
  void noteDirectory(std::string_view directory);
  void startWriteBack();
  void endWriteBack();

  std::vector<std::string> directories_;  // noted, as given
  std::vector<std::pair<dev_t, int>> fileSystems_;  // one open directory each
  std::vector<std::string> fileSystemDirectories_;  // the directory each was noted by
  std::string failedDirectory_;
  bool syncEverything_ = false;  // a directory could not be opened
  std::uint64_t filesSince_ = 0;  // noted since the last write-back began
  std::uint64_t bytesSince_ = 0;
  std::unique_ptr<WriteBack> writeBack_;  // the early write-back running, if any
};

// ---- Opening files -----------------------------------------------------
// Opens path (links followed) only when it is a regular file. Its type is
// looked at first through an O_PATH descriptor, which opens nothing, so a
// device (whose open may rewind a tape), a FIFO (whose open waits for a
// writer) or a socket is refused before it is opened; the file is then
// opened through that very descriptor, so a name swapped meanwhile cannot
// slip another file in. flags are the access mode and status flags
// (O_CLOEXEC and O_NOCTTY are added); the descriptor is blocking unless
// flags ask O_NONBLOCK. status receives the file's fstat. -1 with errno on
// failure: the open's, EISDIR for a directory, ENXIO for any other file
// that is not regular.
int openRegularFile(const std::filesystem::path &path, int flags, struct stat &status);

// Every temporary file the layer makes beside a target is named
// ".TARGET.kvt-xxxxxxxx-MAKER" (eight of a-z and 0-9, then the maker's tag,
// processstamp.h) and carries an open-file-description write lock while
// its writer fills it. A temporary whose maker is known to be gone (a
// process of this machine that ended) and that no one holds locked was
// left by a writer that died, and the next writer into its directory
// removes it (sweepTemporariesOnce). Earlier versions named them
// ".TARGET.kvt-xxxxxxxx", without a maker: those go only where no other
// machine can reach the directory and no one holds them locked. The
// transfer copy named them ".TARGET.PID-N" before (decimal, as
// std::to_string writes them, unlocked): a regular file of that exact form
// goes only on such a file system, beside a regular file TARGET, when no
// process of this host has that id and no one holds it locked.
std::filesystem::path temporaryNameFor(const std::filesystem::path &target);
enum class TemporaryKind { None, WithMaker, WithoutMaker, Numbered };
TemporaryKind temporaryKind(std::string_view name);
bool isTemporaryName(std::string_view name);
// Makes a temporary file beside target by that rule: created exclusively
// (never through a link) with mode, locked, and still named so after the
// lock (a sweep may take a fresh name before it), else another name. The
// descriptor with temp set to its name, or -1 with the errno of the failed
// create (EEXIST when 100 names were taken).
int createTemporaryFile(const std::filesystem::path &target, mode_t mode, std::filesystem::path &temp);
// Whether the maker of the temporary called name is known to be gone;
// sharedFileSystem: its directory may be reached by other machines.
bool temporaryMakerGone(std::string_view name, bool sharedFileSystem);
// Takes a temporary's lock without waiting: 0, or the errno.
int lockTemporary(int fd);
// A temporary directory (filled, then renamed onto its target) has the same
// name and holds the same rule, with a whole-file flock lock on a
// descriptor of it: a directory cannot be opened for writing, which an
// open-file-description write lock needs. 0, or the errno (EWOULDBLOCK
// while someone holds it).
int lockTemporaryDirectory(int dirFd);
// Removes path, the file open (and locked) on fd, while fd keeps it
// locked. Where the file system removes no open file (SMB: EBUSY), fd is
// closed first and path removed only while it still names that file. 0, or
// the errno; fd is closed in either case.
int removeOpenFile(UniqueFd &fd, const std::filesystem::path &path);
// Removes the regular files of the directory open on dirFd (links and
// files, not sub-directories), through the descriptor: nothing outside it
// is reached, whatever its name now names.
void removeFilesIn(int dirFd);
// On a file system that keeps no locks (isNoLocksHere), no one's sweep can
// tell a live temporary, and none is removed.
// Removes the temporaries in dir that no live writer holds (a directory
// with the files in it), the first time
// this process asks about dir (by mount, device, inode and birth time): N writes
// into one directory cost one listing.
void sweepTemporariesOnce(const std::filesystem::path &dir);
// The same for a directory given as text: a thread that writes file after
// file into one directory then pays a string compare, no path.
void sweepTemporariesOnce(const std::string &dir);
// The sweep itself, every time it is called.
void removeStaleTemporaries(const std::filesystem::path &dir);

} // namespace kvt::os::prim
