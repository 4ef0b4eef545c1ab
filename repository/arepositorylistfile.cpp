#include "repository/arepositorylistfile.h"

#include "foundation/savedpasswords.h"
#include "foundation/workfilesmove.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/os/resolver.h"
#include "platform/os/atomicfile.h"
#include "platform/os/oserror.h"
#include "platform/os/renames.h"
#include "platform/os/textfile.h"
#include "repository/acatalogreadobject.h"

namespace {

// Far above any real list: its longest lines hold a definition's directory
// lists, and a list of a few hundred definitions stays below 1 MB.
constexpr kvt::os::TextLimits listFileLimits{1u << 20, 64u << 20};

// The line after the last definition: a reader that finds the file ending
// elsewhere has read it before it was whole.
constexpr std::string_view kEndLine = "[end]";

// A header line: key, then one or more digits and nothing else.
int headerValue(std::istream &in, const char *key, IString &value)
{
  ACatalogReadObject::resetLineCounter(ACatalogReadObject::lineCounter() + 1);
  std::string line;
  if (!std::getline(in, line)) return 3;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string prefix = key;
  if (line.compare(0, prefix.size(), prefix) != 0) return 4;
  value = line.substr(prefix.size());
  if (value.isEmpty() || !value.isDigits() || value.length() > 9) return 4;
  return 0;
}

// Whether the next line is the end mark; the stream stays where it was.
bool atEndMark(std::istream &in)
{
  const auto at = in.tellg();
  std::string line;
  bool found = false;
  if (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    found = line == kEndLine;
  }
  in.clear();
  in.seekg(at);
  return found;
}

} // namespace

ARepositoryListFile::ARepositoryListFile(const AVaskDirectory &workDirectory) : workDirectory_(workDirectory) {}

IString ARepositoryListFile::fileName() const { return workDirectory_.filePath("Repository.fil"); }
IString ARepositoryListFile::setupLockName() const
{
  return workDirectory_.filePath(kvt::foundation::setupLockFileName);
}
IString ARepositoryListFile::writeLockName() const
{
  return workDirectory_.filePath(kvt::foundation::listWriteLockFileName);
}

int ARepositoryListFile::lineCounter() { return ACatalogReadObject::lineCounter(); }

int ARepositoryListFile::readRepositories(List &list)
{
  list.clear();
  IString refusal;
  switch (readableFileExistence(fileName(), &refusal)) {
  case Existence::No: return 1;
  case Existence::CannotTell:
    openFailure_ = !refusal.isEmpty() ? refusal.str()
                                      : "its existence cannot be checked: " + systemErrorText(twdGetLastError()).str();
    return 2;
  case Existence::Yes: break;
  }
  if (doesFileExist(setupLockName()) && fileUnLock(setupLockName(), setupLock_) != 0) return 1;
  return readFile(list, true);
}

int ARepositoryListFile::readFile(List &list, bool prepareDefinitions)
{
  // A list that does not end where its format ends is being written, or
  // another machine's client still gives its old size: read again, with a
  // growing pause, until it is whole or the wait is over.
  const auto deadline = std::chrono::steady_clock::now() + rereadWait_;
  std::chrono::milliseconds pause{10};
  for (;;) {
    list.clear();
    bool whole = true;
    const int rc = readFileOnce(list, prepareDefinitions, whole);
    if (whole) return rc;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      list.clear();
      return 6;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{500});
  }
}

int ARepositoryListFile::readFileOnce(List &list, bool prepareDefinitions, bool &whole)
{
  ACatalogReadObject::resetLineCounter(0);
  getFileDate(fileName(), &listFileDate_);
  std::string text;
  if (!kvt::os::readTextFile(fileName().str(), listFileLimits, text, &openFailure_)) return 2;
  // Every writer ends its last line: a file that does not was cut.
  whole = !text.empty() && text.back() == '\n';
  std::istringstream in(std::move(text));
  bool endedEarly = false;
  const int rc = readDefinitions(in, list, prepareDefinitions, endedEarly);
  // A line missing at the end is a cut, as far as a reader can tell; an
  // end mark where a definition should start is a whole file that holds
  // fewer than it announces.
  if (rc == 3 && !endedEarly) whole = false;
  return rc;
}

