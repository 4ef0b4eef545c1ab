#pragma once

// WorkFilesMove: moves the work files (isWorkFileName: types FIL, CAT and
// BKS, any letter case, and a build's records) of one directory tree into
// another, all or none, while other users of the old directory may be at
// work.
//
// A caller runs the steps in order: lock() (optional), copy(), place(),
// removeSources(); each step runs only when the one before it succeeded.
// - lock() holds the old directory's locks from the first copy to the last
//   removal: the set-up lock, the list write lock and the lock of every
//   catalogue. It refuses, taking none, while another holder is active;
//   the other steps then do nothing until a later lock() succeeds.
// - copy() copies every file beside its target under a temporary name and
//   checks the copy against its source. A file that cannot be copied, a
//   source that changed while it was copied, or a directory that cannot be
//   listed make it fail: notArrived() names them and nothing is left.
// - place() gives the copies their names. An overlaid target is kept aside
//   until every source is known to be unchanged since its copy; when one
//   changed, every target is put back as it was and notArrived() names the
//   changed sources.
// - removeSources() removes each source that is still the file that was
//   copied, releases the locks and removes the emptied source directories.
//   notRemoved() names the work files that are left in the old tree.
// The destructor undoes an unfinished move and releases the locks.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/istring.h"

namespace kvt::foundation {

// The lock files of a work directory, shared by every user of it.
inline constexpr const char *setupLockFileName = "Repository.lok";      // held for a whole set-up
inline constexpr const char *listWriteLockFileName = "Repository.wlk";  // held for one list change
// A catalogue's lock, beside it: the catalogue's name with ".lok" in place
// of its four-character type.
IString catalogLockFileName(const IString &catalogFile);

class WorkFilesMove {
public:
  enum class LockResult {
    taken,
    setupHeld,     // another user sets up a repository or changes the list
    catalogHeld,   // another user works with a repository
    cannotCreate,  // a lock file cannot be made (lockName() says which)
  };

  // With failIfExists set, a target that is there already is kept and its
  // source still goes.
  WorkFilesMove(const IString &from, const IString &to, int failIfExists);
  ~WorkFilesMove();
  WorkFilesMove(const WorkFilesMove &) = delete;
  WorkFilesMove &operator=(const WorkFilesMove &) = delete;

  LockResult lock();
  // The lock that lock() could not take.
  const std::string &lockName() const;

  bool copy();
  bool place();
  void removeSources();

  // Relative to the old directory, sorted; a directory with a trailing
  // separator, the old directory itself by its whole path.
  const std::vector<std::string> &notArrived() const;
  const std::vector<std::string> &notRemoved() const;

private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kvt::foundation

// Copy or move the repository files (isWorkFileName) of a
// directory tree into target, creating directories as needed; files of other
// types stay. Symbolic links to directories are not followed. 0 when the
// target directory is missing and cannot be created (or cannot be checked).
// A copy tries every file and gives 0 too when one of them, or a directory
// of the tree, could not be copied or listed; notArrived then names each
// as "relative path (reason)" (a directory with its "/"), and twdLastError
// keeps the last failure's code.
// A move is all or nothing (WorkFilesMove): every file is copied and
// checked against its source before any source goes; when one cannot arrive
// whole, or a directory of the tree cannot be listed, the
// copies and the directories made for them are removed again, overlaid
// targets are put back and the source tree is left as it was. A source goes
// only while it is still the file that was copied. A moved sub-directory is
// removed when it became empty. notArrived, when given, receives the paths
// (relative to source) of the files and directories a move could not take.
[[nodiscard]] int copyDirectory(const IString &source, const IString &target, int failIfExists,
                                std::vector<std::string> *notCopied = nullptr);
[[nodiscard]] int moveDirectory(const IString &source, const IString &target, int failIfExists,
                  std::vector<std::string> *notArrived = nullptr);
[[nodiscard]] int copyOrMoveDirectory(const IString &source, const IString &target, int failIfExists, int copy,
                        std::vector<std::string> *notArrived = nullptr);
