#pragma once

// The repository list file "Repository.fil" of a work directory, shared by
// every user of that directory: two header lines ("[repositoryVersion]3",
// "[numberRepositories]n") and n definition records, CR LF line ends.
//
// The file is changed only by read-modify-write under the short write lock
// "Repository.wlk": re-read, apply one change (add, replace or remove a
// definition by index), replace the file atomically, hand back the
// resulting list. So two librarians never lose each other's changes, and a
// reader always sees a whole file. "Repository.lok" is the definitions lock
// that a librarian holds for a whole set-up.

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "foundation/avaskdirectory.h"
#include "foundation/filehelpers.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/lockfile.h"
#include "repository/arepository.h"

class ARepositoryListFile {
public:
  using List = std::vector<std::unique_ptr<ARepository>>;
  enum class Change { add, replace, remove };

  explicit ARepositoryListFile(const AVaskDirectory &workDirectory);

  IString fileName() const;       // "Repository.fil"
  IString setupLockName() const;  // "Repository.lok"
  IString writeLockName() const;  // "Repository.wlk"

  // Reads the file into list (emptied first): 0 read; 1 no file, or
  // "Repository.lok" is held by another librarian (a leftover is removed);
  // 2 cannot be opened, its existence cannot be checked, or it is refused
  // (not a regular file, or beyond the bounds of any real list:
  // openFailure() says which); 3 a header line cannot be read; 4 a header line is
  // invalid; 6 it did not end where its format ends within the re-read
  // wait (being changed on another machine: beingChangedText() says so,
  // and list is empty); else the first failing record's code (the
  // definitions read before it stay in list). Sets repositoryFileVersion and remembers the
  // file's write time; creates each definition's cache directory and marks
  // its catalogue valid when the catalogue file exists.
  int readRepositories(List &list);
  // After readRepositories: a line for each cache directory that could not
  // be made or checked, with the reason ("" when none).
  IString cacheDirectoryFailures() const { return IString(cacheFailures_); }
  // The version the last read found (a librarian warns below 3).
  int version() const { return version_; }
  // The number of the last line read, counting from 1.
  static int lineCounter();
  const FILETIME &listFileDate() const { return listFileDate_; }

  // Applies one change to the file as it is now, under the write lock: add
  // a copy of definition (an index the file holds already becomes the
  // file's highest plus 1, also in definition), replace the file's
  // definition of the same index by a copy, or remove it. list then holds
  // the file's definitions. 0 done; 1 the write lock was not free within
  // the wait (file untouched) or the file could not be written; 2 the file
  // holds no definition of that index to replace or remove (untouched);
  // 3 the file could not be read whole (damaged, or its header names a newer
  // version), or whether it exists cannot be told (an I/O error, a
  // refused or stale directory): untouched, readFaultText() says why. Only after
  // rewriteDamagedFile() is such a file rewritten from the definitions read
  // before the fault.
  [[nodiscard]] int applyChange(Change change, ARepository *definition, List &list);
  // Why the last applyChange gave 1 because the file could not be written.
  IString writeFailure() const { return IString(writeFailure_); }
  // Where the last applyChange gave 1 because another held the write lock
  // past the wait: who, and the machine that alone can tell whether the
  // holder still works (held is false otherwise).
  const LockRefusal &writeLockRefusal() const { return writeLockRefusal_; }
  // After the last applyChange: "" when its write lock was released, else
  // a box's text that the lock file stayed (the file and why), that every
  // later change is refused while it is there and what to do; it begins
  // by saying that the change was written where it gave 0.
  IString lockLeftText() const { return IString(lockLeft_); }
  // The user, told at load time that the file is damaged, chose to go on
  // with what was read: later changes rewrite it.
  void rewriteDamagedFile() { rewriteDamaged_ = true; }
  // Why the last applyChange gave 3.
  IString readFaultText() const;
  // Why the last read gave 2 ("it is not a regular file", ...).
  IString openFailure() const { return openFailure_; }
  // 10 s unless a caller sets otherwise.
  void setWriteLockWait(std::chrono::milliseconds wait) { writeLockWait_ = wait; }
  // How long a list that does not end where its format ends is read again:
  // the suite's one limit (120 s) unless a caller sets otherwise. A
  // network share's client may give another machine's change a stale size
  // for some seconds.
  void setRereadWait(std::chrono::milliseconds wait) { rereadWait_ = wait; }
  // "is being changed on another machine: ..." for a read that gave 6.
  IString beingChangedText() const;

  // The definitions lock for a set-up: 1 taken, 0 another holds it. The
  // set-up's caller releases it once its change is in the file.
  int takeSetupLock();
  // 0 released (or nothing left), else the error of the removal.
  unsigned long releaseSetupLock();

private:
  static std::map<std::string, std::array<IString, 3>> savedPasswordKeys(const List &list);
  static void savePasswords(const List &list);
  static void forgetUnsavedPasswords(const std::map<std::string, std::array<IString, 3>> &before, const List &list);
  int readFile(List &list, bool prepareDefinitions);
  // One read; whole is false when the file did not end where its format
  // ends.
  int readFileOnce(List &list, bool prepareDefinitions, bool &whole);
  // endedEarly: the end mark came where a definition should start.
  int readDefinitions(std::istream &in, List &list, bool prepareDefinitions, bool &endedEarly);
  [[nodiscard]] bool writeFile(const List &list);
  // False when the lock is held past the wait or cannot be made;
  // writeFailure_ says which.
  bool takeWriteLock(kvt::os::LockFile &lock);

  AVaskDirectory workDirectory_;
  int version_ = 3;
  bool rewriteDamaged_ = false;
  int readFault_ = 0;
  int readFaultLine_ = 0;
  std::string openFailure_;
  std::string cacheFailures_;
  std::string writeFailure_;
  std::string lockLeft_;
  LockRefusal writeLockRefusal_;
  FILETIME listFileDate_;
  kvt::os::LockFile setupLock_;
  std::chrono::milliseconds writeLockWait_{10000};
  std::chrono::milliseconds rereadWait_{kvt::os::prim::kLockWaitLimit};
};
