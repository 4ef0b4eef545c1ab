#pragma once

// File and directory helpers. Every function reports success in its result
// (1 true, 0 false unless said otherwise), never throws and shows nothing;
// the cause of a failure is left in twdLastError, which is per thread: a
// caller reads its own result with twdGetLastError() right after the call.
//
// Two kinds of code land there, as each function says: the system codes of
// platform/os/oserror.h (KVT_ERROR_FILE_EXISTS = 80, ...), or the run time's
// error number (errno: ENOENT = 2, EACCES = 13, EEXIST = 17, ...).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/istring.h"

struct stat;

namespace kvt::os {
class LockFile;
}

// A file's last-write time: 100-nanosecond units since 1601-01-01 UTC, in two
// 32-bit words.
struct FILETIME {
  std::uint32_t dwLowDateTime = 0;
  std::uint32_t dwHighDateTime = 0;
};

extern thread_local unsigned long twdLastError;

unsigned long twdGetLastError();
unsigned long twdSetLastError(unsigned long value);

// The three answers of an existence test. No only when the system said so
// (ENOENT or ENOTDIR); any other failure (EIO, EACCES, ESTALE, ...) is
// CannotTell, never taken for "no file".
enum class Existence { No, Yes, CannotTell };

// Whether the path exists (symbolic links followed). twdLastError: errno of
// the test (0 when found); CannotTell keeps the reason there.
Existence fileExistence(const IString &path);

// Whether the path exists as a read of it reaches it: walked once by the
// resolver (platform/os/resolver.h), every link on the way judged by the
// team rule, never looked up by name. A link the rule refuses gives
// CannotTell with twdLastError EACCES, and refusal (when given) receives
// its sentence, which names the link, its owner and the directory (empty
// otherwise). The other answers as fileExistence.
Existence readableFileExistence(const IString &path, IString *refusal = nullptr);

// True when the path exists or its existence cannot be told (so a caller
// that acts on "no file" never acts on a failed test; callers that must
// tell the two apart use fileExistence). twdLastError as fileExistence.
int doesFileExist(const IString &path);

// The text of an errno value for a message ("Input/output error").
IString systemErrorText(unsigned long err);
// The reason of the calling thread's last failed call of platform/os: the
// sentence it left (lastErrorText), else its errno's text, else the text of its code (a failure without a system
// call, such as a directory where a file is to be replaced).
IString layerFailureText();

// Whether a directory is at the path: No also when something else is there
// (twdLastError ENOTDIR). twdLastError as fileExistence.
Existence directoryExistence(const IString &path);

// Whether an entry is at the path itself (a symbolic link is not followed);
// Yes fills st. twdLastError as fileExistence.
Existence entryExistence(const IString &path, struct stat &st);

// True when the directory exists or, with create set, was created (with its
// missing parents). False without creating anything when its existence
// cannot be told (the test failed with EIO, EACCES, ESTALE, ...: then
// twdLastError holds that errno). twdLastError otherwise: 0, the layer's
// code of the failed test, or what createDirectory left.
int doesDirectoryExist(const IString &path, int create);

// doesDirectoryExist(path, 1) in three answers: Yes when the directory is
// there afterwards (found or made), CannotTell when its test failed
// (nothing is made), No when it could not be made. twdLastError: the
// errno of the failure (0 on Yes).
Existence ensureDirectory(const IString &path);
// The message after a failed ensureDirectory: "Directory cannot be checked
// - <path>: <reason>." or "Directory cannot be created - <path>: <reason>.",
// the reason from twdLastError.
IString directoryFailureText(const IString &path, Existence answer);

// True when the directory exists afterwards, missing parents created first.
// twdLastError: 0, or errno (EEXIST when a file is in the way).
int createDirectory(const IString &path);

// Copies a file; the target gets the source's last-write time and is
// writable for its owner. A failed copy leaves an existing target whole.
// With failIfExists set, a target that is already there (code 80) or that
// refuses the copy (code 5) counts as success and is left as it was.
// twdLastError: the system code after the copy (0 when copied).
[[nodiscard]] int copyFile(const IString &source, const IString &target, int failIfExists);

// copyFile, then removes the source, but only when a target exists and it
// is not the source itself. twdLastError: as left by the last step.
[[nodiscard]] int moveFile(const IString &source, const IString &target, int failIfExists);

// Renames a file or directory; an existing new path is not replaced.
// twdLastError: errno (0 on success).
[[nodiscard]] int renameFile(const IString &oldPath, const IString &newPath);

// Removes a file. A read-only file (no write permission for its owner) is
// refused with EACCES. twdLastError: errno (0 on success).
[[nodiscard]] int removeFile(const IString &path);

// True when the directory is gone afterwards (or never existed). With
// deleteContents, its entries are removed first (every entry is tried; the
// last error is kept); symbolic links are removed, never followed. The root
// and the empty path are refused. twdLastError: 0, or the last error.
[[nodiscard]] int removeDirectory(const IString &path, int deleteContents);

// The last-write time into *time (zero on failure): 0, or the system code,
// which is also left in twdLastError. A failure writes a trace line.
unsigned long getFileDate(const IString &path, FILETIME *time);

// -1 the file is newer than stored, 0 the same, 1 older, 2 its time cannot
// be read (twdLastError: the code of getFileDate; else 0).
int compareFileDates(const IString &path, const FILETIME *stored);

// Takes the lock file at path: true when lock holds it afterwards. A lock
// file that nobody holds any more (its holder ended without releasing it) is
// taken over. twdLastError is not changed; a refusal is kept for
// lastLockRefusal.
int fileLock(const IString &path, kvt::os::LockFile &lock);

// "<lock> is held by <user> on <host> since <local time>." for a lock file
// someone holds ("... since <local time>; the lock names no machine." for
// an earlier version's, "... is held by another process." when the holder
// cannot be told).
IString lockHolderText(const IString &path);

// Why the calling thread's last fileLock gave 0. held: another holder has
// it, and text names the lock, its holder's user and since when ("... is
// held by user1 on pc-7 since 2026-12-14 09:30:12."). Not held: the lock file could
// not be created, and text names its directory and the reason ("... could
// not be created in /work: Permission denied.").
struct LockRefusal {
  bool held = false;
  IString text;
  // The holder's machine when it is not known to be this one (its host
  // name, or words for a machine the lock does not name or that has this
  // machine's name): only that machine can tell whether its holder still
  // works, so a user may decide to break the lock
  // (kvt::os::LockFile::breakLock).
  IString otherMachine;
};
const LockRefusal &lastLockRefusal();
// The refusal for the lock file at path that another holds.
LockRefusal heldLockRefusal(const IString &path);

// The message for the last refusal of fileLock: heldMessage when another
// holds the lock, else notCreatedMessage, each followed by the refusal's
// text after an empty line.
IString lockRefusalMessage(const IString &heldMessage, const IString &notCreatedMessage);
// The message for the lock file at path that someone holds: heldMessage,
// then lockHolderText after an empty line. In both, a heldMessage that
// begins "Another user" begins "Another program of yours" when the holder
// is this user in another process.
IString heldLockMessage(const IString &heldMessage, const IString &path);

// Releases the lock and removes its file: 0 when no lock file of this caller
// is left, else errno of the removal (also in twdLastError). A lock file
// that lock does not hold is removed only when nobody holds it.
unsigned long fileUnLock(const IString &path, kvt::os::LockFile &lock);
