/*
 * Keeps typed settings (text, integer, binary) in one text file per store, as entry lines under
 * bracketed application sections. The getters go through current(), which hands out an immutable
 * parsed snapshot and parses again only when the file's stat data changes. The setters and
 * removers pass a callback to modify(), which locks, reads the file afresh, applies the callback
 * and replaces the file as a whole. The two paths share no memory: a write leaves the cache alone,
 * and the next read notices the new file by its signature.
 */
#include "platform/os/profilestore.h"
#include "platform/os/resolver.h"

#include "platform/base/hexdigit.h"
#include "platform/os/atomicfile.h"
#include "platform/os/changelock.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

// Far above any real profile: values are settings and short lists.
constexpr TextLimits profileLimits{16u << 20, 64u << 20};

// The leading '#' makes parse() skip this line, so it is written anew each time and never piles
// up.
constexpr const char *kHeader =
    "# Settings of the suite. Written by the suite: edit it only while no program of the suite runs.\n";

const char kHexDigits[] = "0123456789abcdef";

// Escapes the backslash, control bytes and the given delimiters as \xHH
// (the backslash as \\); every other byte stays as it is.
std::string escape(std::string_view bytes, std::string_view delimiters)
{
  // Escaping control bytes keeps an entry on one line even when its value holds a newline. With
  // "=" as delimiter, "a=b" becomes "a\x3db".
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative: it would pass for a control
    // byte and index kHexDigits out of range.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f || delimiters.find(ch) != std::string_view::npos) {
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Reverses escape() and never fails, so a hand-edited line still gives some text: a lone backslash
// at the end stays as it is.
std::string unescape(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // i + 3 must be inside the text for both digits to exist. "\x3d" gives 3 * 16 + 13 = 61, which
    // is '='; the loop's own step then moves past the last digit.
    if (text[i + 1] == 'x' && i + 3 < text.size() && hexDigitValue(text[i + 2]) >= 0 &&
        hexDigitValue(text[i + 3]) >= 0) {
      out += static_cast<char>(hexDigitValue(text[i + 2]) * 16 + hexDigitValue(text[i + 3]));
      i += 3;
    } else {
      // Takes the byte after the backslash literally: a doubled backslash gives one, and a
      // malformed "\xZZ" gives "xZZ".
      out += text[++i];
    }
  }
  return out;
}

