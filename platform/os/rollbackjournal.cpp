#include "platform/os/rollbackjournal.h"
#include "platform/os/resolver.h"

#include "platform/os/digest.h"
#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/ownfile.h"
#include "platform/os/username.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'K', 'V', 'T', 'J', 'R', 'N', 'L', '3'};
// Without the new text: always written back.
constexpr char kPreviousMagic[8] = {'K', 'V', 'T', 'J', 'R', 'N', 'L', '2'};
// The unit a file is compared in against the old and the new text.
constexpr std::size_t kBlock = 4096;
constexpr const char *kAsideSuffix = ".changed-since-write";
// 64 KiB pieces: the contents are never held whole in memory.
constexpr std::size_t kPiece = 65536;
// The in-flight mark: Linux gives the sticky bit no meaning on a regular
// file, and every file system with POSIX modes keeps it.
constexpr mode_t kInFlight = S_ISVTX;
// 4096 bytes (PATH_MAX): a longer stored path is not a journal's.
constexpr std::uint32_t kMaxPath = 4096;
constexpr const char *kJournalLevel = "journal";

// Fixed-width fields in an order that leaves no padding, so that the
// digest covers every byte.
struct Header {
  char magic[8];
  std::uint64_t size; // of the old contents
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t birthSeconds;
  std::uint32_t birthNanoseconds;
  std::uint32_t hasBirth;
  std::uint32_t owner;
  std::uint32_t mode; // the target's mode before the write
  std::int32_t handleType;
  std::uint32_t handleBytes;
  std::uint32_t pathLength; // the target's absolute path follows the header
  std::uint32_t newTextKept; // records of the new text follow the old contents
  unsigned char handle[128];
  char digest[64]; // SHA-256 (hex) of the contents, the path, then this header with digest zeroed
};
static_assert(sizeof(Header) == 264, "the header has no padding");
static_assert(sizeof(Header::handle) == sizeof(prim::FileIdentity::handle));

// One write of the new text: this record, then its bytes. kStopped (no
// bytes) says the writer went on with writes that were not kept.
struct NewPiece {
  std::uint64_t offset;
  std::uint64_t size;
  char digest[64]; // SHA-256 (hex) of the bytes, then this record with digest zeroed
};
static_assert(sizeof(NewPiece) == 80, "the record has no padding");
constexpr std::uint64_t kStopped = ~std::uint64_t(0);

std::string digestOfPiece(Sha256 &bytes, NewPiece piece)
{
  std::memset(piece.digest, 0, sizeof piece.digest);
  bytes.update(&piece, sizeof piece);
  return bytes.finish();
}

void storeIdentity(Header &header, const prim::FileIdentity &id)
{
  header.device = id.device;
  header.inode = id.inode;
  header.owner = id.owner;
  header.hasBirth = id.hasBirth;
  header.birthSeconds = id.birthSeconds;
  header.birthNanoseconds = id.birthNanoseconds;
  header.handleType = id.handleType;
  header.handleBytes = id.handleBytes;
  std::memcpy(header.handle, id.handle, sizeof header.handle);
}

prim::FileIdentity storedIdentity(const Header &header)
{
  prim::FileIdentity id;
  id.device = header.device;
  id.inode = header.inode;
  id.owner = header.owner;
  id.hasBirth = header.hasBirth;
  id.birthSeconds = header.birthSeconds;
  id.birthNanoseconds = header.birthNanoseconds;
  id.handleType = header.handleType;
  id.handleBytes = std::min<std::uint32_t>(header.handleBytes, sizeof id.handle);
  std::memcpy(id.handle, header.handle, sizeof id.handle);
  return id;
}

// A journal that is not used is named where the user's trace goes.
void trace(const std::string &line) { std::fprintf(stderr, "kvt: %s\n", line.c_str()); }

using Location = JournalPlace;

std::atomic<JournalPlaces> &placesOfJournals()
{
  static std::atomic<JournalPlaces> places{nullptr};
  return places;
}

// The places the caller's policy gives, asked at every use (its answer may
// follow the environment); none when no policy was set.
std::vector<Location> locations()
{
  const JournalPlaces places = placesOfJournals().load(std::memory_order_acquire);
  return places ? places() : std::vector<Location>{};
}

