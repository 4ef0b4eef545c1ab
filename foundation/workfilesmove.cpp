#include "foundation/workfilesmove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/filehelpers.h"
#include "foundation/workfiles.h"
#include "platform/os/filecopy.h"
#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/lockfile.h"
#include "platform/os/renames.h"
#include "platform/os/uniquefd.h"

namespace kvt::foundation {

namespace {

std::string withSlash(const IString &path)
{
  std::string p = path.str();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p != "/") p += '/';
  return p;
}

std::string typeOf(const std::string &name)
{
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || name.find('/', dot) != std::string::npos ? std::string() : IString::upperCase(name.substr(dot + 1)).str();
}

bool sameFile(const std::string &a, const std::string &b) { return kvt::os::prim::sameFile(a, b); }

// What tells that a file is still the one that was copied: the same inode
// with the same size, write time and change time.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};
  bool operator==(const Identity &o) const
  {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// False with errno when the file cannot be looked at.
bool identityOf(const std::string &path, Identity &id)
{
  struct stat st {};
  if (kvt::os::prim::retry([&] { return ::lstat(path.c_str(), &st); }) != 0) return false;
  id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

// Reads up to size bytes, fewer only at the end; -1 on a read error.
ssize_t readFull(int fd, char *buffer, std::size_t size)
{
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = kvt::os::prim::readSome(fd, buffer + done, size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Both are regular files (a FIFO or a device is refused, never waited on)
// with the same bytes.
bool sameContents(const std::string &a, const std::string &b)
{
  kvt::os::UniqueFd fa(kvt::os::openRegularFileForReading(a)), fb(kvt::os::openRegularFileForReading(b));
  if (!fa.isValid() || !fb.isValid()) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    const ssize_t na = readFull(fa.get(), ba.data(), ba.size());
    const ssize_t nb = readFull(fb.get(), bb.data(), bb.size());
    if (na < 0 || na != nb || !std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    if (na == 0) return true;
  }
}

// Makes the directory and its missing parents; the ones made are added to
// made. A level whose test or making fails gives false with the reason in
// why; a file in the way gives false with why empty.
bool makeDirectories(const std::string &path, std::vector<std::string> &made, std::string &why)
{
  switch (directoryExistence(path)) {
  case Existence::Yes: return true;
  // Nothing is made where a directory may be.
  case Existence::CannotTell: why = systemErrorText(twdGetLastError()).str(); return false;
  case Existence::No: break;
  }
  const std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash), made, why)) return false;
  if (kvt::os::prim::retry([&] { return ::mkdir(path.c_str(), 0777); }) != 0) {
    const int err = errno;
    if (err == EEXIST) return directoryExistence(path) == Existence::Yes;
    why = systemErrorText(static_cast<unsigned long>(err)).str();
    return false;
  }
  made.push_back(path);
  // A shared work directory's new levels are the team's, as every directory the layer makes.
  if (kvt::os::applyNewEntryRule(path)) return true;
  why = systemErrorText(static_cast<unsigned long>(errno)).str();
  return false;
}

// A file beside path, hidden, that names what it is for.
std::string besidePath(const std::string &path, const char *purpose)
{
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + purpose;
}

}  // namespace

IString catalogLockFileName(const IString &catalogFile)
{
  const std::string name = catalogFile.str();
  return IString(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0)) + ".lok";
}

struct WorkFilesMove::State {
  struct File {
    std::string source, target, relative;
    Identity copied;     // the source as it was copied
    std::string temp;    // the copy until placed; empty: the target is kept as it is
    std::string aside;   // an overlaid target until the move is sure
    bool targetExisted = false;
    bool placed = false;
  };

  std::string from, to;
  int failIfExists = 0;
  bool collected = false;
  bool refused = false;  // lock() found another holder: no step runs
  std::vector<File> files;
  std::vector<std::string> sourceDirs;  // in walk order, parents first
  std::vector<std::string> lockFiles;   // every *.lok of the tree
  std::vector<std::string> notArrived, notRemoved;
  std::vector<std::string> madeDirs;
  std::vector<std::unique_ptr<kvt::os::LockFile>> locks;
  std::string lockName;
  enum class Step { start, copied, placed, done } step = Step::start;

  void collect();
  // Whether the directory at relative (with or without its trailing
  // separator) held a file the move took.
  bool heldAMovedFile(const std::string &relative) const
  {
    const std::string prefix = relative.back() == '/' ? relative : relative + "/";
    return std::any_of(files.begin(), files.end(), [&](const File &f) { return f.relative.starts_with(prefix); });
  }
  // Copies one file beside its target; false when it cannot arrive, with
  // the reason in why where a call failed.
  bool copyOne(File &f, std::string &why);
  void undoCopies();
  void undoPlacement();
  void dropAsides();
};

