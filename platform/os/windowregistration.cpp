/*
 * Keeps one small text file per open window in a per-user directory and answers queries by reading
 * that directory. A registration writes its file on construction, rewrites it whole on a title
 * change and unlinks it when destroyed; a non-empty entry_ names the file it owns. Queries go
 * through runningEntries, which parses the files, checks their processes by id and start time and
 * unlinks stale ones, so even asking for titles can delete files.
 */
#include "platform/os/windowregistration.h"

#include "platform/os/atomicfile.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

constexpr const char *kEntrySuffix = ".window";

// The start time of a process in clock ticks since boot (field 22 of
// /proc/<pid>/stat); it tells a running process from a later one that got
// the same id.
std::optional<unsigned long long> processStartTime(pid_t pid)
{
  std::string stat;
  if (!readFileContents("/proc/" + std::to_string(pid) + "/stat", stat))
    return std::nullopt;
  // The command name in parentheses may itself hold blanks and parentheses, so counting starts
  // after the last one. In "7 (a b) c) S 1", field 3 is S.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  size_t pos = close + 1;
  for (int field = 3; field <= 22; ++field) {
    pos = stat.find_first_not_of(' ', pos);
    if (pos == std::string::npos)
      return std::nullopt;
    const size_t end = stat.find(' ', pos);
    if (field == 22)
      return std::strtoull(stat.substr(pos, end - pos).c_str(), nullptr, 10);
    pos = end;
  }
  return std::nullopt;
}

// Keeps the entry line-based: a newline in a title would otherwise start a line that parseEntry
// could take for another pid or window. The backslash is doubled so that unescapeLine can tell it
// from an escape.
std::string escapeLine(const std::string &text)
{
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string unescapeLine(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end stays. After a backslash, characters other than n and r stand
    // for themselves, which also undoes the doubling.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Entry {
  pid_t pid = 0;
  unsigned long long start = 0;
  bool hasStart = false;
  std::string title;
  unsigned long long window = 0;
};

std::optional<Entry> parseEntry(const std::string &text)
{
  Entry entry;
  bool hasPid = false, hasTitle = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("pid ")) {
      entry.pid = static_cast<pid_t>(std::strtol(std::string(line.substr(4)).c_str(), nullptr, 10));
      // Must be positive, as kill takes 0 and negative ids for groups of processes.
      hasPid = entry.pid > 0;
    } else if (line.starts_with("start ")) {
      entry.start = std::strtoull(std::string(line.substr(6)).c_str(), nullptr, 10);
      entry.hasStart = true;
    } else if (line.starts_with("window ")) {
      entry.window = std::strtoull(std::string(line.substr(7)).c_str(), nullptr, 10);
    } else if (line.starts_with("title ")) {
      entry.title = unescapeLine(line.substr(6));
      hasTitle = true;
    }
  }
  // Unknown lines are skipped, and start and window are optional, but an entry needs pid and
  // title.
  if (!hasPid || !hasTitle)
    return std::nullopt;
  return entry;
}

bool isRunning(const Entry &entry)
{
  // Signal 0 sends nothing and just tests for the process; EPERM means that it exists but may not
  // be signalled.
  if (::kill(entry.pid, 0) != 0 && errno != EPERM)
    return false;
  if (!entry.hasStart)
    return true;
  const auto start = processStartTime(entry.pid);
  // When the start time cannot be read, the entry counts as running and is kept.
  return !start || *start == entry.start;
}

} // namespace

WindowRegistration::WindowRegistration(const std::string &title, unsigned long long windowId) : windowId_(windowId)
{
  static std::atomic<unsigned long> counter{0};
  const fs::path dir = directory();
  if (dir.empty())
    return;
  // Process id and counter keep the names apart: process 4711 writes 4711-1.window, then
  // 4711-2.window.
  entry_ = dir / (std::to_string(::getpid()) + "-" + std::to_string(++counter) + kEntrySuffix);
  // Clearing the path after a failed write makes isRegistered false and leaves the destructor
  // nothing to unlink.
  if (!write(title))
    entry_.clear();
}

WindowRegistration::~WindowRegistration() { unregister(); }

// The source must end up with an empty path, or its destructor would unlink the file that now
// belongs to this object.
WindowRegistration::WindowRegistration(WindowRegistration &&other) noexcept
    : entry_(std::exchange(other.entry_, {})), windowId_(std::exchange(other.windowId_, 0))
{
}

WindowRegistration &WindowRegistration::operator=(WindowRegistration &&other) noexcept
{
  if (this != &other) {
    // Must come before entry_ is overwritten, or the old file would stay listed while the process
    // runs.
    unregister();
    entry_ = std::exchange(other.entry_, {});
    windowId_ = std::exchange(other.windowId_, 0);
  }
  return *this;
}

bool WindowRegistration::setTitle(const std::string &title)
{
  if (!isRegistered())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  return write(title);
}

void WindowRegistration::unregister()
{
  if (!entry_.empty()) {
    ::unlink(entry_.c_str());
    entry_.clear();
  }
}

bool WindowRegistration::write(const std::string &title)
{
  const pid_t pid = ::getpid();
  std::string text = "pid " + std::to_string(pid) + "\n";
  if (const auto start = processStartTime(pid))
    text += "start " + std::to_string(*start) + "\n";
  if (windowId_ != 0)
    text += "window " + std::to_string(windowId_) + "\n";
  text += "title " + escapeLine(title) + "\n";
  // Not synced: an entry lives no longer than its process, and the window
  // layer writes it on the thread that draws every window.
  AtomicFile file(entry_);
  return file.open(0600) && file.write(text) && file.commit(IfExists::Replace, AtomicFile::Sync::No);
}

fs::path WindowRegistration::directory()
{
  fs::path dir;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    dir = fs::path(runtime) / "vask-windows";
  } else if (const auto temp = privateTemporaryDirectory()) {
    dir = *temp / "windows";
  } else {
    return {};
  }
  // A directory that already exists is as good as a new one; missing parents are not made.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    failWithPathErrno(errno);
    return {};
  }
  return dir;
}

namespace {

// Every entry of a running process; the others' files are removed.
std::vector<Entry> runningEntries()
{
  std::vector<Entry> entries;
  const fs::path dir = WindowRegistration::directory();
  if (dir.empty())
    return entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (path.extension() != kEntrySuffix || path.filename().string().front() == '.')
      continue;
    std::string text;
    if (!readFileContents(path, text))
      continue;   // removed meanwhile
    auto entry = parseEntry(text);
    // Text that does not parse is treated like the entry of an ended process.
    if (!entry || !isRunning(*entry)) {
      ::unlink(path.c_str());
      continue;
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

} // namespace

std::vector<std::string> WindowRegistration::openWindowTitles()
{
  std::vector<std::string> titles;
  for (Entry &entry : runningEntries())
    titles.push_back(std::move(entry.title));
  return titles;
}

bool WindowRegistration::isOpenWindow(unsigned long long windowId)
{
  // Entries written without a window id read back as 0, so a search for 0 would match them.
  if (windowId == 0)
    return false;
  for (const Entry &entry : runningEntries())
    if (entry.window == windowId)
      return true;
  return false;
}

} // namespace kvt::os
