#include "platform/os/files.h"

#include "platform/os/directoryscan.h"
#include "platform/os/filemode.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/resolver.h"
#include "platform/os/rollbackjournal.h"
#include "platform/os/uniquefd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

using prim::retry;

namespace {

FileTime fileTimeOf(const struct stat &st) { return fileTimeFromTimespec(st.st_mtim); }

int openForReading(const fs::path &path, struct stat &status, MarkRead mark, int flags = O_RDONLY)
{
  // A FIFO, device or socket is refused, never read.
  UniqueFd fd(prim::openRegularFile(path, flags, status));
  if (!fd.isValid()) {
    if (!lastErrorText().empty())
      return -1;  // a link the rule refuses, named
    if (errno == EISDIR || errno == ENXIO)
      failWithCode(errno == EISDIR ? KVT_ERROR_ACCESS_DENIED : KVT_ERROR_BAD_FILE_TYPE);
    else
      failWithErrno(errno);
    return -1;
  }
  // A file whose in-place writer was killed gets its old contents back
  // through this very file, before a byte of it is read.
  if (!recoverInterruptedWrite(path, fd.get(), status, mark))
    return -1;
  succeed();
  return fd.release();
}

} // namespace

int openRegularFileForReading(const fs::path &path, struct stat &status)
{
  return openForReading(path, status, MarkRead::SuiteFile);
}

int openRegularFileToReadWhole(const fs::path &path, struct stat &status)
{
  return openForReading(path, status, MarkRead::SuiteFile, O_RDONLY | O_NONBLOCK);
}

int openCopySource(const fs::path &path, struct stat &status)
{
  return openForReading(path, status, MarkRead::CopySource);
}

int openCopySource(const fs::path &path, struct stat &status, int flags)
{
  return openForReading(path, status, MarkRead::CopySource, flags);
}

bool readFileContents(const fs::path &path, std::string &out)
{
  out.clear();
  // Refuses what is not a regular file before it could block, and reads
  // under a shared lock (no in-place write meanwhile).
  UniqueFd fd(openRegularFileForReading(path));
  if (!fd.isValid())
    return false;
  if (!prim::readAll(fd.get(), out))
    return failWithErrno(errno);
  return succeed();
}