void WorkFilesMove::State::collect()
{
  walkTree(
      from,
      [&](const std::string &path) {
        // The target may lie inside the source: never walk into it.
        if (sameFile(path, to)) return false;
        // A lock that is a directory (where a share's client does not
        // create exclusively) is a lock, with no work file in it.
        if (typeOf(path) == "LOK") {
          lockFiles.push_back(path);
          return false;
        }
        sourceDirs.push_back(path);
        return true;
      },
      [&](const std::string &path, const std::string &relative) {
        if (isWorkFileName(relative))
          files.push_back({path, to + relative, relative, {}, {}, {}, false, false});
        else if (typeOf(relative) == "LOK")
          lockFiles.push_back(path);
      },
      // What a directory that cannot be read holds, or an entry that cannot
      // be looked at, cannot be moved: it counts as not arrived, so nothing
      // goes.
      [&](const std::string &relative, const std::string &reason) {
        notArrived.push_back(withReason(relative.empty() ? from : relative, reason));
      });
}

void WorkFilesMove::State::undoCopies()
{
  for (File &f : files)
    if (!f.temp.empty() && !f.placed) {
      (void)kvt::os::prim::removeFile(f.temp);
      f.temp.clear();
    }
  for (auto it = madeDirs.rbegin(); it != madeDirs.rend(); ++it) (void)kvt::os::prim::removeDirectory(*it);
  madeDirs.clear();
}

void WorkFilesMove::State::undoPlacement()
{
  for (File &f : files) {
    if (!f.placed) continue;
    if (!f.aside.empty()) {
      if (kvt::os::prim::renameFile(f.aside, f.target) == 0) f.aside.clear();
    } else if (!f.targetExisted) {
      // Placed without replacing anything: the name held only the copy.
      (void)kvt::os::prim::removeFile(f.target);
    }
    f.placed = false;
    f.temp.clear();
  }
  undoCopies();
}

void WorkFilesMove::State::dropAsides()
{
  for (File &f : files)
    if (!f.aside.empty()) {
      (void)kvt::os::prim::removeFile(f.aside);
      f.aside.clear();
    }
}

WorkFilesMove::WorkFilesMove(const IString &from, const IString &to, int failIfExists) : s_(std::make_unique<State>())
{
  s_->from = withSlash(from);
  s_->to = withSlash(to);
  s_->failIfExists = failIfExists;
}

WorkFilesMove::~WorkFilesMove()
{
  if (s_->step == State::Step::copied) s_->undoCopies();
  if (s_->step == State::Step::placed) s_->dropAsides();
}

const std::string &WorkFilesMove::lockName() const { return s_->lockName; }
const std::vector<std::string> &WorkFilesMove::notArrived() const { return s_->notArrived; }
const std::vector<std::string> &WorkFilesMove::notRemoved() const { return s_->notRemoved; }

WorkFilesMove::LockResult WorkFilesMove::lock()
{
  State &s = *s_;
  // A refused lock may be tried again: each try starts afresh.
  s.locks.clear();
  s.refused = false;
  s.collected = false;
  s.files.clear();
  s.sourceDirs.clear();
  s.lockFiles.clear();
  s.notArrived.clear();
  s.lockName.clear();
  auto take = [&](const std::string &path, LockResult whenHeld) {
    auto held = std::make_unique<kvt::os::LockFile>();
    if (fileLock(path, *held)) {
      s.locks.push_back(std::move(held));
      return LockResult::taken;
    }
    s.lockName = path;
    return kvt::os::LockFile::state(path) == kvt::os::LockFile::State::Held ? whenHeld : LockResult::cannotCreate;
  };
  auto refuse = [&](LockResult why) {
    s.locks.clear();
    s.refused = true;
    return why;
  };
  // The list locks first: while they are held no definition (and so no new
  // catalogue) can be added.
  for (const char *name : {setupLockFileName, listWriteLockFileName})
    if (LockResult r = take(s.from + name, LockResult::setupHeld); r != LockResult::taken) return refuse(r);
  s.collect();
  s.collected = true;
  std::vector<std::string> ours{s.from + setupLockFileName};
  for (const State::File &f : s.files) {
    if (typeOf(f.source) != "CAT") continue;
    const std::string lock = catalogLockFileName(f.source).str();
    if (LockResult r = take(lock, LockResult::catalogHeld); r != LockResult::taken) return refuse(r);
    ours.push_back(lock);
  }
  // A lock of a catalogue that is still being made.
  std::sort(ours.begin(), ours.end());
  for (const std::string &lock : s.lockFiles)
    if (!std::binary_search(ours.begin(), ours.end(), lock) &&
        kvt::os::LockFile::state(lock) == kvt::os::LockFile::State::Held) {
      s.lockName = lock;
      return refuse(LockResult::catalogHeld);
    }
  return LockResult::taken;
}

