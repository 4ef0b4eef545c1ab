// Writing a file so that readers see either the old or the new contents.
#pragma once

#include "platform/os/filemode.h"
#include "platform/os/files.h"
#include "platform/os/resolver.h"

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kvt::os {

class RollbackJournal;

// Writes to a temporary file in the target's directory and renames it over
// the target on commit. Until then, and after any failure, the target stays
// as it was; a temporary file that is not committed is removed.
//
// An existing target is replaced only when the user may write it, as an
// open for writing would decide: a read-only file is kept and open() fails
// with KVT_ERROR_ACCESS_DENIED. Where the directory takes no new file but
// the existing target is writable, the target is written in place instead,
// under a rollback journal (rollbackjournal.h), and only when no other user
// can write it (the writer owns it, no group or other write bit); any
// other file is refused with KVT_ERROR_ACCESS_DENIED and lastErrorText()
// says what the directory's owner must change. In place, the old contents
// are first kept aside, synced, where they outlive the process; each write
// goes straight to the target and is checked, and commit cuts it to what
// was written and syncs it before the journal goes. A failed write or
// commit, or a discard, puts the old contents back; after a kill, the
// owner's next open of the target (through this class or
// openRegularFileForReading) does. The writer holds an exclusive lock of
// the target from open to commit; a second writer in place and every
// reader wait for it (up to 120 s, then KVT_ERROR_SHARING_VIOLATION).
// Commit fails with KVT_ERROR_SHARING_VIOLATION when the path no longer
// names the file written (replaced by rename meanwhile).
//
// Temporary files are named ".TARGET.kvt-xxxxxxxx-MAKER" (temporaries.h)
// and carry an advisory lock while they are written; commit syncs and
// closes one before it renames it (SMB renames no open file). The first
// open() into a directory in a process removes the temporaries there whose
// maker is known to be gone (left by killed writers of this machine).
class AtomicFile {
public:
  enum class Sync { Yes, No };
  // Transfer: a symbolic link at the target name is replaced itself, never
  // followed, and a directory that takes no new file fails the open (no
  // write in place), so a failure never leaves a partly written target.
  enum class Mode { Default, Transfer };

  // A symbolic link as target, or as a directory on the way to it, is
  // followed only where nobody else could have planted it (filemode.h,
  // mayFollowLink), and a link that leads to no file is not written
  // through. Any other link makes open() fail with KVT_ERROR_ACCESS_DENIED
  // and lastErrorText() naming it and its owner.
  explicit AtomicFile(const std::filesystem::path &target);
  AtomicFile(const std::filesystem::path &target, Mode mode);
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Creates the temporary file. It gets the permission bits and group of
  // an existing target; a new target gets newFileMode less the process's
  // umask, and the rule of its directory (filemode.h: in a directory its
  // group may write, the directory's group and the owner's bits for the
  // group as well).
  [[nodiscard]] bool open(mode_t newFileMode = 0666);
  // The rule the new file was given; not shared for a replacement or a
  // write in place, which keep the target's mode.
  const NewEntryRule &newEntryRule() const { return rule_; }
  bool isOpen() const;
  // The descriptor written to (the temporary file, or the target when
  // written in place), for writers that need one. In place, what is written
  // through it is not kept in the journal (write() is); -1 when the
  // journal cannot say so.
  int fd() const;
  // The target itself is being written: its mode and owner stay as they are.
  bool inPlace() const { return inPlace_; }
  // An existing file is replaced (or written in place): the new one has
  // its owner, group and mode.
  bool replacesTarget() const { return replaces_; }

  // The permission bits the file ends with; in place they come with the
  // commit (a chmod of fd() now would clear the in-flight mark).
  [[nodiscard]] bool setMode(mode_t mode);
  [[nodiscard]] bool write(std::string_view data);
  // Starts the disk writes of what was written so far and returns at once,
  // so that a large file's commit has less left to wait for. Advice only.
  void startSync();
  // Flushes, syncs (Sync::Yes) and renames into place; with IfExists::Fail
  // an existing target is kept and the commit fails with
  // KVT_ERROR_FILE_EXISTS (written in place, the target has changed by
  // then: callers that must not touch an existing file check first).
  // With Sync::Yes a failed sync of the directory after the rename fails
  // the commit: the target has the new contents, but its name may not
  // survive a crash. After commit or failure the object is closed.
  [[nodiscard]] bool commit(IfExists ifExists = IfExists::Replace, Sync sync = Sync::Yes);
  // Drops the temporary file.
  void discard();
  // Drops the temporary file where the target already holds what it would
  // have: the write is done, unless its write lock was taken meanwhile,
  // which fails as commit does.
  [[nodiscard]] bool keepTarget();
  // The lock file this write is made under. Where this process holds it and
  // another machine took it meanwhile (LockFile::takenMeanwhile), commit
  // replaces nothing and fails with KVT_ERROR_SHARING_VIOLATION and a
  // sentence that names it; looked at just before the rename.
  void setWriteLock(const std::filesystem::path &lock) { writeLock_ = lock; }

  const std::filesystem::path &target() const { return target_; }
  // Sets the committed target's access and write times (utimensat's two)
  // in the directory the walk reached, never through a link at its name
  // and never by its path again. False with the cause.
  [[nodiscard]] bool setTargetTimes(const struct timespec times[2]);

private:
  // False, the temporary dropped and the failure named, where the write
  // lock was taken meanwhile.
  bool writeLockStands();
  bool fail(int err);
  bool openInPlace();
  bool commitInPlace(IfExists ifExists, Sync sync);
  bool syncResolvedDirectory();
  std::filesystem::path target_;
  std::filesystem::path given_;  // the target as the caller named it
  ResolvedPath where_;  // the directory reached and the target's name in it
  std::unique_ptr<RollbackJournal> journal_; // the old contents of a target written in place
  std::string temp_;  // the temporary's name in where_'s directory
  int fd_ = -1;
  int writeError_ = 0;
  NewEntryRule rule_;
  std::optional<RefusedWidening> refusedWidening_;  // told once the target has its name
  bool inPlace_ = false;
  bool replaces_ = false;
  bool transfer_ = false;
  std::filesystem::path writeLock_;
};

// The rule of AtomicFile::open, for writers that keep a temporary file of
// their own: true when target does not exist or is a file the user may
// write (as an open for writing decides); otherwise false with
// KVT_ERROR_ACCESS_DENIED (or the cause the system gave).
[[nodiscard]] bool mayReplaceFile(const std::filesystem::path &target);

// Renames a finished file over target under the same rule: a target the
// user may not write is kept (false); a replaced target's permission bits
// and group pass to the new file, and a new target takes its directory's
// rule.
[[nodiscard]] bool replaceFileWith(const std::filesystem::path &target, const std::filesystem::path &finished);

// Replaces the whole contents of a file through an AtomicFile, under
// writeLock where one is given (AtomicFile::setWriteLock).
[[nodiscard]] bool replaceFileContents(const std::filesystem::path &target, std::string_view data,
                         mode_t newFileMode = 0666, const std::filesystem::path &writeLock = {});

} // namespace kvt::os
