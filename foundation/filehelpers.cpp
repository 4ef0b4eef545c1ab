#include "foundation/filehelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "foundation/atracestream.h"
#include "platform/os/clock.h"
#include "platform/os/filecopy.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/processstamp.h"
#include "platform/os/resolver.h"
#include "platform/os/username.h"

thread_local unsigned long twdLastError = 0;

namespace {

// The path without trailing separators (the root stays "/").
std::string withoutSlash(const IString &path)
{
  std::string p = path.str();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The path with exactly one trailing separator.
std::string withSlash(const IString &path)
{
  std::string p = withoutSlash(path);
  if (p != "/") p += '/';
  return p;
}

bool lstatOf(const std::string &path, struct stat &st)
{
  return kvt::os::prim::retry([&] { return ::lstat(path.c_str(), &st); }) == 0;
}

bool sameFile(const std::string &a, const std::string &b) { return kvt::os::prim::sameFile(a, b); }

int fail(unsigned long code)
{
  twdLastError = code;
  return 0;
}

int succeed()
{
  twdLastError = 0;
  return 1;
}

}  // namespace

unsigned long twdGetLastError() { return twdLastError; }

unsigned long twdSetLastError(unsigned long value)
{
  twdLastError = value;
  return value;
}

namespace {

// The one rule of every existence test: only ENOENT and ENOTDIR say that
// nothing is there.
Existence existenceAfter(int err)
{
  twdLastError = static_cast<unsigned long>(err);
  return err == ENOENT || err == ENOTDIR ? Existence::No : Existence::CannotTell;
}

}  // namespace

Existence fileExistence(const IString &path)
{
  if (kvt::os::prim::retry([&] { return ::access(path.str().c_str(), F_OK); }) == 0) {
    twdLastError = 0;
    return Existence::Yes;
  }
  return existenceAfter(errno);
}

Existence readableFileExistence(const IString &path, IString *refusal)
{
  if (refusal) *refusal = IString();
  kvt::os::ResolvedPath where;
  if (kvt::os::resolvePath(path.str(), kvt::os::Access::Read, kvt::os::LastName::Follow, where)) {
    twdLastError = where.exists ? 0 : ENOENT;
    return where.exists ? Existence::Yes : Existence::No;
  }
  // A refusal of the rule leaves a sentence and no errno; a failed call
  // leaves its errno.
  const int err = kvt::os::lastErrno();
  if (err != 0) return existenceAfter(err);
  if (refusal) *refusal = IString(kvt::os::lastErrorText());
  twdLastError = EACCES;
  return Existence::CannotTell;
}

Existence directoryExistence(const IString &path)
{
  struct stat st {};
  if (kvt::os::prim::retry([&] { return ::stat(withoutSlash(path).c_str(), &st); }) != 0) return existenceAfter(errno);
  twdLastError = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return S_ISDIR(st.st_mode) ? Existence::Yes : Existence::No;
}

Existence entryExistence(const IString &path, struct stat &st)
{
  if (kvt::os::prim::retry([&] { return ::lstat(path.str().c_str(), &st); }) != 0) return existenceAfter(errno);
  twdLastError = 0;
  return Existence::Yes;
}

int doesFileExist(const IString &path) { return fileExistence(path) != Existence::No ? 1 : 0; }

IString systemErrorText(unsigned long err) { return IString(std::strerror(static_cast<int>(err))); }

IString layerFailureText()
{
  if (const std::string &sentence = kvt::os::lastErrorText(); !sentence.empty()) return IString(sentence);
  if (const int err = kvt::os::lastErrno(); err != 0) return systemErrorText(static_cast<unsigned long>(err));
  switch (const unsigned long code = kvt::os::lastError()) {
  case KVT_ERROR_ACCESS_DENIED: return systemErrorText(EACCES);
  case KVT_ERROR_DISK_FULL: return systemErrorText(ENOSPC);
  case KVT_ERROR_FILE_EXISTS:
  case KVT_ERROR_ALREADY_EXISTS: return systemErrorText(EEXIST);
  case KVT_ERROR_SHARING_VIOLATION: return "in use by another writer";
  case KVT_ERROR_BAD_FILE_TYPE: return "not a regular file";
  case KVT_ERROR_INVALID_NAME: return "not a valid file name";
  default: return "system error " + IString(code);
  }
}

int doesDirectoryExist(const IString &path, int create)
{
  if (create) return ensureDirectory(path) == Existence::Yes ? 1 : 0;
  // A stat, not a change of the current directory: other threads must never
  // see the process's current directory move.
  twdLastError = 0;
  const std::string p = withoutSlash(path);
  if (!p.empty() && kvt::os::directoryExists(p)) return 1;
  twdLastError = p.empty() ? KVT_ERROR_PATH_NOT_FOUND : kvt::os::lastError();
  if (const int err = p.empty() ? 0 : kvt::os::lastErrno(); err != 0 && err != ENOENT && err != ENOTDIR)
    twdLastError = static_cast<unsigned long>(err);
  return 0;
}

Existence ensureDirectory(const IString &path)
{
  if (withoutSlash(path).empty()) {
    twdLastError = ENOENT;
    return Existence::No;
  }
  // A test that failed for another reason than a missing path (EIO, EACCES,
  // ESTALE) cannot tell: nothing is made where a directory may be, and the
  // errno stays for the message.
  switch (directoryExistence(path)) {
  case Existence::Yes: return Existence::Yes;
  case Existence::CannotTell: return Existence::CannotTell;
  case Existence::No: break;
  }
  return createDirectory(path) ? Existence::Yes : Existence::No;
}

IString directoryFailureText(const IString &path, Existence answer)
{
  return IString(answer == Existence::CannotTell ? "Directory cannot be checked - " : "Directory cannot be created - ") +
         path + ": " + systemErrorText(twdLastError) + ".";
}

int createDirectory(const IString &path)
{
  twdLastError = 0;
  const std::string p = withoutSlash(path);
  if (p.empty()) return fail(ENOENT);
  if (kvt::os::createDirectory(p, kvt::os::Parents::Create)) return succeed();
  const int err = kvt::os::lastErrno();
  return fail(err != 0 ? static_cast<unsigned long>(err)
                       : kvt::os::lastError() == KVT_ERROR_ALREADY_EXISTS ? EEXIST : EIO);
}

int copyFile(const IString &source, const IString &target, int failIfExists)
{
  const auto ifExists = failIfExists ? kvt::os::IfExists::Fail : kvt::os::IfExists::Replace;
  if (kvt::os::copyFile(source.str(), target.str(), ifExists)) return succeed();
  twdLastError = kvt::os::lastError();
  // A target that is already there, or that refuses the copy, is what the
  // caller asked for with the flag; but only a target that exists counts.
  if (failIfExists && (twdLastError == KVT_ERROR_FILE_EXISTS || twdLastError == KVT_ERROR_ACCESS_DENIED)) {
    struct stat st {};
    return kvt::os::prim::retry([&] { return ::stat(target.str().c_str(), &st); }) == 0 ? 1 : 0;
  }
  return 0;
}

int moveFile(const IString &source, const IString &target, int failIfExists)
{
  if (!copyFile(source, target, failIfExists)) return 0;
  // A move onto the source itself leaves the one file there is.
  if (sameFile(source.str(), target.str())) return 1;
  return removeFile(source);
}

int renameFile(const IString &oldPath, const IString &newPath)
{
  if (kvt::os::moveFile(oldPath.str(), newPath.str(), kvt::os::IfExists::Fail)) return succeed();
  const int err = kvt::os::lastErrno();
  return fail(err != 0 ? static_cast<unsigned long>(err)
                       : kvt::os::lastError() == KVT_ERROR_FILE_EXISTS ? EEXIST : EIO);
}

int removeFile(const IString &path)
{
  struct stat st {};
  const std::string p = path.str();
  if (lstatOf(p, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return fail(EACCES);
  if (kvt::os::removeFile(p)) return succeed();
  return fail(static_cast<unsigned long>(kvt::os::lastErrno()));
}

int removeDirectory(const IString &path, int deleteContents)
{
  const std::string noSlash = withoutSlash(path);
  if (noSlash.empty() || noSlash == "/") return fail(EINVAL);
  // Gone only when the system says so: a failed test is the failure.
  switch (directoryExistence(noSlash)) {
  case Existence::No: return succeed();
  case Existence::CannotTell: return 0;
  case Existence::Yes: break;
  }
  if (::rmdir(noSlash.c_str()) == 0) return succeed();
  const int err = errno;
  if (!deleteContents || (err != ENOTEMPTY && err != EEXIST)) return fail(static_cast<unsigned long>(err));

  const std::string dir = withSlash(path);
  unsigned long error = 0;
  const auto entries = kvt::os::listDirectory(dir);
  if (!entries) error = kvt::os::lastError();
  else {
    for (const auto &entry : *entries) {
      const std::string entryPath = dir + entry.name;
      struct stat st {};
      const bool realDirectory = lstatOf(entryPath, st) && S_ISDIR(st.st_mode);
      const int ok = realDirectory ? removeDirectory(entryPath, 1) : removeFile(entryPath);
      if (!ok) error = twdLastError;
    }
  }
  if (error != 0) return fail(error);
  return removeDirectory(noSlash, 0);
}

unsigned long getFileDate(const IString &path, FILETIME *time)
{
  FILETIME result;
  unsigned long code = 0;
  // The layer's status of the file: nothing is opened for its time.
  if (const auto written = kvt::os::fileLastWriteTime(path.str())) {
    result.dwLowDateTime = static_cast<std::uint32_t>(*written & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<std::uint32_t>(*written >> 32);
  } else {
    code = kvt::os::lastError();
    debug_file << "common::getFileDate() GetFileTime error " << code << " on file " << path << std::endl;
  }
  if (time) *time = result;
  twdLastError = code;
  return code;
}

int compareFileDates(const IString &path, const FILETIME *stored)
{
  FILETIME own;
  if (getFileDate(path, &own) != 0) return 2;
  const auto value = [](const FILETIME &t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const std::uint64_t mine = value(own);
  const std::uint64_t theirs = stored ? value(*stored) : 0;
  twdLastError = 0;
  return mine > theirs ? -1 : mine < theirs ? 1 : 0;
}

namespace {

// The holder is this user in another process, here or on another machine
// (ids differ between machines: the user is told by name).
bool heldByThisUser(const std::optional<kvt::os::LockFile::Holder> &holder)
{
  if (!holder) return false;
  const kvt::os::ProcessStamp self = kvt::os::thisProcess();
  if (holder->host == self.host && holder->pid == self.pid) return false;
  const std::string user = holder->user.empty() ? kvt::os::userName(holder->uid) : holder->user;
  return user == kvt::os::userName(::geteuid());
}

// A message about "another user" whose holder is this user says so, and
// speaks of that one program: "Try again when they have finished" becomes
// "Try again when it has finished".
IString withHolderLead(const IString &heldMessage, bool byThisUser)
{
  static const std::string others = "Another user ";
  static const std::string theyHave = "when they have ";
  static const std::string itHas = "when it has ";
  if (!byThisUser || !heldMessage.str().starts_with(others)) return heldMessage;
  std::string rest = heldMessage.str().substr(others.size());
  for (std::size_t at = rest.find(theyHave); at != std::string::npos; at = rest.find(theyHave, at + itHas.size()))
    rest.replace(at, theyHave.size(), itHas);
  return "Another program of yours " + IString(std::move(rest));
}

// The refusal of a lock that is held, by the holder its file names.
LockRefusal heldLockRefusalOf(const IString &path, const std::optional<kvt::os::LockFile::Holder> &holder)
{
  IString machine;
  // Named so that the user knows which machine to look at, also where it
  // has this machine's host name (a cloned image, a default name).
  if (holder && holder->elsewhere) {
    if (holder->host.empty()) machine = "the machine that took it";
    else if (holder->host != kvt::os::thisProcess().host) machine = IString(holder->host);
    else machine = "the machine named " + IString(holder->host) + " that took it";
  }
  return LockRefusal{true, lockHolderText(path), machine};
}

thread_local LockRefusal tLockRefusal;
// The last refusal's holder is this user in another process (here or on
// another machine).
thread_local bool tHeldByThisUser = false;

int refuseLock(bool held, IString text)
{
  tLockRefusal = LockRefusal{held, std::move(text), IString()};
  tHeldByThisUser = false;
  return 0;
}

// "<lock> is held by <user> on <host> since <local time>": the holder the
// lock file names; another machine's holder is kept for the question.
int refuseHeldLock(const IString &path)
{
  const auto holder = kvt::os::LockFile::holder(path.str());
  tLockRefusal = heldLockRefusalOf(path, holder);
  tHeldByThisUser = heldByThisUser(holder);
  return 0;
}

// The lock file could not be made at all: nobody holds it, its directory
// refused it, and the layer's words say why.
int refuseUncreatedLock(const IString &path)
{
  const std::filesystem::path parent = std::filesystem::path(path.str()).parent_path();
  const IString directory = parent.empty() ? IString(".") : IString(parent.string());
  IString text = "The lock file " + path + " could not be created in " + directory + ": " + layerFailureText() + ".";
  if (kvt::os::lastErrno() == EACCES)
    if (const auto group = kvt::os::foreignGroupName(directory.str()))
      text += " The directory belongs to group " + IString(*group) + ", which you are not a member of.";
  return refuseLock(false, text);
}

} // namespace

// The owner and the last change of the lock file, which its holder created
// when it took it.
IString lockHolderText(const IString &path)
{
  const auto holder = kvt::os::LockFile::holder(path.str());
  if (!holder) return path + " is held by another process.";
  std::tm local{};
  char since[32] = "";
  if (::localtime_r(&holder->since, &local)) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", &local);
  // A lock directory whose holder is still writing its name: what it
  // names so far, never the directory's owner (on the SMB client every
  // file is the mounter's).
  if (holder->beingTaken)
    return path + " is being taken by another process" +
           (holder->user.empty() ? IString() : " of " + IString(holder->user)) +
           (holder->host.empty() ? IString() : " on " + IString(holder->host)) + "; try again in a moment.";
  // The lock file names its holder's user and machine; one of an earlier
  // version names neither, and its owner stands for the user.
  const IString user(holder->user.empty() ? kvt::os::userName(holder->uid) : holder->user);
  if (holder->host.empty()) return path + " is held by " + user + " since " + since + "; the lock names no machine.";
  // Another machine of this host name (a cloned image, a default name) is
  // told apart by its machine id.
  IString host(holder->host);
  if (const kvt::os::ProcessStamp self = kvt::os::thisProcess();
      holder->elsewhere && holder->host == self.host && !holder->machine.empty())
    host += holder->machine == self.machine.substr(0, 8)
                ? " (another machine with this machine's id " + IString(holder->machine) + ")"
                : " (machine id " + IString(holder->machine) + ")";
  return path + " is held by " + user + " on " + host + " since " + since + ".";
}

int fileLock(const IString &path, kvt::os::LockFile &lock)
{
  if (lock.isHeld()) return refuseLock(true, path + " is held by this program already.");
  if (lock.acquire(path.str())) return 1;
  if (kvt::os::lastError() != KVT_ERROR_FILE_EXISTS) return refuseUncreatedLock(path);
  // A file that nobody holds is a leftover of a holder that ended without
  // releasing it: remove it and try once more.
  if (kvt::os::LockFile::state(path.str()) == kvt::os::LockFile::State::Leftover &&
      kvt::os::LockFile::removeIfLeftover(path.str())) {
    if (lock.acquire(path.str())) return 1;
    if (kvt::os::lastError() != KVT_ERROR_FILE_EXISTS) return refuseUncreatedLock(path);
  }
  // There for the create, gone for the open: released meanwhile, or a
  // network share's client still lists another machine's released lock
  // (for some seconds). Tried again, with a growing pause, within the
  // suite's one limit.
  const auto deadline = std::chrono::steady_clock::now() + kvt::os::prim::kLockWaitLimit;
  std::chrono::milliseconds pause{5};
  while (kvt::os::LockFile::state(path.str()) == kvt::os::LockFile::State::Absent &&
         std::chrono::steady_clock::now() < deadline) {
    if (lock.acquire(path.str())) return 1;
    if (kvt::os::lastError() != KVT_ERROR_FILE_EXISTS) return refuseUncreatedLock(path);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{500});
  }
  return refuseHeldLock(path);
}

LockRefusal heldLockRefusal(const IString &path) { return heldLockRefusalOf(path, kvt::os::LockFile::holder(path.str())); }

const LockRefusal &lastLockRefusal() { return tLockRefusal; }

IString lockRefusalMessage(const IString &heldMessage, const IString &notCreatedMessage)
{
  const LockRefusal &refusal = lastLockRefusal();
  return (refusal.held ? withHolderLead(heldMessage, tHeldByThisUser) : notCreatedMessage) + "\r\n\r\n" +
         refusal.text;
}

IString heldLockMessage(const IString &heldMessage, const IString &path)
{
  return withHolderLead(heldMessage, heldByThisUser(kvt::os::LockFile::holder(path.str()))) + "\r\n\r\n" +
         lockHolderText(path);
}

unsigned long fileUnLock(const IString &path, kvt::os::LockFile &lock)
{
  bool removed;
  if (lock.isHeld() && lock.path() == std::filesystem::path(path.str())) removed = lock.release();
  else removed = kvt::os::LockFile::removeIfLeftover(path.str());
  if (removed) return twdLastError = 0;
  const int err = kvt::os::lastErrno();
  return twdLastError = err != 0 ? static_cast<unsigned long>(err) : EBUSY;
}