int openRegularFileForReading(const fs::path &path)
{
  struct stat status{};
  return openRegularFileForReading(path, status);
}
bool removeFile(const fs::path &path)
{
  if (retry([&] { return ::unlink(path.c_str()); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

namespace {

// makeDirectory's answer for a link the rule refuses (named in the last
// error's sentence).
constexpr int kRefused = -1;

// mkdir under the rule of the parent directory, in the directory the walk
// reached: 0 or the errno (with a sentence where the rule refuses). The
// directory is the team's a moment after it is made, as a shared
// repository's are. One that stands is taken only when it is a directory
// reached by a link the rule follows.
int makeDirectory(const fs::path &path)
{
  ResolvedPath where;
  if (!resolvePath(path, Access::Write, LastName::Keep, where))
    return lastErrno() != 0 ? lastErrno() : kRefused;
  if (where.name == "." || where.name == "..")
    return EEXIST;
  if (retry([&] { return ::mkdirat(where.dirFd(), where.name.c_str(), 0777); }) != 0)
    return errno;
  UniqueFd made(retry([&] {
    return ::openat(where.dirFd(), where.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  NewEntryRule rule;
  if (!made.isValid() || !newEntryRuleIn(where, rule))
    return errno;
  if (applyNewEntryRule(made.get(), rule))
    return 0;
  return lastErrno() == 0 && !lastErrorText().empty() ? kRefused : (errno != 0 ? errno : EACCES);
}

// Whether what stands at path is a directory, reached under the rule: a
// link there is judged as any other. False with the refusal or the cause.
bool standsAsDirectory(const fs::path &path)
{
  UniqueFd fd = openResolvedDirectory(path, Access::Write);
  if (fd.isValid())
    return true;
  if (!lastErrorText().empty() && lastErrno() == 0)
    return false;  // a link the rule refuses, named
  return failWithCode(KVT_ERROR_ALREADY_EXISTS);
}

} // namespace

bool createDirectory(const fs::path &path, Parents parents)
{
  if (path.empty())
    return failWithCode(KVT_ERROR_PATH_NOT_FOUND);
  int err = makeDirectory(path);
  if (err == 0)
    return succeed();
  if (err == kRefused)
    return false;
  if (err == EEXIST)
    return standsAsDirectory(path) && succeed();
  if (err != ENOENT || parents == Parents::Existing)
    return failWithPathErrno(err);
  fs::path parent = path.lexically_normal().parent_path();
  if (parent.empty() || parent == path || parent == path.root_path())
    return failWithPathErrno(err);
  if (!createDirectory(parent, Parents::Create))
    return false;
  err = makeDirectory(path);
  if (err == 0)
    return succeed();
  if (err == kRefused)
    return false;
  if (err == EEXIST)
    return standsAsDirectory(path) && succeed();
  return failWithPathErrno(err);
}

bool removeDirectory(const fs::path &path)
{
  if (retry([&] { return ::rmdir(path.c_str()); }) == 0)
    return succeed();
  if (errno == EEXIST)
    return failWithErrno(ENOTEMPTY);
  return failWithErrno(errno);
}

bool pathExists(const fs::path &path)
{
  struct stat st{};
  if (retry([&] { return ::stat(path.c_str(), &st); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

bool directoryExists(const fs::path &path)
{
  struct stat st{};
  if (retry([&] { return ::stat(path.c_str(), &st); }) != 0)
    return failWithPathErrno(errno);
  if (!S_ISDIR(st.st_mode))
    return failWithCode(KVT_ERROR_DIRECTORY);
  return succeed();
}

bool regularFileExists(const fs::path &path)
{
  struct stat st{};
  if (retry([&] { return ::stat(path.c_str(), &st); }) != 0)
    return failWithErrno(errno);
  if (!S_ISREG(st.st_mode))
    return failWithCode(KVT_ERROR_ACCESS_DENIED);
  return succeed();
}

std::int64_t fileSize(const fs::path &path)
{
  struct stat st{};
  if (retry([&] { return ::stat(path.c_str(), &st); }) != 0) {
    failWithErrno(errno);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    failWithCode(KVT_ERROR_ACCESS_DENIED);
    return -1;
  }
  succeed();
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileTime> fileLastWriteTime(const fs::path &path)
{
  struct stat st{};
  if (retry([&] { return ::stat(path.c_str(), &st); }) != 0) {
    failWithErrno(errno);
    return std::nullopt;
  }
  succeed();
  return fileTimeOf(st);
}

std::optional<std::vector<DirectoryEntry>> listDirectory(const fs::path &path)
{
  std::vector<DirectoryEntry> entries;
  struct stat self{};
  const bool haveSelf = ::stat(path.c_str(), &self) == 0;
  const bool read = detail::scanDirectory(path, [&](int dfd, const dirent &e) {
    DirectoryEntry entry;
    entry.name = e.d_name;
    entry.isHidden = entry.name[0] == '.';
    entry.mayBeLink = e.d_type == DT_LNK || e.d_type == DT_UNKNOWN;
    struct stat st{};
    // The listing's type spares a call for what it already tells.
    struct stat own{};
    if (entry.mayBeLink && ::fstatat(dfd, e.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0)
      entry.isLink = S_ISLNK(own.st_mode);
    if (::fstatat(dfd, e.d_name, &st, 0) == 0 || ::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.isOtherFileSystem = entry.isDirectory && haveSelf && st.st_dev != self.st_dev;
      entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
      entry.lastWrite = S_ISLNK(st.st_mode) ? 0 : fileTimeOf(st);
      entries.push_back(std::move(entry));
    }
    // Otherwise it vanished between readdir and stat: it is not there any more.
  });
  if (!read)
    return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
  succeed();
  return entries;
}

std::optional<std::vector<DirectoryName>> listDirectoryNames(const fs::path &path)
{
  std::vector<DirectoryName> names;
  const bool read = detail::scanDirectory(path, [&](int dfd, const dirent &e) {
    DirectoryName entry{e.d_name, e.d_type == DT_LNK};
    struct stat st{};
    if (e.d_type == DT_UNKNOWN && ::fstatat(dfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      entry.isLink = S_ISLNK(st.st_mode);
    names.push_back(std::move(entry));
  });
  if (!read)
    return std::nullopt;
  succeed();
  return names;
}

bool isSearchableSubdirectory(const fs::path &parent, const DirectoryEntry &entry)
{
  if (!entry.isDirectory || entry.isLink || entry.isOtherFileSystem)
    return false;
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(parent / entry.name, ec);
  for (const char *system : {"/proc", "/sys", "/dev"})
    if (!ec && full == system)
      return false;
  return true;
}

} // namespace kvt::os
