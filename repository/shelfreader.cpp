#include "repository/shelfreader.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "platform/os/clock.h"
#include "platform/os/filecopy.h"
#include "platform/os/directoryentries.h"
#include "platform/os/files.h"
#include "platform/os/filestamp.h"
#include "platform/os/oserror.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"
#include "repository/shelfcache.h"
#include "repository/shelflinks.h"

namespace fs = std::filesystem;

namespace kvt::catalog {
namespace {

// Descriptors held for the directories looked at, at most: a repository of
// many directory lines leaves the process its descriptors.
constexpr std::size_t kHeldDirectories = 64;

}  // namespace

ReadShelf::ReadShelf() = default;
ReadShelf::~ReadShelf() = default;
ReadShelf::ReadShelf(ReadShelf &&) noexcept = default;
ReadShelf &ReadShelf::operator=(ReadShelf &&) noexcept = default;

struct ShelfReader::DirectoryLook {
  DirectoryLook(const fs::path &dir, bool hold) : stamps(dir, hold) {}
  kvt::os::DirectoryStamps stamps;
  bool clockOffsetAsked = false;
  std::optional<std::int64_t> clockOffset;
};

ShelfReader::ShelfReader(const ShelfCache &cache) : cache_(cache) {}

ShelfReader::~ShelfReader() = default;

const ShelfReader::DirectoryLook &ShelfReader::lookAt(const fs::path &dir, bool clockOffset) const
{
  std::string key = dir.string();
  const std::lock_guard<std::mutex> lock(looksMutex_);
  std::unique_ptr<DirectoryLook> &look = looks_[std::move(key)];
  if (!look)
    look = std::make_unique<DirectoryLook>(dir, looks_.size() <= kHeldDirectories);
  if (clockOffset && !look->clockOffsetAsked) {
    look->clockOffset = kvt::os::stampClockOffsetNs(dir);
    look->clockOffsetAsked = true;
  }
  return *look;
}

void ShelfReader::forgetCacheLook()
{
  const std::lock_guard<std::mutex> lock(looksMutex_);
  if (cache_.directory())
    looks_.erase(cache_.directory()->string());
}

bool ShelfReader::unchangedSinceRecorded(const std::optional<fs::path> &source,
                                         const ShelfStamps::Entry *recorded) const
{
  if (!source || !recorded)
    return false;
  const DirectoryLook &look = lookAt(source->parent_path(), true);
  if (!look.clockOffset)
    return false;
  const auto now = look.stamps.at(source->filename().string());
  return now && kvt::os::isUnchangedSince(recorded->stamp, recorded->readNs, *now);
}

bool ShelfReader::copyCarries(const std::string &leaf, const ShelfStamps::Entry &recorded) const
{
  if (recorded.links == 0 || !cache_.directory())
    return false;
  const auto stamp = lookAt(*cache_.directory(), false).stamps.at(leaf);
  return stamp && stamp->size == recorded.stamp.size;
}

void ShelfReader::read(const std::string &leaf, const std::optional<fs::path> &source, bool cache, bool stage,
                       const ShelfStamps::Entry *recorded, bool mayCarry, ReadShelf &out) const
{
  out.recorded = recorded;
  // The cached copy stands for the shelf only while the shelf file is the
  // one it was made from (the stamp the last build recorded) and has its
  // size. Otherwise, or when it is not there or cannot be read as a file,
  // the shelf is read from its own file (and a copy of that staged, which
  // replaces it).
  fs::path from;
  kvt::os::UniqueFd in;
  struct stat st{};
  std::string text;
  bool read = false;
  // Where a stamp cannot show a change, the shelf is read every time.
  if (cache && unchangedSinceRecorded(source, recorded)) {
    from = *cache_.directory() / leaf;
    // The copy stays the next build's: it must still be the one recorded.
    if (mayCarry && copyCarries(leaf, *recorded)) {
      out.copy = std::move(from);
      out.stamp = *recorded;
      out.fromCache = true;
      out.carried = true;
      return;
    }
    in = kvt::os::UniqueFd(kvt::os::openRegularFileToReadWhole(from, st));
    if (in.isValid() && std::int64_t(st.st_size) != recorded->stamp.size)
      in.reset();
    read = in.isValid() && kvt::os::readTextFrom(in.get(), st, ALeafmarkShelf::fileLimits(), text);
    if (read) {
      stage = false;
      out.stamp = *recorded;
      out.fromCache = true;
    }
  }
  if (!read) {
    from = source ? *source : fs::path();
    // In the shelf's file system's time, as its write time is.
    const std::int64_t clockOffset = source ? lookAt(source->parent_path(), true).clockOffset.value_or(0) : 0;
    const std::int64_t readNs = kvt::os::stampClockNs() + clockOffset;
    in = kvt::os::UniqueFd(source ? kvt::os::openRegularFileToReadWhole(from, st) : -1);
    if (!in.isValid()) {
      // A client's listing (sshfs keeps it a while) may show a file another machine just removed.
      const char *gone = source && kvt::os::lastErrno() == ENOENT
                             ? " (it was listed a moment ago and may have been deleted meanwhile: try the build again)"
                             : "";
      out.failure = (source ? layerFailureText().str() : "it names no file here") + gone;
    } else {
      out.stamp = ShelfStamps::Entry{kvt::os::fileStampOf(st), readNs};
      read = kvt::os::readTextFrom(in.get(), st, ALeafmarkShelf::fileLimits(), text, &out.failure);
    }
  }
  out.shelf = std::make_unique<ALeafmarkShelf>(IString(from.native()));
  out.copy = std::move(from);
  if (!read) {
    out.stamp.reset();
    return;
  }
  out.failure.clear();
  in.reset();
  const IDate readOn = IDate::today();
  // The copy is a new file of the cache (0666 less the umask, and its
  // directory's rule), with the shelf's last write time.
  if (stage) {
    fs::path staged = *cache_.staging() / leaf;
    if (kvt::os::writeNewFile(staged, text, 0666, kvt::os::fileTimeFromTimespec(st.st_mtim))) {
      out.copy = std::move(staged);
      out.staged = true;
    }
  }
  out.shelf->readText(text);
  out.stamp->links = pcShelfLinksDigest(*out.shelf, readOn);
}

}  // namespace kvt::catalog
