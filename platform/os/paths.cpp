#include "platform/os/paths.h"
#include "platform/os/filecopy.h"
#include "platform/os/temporaries.h"
#include "platform/os/textfile.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/rollbackjournal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

bool isSafeLeafName(std::string_view name)
{
  if (name.empty() || name == "." || name == "..")
    return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
      return false;
  }
  return true;
}

std::optional<fs::path> joinLeafName(const fs::path &base, std::string_view name)
{
  if (!isSafeLeafName(name)) {
    failWithCode(KVT_ERROR_INVALID_NAME);
    return std::nullopt;
  }
  succeed();
  // Joined as text and split once: base / name would copy base's
  // components first (this runs for every file a transfer copies).
  std::string joined;
  joined.reserve(base.native().size() + 1 + name.size());
  joined = base.native();
  if (!joined.empty() && joined.back() != '/')
    joined += '/';
  joined += name;
  return fs::path(std::move(joined));
}

bool relativePathNames(std::string_view relative, std::vector<std::string_view> &names)
{
  if (relative.empty() || relative[0] == '/' || relative[0] == '\\')
    return false;
  // A drive prefix ("C:", "C:\x") names another root on the suite's original platform.
  if (relative.size() >= 2 && relative[1] == ':' &&
      ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z')))
    return false;
  const std::size_t first = names.size();
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos)
      end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (!isSafeLeafName(part)) {
      names.resize(first);
      return false;
    }
    names.push_back(part);
  }
  return names.size() > first;
}

std::optional<fs::path> joinRelativePath(const fs::path &base, std::string_view relative)
{
  std::vector<std::string_view> names;
  if (!relativePathNames(relative, names)) {
    failWithCode(KVT_ERROR_INVALID_NAME);
    return std::nullopt;
  }
  fs::path result = base;
  for (const std::string_view name : names)
    result /= fs::path(std::string(name));
  succeed();
  return result;
}

namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z')
      x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

bool lexists(const fs::path &p)
{
  struct stat st{};
  // An interrupted look is made again: a name that is there is not taken
  // for one that is not (a delete looking a book up would keep it).
  return prim::retry([&] { return ::lstat(p.c_str(), &st); }) == 0;
}

std::string homeDirectory()
{
  if (const char *home = std::getenv("HOME"); home && *home == '/')
    return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd *result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir)
    return result->pw_dir;
  return "/";
}

fs::path xdgDirectory(const char *variable, const char *fallbackUnderHome)
{
  // The XDG rules ignore a relative value.
  if (const char *value = std::getenv(variable); value && *value == '/')
    return fs::path(value) / kSuiteFolderName;
  return fs::path(homeDirectory()) / fallbackUnderHome / kSuiteFolderName;
}

// A directory of the user's own with mode 0700, not a symbolic link:
// checked, and made 0700, on the descriptor of the directory itself.
bool isPrivateDirectory(const fs::path &dir)
{
  return prim::openPrivateDirectory(dir, ::getuid(), prim::FixMode::Yes).isValid();
}

} // namespace

std::optional<fs::path> resolveCaseInsensitive(const fs::path &path)
{
  if (lexists(path)) {
    succeed();
    return path;
  }
  std::vector<fs::path> parts;
  for (const fs::path &part : path.relative_path())
    if (!part.empty())
      parts.push_back(part);
  fs::path current = path.root_path();
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string name = parts[i].string();
    const bool last = i + 1 == parts.size();
    fs::path exact = current / parts[i];
    if (name == "." || name == ".." || lexists(exact)) {
      current = std::move(exact);
      continue;
    }
    const auto entries = listDirectory(current.empty() ? fs::path(".") : current);
    const DirectoryEntry *match = nullptr;
    if (entries) {
      for (const DirectoryEntry &entry : *entries) {
        if (equalIgnoringAsciiCase(entry.name, name)) {
          match = &entry;
          break;
        }
      }
    }
    if (!match) {
      failWithCode(last ? KVT_ERROR_FILE_NOT_FOUND : KVT_ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    current /= match->name;
  }
  succeed();
  return current;
}

fs::path userConfigDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }

fs::path userDataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

fs::path userStateDirectory() { return xdgDirectory("XDG_STATE_HOME", ".local/state"); }

