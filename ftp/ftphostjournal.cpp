#include "ftp/ftphostjournal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/os/atomicfile.h"
#include "platform/os/changelock.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/uniquefd.h"

namespace fs = std::filesystem;

namespace kvt::ftp {

namespace {

constexpr const char *journalFileName = "ftp-left-on-hosts";
constexpr std::size_t fieldCount = 5;

// The layer's lock for one read-modify-write; the hold is a read and a
// small write, so the wait for another session is short.
using kvt::os::ChangeLock;

// The journal's directory, made owner-only when missing.
bool makeDirectory(const fs::path &dir)
{
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

std::string HostJournal::format(const LeftOnHost &entry)
{
  return escape(entry.host) + '\t' + escape(entry.user) + '\t' + escape(entry.target) + '\t' + escape(entry.aside) +
         '\t' + escape(entry.temp);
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
  if (fields.size() != fieldCount) return false;
  LeftOnHost parsed;
  std::string *targets[fieldCount] = {&parsed.host, &parsed.user, &parsed.target, &parsed.aside, &parsed.temp};
  for (std::size_t i = 0; i < fieldCount; ++i)
    if (!unescape(fields[i], *targets[i])) return false;
  if (parsed.host.empty() || parsed.target.empty() || (parsed.aside.empty() && parsed.temp.empty())) return false;
  entry = std::move(parsed);
  return true;
}

bool HostJournal::readAll(std::vector<LeftOnHost> &entries) const
{
  entries.clear();
  std::string text;
  if (!kvt::os::readFileContents(path_, text)) {
    const unsigned long error = kvt::os::lastError();
    // No journal yet: nothing was left anywhere.
    return error == KVT_ERROR_FILE_NOT_FOUND || error == KVT_ERROR_PATH_NOT_FOUND;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    LeftOnHost entry;
    // A line that is not an entry (a cut write cannot make one: the
    // journal is replaced whole) is passed over.
    if (parse(line, entry)) entries.push_back(std::move(entry));
    start = end + 1;
  }
  return true;
}

bool HostJournal::writeAll(const std::vector<LeftOnHost> &entries)
{
  if (entries.empty()) {
    if (kvt::os::removeFile(path_)) return true;
    const unsigned long error = kvt::os::lastError();
    return error == KVT_ERROR_FILE_NOT_FOUND || error == KVT_ERROR_PATH_NOT_FOUND;
  }
  std::string text;
  for (const LeftOnHost &entry : entries) text += format(entry) + "\n";
  kvt::os::AtomicFile file(path_);
  if (!file.open(0600)) return false;
  if (!file.write(text)) {
    file.discard();
    return false;
  }
  return file.commit();
}

bool HostJournal::record(const LeftOnHost &entry)
{
  if (!makeDirectory(path_.parent_path())) return false;
  ChangeLock lock(fs::path(path_.string() + ".lock"));
  if (!lock.isHeld()) return lock.fail();
  std::vector<LeftOnHost> entries;
  if (!readAll(entries)) return false;
  bool replaced = false;
  for (LeftOnHost &existing : entries) {
    if (existing.sameUpload(entry)) {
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
  if (!readAll(entries)) return false;
  bool found = false;
  for (const LeftOnHost &existing : entries) found = found || existing.sameUpload(entry);
  if (!found) return true;
  ChangeLock lock(fs::path(path_.string() + ".lock"));
  if (!lock.isHeld()) return lock.fail();
  if (!readAll(entries)) return false;
  std::vector<LeftOnHost> kept;
  for (LeftOnHost &existing : entries)
    if (!existing.sameUpload(entry)) kept.push_back(std::move(existing));
  return writeAll(kept);
}

bool HostJournal::entriesFor(const std::string &host, const std::string &user, std::vector<LeftOnHost> &entries) const
{
  std::vector<LeftOnHost> all;
  entries.clear();
  if (!readAll(all)) return false;
  for (LeftOnHost &entry : all)
    if (entry.host == host && entry.user == user) entries.push_back(std::move(entry));
  return true;
}

}  // namespace kvt::ftp
