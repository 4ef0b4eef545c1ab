// Writing a file so that readers see either the old or the new contents.
#pragma once

#include "platform/os/files.h"

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace kvt::os {

// Writes to a temporary file in the target's directory and renames it over
// the target on commit. Until then, and after any failure, the target stays
// as it was; a temporary file that is not committed is removed.
//
// An existing target is replaced only when the user may write it, as an
// open for writing would decide: a read-only file is kept and open() fails
// with KVT_ERROR_ACCESS_DENIED. Where the directory takes no new file but
// the existing target is writable, the target is written in place instead:
// its old contents are first kept aside (synced) in the process's private
// temporary directory; each write goes straight to the target and is
// checked, and commit cuts it to what was written and syncs it. A failed
// write or commit, or a discard, puts the old contents back. A process
// killed part way leaves the target partly written (see docs/platform-os.md).
//
// Temporary files are named ".TARGET.kvt-xxxxxxxx" and carry an advisory
// lock while their writer lives; open() removes those of the same target
// that no live writer holds (left by killed writers).
class AtomicFile {
public:
  enum class Sync { Yes, No };
  // Transfer: a symbolic link at the target name is replaced itself, never
  // followed, and a directory that takes no new file fails the open (no
  // write in place), so a failure never leaves a partly written target.
  enum class Mode { Default, Transfer };

  // A symbolic link as target is followed: the file it names is replaced.
  explicit AtomicFile(const std::filesystem::path &target);
  AtomicFile(const std::filesystem::path &target, Mode mode);
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Creates the temporary file. It gets the permission bits of an existing
  // target; a new target gets newFileMode less the process's umask.
  bool open(mode_t newFileMode = 0666);
  bool isOpen() const;
  // The descriptor written to (the temporary file, or the target when
  // written in place), for writers that need one.
  int fd() const;
  // The target itself is being written: its mode and owner stay as they are.
  bool inPlace() const { return inPlace_; }

  bool write(std::string_view data);
  // Flushes, syncs (Sync::Yes) and renames into place; with IfExists::Fail
  // an existing target is kept and the commit fails with
  // KVT_ERROR_FILE_EXISTS (written in place, the target has changed by
  // then: callers that must not touch an existing file check first).
  // After commit or failure the object is closed.
  bool commit(IfExists ifExists = IfExists::Replace, Sync sync = Sync::Yes);
  // Drops the temporary file.
  void discard();

  const std::filesystem::path &target() const { return target_; }

private:
  bool fail(int err);
  bool openInPlace();
  bool commitInPlace(IfExists ifExists, Sync sync);
  bool restoreInPlace();
  std::filesystem::path target_;
  std::filesystem::path saved_; // the old contents of a target written in place
  std::filesystem::path temp_;
  int fd_ = -1;
  int writeError_ = 0;
  bool inPlace_ = false;
  bool transfer_ = false;
};

// The rule of AtomicFile::open, for writers that keep a temporary file of
// their own: true when target does not exist or is a file the user may
// write (as an open for writing decides); otherwise false with
// KVT_ERROR_ACCESS_DENIED (or the cause the system gave).
bool mayReplaceFile(const std::filesystem::path &target);

// Renames a finished file over target under the same rule: a target the
// user may not write is kept (false); a replaced target's permission bits
// pass to the new file.
bool replaceFileWith(const std::filesystem::path &target, const std::filesystem::path &finished);

// Replaces the whole contents of a file through an AtomicFile.
bool replaceFileContents(const std::filesystem::path &target, std::string_view data,
                         mode_t newFileMode = 0666);

// Reads a whole file into out. False when it cannot be opened or read.
bool readFileContents(const std::filesystem::path &path, std::string &out);

} // namespace kvt::os