UniqueFd openJournalDirectory(const Location &at, prim::Create create, std::string *refusal = nullptr)
{
  std::string why;
  UniqueFd dir = prim::openOwnDirectory(at.base, {at.suite, kJournalLevel}, create, &why);
  if (!dir.isValid() && errno != ENOENT) {
    const int err = errno;
    trace("journal directory not used: " + why);
    if (refusal)
      *refusal = why;
    errno = err;
  }
  return dir;
}

fs::path journalDirectory(const Location &at) { return at.base / at.suite / kJournalLevel; }

std::string journalName(const prim::FileIdentity &id)
{
  char name[48];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode));
  return name;
}

bool isJournalName(std::string_view text)
{
  const std::string name(text);
  unsigned long long device = 0, inode = 0;
  int used = 0;
  return std::sscanf(name.c_str(), "%llx-%llx%n", &device, &inode, &used) == 2 && name[std::size_t(used)] == '\0';
}

// A journal file of the user's own that nobody else can have made,
// replaced or linked elsewhere.
bool isTrustedJournal(int fd)
{
  struct stat st{};
  return prim::retry([&] { return ::fstat(fd, &st); }) == 0 && prim::isOwnSingleLinkFile(st);
}

// True while name in dir still names the file open on fd.
bool namedAt(int dir, const std::string &name, int fd)
{
  struct stat a{}, b{};
  return prim::retry([&] { return ::fstat(fd, &a); }) == 0 && prim::retry([&] { return ::fstatat(dir, name.c_str(), &b, AT_SYMLINK_NOFOLLOW); }) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool preadAll(int fd, void *data, std::size_t size, off_t offset)
{
  auto *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = prim::retry([&] { return ::pread(fd, p, size, offset); });
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    p += n;
    size -= std::size_t(n);
    offset += n;
  }
  return true;
}

std::string digestOf(Sha256 &contents, const std::string &path, Header header)
{
  contents.update(path.data(), path.size());
  std::memset(header.digest, 0, sizeof header.digest);
  contents.update(&header, sizeof header);
  return contents.finish();
}

off_t contentsOffset(const Header &header) { return off_t(sizeof header + header.pathLength); }

enum class Read { Complete, Incomplete, Failed };

// The header and stored path of the journal on fd, checked against its
// digest.
Read readJournal(int fd, Header &header, std::string &path)
{
  struct stat st{};
  if (prim::retry([&] { return ::fstat(fd, &st); }) != 0)
    return Read::Failed;
  if (!preadAll(fd, &header, sizeof header, 0))
    return Read::Incomplete;
  const bool previous = std::memcmp(header.magic, kPreviousMagic, sizeof kPreviousMagic) == 0;
  if ((!previous && std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) || header.pathLength == 0 ||
      header.pathLength > kMaxPath || header.handleBytes > sizeof header.handle)
    return Read::Incomplete;
  // Records of the new text may follow the old contents in this format.
  const std::uint64_t base = sizeof header + header.pathLength + header.size;
  if (previous ? std::uint64_t(st.st_size) != base : std::uint64_t(st.st_size) < base)
    return Read::Incomplete;
  path.assign(header.pathLength, '\0');
  if (!preadAll(fd, path.data(), path.size(), sizeof header))
    return Read::Failed;
  Sha256 digest;
  std::string piece(kPiece, '\0');
  for (std::uint64_t done = 0; done < header.size;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, header.size - done));
    if (!preadAll(fd, piece.data(), n, contentsOffset(header) + off_t(done)))
      return Read::Failed;
    digest.update(piece.data(), n);
    done += n;
  }
  if (digestOf(digest, path, header) != std::string(header.digest, sizeof header.digest))
    return Read::Incomplete;
  if (previous)
    header.newTextKept = 0;
  return Read::Complete;
}