int ARepositoryListFile::readDefinitions(std::istream &in, List &list, bool prepareDefinitions, bool &endedEarly)
{
  IString value;
  if (prepareDefinitions) cacheFailures_.clear();
  if (int rc = headerValue(in, "[repositoryVersion]", value)) return rc;
  version_ = static_cast<int>(value.asInt());
  repositoryFileVersion = version_;
  // Compared as text, as the file's first readers did: "10" passes, "4" not.
  if (IString(version_).str() > std::string("3")) return 4;
  if (int rc = headerValue(in, "[numberRepositories]", value)) return rc;
  const long count = value.asInt();
  for (long i = 0; i < count; ++i) {
    if (atEndMark(in)) {
      endedEarly = true;
      ACatalogReadObject::resetLineCounter(ACatalogReadObject::lineCounter() + 1);
      return 3;
    }
    auto definition = std::make_unique<ARepository>();
    if (int rc = definition->read(in)) return rc;
    if (prepareDefinitions) {
      const IString cache = definition->cacheDirectory().text();
      if (const Existence made = cache.isEmpty() ? Existence::Yes : ensureDirectory(cache); made != Existence::Yes)
        cacheFailures_ += directoryFailureText(cache, made).str() + "\r\n";
      const IString catalog = definition->catalogFilename();
      if (doesFileExist(catalog)) {
        definition->setCatalogValid(1);
        FILETIME date;
        if (getFileDate(catalog, &date) == 0) definition->setCatalogFileDate(date);
      }
    }
    list.push_back(std::move(definition));
  }
  return 0;
}

bool ARepositoryListFile::writeFile(const List &list)
{
  if (list.empty()) {
    // Removed, as written, only while the lock still stands for this change.
    if (kvt::os::LockFile::takenMeanwhile(writeLockName().str())) {
      writeFailure_ = kvt::os::LockFile::takenMeanwhileText(writeLockName().str());
      return false;
    }
    // As a write waits for a name the share holds busy, so does the removal.
    const int err = kvt::os::prim::removeFile(fileName().str());
    if (err == 0 || err == ENOENT) return true;
    writeFailure_ = systemErrorText(static_cast<unsigned long>(err)).str();
    return false;
  }
  std::ostringstream out;
  out << "[repositoryVersion]3\r\n[numberRepositories]" << list.size() << "\r\n";
  for (const auto &definition : list) definition->write(out);
  // Readers of earlier versions stop after the last definition.
  out << kEndLine << "\r\n";
  if (!out || !kvt::os::replaceFileContents(fileName().str(), out.str(), 0666, writeLockName().str())) {
    writeFailure_ = layerFailureText().str();
    return false;
  }
  getFileDate(fileName(), &listFileDate_);
  return true;
}

