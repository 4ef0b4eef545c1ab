#pragma once

// ASetupCatalogEraser: the catalogue file and cache directory that a set-up
// erases when the definition changed so much that its catalogue no longer
// matches. They are named as the definition was before the set-up (the
// librarian renames them to a new title afterwards), and they are erased
// only under the definition's catalogue lock ("<title> <index>.lok"),
// which the last page takes once the user has agreed to the erase. The
// wizard hands the eraser, lock held, to the librarian, which erases once
// the changed definition is written; destroyed unused, it releases the
// lock and nothing is erased.
//
// Only a regular catalogue file and a real cache directory, both directly
// in the work directory, are removed; a symbolic link or a path elsewhere
// is left in place and traced.

#include "platform/base/istring.h"
#include "platform/os/lockfile.h"

class ARepository;
class IWindow;

class ASetupCatalogEraser {
public:
  // The names of repository as it is now, in the profile's work directory.
  explicit ASetupCatalogEraser(ARepository *repository);
  ~ASetupCatalogEraser();
  ASetupCatalogEraser(const ASetupCatalogEraser &) = delete;
  ASetupCatalogEraser &operator=(const ASetupCatalogEraser &) = delete;

  IString catalogFile() const { return catalogFile_; }
  IString cacheDirectory() const { return cacheDirectory_; }
  IString lockFile() const;
  bool catalogExists() const;

  // Takes the catalogue lock (true when held afterwards). Held by another
  // user: the librarian's message over owner, false.
  bool lockForErase(IWindow *owner);
  bool isLocked() const { return lock_.isHeld(); }
  // Removes the catalogue file; only when that worked, empties the cache
  // directory by removing and re-creating it. Runs under the lock (taken
  // here when the pages did not); the lock is released afterwards.
  void erase();

private:
  bool isOwnEntry(const IString &path, bool directory) const;

  IString workDirectory_;
  IString catalogFile_;
  IString cacheDirectory_;
  kvt::os::LockFile lock_;
};