// Writes the old contents and mode kept in journal back over target.
bool writeBack(int journal, const Header &header, int target)
{
  std::string piece(kPiece, '\0');
  for (std::uint64_t done = 0; done < header.size;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, header.size - done));
    if (!preadAll(journal, piece.data(), n, contentsOffset(header) + off_t(done)) ||
        !prim::pwriteAll(target, piece.data(), n, off_t(done)))
      return false;
    done += n;
  }
  return prim::retry([&] { return ::ftruncate(target, off_t(header.size)); }) == 0 &&
         prim::retry([&] { return ::fchmod(target, header.mode & 07777); }) == 0 && prim::retry([&] { return ::fsync(target); }) == 0;
}

// Removes the journal name in dir, open (and locked) on fd.
void removeAt(int dir, const std::string &name, int fd)
{
  if (namedAt(dir, name, fd))
    prim::retry([&] { return ::unlinkat(dir, name.c_str(), 0); });
  (void)prim::syncDirectoryFd(dir);
}

// Whether the journal belongs to the marked file open on target: the same
// identity (handle, birth time, owner, device and inode), wherever the file
// lives now (its directory may have been renamed since).
bool belongsTo(const Header &header, int target)
{
  prim::FileIdentity id;
  struct stat st{};
  return prim::identityOf(target, id) && id == storedIdentity(header) && prim::retry([&] { return ::fstat(target, &st); }) == 0 &&
         isMarkedInFlight(st);
}

// Where the kept new text lies: its bytes [offset, offset + size) are at
// stored in the journal.
struct KeptPiece {
  std::uint64_t offset;
  std::uint64_t size;
  off_t stored;
};

enum class State { AsLeft, Changed, Failed };

// The records of the new text that are whole, in order, in the journal of
// end bytes; false (and pieces cleared) when the writer stopped keeping them.
bool keptPieces(int journal, std::uint64_t end, const Header &header, std::vector<KeptPiece> &pieces)
{
  std::uint64_t at = std::uint64_t(contentsOffset(header)) + header.size;
  std::uint64_t newEnd = 0;
  std::string bytes(kPiece, '\0');
  while (at + sizeof(NewPiece) <= end) {
    NewPiece piece{};
    if (!preadAll(journal, &piece, sizeof piece, off_t(at)))
      break;
    const bool stopped = piece.offset == kStopped && piece.size == 0;
    // A record cut short or out of order was never followed by its write.
    if (!stopped && (piece.offset != newEnd || piece.size > end - at - sizeof piece))
      break;
    Sha256 digest;
    bool read = true;
    for (std::uint64_t done = 0; read && done < piece.size;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(kPiece, piece.size - done));
      read = preadAll(journal, bytes.data(), n, off_t(at + sizeof piece + done));
      digest.update(bytes.data(), n);
      done += n;
    }
    if (!read || digestOfPiece(digest, piece) != std::string(piece.digest, sizeof piece.digest))
      break;
    if (stopped) {
      pieces.clear();
      return false;
    }
    pieces.push_back({piece.offset, piece.size, off_t(at + sizeof piece)});
    newEnd += piece.size;
    at += sizeof piece + piece.size;
  }
  return true;
}

// Reads the kept new text [from, from + size) into data; next is the first
// piece that may hold from, moved on as the reads go forward.
bool readNewText(int journal, const std::vector<KeptPiece> &pieces, std::size_t &next, std::uint64_t from,
                 char *data, std::size_t size)
{
  while (size > 0) {
    while (next < pieces.size() && pieces[next].offset + pieces[next].size <= from)
      ++next;
    if (next == pieces.size())
      return false;
    const KeptPiece &piece = pieces[next];
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, piece.offset + piece.size - from));
    if (!preadAll(journal, data, n, piece.stored + off_t(from - piece.offset)))
      return false;
    data += n;
    size -= n;
    from += n;
  }
  return true;
}