bool ARepositoryListFile::takeWriteLock(kvt::os::LockFile &lock)
{
  const auto deadline = std::chrono::steady_clock::now() + writeLockWait_;
  const std::filesystem::path path = writeLockName().str();
  std::string leftoverFailure;
  bool removedOnce = false;
  for (;;) {
    if (lock.acquire(path)) return true;
    // Not there and not made: no holder to wait for, and the reason is the
    // directory's.
    if (kvt::os::lastError() != KVT_ERROR_FILE_EXISTS) {
      writeFailure_ = "the write lock " + path.string() + " could not be created: " + layerFailureText().str();
      return false;
    }
    // A lock left by a holder that ended is taken over at once; one that
    // cannot be removed is waited for as a held one.
    const bool leftover = kvt::os::LockFile::state(path) == kvt::os::LockFile::State::Leftover;
    if (leftover && kvt::os::LockFile::removeIfLeftover(path)) {
      // Taken at once, even with no wait; again only within the wait.
      if (!std::exchange(removedOnce, true) || std::chrono::steady_clock::now() < deadline) continue;
    }
    // Taken meanwhile by another process: held, not stuck.
    if (leftover && kvt::os::lastError() != KVT_ERROR_SHARING_VIOLATION) leftoverFailure = layerFailureText().str();
    if (std::chrono::steady_clock::now() >= deadline) {
      if (!leftoverFailure.empty()) {
        writeFailure_ = "the write lock " + path.string() + " was not free: its holder has ended, but it could not be "
                        "removed: " + leftoverFailure;
        return false;
      }
      // Named as the catalogue lock's holder is: who, on which machine,
      // since when.
      writeLockRefusal_ = heldLockRefusal(IString(path.string()));
      std::string held = writeLockRefusal_.text.str();
      if (!held.empty() && held.back() == '.') held.pop_back();
      writeFailure_ = "the write lock was not free: " + held;
      return false;
    }
    // Holders keep it for one read and one write of a small file.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ARepositoryListFile::applyChange(Change change, ARepository *definition, List &list)
{
  kvt::os::LockFile lock;
  lockLeft_.clear();
  writeLockRefusal_ = LockRefusal();
  if (!takeWriteLock(lock)) return 1;
  writeFailure_.clear();
  list.clear();
  // A list reached through a link that this change may not write through
  // is not read either: the file it leads to is nobody's list.
  if (!kvt::os::linksMayBeFollowed(fileName().str())) {
    writeFailure_ = layerFailureText().str();
    return 1;
  }
  IString refusal;
  const Existence existence = readableFileExistence(fileName(), &refusal);
  if (existence == Existence::CannotTell) {
    // Taken for "no file", the write would replace every definition with
    // this one.
    readFault_ = 5;
    openFailure_ = !refusal.isEmpty() ? refusal.str() : systemErrorText(twdGetLastError()).str();
    return 3;
  }
  if (existence == Existence::Yes) {
    // Written back from a part, a damaged file would lose every definition
    // after the fault.
    readFault_ = readFile(list, false);
    readFaultLine_ = lineCounter();
    // A list still being changed elsewhere is never written back in part.
    if (readFault_ != 0 && (!rewriteDamaged_ || readFault_ == 6)) {
      list.clear();
      return 3;
    }
  }
  repositoryFileVersion = 3;
  const auto before = savedPasswordKeys(list);
  const int index = definition->index();
  auto same = std::find_if(list.begin(), list.end(), [&](const auto &d) { return d->index() == index; });
  switch (change) {
  case Change::add:
    if (same != list.end()) {
      int highest = 0;
      for (const auto &d : list) highest = std::max(highest, d->index());
      definition->setIndex(highest + 1);
      ARepository::resetIndexCounter(highest + 1);
    }
    list.push_back(std::make_unique<ARepository>(definition));
    break;
  case Change::replace:
  case Change::remove:
    // Another librarian removed it meanwhile: the file stays as it is.
    if (same == list.end()) return 2;
    if (change == Change::replace) **same = definition;
    else list.erase(same);
    break;
  }
  const bool written = writeFile(list);
  // The store follows the list once it is written, under the list's write
  // lock, so that another change of the list cannot come between them; a
  // refused change leaves both as they were.
  if (written) {
    savePasswords(list);
    forgetUnsavedPasswords(before, list);
  }
  if (!lock.release()) {
    // A lock file left behind refuses every later change of every
    // librarian, and the change itself stands.
    const std::string lockName = writeLockName().str();
    lockLeft_ = (written ? "The repository definitions were changed in " + fileName().str() + ", but the" : "The") +
                std::string(" write lock ") + lockName + " could not be removed (" + layerFailureText().str() +
                ").\n\nEvery later change of the definitions is refused while it is there: remove it once no "
                "other librarian is changing them.";
  }
  return written ? 0 : 1;
}

IString ARepositoryListFile::readFaultText() const
{
  const IString file = fileName();
  IString why;
  if (readFault_ == 5) why = "cannot be checked: " + IString(openFailure_);
  else if (readFault_ == 6) why = beingChangedText();
  else if (readFault_ == 2) why = "could not be opened: " + IString(openFailure_);
  else if (readFaultLine_ == 1 && version_ > 3 && readFault_ == 4)
    why = "was written by a newer version (" + IString(version_) + ")";
  else if (readFault_ == 4) why = "is damaged: line " + IString(readFaultLine_) + " is invalid";
  else why = "could not be read whole: line " + IString(readFaultLine_) + " is missing or unreadable";
  return "The repository file" + IString("\n\n") + file + "\n\n" + why + ".\n\nNothing has been changed.";
}

IString ARepositoryListFile::beingChangedText() const
{
  return "is being changed on another machine: it did not end where a repository file ends for " +
         IString(static_cast<unsigned long>(rereadWait_.count() / 1000)) + " s";
}

// Host, port and user id of each definition of list that saves its password.
std::map<std::string, std::array<IString, 3>> ARepositoryListFile::savedPasswordKeys(const List &list)
{
  std::map<std::string, std::array<IString, 3>> keys;
  for (const auto &d : list)
    if (d->ftpSavePassword() && !d->ftpHost().isEmpty())
      keys.emplace(savedPasswordKey(d->ftpHost(), d->ftpPort(), d->ftpUserid()),
                   std::array<IString, 3>{d->ftpHost(), d->ftpPort(), d->ftpUserid()});
  return keys;
}

// The password of each definition of list that saves one, into this user's
// own store (the list's file never holds it).
void ARepositoryListFile::savePasswords(const List &list)
{
  for (const auto &d : list)
    if (d->ftpSavePassword() && !d->ftpPassword().isEmpty() && !d->ftpHost().isEmpty())
      saveFtpPassword(d->ftpHost(), d->ftpPort(), d->ftpUserid(), d->ftpPassword());
}

// A password leaves the store only when no definition of the written list
// saves it: one that the list saved before the change (its definition went,
// turned Save off, or changed its host, port or user id), or one of a logon
// that a definition names with Save off.
void ARepositoryListFile::forgetUnsavedPasswords(const std::map<std::string, std::array<IString, 3>> &before,
                                                 const List &list)
{
  const auto after = savedPasswordKeys(list);
  auto candidates = before;
  for (const auto &d : list)
    if (!d->ftpSavePassword() && !d->ftpHost().isEmpty())
      candidates.emplace(savedPasswordKey(d->ftpHost(), d->ftpPort(), d->ftpUserid()),
                         std::array<IString, 3>{d->ftpHost(), d->ftpPort(), d->ftpUserid()});
  for (const auto &[key, logon] : candidates)
    if (!after.contains(key)) forgetFtpPassword(logon[0], logon[1], logon[2]);
}

int ARepositoryListFile::takeSetupLock() { return fileLock(setupLockName(), setupLock_); }

unsigned long ARepositoryListFile::releaseSetupLock() { return fileUnLock(setupLockName(), setupLock_); }
