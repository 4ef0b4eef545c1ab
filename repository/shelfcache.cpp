#include "repository/shelfcache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/aprofileobject.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/oserror.h"
#include "platform/os/renames.h"
#include "platform/os/resolver.h"

namespace fs = std::filesystem;

namespace kvt::catalog {

ShelfCache::ShelfCache(std::optional<fs::path> directory, bool fill) : directory_(std::move(directory)), fill_(fill)
{
  if (directory_ && directory_->empty())
    directory_.reset();
}

// The staging directory goes with its member, with what it still holds.
ShelfCache::~ShelfCache() = default;

bool ShelfCache::ensureStaging()
{
  // Beside the cache directory: the copies are made with the group and on
  // the file system they keep in the cache, and a killed build's staging
  // is swept there by the next writer, whoever that is.
  if (!staging_ && directory_ && !directory_->parent_path().empty() &&
      kvt::os::createDirectory(directory_->parent_path(), kvt::os::Parents::Create) &&
      stagingDirectory_.create(*directory_))
    staging_ = stagingDirectory_.path();
  return staging_.has_value();
}

bool ShelfCache::stageFetched(const fs::path &temporaryCopy, const std::string &leaf)
{
  if (!ensureStaging())
    return false;
  if (temporaryCopy != *staging_ / leaf && !kvt::os::moveFile(temporaryCopy, *staging_ / leaf, kvt::os::IfExists::Fail))
    return false;
  staged_.push_back(leaf);
  return true;
}

void ShelfCache::removeStaged(const std::string &leaf) const
{
  if (staging_)
    (void)kvt::os::removeFile(*staging_ / leaf);
}

std::optional<fs::path> ShelfCache::cachedCopy(const std::string &leaf) const
{
  if (staging_ && kvt::os::regularFileExists(*staging_ / leaf))
    return *staging_ / leaf;
  if (directory_ && kvt::os::regularFileExists(*directory_ / leaf))
    return *directory_ / leaf;
  return std::nullopt;
}

bool ShelfCache::recordExists() const
{
  return directory_ && kvt::os::regularFileExists(ShelfStamps::pathFor(*directory_));
}

void ShelfCache::loadRecordedStamps()
{
  recorded_ = ShelfStamps::load(ShelfStamps::pathFor(*directory_));
  recordedLoaded_ = true;
}

void ShelfCache::loadRecordedStampsOnce()
{
  if (!recordedLoaded_)
    loadRecordedStamps();
}

void ShelfCache::beginKeepingStamps(std::size_t count)
{
  if (!staging_)
    return;
  stamps_.emplace(count);
  kept_ = 0;
  changed_ = false;
}

void ShelfCache::took(std::size_t index, bool first, const std::string &leaf,
                      const std::optional<ShelfStamps::Entry> &stamp, const ShelfStamps::Entry *recorded,
                      bool fromCache, bool staged)
{
  // The copies of a name are the first shelf's of that name.
  if (stamps_ && stamp && first) {
    if (fromCache || staged) {
      std::optional<ShelfStamps::Entry> &kept = (*stamps_)[index];
      kept_ += kept ? 0 : 1;
      kept = *stamp;
      // A shelf's second reading (its carry refused) replaces a first
      // that gave the recorded stamp.
      changed_ = changed_ || !recorded || !(*recorded == *stamp);
    }
    changed_ = changed_ || staged;
  }
  if (staged)
    staged_.push_back(leaf);
}

void ShelfCache::copied(std::size_t index, const std::string &leaf, const ShelfStamps::Entry &stamp)
{
  if (stamps_) {
    std::optional<ShelfStamps::Entry> &kept = (*stamps_)[index];
    kept_ += kept ? 0 : 1;
    kept = stamp;
  }
  changed_ = true;
  staged_.push_back(leaf);
}

IString ShelfCache::commit()
{
  return commit([this](std::size_t i) -> const std::string & { return leaves_[i]; });
}

ShelfStamps ShelfCache::keptStamps(const std::function<const std::string &(std::size_t)> &leafOf) const
{
  ShelfStamps kept;
  for (std::size_t i = 0; i < stamps_->size(); ++i)
    if (const auto &entry = (*stamps_)[i])
      kept.set(leafOf(i), *entry);
  return kept;
}

void ShelfCache::saveStamps(const ShelfStamps &stamps, std::string *digest, const struct stat *replaced)
{
  // Without the record every shelf is read again next time: slower, never
  // wrong, so a failure is only traced.
  const fs::path record = ShelfStamps::pathFor(*directory_);
  if (stamps.save(record, digest)) {
    if (replaced && !kvt::os::keepModeAndGroupOf(record, *replaced))
      traceToProfile("The shelves' stamps in " + IString(record.string()) +
                     " did not keep the owner, group and mode of the record they replace: " +
                     IString(kvt::os::lastErrorText().empty() ? std::strerror(kvt::os::lastErrno() ? kvt::os::lastErrno() : EIO)
                                                              : kvt::os::lastErrorText().c_str()) + ".\r\n");
  } else {
    traceToProfile("The shelves' stamps were not written to " + IString(record.string()) + ": " +
                   IString(std::strerror(kvt::os::lastErrno() ? kvt::os::lastErrno() : EIO)) + ".\r\n");
  }
}

bool ShelfCache::takeWholeStaging()
{
  // A rename onto a directory that holds anything fails and changes nothing.
  if (!stagingDirectory_.takeTargetName())
    return false;
  staging_.reset();
  staged_.clear();
  return true;
}

IString ShelfCache::commit(const std::function<const std::string &(std::size_t)> &leafOf)
{
  committedStamps_.clear();
  if (!staging_ || !directory_)
    return IString();
  std::optional<ShelfStamps> stamps;
  if (stamps_ && (changed_ || kept_ != recorded_.size()))
    stamps = keptStamps(leafOf);
  const bool kept = stamps_.has_value();
  stampsRewritten_ = stamps.has_value();
  stamps_.reset();
  std::string written;
  IString failure = moveStagedIntoCache(std::move(stamps), &written);
  if (kept)
    committedStamps_ = stampsRewritten_ ? written : recorded_.loadedDigest();
  return failure;
}

IString ShelfCache::commitWith(ShelfStamps stamps, std::string &stampsDigest)
{
  stampsDigest.clear();
  if (!staging_ || !directory_)
    return IString();
  stampsRewritten_ = true;
  return moveStagedIntoCache(std::move(stamps), &stampsDigest);
}

void ShelfCache::discard()
{
  staged_.clear();
  staging_.reset();
  stagingDirectory_.discard();
}

IString ShelfCache::moveStagedIntoCache(std::optional<ShelfStamps> stamps, std::string *stampsDigest)
{
  const auto reason = [] { return IString(std::strerror(kvt::os::lastErrno() ? kvt::os::lastErrno() : EIO)); };
  // The stamps change only after the copies they name: until then the old
  // record goes, so that no copy is ever taken for a shelf it was not made
  // from (a build killed in between reads every shelf again).
  IString failure;
  // Where the old record cannot go, no copy moves: the cache stays as the
  // record describes it.
  const fs::path record = ShelfStamps::pathFor(*directory_);
  // The record made anew keeps the owner, group and mode of the one it
  // replaces, as any replaced file.
  struct stat oldRecord{};
  const bool hadRecord = stamps && ::lstat(record.c_str(), &oldRecord) == 0 && S_ISREG(oldRecord.st_mode);
  const int removal = stamps && recorded_.size() != 0 ? kvt::os::prim::removeFile(record) : 0;
  if (removal != 0 && removal != ENOENT) {
    failure = "The record of the shelves' stamps\n   " + IString(record.string()) + "\ncannot be removed: " +
              IString(std::strerror(removal)) + ".\nNo copy was moved into the cache directory.";
    stamps.reset();
  } else if (!kvt::os::createDirectory(*directory_, kvt::os::Parents::Create)) {
    failure = "The cache directory\n   " + IString(directory_->string()) + "\ncannot be made: " + reason() + ".";
    stamps.reset();
  } else if (!staged_.empty() && takeWholeStaging()) {
    if (stamps)
      saveStamps(*stamps, stampsDigest, hadRecord ? &oldRecord : nullptr);
    return IString();
  } else {
    std::size_t failed = 0;
    for (const std::string &leaf : staged_)
      if (!kvt::os::moveFile(*staging_ / leaf, *directory_ / leaf, kvt::os::IfExists::Replace)) {
        // Its shelf is read from its own file next time.
        if (stamps)
          stamps->erase(leaf);
        if (failed++ == 0)
          failure = "The copy of " + IString(leaf) + " could not be moved into the cache directory\n   " +
                    IString(directory_->string()) + "\n" + reason() + ".";
      }
    if (failed > 1)
      failure += "\n" + IString(unsigned(failed - 1)) + " other copies could not be moved either.";
  }
  if (stamps)
    saveStamps(*stamps, stampsDigest, hadRecord ? &oldRecord : nullptr);
  // What was not moved goes: the shelf is read from its own file next time.
  discard();
  if (!failure.isEmpty())
    traceToProfile(failure + "\r\n");
  return failure;
}

}  // namespace kvt::catalog