// Whether target is as a writer that kept its new text in the journal left
// it: every block the new text up to some byte and the old text (zeros
// past its end) from there, and its length between the old and the new one.
State stateOf(int journal, const Header &header, int target)
{
  struct stat st{};
  if (prim::retry([&] { return ::fstat(journal, &st); }) != 0)
    return State::Failed;
  std::vector<KeptPiece> pieces;
  if (!keptPieces(journal, std::uint64_t(st.st_size), header, pieces))
    return State::AsLeft;
  const std::uint64_t oldEnd = header.size;
  const std::uint64_t newEnd = pieces.empty() ? 0 : pieces.back().offset + pieces.back().size;
  if (prim::retry([&] { return ::fstat(target, &st); }) != 0)
    return State::Failed;
  const std::uint64_t length = std::uint64_t(st.st_size);
  if (length < std::min(oldEnd, newEnd) || length > std::max(oldEnd, newEnd))
    return State::Changed;
  // Past the old end, a block whose extension was never flushed reads as
  // zeros.
  char now[kBlock], written[kBlock], before[kBlock] = {};
  std::size_t next = 0;
  for (std::uint64_t start = 0; start < length; start += kBlock) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(kBlock, length - start));
    const std::size_t fromNew = std::size_t(std::min<std::uint64_t>(n, newEnd > start ? newEnd - start : 0));
    const std::size_t fromOld = std::size_t(std::min<std::uint64_t>(n, oldEnd > start ? oldEnd - start : 0));
    if (!preadAll(target, now, n, off_t(start)) ||
        !readNewText(journal, pieces, next, start, written, fromNew) ||
        !preadAll(journal, before, fromOld, contentsOffset(header) + off_t(start)))
      return State::Failed;
    std::size_t split = 0;
    while (split < fromNew && now[split] == written[split])
      ++split;
    if (fromOld < n)
      std::memset(before + fromOld, 0, n - fromOld);
    if (split < n && std::memcmp(now + split, before + split, n - split) != 0)
      return State::Changed;
  }
  return State::AsLeft;
}

// Renames the journal `name` in dir (at where) aside, clears the mark of
// target (changed since by someone else) and says so once.
bool keepAside(int dir, const fs::path &where, const std::string &name, const fs::path &file, int target)
{
  std::string aside;
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    aside = name + kAsideSuffix + (attempt > 0 ? "-" + std::to_string(attempt) : std::string());
    err = prim::retry([&] { return ::renameat2(dir, name.c_str(), dir, aside.c_str(), RENAME_NOREPLACE); }) == 0 ? 0 : errno;
    if (err == EINVAL || err == ENOSYS) {
      // No renameat2 here: a second link, then the first goes.
      err = prim::retry([&] { return ::linkat(dir, name.c_str(), dir, aside.c_str(), 0); }) == 0 ? 0 : errno;
      if (err == 0)
        prim::retry([&] { return ::unlinkat(dir, name.c_str(), 0); });
    }
  }
  if (err != 0) {
    errno = err;
    return false;
  }
  (void)prim::syncDirectoryFd(dir);
  struct stat st{};
  const bool cleared = prim::retry([&] { return ::fstat(target, &st); }) == 0 &&
                       prim::retry([&] { return ::fchmod(target, st.st_mode & 07777 & ~kInFlight); }) == 0 &&
                       prim::retry([&] { return ::fsync(target); }) == 0;
  trace(file.string() + ": changed since a write in place was stopped part way, so it was not rolled back; " +
        "the old contents are kept in " + (where / aside).string() +
        (cleared ? std::string() : "; its mark could not be cleared: " + std::string(std::strerror(errno))));
  return cleared;
}

enum class Existing { Gone, Live, Settled, KeptAside, Dropped, Refused, Failed };