std::string userDirsValue(std::string_view text, std::string_view key, const std::string &home)
{
  std::string found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto skipBlanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with(key))
      continue;
    line.remove_prefix(key.size());
    skipBlanks();
    if (!line.starts_with('='))
      continue;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with('"'))
      continue;
    line.remove_prefix(1);
    std::string value;
    if (line.starts_with("$HOME/") || line.starts_with("$HOME\"")) {
      value = home;
      line.remove_prefix(5);
    } else if (!line.starts_with('/')) {
      continue;
    }
    bool closed = false;
    while (!line.empty()) {
      char c = line.front();
      line.remove_prefix(1);
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && !line.empty()) {
        c = line.front();
        line.remove_prefix(1);
      }
      value += c;
    }
    if (closed && !value.empty())
      found = std::move(value);
  }
  return found;
}

namespace {

// XDG_DOWNLOAD_DIR of user-dirs.dirs; empty when it names none.
fs::path configuredDownloadDirectory(const std::string &home)
{
  fs::path config = fs::path(home) / ".config";
  if (const char *value = std::getenv("XDG_CONFIG_HOME"); value && *value == '/')
    config = value;
  // The file holds eight short lines.
  std::string text;
  if (!readTextFile(config / "user-dirs.dirs", TextLimits{4096, 64 * 1024}, text))
    return {};
  const std::string value = userDirsValue(text, "XDG_DOWNLOAD_DIR", home);
  // The directory set to $HOME itself means the user wants none.
  const auto bare = [](std::string path) {
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    return path;
  };
  if (value.empty() || bare(value) == bare(home))
    return {};
  return value;
}

bool isDirectory(const fs::path &path)
{
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

} // namespace

std::optional<fs::path> userDownloadDirectory()
{
  const std::string home = homeDirectory();
  if (const fs::path configured = configuredDownloadDirectory(home); isDirectory(configured)) {
    succeed();
    return configured;
  }
  if (const fs::path downloads = fs::path(home) / "Downloads"; isDirectory(downloads)) {
    succeed();
    return downloads;
  }
  const fs::path data = userDataDirectory();
  std::error_code ec;
  fs::create_directories(data.parent_path(), ec);
  if (::mkdir(data.c_str(), 0700) != 0 && errno != EEXIST) {
    failWithErrno(errno);
    return std::nullopt;
  }
  if (!isDirectory(data)) {
    failWithCode(KVT_ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  succeed();
  return data;
}

namespace {
// A new directory below base whose name begins with prefix, locked for the
// rest of the process's life.
std::optional<fs::path> makeLockedDirectory(const fs::path &base, const std::string &prefix);
} // namespace

fs::path userTemporaryDirectoryName()
{
  fs::path base = "/tmp";
  if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp == '/')
    base = tmp;
  return base / ("vask-" + std::to_string(::getuid()));
}

std::optional<fs::path> privateTemporaryDirectory()
{
  static std::mutex mutex;
  static fs::path processFallback;
  std::lock_guard lock(mutex);

  const fs::path dir = userTemporaryDirectoryName();
  const fs::path base = dir.parent_path();
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    if (isPrivateDirectory(dir)) {
      succeed();
      return dir;
    }
  }
  // The name is taken by someone else's directory, a file or a link: use a
  // fresh directory that only this process knows.
  if (processFallback.empty() || !isPrivateDirectory(processFallback)) {
    // Locked as a process's own directory is: a later process removes it
    // once this one has gone.
    const auto made = makeLockedDirectory(base, "vask-" + std::to_string(::getuid()) + "-");
    if (!made)
      return std::nullopt;
    processFallback = *made;
  }
  succeed();
  return processFallback;
}

namespace {

// Removes the process's temporary directories at exit (static destruction).
// A forked child that exits without exec leaves them to its parent.
struct ProcessTemporaryDirectory {
  fs::path path;
  std::vector<fs::path> made;  // every one made, the current one included
  pid_t owner = 0;
  ~ProcessTemporaryDirectory()
  {
    if (owner != ::getpid())
      return;
    for (const fs::path &dir : made) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

fs::path absoluteEnvironmentDirectory(const char *name)
{
  const char *value = std::getenv(name);
  if (!value || *value != '/')
    return {};
  struct stat st{};
  if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(value, W_OK | X_OK) != 0)
    return {};
  return value;
}

// "vask-<digits>-<six characters>", the form mkdtemp gives a process's
// directory below.
bool isProcessDirectoryName(const std::string &name)
{
  constexpr std::string_view prefix = "vask-";
  if (name.compare(0, prefix.size(), prefix) != 0)
    return false;
  size_t i = prefix.size();
  const size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9')
    ++i;
  return i > digits && i < name.size() && name[i] == '-' && name.size() - i - 1 == 6;
}

// Removes the directories below base of processes of this user that have
// ended: those whose lock can be taken. A process holds a shared lock on its
// directory for as long as it lives; a kill drops it with the process.
void removeAbandonedDirectories(const fs::path &base)
{
  const auto entries = listDirectoryNames(base);
  if (!entries)
    return;
  for (const DirectoryName &entry : *entries) {
    if (entry.isLink || !isProcessDirectoryName(entry.name))
      continue;
    const fs::path dir = base / entry.name;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st{};
    // Held while the directory goes, so that two sweepers do not meet.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    ::close(fd);
  }
}

std::optional<fs::path> makeLockedDirectory(const fs::path &base, const std::string &prefix)
{
  // Made and locked under a name the sweep passes by, and only then given
  // its own: a directory of that form without a lock is abandoned.
  const std::string name = prefix + "XXXXXX";
  std::string staging = (base / ("." + name)).string();
  if (!::mkdtemp(staging.data())) {
    failWithErrno(errno);
    return std::nullopt;
  }
  const fs::path stagingPath = staging;
  // Never closed; exec does not keep it.
  const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_SH) != 0) {
    // Without its lock it would count as abandoned: it keeps the name that
    // no sweep takes.
    if (fd >= 0)
      ::close(fd);
    return stagingPath;
  }
  const fs::path dir = base / stagingPath.filename().string().substr(1);
  if (::renameat2(AT_FDCWD, stagingPath.c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE) != 0)
    return stagingPath;
  return dir;
}

// The path names a directory (not a link) that is still there.
bool isStillDirectory(const fs::path &dir)
{
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool isUnsharedDirectory(const fs::path &dir)
{
  struct stat st{};
  return !dir.empty() && prim::retry([&] { return ::stat(dir.c_str(), &st); }) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == prim::fileSystemUid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<fs::path> processTemporaryDirectory()
{
  static std::mutex mutex;
  static ProcessTemporaryDirectory directory;
  static bool swept = false;
  std::lock_guard lock(mutex);
  // Once made, the directory stays the process's own, also while a test has
  // handed it to another user; a new one is made only when it has gone.
  if (!directory.path.empty() && isStillDirectory(directory.path)) {
    succeed();
    return directory.path;
  }
  fs::path base = absoluteEnvironmentDirectory("XDG_RUNTIME_DIR");
  if (base.empty())
    base = absoluteEnvironmentDirectory("TMPDIR");
  if (base.empty())
    base = "/tmp";
  if (!swept) {
    // Once per process: what processes killed or crashed left behind.
    swept = true;
    removeAbandonedDirectories(base);
  }
  const auto made = makeLockedDirectory(base, "vask-" + std::to_string(::getpid()) + "-");
  if (!made)
    return std::nullopt;
  directory.path = *made;
  directory.made.push_back(*made);
  directory.owner = ::getpid();
  succeed();
  return directory.path;
}

std::optional<fs::path> writeProcessTemporaryFile(std::string_view leaf, std::string_view data)
{
  const auto directory = processTemporaryDirectory();
  if (!directory)
    return std::nullopt;
  // 100 names: one taken is another thread's of this process.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = prim::temporaryNameFor(*directory / std::string(leaf));
    if (writeNewFile(path, data, 0600))
      return path;
    if (lastError() != KVT_ERROR_FILE_EXISTS)
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Where the rollback journals live: journal/ in the user's state
// directory, else vask-<uid>/journal beside the private temporary
// directories, which also outlives the process.
std::vector<JournalPlace> journalPlaces()
{
  const fs::path state = userStateDirectory();
  const fs::path temporary = userTemporaryDirectoryName();
  return {{state.parent_path(), state.filename().string()},
          {temporary.parent_path(), temporary.filename().string()}};
}

// This unit is the suite's one policy of where its state lives; the
// journal takes its places from here when the library loads.
[[maybe_unused]] const bool journalPlacesSet = (setJournalPlaces(journalPlaces), true);

} // namespace

} // namespace kvt::os
