/*
 * Keeps the journal file and the session lock files beside it. Each public operation that touches
 * the journal reloads it through readAll, which sorts its lines into entries and damaged lines.
 * record and remove then change the entries and hand them to writeAll, which also writes back the
 * damaged lines of that last read. So a writeAll must follow a successful readAll under the same
 * ChangeLock, or it would write stale lines. The directory descriptor is opened once and shared by
 * all later calls.
 */
#include "ftp/ftphostjournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <random>
#include <utility>

#include "platform/os/atomicfile.h"
#include "platform/os/changelock.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/lockfile.h"
#include "platform/os/oserror.h"
#include "platform/os/ownfile.h"
#include "platform/os/paths.h"
#include "platform/os/uniquefd.h"

namespace fs = std::filesystem;

namespace kvt::ftp {

namespace {

constexpr const char *journalFileName = "ftp-left-on-hosts";
constexpr std::size_t fieldCount = 6;
constexpr std::size_t oldFieldCount = 5;  // lines of versions without the session field
constexpr const char *sessionPrefix = "ftp-session-";
constexpr const char *sessionSuffix = ".lock";
// Two 32-bit random numbers of eight hex digits each; holdSession's format and isSessionName both
// depend on it.
constexpr std::size_t sessionDigits = 16;

// The layer's lock for one read-modify-write; the hold is a read and a
// small write, so the wait for another session is short.
using kvt::os::ChangeLock;

// The names holdSession gives: nothing else is ever taken for a session's
// lock file, so no entry can name another file of the directory.
bool isSessionName(const std::string &name)
{
  const std::string prefix = sessionPrefix, suffix = sessionSuffix;
  // The size test comes first so that the suffix position cannot wrap below zero for a short name.
  if (name.size() != prefix.size() + sessionDigits + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + sessionDigits; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// "%" is escaped too, or unescape could not tell it from a code: "a%b" with a tab after it becomes
// "a%25b%09". With tabs and line ends gone from the fields, parse can split on them blindly.
std::string escape(const std::string &field)
{
  std::string out;
  for (char c : field) {
    if (c == '%' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

// Takes upper case only, the form escape writes; a lower-case code makes the whole line damaged.
int hexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const std::string &field, std::string &out)
{
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // A "%" needs two characters after it, so a field that ends in "%4" is refused.
    if (i + 2 >= field.size()) return false;
    const int high = hexValue(field[i + 1]);
    const int low = hexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace

fs::path HostJournal::defaultPath() { return kvt::os::userStateDirectory() / journalFileName; }

HostJournal::HostJournal(fs::path path) : path_(std::move(path)) {}

HostJournal::~HostJournal()
{
  if (directory_ >= 0) kvt::os::prim::closeDescriptor(directory_);
}

// Returns false so that callers can write "return fail(...)". No success clears the text, so it
// means something only right after a failure.
bool HostJournal::fail(const std::string &why)
{
  failure_ = why;
  return false;
}

bool HostJournal::openDirectory()
{
  if (directory_ >= 0) return true;
  const fs::path dir = path_.parent_path();
  std::string why;
  // The journal's directory is given by name under its parent: for /s/vask/ftp-left-on-hosts the
  // parent is /s and the name is vask.
  kvt::os::UniqueFd fd =
      kvt::os::prim::openOwnDirectory(dir.parent_path(), {dir.filename().string()}, kvt::os::prim::Create::Yes, &why);
  if (!fd.isValid()) return fail(path_.string() + " is not used: " + why);
  // From here the object owns the descriptor, and the destructor closes it.
  directory_ = fd.release();
  return true;
}

// The order of the fields must match the targets array in parse.
std::string HostJournal::format(const LeftOnHost &entry)
{
  return escape(entry.host) + '\t' + escape(entry.user) + '\t' + escape(entry.target) + '\t' + escape(entry.aside) +
         '\t' + escape(entry.temp) + '\t' + escape(entry.session);
}

bool HostJournal::parse(const std::string &line, LeftOnHost &entry)
{
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // An old line gets an empty session, which sessionEnded takes as ended, so its entry can be
  // settled.
  if (fields.size() == oldFieldCount) fields.emplace_back();
  if (fields.size() != fieldCount) return false;
  LeftOnHost parsed;
  std::string *targets[fieldCount] = {&parsed.host, &parsed.user,  &parsed.target,
                                      &parsed.aside, &parsed.temp, &parsed.session};
  for (std::size_t i = 0; i < fieldCount; ++i)
    if (!unescape(fields[i], *targets[i])) return false;
  // An entry must name a host, a target and at least one of aside and temp; the user may be empty.
  if (parsed.host.empty() || parsed.target.empty() || (parsed.aside.empty() && parsed.temp.empty())) return false;
  if (!parsed.session.empty() && !isSessionName(parsed.session)) return false;
  // The caller's entry changes only once every check has passed.
  entry = std::move(parsed);
  return true;
}

bool HostJournal::readAll(std::vector<LeftOnHost> &entries)
{
  // Cleared before anything can fail, so a failed read leaves no entries or damaged lines of an
  // earlier one.
  entries.clear();
  damaged_.clear();
  damagedText_.clear();
  if (!openDirectory()) return false;
  std::string why;
  kvt::os::UniqueFd fd = kvt::os::prim::openOwnFileAt(directory_, path_.filename().string(), O_RDONLY, &why);
  if (!fd.isValid()) {
    // No journal yet: nothing was left anywhere.
    if (errno == ENOENT) return true;
    return fail(path_.string() + " is not used: " + why);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = kvt::os::prim::readSome(fd.get(), buffer, sizeof buffer);
    if (n < 0) return fail(path_.string() + " cannot be read: " + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t start = 0;
  // The number counts empty lines too, so damagedLines matches what an editor shows.
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The line as it stands, and without the CR of a CR LF end.
    std::string raw = text.substr(start, end - start);
    // Without a final line end this goes one past the size, and the loop stops.
    start = end + 1;
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are not kept and vanish at the next write.
    if (line.empty()) continue;
    LeftOnHost entry;
    if (parse(line, entry)) {
      entries.push_back(std::move(entry));
    } else {
      // Kept byte for byte, its CRs too: it may still say where something is.
      damaged_.push_back(number);
      damagedText_.push_back(std::move(raw));
    }
  }
  return true;
}

bool HostJournal::writeAll(const std::vector<LeftOnHost> &entries)
{
  // An empty journal is removed rather than written; readAll takes the missing file as no entries.
  // A file already gone counts as success.
  if (entries.empty() && damagedText_.empty()) {
    if (kvt::os::prim::retry([&] { return ::unlinkat(directory_, path_.filename().c_str(), 0); }) == 0 ||
        errno == ENOENT)
      return true;
    return fail(path_.string() + " cannot be removed: " + std::strerror(errno));
  }
  std::string text;
  for (const std::string &line : damagedText_) text += line + "\n";
  for (const LeftOnHost &entry : entries) text += format(entry) + "\n";
  // The directory was checked: no one else can plant a link in it, and a
  // link of the user's own is replaced, not followed.
  kvt::os::AtomicFile file(path_, kvt::os::AtomicFile::Mode::Transfer);
  if (!file.open(0600) || !file.write(text) || !file.commit()) {
    // This text hides the journal text above. When the layer has no message, the one for its errno
    // is used.
    const std::string &text = kvt::os::lastErrorText();
    return fail(path_.string() + " cannot be written: " +
                (!text.empty() ? text : std::string(std::strerror(kvt::os::lastErrno()))));
  }
  return true;
}

bool HostJournal::record(const LeftOnHost &entry)
{
  if (!openDirectory()) return false;
  // The lock needs the open directory and must be held before the read; otherwise another
  // session's entry written in between would be lost.
  ChangeLock lock(directory_, fs::path(path_.string() + ".lock"));
  if (!lock.isHeld()) return fail(lock.reason());
  std::vector<LeftOnHost> entries;
  if (!readAll(entries)) return false;
  bool replaced = false;
  for (LeftOnHost &existing : entries) {
    if (existing.sameUpload(entry)) {
      // Replaced in place, which keeps the recorded order. Only aside and session can differ, as
      // sameUpload compares the other fields.
      existing = entry;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back(entry);
  return writeAll(entries);
}

bool HostJournal::remove(const LeftOnHost &entry)
{
  std::vector<LeftOnHost> entries;
  // This first read takes no lock and spares the lock and the write when there is nothing to drop.
  // It also opens the directory the lock needs.
  if (!readAll(entries)) return false;
  bool found = false;
  for (const LeftOnHost &existing : entries) found = found || existing.sameUpload(entry);
  if (!found) return true;
  ChangeLock lock(directory_, fs::path(path_.string() + ".lock"));
  if (!lock.isHeld()) return fail(lock.reason());
  // Read again, since another session may have changed the journal before the lock was held.
  if (!readAll(entries)) return false;
  std::vector<LeftOnHost> kept;
  for (LeftOnHost &existing : entries)
    if (!existing.sameUpload(entry)) kept.push_back(std::move(existing));
  return writeAll(kept);
}

// Reads without the lock, as the journal is replaced whole. Host and user must match exactly, the
// port in the host text included.
bool HostJournal::entriesFor(const std::string &host, const std::string &user, std::vector<LeftOnHost> &entries)
{
  std::vector<LeftOnHost> all;
  entries.clear();
  if (!readAll(all)) return false;
  for (LeftOnHost &entry : all)
    if (entry.host == host && entry.user == user) entries.push_back(std::move(entry));
  return true;
}

std::unique_ptr<kvt::os::LockFile> HostJournal::holdSession(std::string &name)
{
  if (!openDirectory()) return nullptr;
  // The lock files of sessions that were killed go first: a free lock
  // and no lock file tell the same.
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(path_.parent_path(), ec))
    if (isSessionName(entry.path().filename().string())) (void)kvt::os::LockFile::removeIfLeftover(entry.path());
  std::random_device random;
  auto lock = std::make_unique<kvt::os::LockFile>();
  for (int attempt = 0; attempt < 16; ++attempt) {
    char digits[sessionDigits + 1];
    // "%08x" pads each number, so the name has the length and lower-case digits isSessionName
    // demands.
    std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
    name = sessionPrefix + std::string(digits) + sessionSuffix;
    if (lock->acquire(path_.parent_path() / name)) return lock;
    // Another random name helps only when this one was taken; any other error would come back.
    if (kvt::os::lastError() != KVT_ERROR_FILE_EXISTS) break;
  }
  // No name is left behind that an entry could record without a lock.
  name.clear();
  fail(path_.parent_path().string() + ": no session lock file can be made there (" +
       std::strerror(kvt::os::lastErrno()) + ")");
  return nullptr;
}

fs::path HostJournal::sessionLockPath(const std::string &name) const
{
  return isSessionName(name) ? path_.parent_path() / name : fs::path();
}

bool HostJournal::sessionEnded(const std::string &name)
{
  if (name.empty()) return true;
  // A name that is no session's, or a directory that cannot be used, counts as still running, so
  // its entries are left alone.
  if (!isSessionName(name) || !openDirectory()) return false;
  const fs::path lock = path_.parent_path() / name;
  // Only a held lock means a live session; a missing lock file counts as ended.
  if (kvt::os::LockFile::state(lock) == kvt::os::LockFile::State::Held) return false;
  (void)kvt::os::LockFile::removeIfLeftover(lock);
  return true;
}

}  // namespace kvt::ftp