bool WorkFilesMove::State::copyOne(File &f, std::string &why)
{
  if (!identityOf(f.source, f.copied)) {
    why = systemErrorText(static_cast<unsigned long>(errno)).str();
    return false;
  }
  if (sameFile(f.source, f.target)) {
    // The target is the source itself: nothing to copy, nothing to remove.
    f.relative.clear();
    return true;
  }
  struct stat st {};
  switch (entryExistence(f.target, st)) {
  case Existence::CannotTell:
    // Neither kept nor overlaid on a guess: the move stops.
    why = systemErrorText(twdGetLastError()).str();
    return false;
  case Existence::Yes: f.targetExisted = true; break;
  case Existence::No: f.targetExisted = false; break;
  }
  if (!makeDirectories(f.target.substr(0, f.target.rfind('/')), madeDirs, why)) return false;
  if (f.targetExisted && S_ISDIR(st.st_mode)) return false;
  if (f.targetExisted && failIfExists) return true;
  f.temp = besidePath(f.target, ".kvt-move");
  (void)kvt::os::prim::removeFile(f.temp);
  Identity after;
  bool ok = kvt::os::copyFile(f.source, f.temp, kvt::os::IfExists::Fail);
  if (!ok) why = layerFailureText().str();
  ok = ok && sameContents(f.source, f.temp) && identityOf(f.source, after) && after == f.copied;
  if (!ok) {
    (void)kvt::os::prim::removeFile(f.temp);
    f.temp.clear();
  }
  return ok;
}

bool WorkFilesMove::copy()
{
  State &s = *s_;
  if (s.refused) return false;
  if (!s.collected) s.collect();
  s.collected = true;
  if (!s.notArrived.empty()) {
    std::sort(s.notArrived.begin(), s.notArrived.end());
    return false;
  }
  for (State::File &f : s.files) {
    std::string why;
    if (!s.copyOne(f, why)) s.notArrived.push_back(why.empty() ? f.relative : withReason(f.relative, why));
  }
  s.step = State::Step::copied;
  if (!s.notArrived.empty()) {
    s.undoCopies();
    s.step = State::Step::start;
    std::sort(s.notArrived.begin(), s.notArrived.end());
    return false;
  }
  return true;
}

bool WorkFilesMove::place()
{
  State &s = *s_;
  if (s.step != State::Step::copied) return false;
  auto fail = [&](const std::string &relative) {
    s.notArrived.push_back(relative);
    s.undoPlacement();
    s.step = State::Step::start;
    return false;
  };
  for (State::File &f : s.files) {
    if (f.temp.empty()) continue;
    if (f.targetExisted && !s.failIfExists) {
      // The overlaid target stays reachable until the move is sure.
      f.aside = besidePath(f.target, ".kvt-kept");
      (void)kvt::os::prim::removeFile(f.aside);
      if (kvt::os::prim::retry([&] { return ::link(f.target.c_str(), f.aside.c_str()); }) != 0 &&
          !kvt::os::copyFile(f.target, f.aside, kvt::os::IfExists::Fail)) {
        f.aside.clear();
        return fail(withReason(f.relative, layerFailureText().str()));
      }
    }
    // A target that was not there is not replaced should one come meanwhile.
    const int err = f.targetExisted ? kvt::os::prim::renameFile(f.temp, f.target)
                                    : kvt::os::prim::renameNoReplace(f.temp, f.target);
    if (err != 0) {
      twdSetLastError(static_cast<unsigned long>(err));
      if (!f.aside.empty()) (void)kvt::os::prim::removeFile(f.aside);
      f.aside.clear();
      return fail(withReason(f.relative, systemErrorText(static_cast<unsigned long>(err)).str()));
    }
    f.placed = true;
  }
  // A source that changed since its copy would be lost with it.
  std::vector<std::string> changed;
  for (const State::File &f : s.files) {
    Identity now;
    if (!f.relative.empty() && !(identityOf(f.source, now) && now == f.copied)) changed.push_back(f.relative);
  }
  if (!changed.empty()) {
    s.undoPlacement();
    s.step = State::Step::start;
    s.notArrived = changed;
    std::sort(s.notArrived.begin(), s.notArrived.end());
    return false;
  }
  s.madeDirs.clear();
  s.step = State::Step::placed;
  return true;
}