// The journal `name` in dir (at where): left alone while its writer lives
// or when it is not trusted; written back over target (-1: none, file its
// path) when complete and target's, unless target was changed since the
// write began (then kept aside); otherwise removed, never written anywhere.
Existing settleAt(int dir, const fs::path &where, const std::string &name, int target, const fs::path &file)
{
  UniqueFd journal(prim::retry(
      [&] { return ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
  if (!journal.isValid()) {
    if (errno == ENOENT)
      return Existing::Gone;
    trace("journal " + name + " left alone: it cannot be opened without a link (" + std::strerror(errno) + ")");
    return Existing::Refused;
  }
  if (!isTrustedJournal(journal.get())) {
    trace("journal " + name + " left alone: not a regular file of the user's own with one link");
    return Existing::Refused;
  }
  const int err = prim::tryLock(journal.get(), prim::LockKind::Exclusive);
  if (err == EAGAIN)
    return Existing::Live;
  if (err != 0) {
    // Without locks a live writer cannot be told from a dead one.
    errno = err;
    return Existing::Failed;
  }
  // Finished (and removed) while we waited for it.
  if (!namedAt(dir, name, journal.get()))
    return Existing::Gone;
  Header header{};
  std::string path;
  switch (readJournal(journal.get(), header, path)) {
  case Read::Failed:
    return Existing::Failed;
  case Read::Incomplete:
    removeAt(dir, name, journal.get());
    return Existing::Dropped;
  case Read::Complete:
    break;
  }
  if (target < 0 || !belongsTo(header, target)) {
    removeAt(dir, name, journal.get());
    return Existing::Dropped;
  }
  if (header.newTextKept) {
    switch (stateOf(journal.get(), header, target)) {
    case State::Failed:
      return Existing::Failed;
    case State::Changed:
      return keepAside(dir, where, name, file, target) ? Existing::KeptAside : Existing::Failed;
    case State::AsLeft:
      break;
    }
  }
  if (!writeBack(journal.get(), header, target))
    return Existing::Failed;
  removeAt(dir, name, journal.get());
  return Existing::Settled;
}

// The journal `name` in dir as the sweep sees it: removed when its writer
// is gone and its target is gone, no longer matches or is not marked.
void sweepOne(int dir, const std::string &name)
{
  UniqueFd journal(prim::retry(
      [&] { return ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
  if (!journal.isValid())
    return;
  if (!isTrustedJournal(journal.get())) {
    trace("journal " + name + " left alone: not a regular file of the user's own with one link");
    return;
  }
  if (prim::tryLock(journal.get(), prim::LockKind::Exclusive) != 0 || !namedAt(dir, name, journal.get()))
    return;
  Header header{};
  std::string path;
  const Read read = readJournal(journal.get(), header, path);
  if (read == Read::Failed)
    return;
  if (read == Read::Complete && journalName(storedIdentity(header)) == name) {
    struct stat status{};
    UniqueFd target(prim::openRegularFile(path, O_RDONLY, status));
    // A target this user cannot open now is left to its next opener, and
    // so is one whose path leads nowhere: the file may live on under a
    // renamed directory, and its next open there puts it back.
    if (!target.isValid())
      return;
    if (belongsTo(header, target.get()))
      return;
  }
  removeAt(dir, name, journal.get());
}

// Sweeps a journal directory once per process (a forked child is a
// process of its own).
void sweepOnce(int dir)
{
  static std::mutex mutex;
  static std::set<std::tuple<pid_t, dev_t, ino_t>> swept;
  struct stat st{};
  if (prim::retry([&] { return ::fstat(dir, &st); }) != 0)
    return;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!swept.emplace(::getpid(), st.st_dev, st.st_ino).second)
      return;
  }
  for (const std::string &name : prim::entryNamesOf(dir, isJournalName))
    sweepOne(dir, name);
}

} // namespace

void setJournalPlaces(JournalPlaces places) { placesOfJournals().store(places, std::memory_order_release); }

bool isMarkedInFlight(const struct stat &status)
{
  return S_ISREG(status.st_mode) && (status.st_mode & kInFlight) != 0;
}

RollbackJournal::~RollbackJournal()
{
  if (isActive())
    (void)rollBack();
}

bool RollbackJournal::begin(int target, const fs::path &path, NewText newText)
{
  close();
  prim::FileIdentity id;
  struct stat st{};
  if (!prim::identityOf(target, id) || prim::retry([&] { return ::fstat(target, &st); }) != 0)
    return failWithErrno(errno);
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec)
    return failWithErrno(ec.value());
  if (!id.tellsReuseApart())
    return failWithText(KVT_ERROR_NOT_SUPPORTED,
                        absolute.string() +
                            ": not written in place, because its file system gives no way to tell it from a "
                            "later file that takes its inode number. The owner of " +
                            absolute.parent_path().string() +
                            " must let you create files in it, so that the file is replaced whole.");
  if (absolute.native().size() > kMaxPath)
    return failWithErrno(ENAMETOOLONG);

  UniqueFd dir;
  fs::path where;
  std::string refusal;
  for (const Location &at : locations()) {
    dir = openJournalDirectory(at, prim::Create::Yes, &refusal);
    where = journalDirectory(at);
    if (dir.isValid())
      break;
  }
  if (!dir.isValid())
    return failWithText(KVT_ERROR_ACCESS_DENIED,
                        absolute.string() + ": not written in place, because no journal directory of the user's "
                                            "own can be used: " +
                            refusal);
  sweepOnce(dir.get());
  const std::string name = journalName(id);
  for (int attempt = 0; attempt < 20; ++attempt) {
    UniqueFd journal(prim::retry([&] {
      return ::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!journal.isValid()) {
      if (errno != EEXIST)
        return failWithErrno(errno);
      // Another writer's: a dead one's goes back first, a foreign one goes.
      switch (settleAt(dir.get(), where, name, target, absolute)) {
      case Existing::Live:
        return failWithCode(KVT_ERROR_SHARING_VIOLATION);
      case Existing::Failed:
        return failWithErrno(errno);
      case Existing::Refused:
        return failWithText(KVT_ERROR_ACCESS_DENIED,
                            "journal " + name + " of " + absolute.string() +
                                " is not the user's own file and was left alone; remove it to write the file.");
      default:
        if (prim::retry([&] { return ::fstat(target, &st); }) != 0)
          return failWithErrno(errno);
        continue;
      }
    }
    const int err = prim::tryLock(journal.get(), prim::LockKind::Exclusive);
    if (err == EAGAIN)
      continue; // someone about to drop it as incomplete
    if (err != 0) {
      prim::retry([&] { return ::unlinkat(dir.get(), name.c_str(), 0); });
      return failWithErrno(err);
    }
    if (!namedAt(dir.get(), name, journal.get()))
      continue;
    // The header goes last: until then the journal is incomplete.
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    storeIdentity(header, id);
    header.mode = std::uint32_t(st.st_mode & 07777);
    header.newTextKept = newText == NewText::Kept;
    header.pathLength = std::uint32_t(absolute.native().size());
    Sha256 digest;
    std::string piece(kPiece, '\0');
    bool saved = prim::pwriteAll(journal.get(), &header, sizeof header, 0) &&
                 prim::pwriteAll(journal.get(), absolute.c_str(), header.pathLength, sizeof header);
    while (saved) {
      const ssize_t n =
          prim::retry([&] { return ::pread(target, piece.data(), piece.size(), off_t(header.size)); });
      if (n <= 0) {
        saved = n == 0;
        break;
      }
      digest.update(piece.data(), std::size_t(n));
      saved = prim::pwriteAll(journal.get(), piece.data(), std::size_t(n), contentsOffset(header) + off_t(header.size));
      header.size += std::uint64_t(n);
    }
    if (saved) {
      const std::string sum = digestOf(digest, absolute.native(), header);
      std::memcpy(header.digest, sum.data(), sizeof header.digest);
      saved = prim::pwriteAll(journal.get(), &header, sizeof header, 0) &&
              prim::retry([&] { return ::fsync(journal.get()); }) == 0 && prim::syncDirectoryFd(dir.get());
    }
    // The mark, synced, before the first byte of the target changes.
    struct stat marked{};
    if (saved)
      saved = prim::retry([&] { return ::fchmod(target, (st.st_mode & 07777) | kInFlight); }) == 0 &&
              prim::retry([&] { return ::fsync(target); }) == 0 &&
              prim::retry([&] { return ::fstat(target, &marked); }) == 0;
    if (saved && !isMarkedInFlight(marked)) {
      prim::retry([&] { return ::fchmod(target, st.st_mode & 07777); });
      prim::retry([&] { return ::unlinkat(dir.get(), name.c_str(), 0); });
      return failWithText(KVT_ERROR_NOT_SUPPORTED,
                          absolute.string() + ": not written in place, because its file system keeps no mark of "
                                              "a write in flight (the sticky bit). The owner of " +
                              absolute.parent_path().string() +
                              " must let you create files in it, so that the file is replaced whole.");
    }
    if (!saved) {
      const int cause = errno;
      prim::retry([&] { return ::fchmod(target, st.st_mode & 07777); });
      prim::retry([&] { return ::unlinkat(dir.get(), name.c_str(), 0); });
      return failWithErrno(cause);
    }
    journal_ = std::move(journal);
    directory_ = std::move(dir);
    name_ = name;
    target_ = target;
    mode_ = st.st_mode & 07777 & ~kInFlight;
    keepingNewText_ = header.newTextKept != 0;
    newTextEnd_ = 0;
    journalEnd_ = std::uint64_t(contentsOffset(header)) + header.size;
    return succeed();
  }
  return failWithCode(KVT_ERROR_SHARING_VIOLATION);
}

bool RollbackJournal::keepNewText(const void *data, std::size_t size)
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (!keepingNewText_ || size == 0)
    return succeed();
  const off_t at = prim::retry([&] { return ::lseek(target_, 0, SEEK_CUR); });
  if (at < 0)
    return failWithErrno(errno);
  if (std::uint64_t(at) != newTextEnd_)
    return stopKeepingNewText();
  NewPiece piece{};
  piece.offset = std::uint64_t(at);
  piece.size = size;
  Sha256 digest;
  digest.update(data, size);
  const std::string sum = digestOfPiece(digest, piece);
  std::memcpy(piece.digest, sum.data(), sizeof piece.digest);
  // Synced before the write: a block of the target never holds new text
  // that its journal does not.
  if (!prim::pwriteAll(journal_.get(), &piece, sizeof piece, off_t(journalEnd_)) ||
      !prim::pwriteAll(journal_.get(), data, size, off_t(journalEnd_ + sizeof piece)) ||
      prim::retry([&] { return ::fdatasync(journal_.get()); }) != 0)
    return failWithErrno(errno);
  journalEnd_ += sizeof piece + size;
  newTextEnd_ += size;
  return succeed();
}

bool RollbackJournal::stopKeepingNewText()
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  if (!keepingNewText_)
    return succeed();
  NewPiece piece{};
  piece.offset = kStopped;
  Sha256 digest;
  const std::string sum = digestOfPiece(digest, piece);
  std::memcpy(piece.digest, sum.data(), sizeof piece.digest);
  if (!prim::pwriteAll(journal_.get(), &piece, sizeof piece, off_t(journalEnd_)) ||
      prim::retry([&] { return ::fdatasync(journal_.get()); }) != 0)
    return failWithErrno(errno);
  journalEnd_ += sizeof piece;
  keepingNewText_ = false;
  return succeed();
}

bool RollbackJournal::setFinalMode(unsigned mode)
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  mode_ = mode & 07777 & ~kInFlight;
  return succeed();
}

bool RollbackJournal::finish()
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  // The mark goes (synced) before the journal: a file without it is whole.
  if (prim::retry([&] { return ::fchmod(target_, mode_); }) != 0 || prim::retry([&] { return ::fsync(target_); }) != 0)
    return failWithErrno(errno);
  if (prim::retry([&] { return ::unlinkat(directory_.get(), name_.c_str(), 0); }) != 0)
    return failWithErrno(errno);
  (void)prim::syncDirectoryFd(directory_.get());
  close();
  return succeed();
}