std::string toHex(std::string_view bytes)
{
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

// Refuses the whole text on an odd length or one bad digit, rather than returning part of the
// bytes. Empty text is valid and gives an empty string, which differs from nullopt.
std::optional<std::string> fromHex(std::string_view hex)
{
  if (hex.size() % 2 != 0)
    return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexDigitValue(hex[i]), lo = hexDigitValue(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// The whole text must be the number: "12" is accepted, while "12a", " 12", an empty text and a
// value beyond long long give nullopt.
std::optional<long long> parseInteger(std::string_view text)
{
  long long number = 0;
  const char *begin = text.data();
  const char *end = text.data() + text.size();
  // std::from_chars accepts a minus sign but no plus sign, so "+5" needs this step.
  if (begin != end && *begin == '+')
    ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, number);
  if (ec != std::errc() || ptr != end || begin == end)
    return std::nullopt;
  return number;
}

// Tells one state of the file from another. A renamed-in replacement normally shows as another
// inode, and the size and the two times catch other changes. The default size of -1 matches no
// real file.
struct Signature {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const Signature &o) const
  {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

Signature signatureOf(const struct stat &st)
{
  return Signature{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

} // namespace

// The mutex guards both other fields. An empty signature means that the document stands for no
// file state, so the next existing file is read. The document is const and shared: a caller keeps
// its snapshot after a newer one takes its place here.
struct ProfileStore::Cache {
  std::mutex mutex;
  std::optional<Signature> signature;
  std::shared_ptr<const Document> document = std::make_shared<Document>();
};

const ProfileStore::Document::Application *ProfileStore::Document::find(std::string_view application) const
{
  for (const Application &app : applications)
    if (app.name == application)
      return &app;
  return nullptr;
}

// The pointer goes into the applications vector, so adding or erasing an application can
// invalidate it.
ProfileStore::Document::Application *ProfileStore::Document::find(std::string_view application)
{
  for (Application &app : applications)
    if (app.name == application)
      return &app;
  return nullptr;
}

// The check reads the member name_, as the parameter has been moved from; name_ must therefore be
// declared before valid_. An unsafe name leaves both paths empty, and current() and modify()
// refuse to work.
ProfileStore::ProfileStore(std::string name, fs::path directory)
    : name_(std::move(name)), directory_(std::move(directory)), valid_(isSafeLeafName(name_)),
      cache_(std::make_unique<Cache>())
{
  if (valid_) {
    file_ = directory_ / (name_ + ".profile");
    // The lock has a file of its own because each write replaces the profile: a lock on the
    // profile would stay with the old inode.
    lockFile_ = directory_ / (name_ + ".profile.lock");
  }
}

// Defined here, where Cache is a complete type, as the unique_ptr needs to delete it.
ProfileStore::~ProfileStore() = default;

fs::path ProfileStore::defaultDirectory()
{
  // Only an absolute path counts; an empty or relative one falls through to the user's
  // configuration directory.
  if (const char *dir = std::getenv("KVT_PROFILE_DIR"); dir && *dir == '/')
    return dir;
  return userConfigDirectory();
}

bool ProfileStore::isValid() const { return valid_; }

const std::string &ProfileStore::name() const { return name_; }

const fs::path &ProfileStore::filePath() const { return file_; }

// Writes nothing but the header and the document, so comments and unknown lines that parse()
// skipped disappear at the next change. Keys escape "=" because parse() splits at the first one;
// values need not, since everything after it belongs to them.
std::string ProfileStore::serialise(const Document &document)
{
  std::string out = kHeader;
  for (const Document::Application &app : document.applications) {
    out += "[" + escape(app.name, "[]") + "]\n";
    for (const Document::Entry &entry : app.entries) {
      const std::string key = escape(entry.key, "=");
      switch (entry.value.kind) {
      case Kind::Text: out += "text " + key + "=" + escape(entry.value.bytes, {}) + "\n"; break;
      case Kind::Integer: out += "int " + key + "=" + std::to_string(entry.value.number) + "\n"; break;
      case Kind::Binary: out += "binary " + key + "=" + toHex(entry.value.bytes) + "\n"; break;
      }
    }
  }
  return out;
}

ProfileStore::Document ProfileStore::parse(std::string_view text)
{
  Document document;
  // Points into document.applications, which may move when it grows, so it is set again right
  // after each push_back.
  Document::Application *current = nullptr;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Accepts files with CRLF line ends. No value loses a byte by it, as escape() writes a
    // carriage return as \x0d.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 2) {
        // Without this, the entries under a damaged header would land in the section before it.
        current = nullptr;
        continue;
      }
      const std::string name = unescape(line.substr(1, line.size() - 2));
      // A section that appears twice is merged into its first appearance.
      current = document.find(name);
      if (!current) {
        document.applications.push_back({name, {}});
        current = &document.applications.back();
      }
      continue;
    }
    // The first space ends the kind and the first "=" ends the key, so a key may hold spaces: in
    // "text a b=c" they are at 4 and 8, which gives the 3-byte key "a b" and the value "c".
    const size_t space = line.find(' ');
    const size_t equals = line.find('=');
    if (!current || space == std::string_view::npos || equals == std::string_view::npos ||
        equals < space)
      continue;   // not a line of ours: skipped
    const std::string_view kind = line.substr(0, space);
    const std::string key = unescape(line.substr(space + 1, equals - space - 1));
    const std::string_view raw = line.substr(equals + 1);
    Value value;
    if (kind == "text") {
      value.kind = Kind::Text;
      value.bytes = unescape(raw);
    } else if (kind == "int") {
      const auto number = parseInteger(raw);
      if (!number)
        continue;
      value.kind = Kind::Integer;
      value.number = *number;
    } else if (kind == "binary") {
      auto bytes = fromHex(raw);
      if (!bytes)
        continue;
      value.kind = Kind::Binary;
      value.bytes = std::move(*bytes);
    } else {
      continue;
    }
    bool replaced = false;
    // For a repeated key the last value wins, in the place of the first.
    for (Document::Entry &entry : current->entries) {
      if (entry.key == key) {
        entry.value = value;
        replaced = true;
      }
    }
    if (!replaced)
      current->entries.push_back({key, std::move(value)});
  }
  return document;
}

std::shared_ptr<const ProfileStore::Document> ProfileStore::current() const
{
  // Held through the read and the parse, so threads that arrive together after a change parse the
  // file once.
  std::lock_guard lock(cache_->mutex);
  if (!valid_) {
    failWithCode(KVT_ERROR_INVALID_NAME);
    return std::make_shared<Document>();
  }
  // A change always renames a new file into place, so an unchanged
  // signature means unchanged contents. The file is looked at as its read
  // reaches it: a link on the way that the rule refuses is refused here,
  // named, and not looked through.
  ResolvedPath where;
  const bool walked = resolvePath(file_, Access::Read, LastName::Follow, where);
  if (!walked || !where.exists) {
    // Forgets the old state, so a file that turns up later is read. A missing file is an ordinary
    // empty profile and counts as success; another failure also gives an empty document but keeps
    // its error.
    cache_->signature.reset();
    cache_->document = std::make_shared<Document>();
    if (walked || lastErrno() == ENOENT)
      succeed();
    return cache_->document;
  }
  // Taken before the contents are read. If the file is replaced in between, newer contents are
  // stored under the older signature, and the next call sees a mismatch and reads again; the other
  // order could keep stale contents.
  const Signature signature = signatureOf(where.status);
  if (cache_->signature && *cache_->signature == signature) {
    succeed();
    return cache_->document;
  }
  std::string text;
  // A failed read leaves the cache and its signature untouched, so the next call tries again.
  if (!readTextFile(file_, profileLimits, text))
    return std::make_shared<Document>();
  cache_->document = std::make_shared<Document>(parse(text));
  cache_->signature = signature;
  return cache_->document;
}

bool ProfileStore::containsApplication(std::string_view application) const
{
  return current()->find(application) != nullptr;
}

bool ProfileStore::containsKey(std::string_view application, std::string_view key) const
{
  return value(application, key).has_value();
}

std::optional<ProfileStore::Value> ProfileStore::value(std::string_view application,
                                                       std::string_view key) const
{
  // This shared_ptr keeps the snapshot alive while app and entry point into it, even if another
  // thread replaces the cached one.
  const auto document = current();
  if (const Document::Application *app = document->find(application))
    for (const Document::Entry &entry : app->entries)
      if (entry.key == key)
        return entry.value;
  return std::nullopt;
}

std::optional<std::string> ProfileStore::text(std::string_view application, std::string_view key) const
{
  const auto found = value(application, key);
  if (!found)
    return std::nullopt;
  // Integers are formatted as decimal text; binary values come back as their raw bytes.
  if (found->kind == Kind::Integer)
    return std::to_string(found->number);
  return found->bytes;
}

std::optional<long long> ProfileStore::integer(std::string_view application, std::string_view key) const
{
  const auto found = value(application, key);
  if (!found)
    return std::nullopt;
  if (found->kind == Kind::Integer)
    return found->number;
  // Text is converted only if all of it is a number; binary values never are.
  if (found->kind == Kind::Text)
    return parseInteger(found->bytes);
  return std::nullopt;
}

std::vector<std::string> ProfileStore::applicationNames() const
{
  std::vector<std::string> names;
  for (const Document::Application &app : current()->applications)
    names.push_back(app.name);
  return names;
}

std::vector<std::string> ProfileStore::keyNames(std::string_view application) const
{
  std::vector<std::string> names;
  const auto document = current();
  if (const Document::Application *app = document->find(application))
    for (const Document::Entry &entry : app->entries)
      names.push_back(entry.key);
  return names;
}

// The callback returns whether it changed the document. True from modify() means success, which
// includes having had nothing to write.
bool ProfileStore::modify(const std::function<bool(Document &)> &change)
{
  if (!valid_)
    return failWithCode(KVT_ERROR_INVALID_NAME);
  if (!directoryExists(directory_)) {
    if (!createDirectory(directory_.parent_path(), Parents::Create))
      return false;
    // EEXIST is fine: another process may have made the directory since the check above.
    if (prim::retry([&] { return ::mkdir(directory_.c_str(), 0700); }) != 0 && errno != EEXIST)
      return failWithPathErrno(errno);
  }
  // Taken before the read and held until return, past the commit; otherwise two writers could
  // start from the same contents and the later one would undo the earlier one's change.
  ChangeLock lock(lockFile_);
  if (!lock.isHeld())
    return lock.fail();
  // Nothing is read through a link that the write would refuse.
  if (!linksMayBeFollowed(file_))
    return false;
  // Reads the file directly, because current() turns a failed read into an empty document, and
  // writing that back would wipe the profile. Only a missing file may start empty.
  Document document;
  std::string text;
  if (readTextFile(file_, profileLimits, text))
    document = parse(text);
  else if (lastErrno() != ENOENT)
    return false;
  if (!change(document))
    return succeed();   // nothing to change
  AtomicFile file(file_);
  if (!file.open(0600))
    return false;
  // Owner-only whatever mode an earlier file had: it may hold a password.
  if (!file.setMode(0600)) {
    // Saved before discard(), which might change the last error; EBADF stands in so that a failure
    // is never reported as error 0.
    const int err = lastErrno() != 0 ? lastErrno() : EBADF;
    file.discard();
    return failWithErrno(err);
  }
  if (!file.write(serialise(document)))
    return false;
  return file.commit();
}

namespace {

// Sets key in the document; false when it holds that value already.
bool put(ProfileStore::Document &document, std::string_view application, std::string_view key,
         const ProfileStore::Value &value)
{
  ProfileStore::Document::Application *app = document.find(application);
  if (!app) {
    document.applications.push_back({std::string(application), {}});
    // The pointer is fetched only after push_back, which may have moved the applications. A new
    // section gets its entry below, so it is never left empty here.
    app = &document.applications.back();
  }
  for (ProfileStore::Document::Entry &entry : app->entries) {
    if (entry.key == key) {
      if (entry.value == value)
        return false;
      entry.value = value;
      return true;
    }
  }
  app->entries.push_back({std::string(key), value});
  return true;
}

} // namespace

bool ProfileStore::setValue(std::string_view application, std::string_view key, const Value &value)
{
  return modify([&](Document &document) { return put(document, application, key, value); });
}

bool ProfileStore::setValues(std::string_view application, const std::vector<std::pair<std::string, Value>> &values)
{
  return modify([&](Document &document) {
    bool changed = false;
    // put() stands first so that it runs for every pair; with changed in front, || would skip the
    // rest after the first change. All pairs go into one write.
    for (const auto &[key, value] : values)
      changed = put(document, application, key, value) || changed;
    return changed;
  });
}

bool ProfileStore::setText(std::string_view application, std::string_view key, std::string_view text)
{
  return setValue(application, key, Value{Kind::Text, std::string(text), 0});
}

bool ProfileStore::setInteger(std::string_view application, std::string_view key, long long number)
{
  return setValue(application, key, Value{Kind::Integer, {}, number});
}

bool ProfileStore::setBinary(std::string_view application, std::string_view key, std::string_view bytes)
{
  return setValue(application, key, Value{Kind::Binary, std::string(bytes), 0});
}

// Removing an absent key succeeds without a write. Removing the last key leaves the empty section,
// so containsApplication() still finds it.
bool ProfileStore::removeKey(std::string_view application, std::string_view key)
{
  return modify([&](Document &document) {
    Document::Application *app = document.find(application);
    if (!app)
      return false;
    return std::erase_if(app->entries, [&](const Document::Entry &e) { return e.key == key; }) > 0;
  });
}

bool ProfileStore::removeApplication(std::string_view application)
{
  return modify([&](Document &document) {
    return std::erase_if(document.applications,
                         [&](const Document::Application &a) { return a.name == application; }) > 0;
  });
}

} // namespace kvt::os