void WorkFilesMove::removeSources()
{
  State &s = *s_;
  if (s.step != State::Step::placed) return;
  s.dropAsides();
  for (const State::File &f : s.files) {
    if (f.relative.empty()) continue;
    // Only the file that was copied goes; one that another writer put in
    // its place stays (and is named below).
    Identity now;
    // A source that stays is found below and named to the user.
    if (identityOf(f.source, now) && now == f.copied) (void)removeFile(f.source);
  }
  // The old tree is listed again while the locks are held: besides the
  // sources that stayed, a work file that a writer without the list's locks
  // made there after the move listed it is named too. What a writer makes
  // under the locks once they are released is a later change, not the
  // move's.
  struct stat st {};
  const Existence old = entryExistence(s.from, st);
  if (old == Existence::CannotTell) s.notRemoved.push_back(withReason(s.from, systemErrorText(twdGetLastError()).str()));
  if (old == Existence::Yes && !sameFile(s.from, s.to))
    walkTree(
        s.from, [&](const std::string &path) { return !sameFile(path, s.to); },
        [&](const std::string &, const std::string &relative) {
          if (isWorkFileName(relative)) s.notRemoved.push_back(relative);
        },
        // What cannot be listed or looked at is named only where it may be
        // a work file or hold one the move took: another entry of the old
        // tree is none of the move's business.
        [&](const std::string &relative, const std::string &reason) {
          if (relative.empty() || isWorkFileName(relative) || s.heldAMovedFile(relative))
            s.notRemoved.push_back(withReason(relative.empty() ? s.from : relative, reason));
        });
  s.locks.clear();
  for (auto it = s.sourceDirs.rbegin(); it != s.sourceDirs.rend(); ++it) (void)kvt::os::prim::removeDirectory(*it);
  s.step = State::Step::done;
  std::sort(s.notRemoved.begin(), s.notRemoved.end());
}

namespace {

// The copy road of copyOrMoveDirectory: every entry is tried; each one
// that fails, or that cannot be listed or looked at, is named in failed
// ("relative (reason)"), and the last failure's code is kept in
// twdLastError.
void copyTree(const std::string &from, const std::string &to, int failIfExists, std::vector<std::string> &failed)
{
  unsigned long lastCode = 0;
  auto failure = [&](const std::string &name, const std::string &reason) {
    failed.push_back(kvt::foundation::withReason(name, reason));
    lastCode = twdLastError;
  };
  kvt::foundation::walkTree(
      from,
      [&](const std::string &path) {
        // The target may lie inside the source: never walk into it.
        if (sameFile(path, to)) return false;
        const std::string relative = path.substr(from.size()) + "/";
        const Existence made = ensureDirectory(IString(to + relative));
        if (made != Existence::Yes) failure(relative, systemErrorText(twdLastError).str());
        return made == Existence::Yes;
      },
      [&](const std::string &path, const std::string &relative) {
        if (!kvt::foundation::isWorkFileName(relative)) return;
        if (copyFile(IString(path), IString(to + relative), failIfExists)) return;
        const unsigned long code = twdLastError;
        failure(relative, layerFailureText().str());
        lastCode = code;
      },
      [&](const std::string &relative, const std::string &reason) {
        failure(relative.empty() ? from : relative, reason);
      });
  twdLastError = lastCode;
}

}  // namespace

}  // namespace kvt::foundation

int copyDirectory(const IString &source, const IString &target, int failIfExists,
                  std::vector<std::string> *notCopied)
{
  return copyOrMoveDirectory(source, target, failIfExists, 1, notCopied);
}

int moveDirectory(const IString &source, const IString &target, int failIfExists,
                  std::vector<std::string> *notArrived)
{
  return copyOrMoveDirectory(source, target, failIfExists, 0, notArrived);
}

int copyOrMoveDirectory(const IString &source, const IString &target, int failIfExists, int copy,
                        std::vector<std::string> *notArrived)
{
  const std::string from = kvt::foundation::withSlash(source);
  const std::string to = kvt::foundation::withSlash(target);
  if (notArrived) notArrived->clear();
  if (!doesDirectoryExist(to, 1)) return 0;

  if (!copy) {
    kvt::foundation::WorkFilesMove move(from, to, failIfExists);
    if (move.copy() && move.place()) move.removeSources();
    if (notArrived) *notArrived = move.notArrived();
    return 1;
  }

  std::vector<std::string> failed;
  twdLastError = 0;
  kvt::foundation::copyTree(from, to, failIfExists, failed);
  const bool whole = failed.empty();
  if (notArrived) *notArrived = std::move(failed);
  return whole ? 1 : 0;
}