bool RollbackJournal::rollBack()
{
  if (!isActive())
    return failWithCode(KVT_ERROR_INVALID_HANDLE);
  Header header{};
  std::string path;
  bool done = readJournal(journal_.get(), header, path) == Read::Complete &&
              writeBack(journal_.get(), header, target_);
  const int err = errno;
  if (done)
    removeAt(directory_.get(), name_, journal_.get());
  // Kept when it could not go back: the next opener tries again.
  close();
  return done ? succeed() : failWithErrno(err);
}

void RollbackJournal::close()
{
  journal_.reset();
  directory_.reset();
  name_.clear();
  target_ = -1;
  mode_ = 0;
  keepingNewText_ = false;
  newTextEnd_ = 0;
  journalEnd_ = 0;
}

bool settleMarkedFile(int target, const fs::path &path)
{
  struct stat st{};
  prim::FileIdentity id;
  if (prim::retry([&] { return ::fstat(target, &st); }) != 0 || !prim::identityOf(target, id))
    return failWithErrno(errno);
  if (!isMarkedInFlight(st))
    return succeed();
  const std::string name = journalName(id);
  for (const Location &at : locations()) {
    const UniqueFd dir = openJournalDirectory(at, prim::Create::No);
    if (!dir.isValid())
      continue;
    const Existing settled = settleAt(dir.get(), journalDirectory(at), name, target, path);
    if (settled == Existing::Settled || settled == Existing::KeptAside)
      break;
  }
  if (prim::retry([&] { return ::fstat(target, &st); }) != 0)
    return failWithErrno(errno);
  if (isMarkedInFlight(st))
    return failWithText(KVT_ERROR_SHARING_VIOLATION,
                        path.string() +
                            ": it carries the sticky bit, the mark of a write in place that was stopped part way, "
                            "and no journal of this user's can put its old contents back (see the trace). It is "
                            "refused until it is written whole again; if it was not written in place, `chmod -t` "
                            "clears the mark.");
  return succeed();
}

