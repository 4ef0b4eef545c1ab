/*
 * Lists, identifies, removes and creates directory entries through system calls, and leaves the
 * cause of a failure in the last-error word. For a deletion, the identities that directoryIdentity
 * returns are what removeEntryIn expects in its allowed list, where it looks up the directory it
 * has opened. The short removeEntryIn forwards to the long one, which also offers a trial run and
 * a refusal for files the user may not write. The remaining functions stand alone and share no
 * state.
 */
#include "platform/os/directoryentries.h"

#include "platform/os/directoryscan.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/filemode.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/uniquefd.h"
#include "platform/os/username.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

FileIdentity identityOf(const struct stat &st)
{
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

std::optional<FileIdentity> directoryIdentity(const fs::path &path)
{
  struct stat st{};
  if (prim::retry([&] { return ::stat(path.c_str(), &st); }) != 0) {
    // A path that names nothing is passed on as ENOTDIR, so that it is reported as a missing
    // directory rather than a missing file.
    failWithPathErrno(errno == ENOENT ? ENOTDIR : errno);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    failWithCode(KVT_ERROR_DIRECTORY);
    return std::nullopt;
  }
  succeed();
  return identityOf(st);
}

std::optional<std::vector<std::string>> regularFileNames(const fs::path &directory,
                                                         const std::function<bool(std::string_view)> &wanted)
{
  std::vector<std::string> names;
  const bool read = detail::scanDirectory(directory, [&](int dfd, const dirent &e) {
    const std::string_view name = e.d_name;
    if (wanted && !wanted(name))
      return;
    bool regular = e.d_type == DT_REG;
    // Some file systems give no type in the listing, and a link's type says nothing of its target,
    // so both need a stat. Flags of 0 follow the link; a dangling one fails the call and stays
    // out.
    if (e.d_type == DT_LNK || e.d_type == DT_UNKNOWN) {
      struct stat st{};
      regular = prim::retry([&] { return ::fstatat(dfd, e.d_name, &st, 0); }) == 0 && S_ISREG(st.st_mode);
    }
    if (regular)
      names.emplace_back(name);
  });
  if (!read)
    return std::nullopt;
  std::sort(names.begin(), names.end());
  succeed();
  return names;
}

bool removeEntryIn(const fs::path &directory, std::string_view leaf, const std::vector<FileIdentity> &allowed)
{
  return removeEntryIn(directory, leaf, allowed, OthersReadOnly::Remove, RemovalStep::Remove);
}

bool removeEntryIn(const fs::path &directory, std::string_view leaf, const std::vector<FileIdentity> &allowed,
                   OthersReadOnly othersReadOnly, RemovalStep step)
{
  if (!isSafeLeafName(leaf))
    return failWithCode(KVT_ERROR_INVALID_NAME);
  // Each call is made again after EINTR (FUSE and network mounts return
  // it): an interrupted removal must not keep a file the catalogue has
  // dropped already.
  UniqueFd dir(prim::retry([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir.isValid())
    return failWithPathErrno(errno);
  struct stat st{};
  // The identity comes from the open descriptor, and the later calls work through that same
  // descriptor. If the path is swapped for another directory after this check, the removal still
  // acts on the directory that was compared.
  if (prim::retry([&] { return ::fstat(dir.get(), &st); }) != 0)
    return failWithErrno(errno);
  if (std::find(allowed.begin(), allowed.end(), identityOf(st)) == allowed.end())
    return failWithText(KVT_ERROR_ACCESS_DENIED, "its directory is not one that this removal may touch");
  const std::string name(leaf);
  // A plain removal skips this block and lets the unlink report any failure. Keep with Remove
  // passes through it and goes on to the unlink, while CheckOnly always returns from inside it.
  if (othersReadOnly == OthersReadOnly::Keep || step == RemovalStep::CheckOnly) {
    struct stat entry{};
    if (prim::retry([&] { return ::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW); }) != 0)
      return failWithErrno(errno);
    // What the unlink would answer first: a directory this user may not
    // write.
    if (step == RemovalStep::CheckOnly &&
        prim::retry([&] { return ::faccessat(dir.get(), ".", W_OK | X_OK, AT_EACCESS); }) != 0)
      return failWithErrno(errno);
    // The rule of the copy, which keeps such a target: its owner decides.
    if (othersReadOnly == OthersReadOnly::Keep && S_ISREG(entry.st_mode) &&
        prim::retry([&] { return ::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS); }) != 0 && errno == EACCES)
      return failWithText(KVT_ERROR_ACCESS_DENIED,
                          "it is read-only and belongs to " + userName(entry.st_uid) + ", who may remove it");
    if (step == RemovalStep::CheckOnly)
      return S_ISDIR(entry.st_mode) ? failWithText(KVT_ERROR_ACCESS_DENIED, "it is a directory") : succeed();
  }
  // With flags of 0 the call removes files and links but refuses a directory, even an empty one.
  if (prim::retry([&] { return ::unlinkat(dir.get(), name.c_str(), 0); }) != 0) {
    const int err = errno;
    if (err == ENOENT)
      return failWithErrno(err);
    // A directory in that place answers EISDIR: never removed. EPERM (a
    // directory elsewhere, another user's file in a sticky directory) keeps
    // the system's reason.
    return err == EISDIR ? failWithText(KVT_ERROR_ACCESS_DENIED, "it is a directory") : failWithErrno(err);
  }
  return succeed();
}

std::optional<fs::path> createUniqueDirectory(const fs::path &parent, std::string_view prefix)
{
  // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards:
  // prefix "job-" in /data may give /data/job-a1B2c3.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  // An empty parent makes pattern a relative name, created in the current directory, so the rule
  // is then taken from ".".
  if (!applyNewEntryRule(pattern, newEntryRuleFor(parent.empty() ? fs::path(".") : parent))) {
    // Recorded before the rmdir, which may overwrite errno.
    failWithErrno(errno);
    ::rmdir(pattern.c_str());
    return std::nullopt;
  }
  succeed();
  return fs::path(pattern);
}

bool createSymbolicLink(const fs::path &target, const fs::path &link)
{
  // The call itself refuses an existing name, even a dangling link, so no separate check is needed
  // that another process could slip past.
  if (::symlink(target.c_str(), link.c_str()) != 0)
    return errno == EEXIST ? failWithCode(KVT_ERROR_ALREADY_EXISTS) : failWithPathErrno(errno);
  return succeed();
}

} // namespace kvt::os