bool recoverInterruptedWrite(const fs::path &path, int fd, struct stat &status, MarkRead mark)
{
  if (!S_ISREG(status.st_mode))
    return succeed();
  const auto lockFailed = [&](int err) {
    if (err == EAGAIN)
      return failWithText(KVT_ERROR_SHARING_VIOLATION,
                          path.string() + ": " + prim::lockHolderOf(fd) + " held a write lock of it for " +
                              std::to_string(prim::kLockWaitLimit.count() / 1000) + " s; it was not read.");
    return failWithErrno(err);
  };
  // Shared while the caller reads: an in-place writer waits for it, and it
  // waits for one.
  if (const int err = prim::lock(fd, prim::LockKind::Shared); err != 0 && !prim::isNoLocksHere(err))
    return lockFailed(err);
  if (prim::retry([&] { return ::fstat(fd, &status); }) != 0)
    return failWithErrno(errno);
  if (!isMarkedInFlight(status))
    return succeed();
  // Torn, or marked for a reason of its own: its writer is gone (a live one
  // would hold the lock). Only the owner has its journal; a copy's source
  // is read as it is.
  if (status.st_uid != prim::fileSystemUid()) {
    if (mark == MarkRead::CopySource)
      return succeed();
    return failWithText(KVT_ERROR_SHARING_VIOLATION,
                        path.string() + ": it carries the sticky bit, the mark of a write in place by its owner " +
                            userName(status.st_uid) +
                            " that was stopped part way; it is whole again once its owner opens it. If it was "
                            "not written in place, its owner clears the mark with `chmod -t`.");
  }
  // The old contents go back through the very file fd holds, under an
  // exclusive lock of a second description; fd's shared lock goes first,
  // since the two descriptions would conflict.
  (void)prim::unlock(fd);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Read as well: only a description open for reading takes a shared lock.
  UniqueFd writer(prim::retry([&] { return ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); }));
  if (!writer.isValid() && errno == ENOENT) {
    // Without /proc: by path, when the path still names that file.
    writer.reset(prim::retry(
        [&] { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW); }));
    if (writer.isValid() && !prim::sameFile(writer.get(), fd)) {
      writer.reset();
      errno = ESTALE;
    }
  }
  if (!writer.isValid())
    return failWithErrno(errno);
  if (const int err = prim::lock(writer.get(), prim::LockKind::Exclusive); err != 0 && !prim::isNoLocksHere(err))
    return lockFailed(err);
  // A copy's source that no journal puts back is read as it is.
  const bool whole = settleMarkedFile(writer.get(), path) || mark == MarkRead::CopySource;
  // Converted to shared before fd takes its own, so that no writer comes
  // in between; writer's goes when it closes.
  if (prim::tryLock(writer.get(), prim::LockKind::Shared) != 0)
    (void)prim::unlock(writer.get());
  (void)prim::lock(fd, prim::LockKind::Shared);
  if (!whole)
    return false;
  if (prim::retry([&] { return ::fstat(fd, &status); }) != 0)
    return failWithErrno(errno);
  return succeed();
}

bool recoverInterruptedWrite(const fs::path &path)
{
  struct stat st{};
  UniqueFd fd(prim::openRegularFile(path, O_RDONLY, st));
  if (!fd.isValid())
    return succeed();
  return recoverInterruptedWrite(path, fd.get(), st);
}

} // namespace kvt::os
