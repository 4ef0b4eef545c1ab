#include "repository/acatalogscan.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/mprogressobject.h"
#include "ftp/aftpsession.h"
#include "platform/os/resolver.h"
#include "platform/os/blockpool.h"
#include "platform/os/directoryentries.h"
#include "platform/os/filecopy.h"
#include "platform/os/files.h"
#include "platform/os/filestamp.h"
#include "platform/os/oserror.h"
#include "platform/os/parallel.h"
#include "platform/os/paths.h"
#include "platform/os/renames.h"
#include "platform/os/textfile.h"
#include "platform/os/uniquefd.h"
#include "platform/ui/imessagebox.h"
#include "repository/shelflinks.h"

namespace fs = std::filesystem;
using kvt::catalog::ListedFile;

namespace {

// Shelves above this many open a progress window.
constexpr std::size_t kProgressAbove = 5;
// An HFS host drops an idle control connection; a long build sends NOOP
// after every this many shelves.
constexpr std::size_t kNoopEvery = 300;
// Threads that read PC directories at once.
constexpr unsigned kListingThreads = 8;
// Each move of the progress bar waits for the window's thread: the bar
// moves for the first and last shelf and at most this often between.
constexpr std::chrono::milliseconds kProgressInterval{50};
// PC shelves are read, and copied for the cache, this many ahead of the
// linking, on this many threads: most of a shelf's time is opening and
// making files, which the threads overlap; a batch bounds the books held in
// memory at once.
constexpr std::size_t kReadAheadBatch = 256;
// A rebuild that would keep the catalogue reads again at most one shelf in
// kReadAgainShare and kReadAgainAlways more; a tree with more changed shelves
// is built.
constexpr std::size_t kReadAgainShare = 8;
constexpr std::size_t kReadAgainAlways = 64;
constexpr unsigned kReadingThreads = 8;
// A first build reads this many shelves at most ahead of its batches, while
// the records are made: their books stay in memory until they are linked.
constexpr std::size_t kReadAheadShelves = 4096;
// Descriptors held for the directories looked at, at most: a repository of
// many directory lines leaves the process its descriptors.
constexpr std::size_t kHeldDirectories = 64;

// The PC road's trace lines (two a shelf) go out this many shelves at a
// time: the trace thread is told once for them instead of once a line
// (one by one, the lines took a large share of the linking's processor
// time), and the window still shows them within milliseconds.
constexpr std::size_t kTraceBatch = 256;

IMessageBox::Response askOkCancel(const IString &text)
{
  IMessageBox box(nullptr);
  return box.show(text, IMessageBox::okCancelButton | IMessageBox::warningIcon | IMessageBox::applicationModal |
                            IMessageBox::moveable);
}

// Removes a temporary shelf copy on every way out of one shelf's step.
class TemporaryCopy {
public:
  explicit TemporaryCopy(fs::path path) : path_(std::move(path)) {}
  ~TemporaryCopy()
  {
    if (!path_.empty())
      kvt::os::removeFile(path_);
  }
  TemporaryCopy(const TemporaryCopy &) = delete;
  TemporaryCopy &operator=(const TemporaryCopy &) = delete;
  const fs::path &path() const { return path_; }
  // The copy stays: it has become a staged one.
  void keep() { path_.clear(); }

private:
  fs::path path_;
};

// Holds the calling thread's trace lines and puts them a batch at a time,
// in order; what is held goes out at every restart and on every way out.
class BatchedTrace {
public:
  BatchedTrace() { hold_.emplace(); }
  ~BatchedTrace() { put(); }
  BatchedTrace(const BatchedTrace &) = delete;
  BatchedTrace &operator=(const BatchedTrace &) = delete;
  void restart()
  {
    put();
    hold_.emplace();
  }

private:
  void put()
  {
    if (!hold_) return;
    const std::vector<IString> lines = hold_->release();
    hold_.reset();
    traceToProfile(lines);
  }
  std::optional<TraceHold> hold_;
};

// A shelf's first trace line, made in one piece: it goes out for every shelf.
IString processingLine(std::size_t i, const IString &nameInRepository)
{
  std::string line;
  line.reserve(40 + nameInRepository.size());
  line.append("\r\nProcessing shelf ").append(std::to_string(i)).append(" ");
  line.append(nameInRepository.str()).append("\r\n");
  return IString(std::move(line));
}

}  // namespace

// A PC shelf read ahead: where its text came from and what it says.
struct ACatalogScan::ReadShelf {
  fs::path copy;
  std::unique_ptr<ALeafmarkShelf> shelf;
  bool staged = false;
  std::string failure;  // why the shelf could not be read; empty when it was
  // The stamp of the shelf file the text stands for: the one recorded,
  // when its cached copy was read, else that of the file as it was read.
  std::optional<kvt::catalog::ShelfStamps::Entry> stamp;
  // The stamp the last build recorded for the shelf's name, if any.
  const kvt::catalog::ShelfStamps::Entry *recorded = nullptr;
  bool fromCache = false;
  // Unchanged since the last build: not read, for the previous catalogue's
  // records to stand for it (shelf is then null).
  bool carried = false;
};

// Shelves read ahead of processShelves, in the order of the names listed,
// on a thread of their own. With no stamp recorded, a batch would read each
// from its own file in the same way.
struct ACatalogScan::ReadAhead {
  // A shelf that may be read; most are not (the reading stops once the
  // records are made), so each holds only its texts.
  struct Shelf {
    std::string nameInRepository;
    std::string leaf;
    std::string source;  // its local path; empty where it has none
    bool stage = false;
  };
  std::vector<Shelf> shelves;
  // The readings of shelves[0], [1], ..., made by the thread.
  std::vector<ReadShelf> readings;
  std::atomic<bool> stop{false};
  std::size_t read = 0;  // shelves read whole, once the thread is joined
  std::thread reader;
  // After the reading: the shelf taken (its index) each reading is for,
  // in that order, and the next of them for a batch.
  std::vector<std::pair<std::size_t, std::size_t>> matched;
  std::size_t next = 0;

  void join()
  {
    stop = true;
    if (reader.joinable())
      reader.join();
  }
  // A reading no batch takes: its staged copy goes.
  void drop(std::size_t k, const std::optional<fs::path> &staging)
  {
    if (readings[k].staged)
      (void)kvt::os::removeFile(*staging / shelves[k].leaf);
    readings[k] = ReadShelf();
  }
  ~ReadAhead() { join(); }
};

ACatalogScan::ACatalogScan(fs::path tempDirectory, std::optional<fs::path> cacheDirectory, bool fillCache)
    : tempDirectory_(std::move(tempDirectory)), cacheDirectory_(std::move(cacheDirectory)), fillCache_(fillCache)
{
  if (cacheDirectory_ && cacheDirectory_->empty())
    cacheDirectory_.reset();
}

// The staging directory goes with its member, with what it still holds.
ACatalogScan::~ACatalogScan() = default;

IString ACatalogScan::directoryErrorText(const IString &message, const IString &directory,
                                         const IString &serverText)
{
  IString text = message + "\n   " + directory + "\n";
  if (!serverText.isEmpty())
    text += "\n" + serverText + "\n";
  return text + "The contents of this directory will be ignored.\n\n"
                "Do you want to continue to the next directory defined in Setup?";
}

IString ACatalogScan::downloadFailureText(const IString &nameInRepository, const IString &messageBuffer)
{
  IString text = "Download of " + nameInRepository + " failed.\n";
  if (!messageBuffer.isEmpty())
    text += "\n" + messageBuffer + "\n";
  return text + "It will not be included in the catalog.\n\nDo you want to continue?";
}

int ACatalogScan::askDirectoryError(const IString &message, const IString &directory, const IString &serverText)
{
  if (askOkCancel(directoryErrorText(message, directory, serverText)) == IMessageBox::ok)
    return 0;
  traceToProfile("***canceled\r\n");
  return -1;
}

void ACatalogScan::take(ListedFile &file, const FileSink &sink)
{
  if (!file.isShelf) {
    sink(file);
    return;
  }
  Shelf shelf{file.nameInRepository, IString::upperCase(file.fileName + "." + file.pcFileType)};
  if (sink(file))
    shelves_.push_back(std::move(shelf));
}

int ACatalogScan::listHost(AFtpSession &session, const std::vector<IString> &lines, bool dataSets,
                           const FileSink &sink)
{
  for (const IString &line : lines) {
    if (session.ftpIssueCommand("CD " + line) != 2) {
      if (askDirectoryError("Error changing directories to", line, session.ftpMessageBuffer()) != 0)
        return -1;
      continue;
    }
    traceToProfile("\r\nQuerying contents of " + line + "\r\nThis may take a few seconds...\r\n");
    if (session.ftpIssueCommand(dataSets ? ".LIST *.*" : ".LIST") != 2) {
      if (askDirectoryError(dataSets ? "Error querying contents of" : "Error querying the contents of", line,
                            session.ftpMessageBuffer()) != 0)
        return -1;
      continue;
    }
    const IString listing = session.ftpMessageBuffer();
    traceToProfile("\r\nAnalyzing directory...\r\n");
    auto files = dataSets ? kvt::catalog::parseDataSetListing(listing.str(), line)
                          : kvt::catalog::parseHfsListing(listing.str(), line);
    for (ListedFile &file : files)
      take(file, sink);
  }
  return 0;
}

int ACatalogScan::listPc(const std::vector<IString> &lines, const kvt::catalog::LineResolver &resolve,
                         const FileSink &sink, const std::function<void(std::size_t)> &expect)
{
  const int result = readPcDirectories(lines, resolve);
  if (result == 0)
    takeListed(sink, expect);
  return result;
}

int ACatalogScan::readPcDirectories(const std::vector<IString> &lines, const kvt::catalog::LineResolver &resolve)
{
  // Every line is read first, so the catalogue can make room for all its
  // files at once. The directories are read on a few threads; the files
  // reach the sink in the order of the lines.
  // A directory the build cannot see would leave its books out of the new
  // catalogue, which then replaces the old one: the build stops instead.
  failureText_ = IString();
  listed_.clear();
  for (const IString &line : lines) {
    traceToProfile("\r\nAnalyzing directory...\r\n");
    auto directory = resolve(line);
    if (!directory) {
      failureText_ = "The directory\n   " + line +
                     "\nnames no directory here (a network share that is not mounted, or not an absolute path).";
      traceToProfile(failureText_ + "\r\n");
      listed_.clear();
      return 1;
    }
    listed_.push_back({line, std::move(*directory), {}});
  }
  std::vector<int> errors(listed_.size(), 0);  // errno of a failed listing (per thread, so kept here)
  kvt::os::forEachIndex(listed_.size(), kListingThreads, [&](std::size_t i) {
    Listed &l = listed_[i];
    auto names = kvt::os::regularFileNames(l.directory, kvt::catalog::isPcSoftcopyName);
    if (!names) {
      errors[i] = kvt::os::lastErrno() != 0 ? kvt::os::lastErrno() : EIO;
      return;
    }
    l.names = std::move(*names);
  });
  for (std::size_t i = 0; i < listed_.size(); ++i)
    if (errors[i] != 0) {
      failureText_ = "The directory\n   " + IString(listed_[i].directory.string()) + "\ncannot be listed: " +
                     IString(std::strerror(errors[i])) + ".";
      traceToProfile(failureText_ + "\r\n");
      listed_.clear();
      return 1;
    }
  return 0;
}

void ACatalogScan::takeListed(const FileSink &sink, const std::function<void(std::size_t)> &expect)
{
  std::size_t count = 0;
  for (const Listed &l : listed_)
    count += l.names.size();
  if (expect)
    expect(count);
  // Each directory's names go once its files are records.
  for (Listed &l : listed_) {
    for (const std::string &name : l.names)
      if (auto file = kvt::catalog::pcListedFile(name, l.line))
        take(*file, sink);
    std::vector<std::string>().swap(l.names);
  }
  listed_.clear();
}

bool ACatalogScan::stagesCopies() const
{
  return cacheDirectory_ && fillCache_ && staging_;
}

bool ACatalogScan::stagesCopyOf(std::size_t index) const
{
  return stagesCopies() && firstOfName_[index] == index;
}

void ACatalogScan::readShelvesAhead(const kvt::catalog::LineResolver &resolve)
{
  dropReadAhead();
  if (cacheDirectory_) {
    // A shelf with a stamp recorded may be read from its cached copy, or
    // carried: only a first build of the cache reads ahead.
    if (kvt::os::regularFileExists(kvt::catalog::ShelfStamps::pathFor(*cacheDirectory_)))
      return;
    if (fillCache_) {
      // The batches would make the cache's parent: a build that stops
      // before them leaves the disk as it was.
      if (cacheDirectory_->parent_path().empty() || !kvt::os::directoryExists(cacheDirectory_->parent_path()))
        return;
      ensureStaging();
    }
  }
  const bool fill = stagesCopies();
  auto ahead = std::make_unique<ReadAhead>();
  // The first shelf of a name is the one taken: a later one has its key.
  std::unordered_set<std::string> leaves;
  for (const Listed &l : listed_) {
    for (const std::string &name : l.names) {
      if (ahead->shelves.size() == kReadAheadShelves)
        break;
      // The names listed are softcopy names already.
      if (!kvt::catalog::isPcShelfName(name))
        continue;
      std::string leaf = IString::upperCase(IString(name)).str();
      if (!kvt::os::isSafeLeafName(leaf) || !leaves.insert(leaf).second)
        continue;
      ReadAhead::Shelf &shelf = ahead->shelves.emplace_back();
      shelf.nameInRepository = kvt::catalog::joinRepositoryPath(l.line, name).str();
      if (auto source = kvt::catalog::localPathOf(IString(shelf.nameInRepository), resolve))
        shelf.source = source->native();
      shelf.leaf = std::move(leaf);
      shelf.stage = fill;
    }
  }
  if (ahead->shelves.empty())
    return;
  ReadAhead *const reading = ahead.get();
  try {
    ahead->reader = std::thread([this, reading] {
      const kvt::os::KeptDirectories kept;
      for (const ReadAhead::Shelf &shelf : reading->shelves) {
        if (reading->stop)
          return;
        try {
          const auto source = shelf.source.empty() ? std::nullopt : std::optional<fs::path>(shelf.source);
          readShelf(shelf.leaf, source, false, shelf.stage, nullptr, false, reading->readings.emplace_back());
        } catch (...) {
          // Left to its batch, which meets the failure again.
          return;
        }
        ++reading->read;
      }
    });
  } catch (const std::system_error &) {
    return;
  }
  readAhead_ = std::move(ahead);
}

void ACatalogScan::dropReadAhead()
{
  if (!readAhead_)
    return;
  readAhead_->join();
  for (std::size_t k = 0; k < readAhead_->readings.size(); ++k)
    readAhead_->drop(k, staging_);
  readAhead_.reset();
}

void ACatalogScan::endReadAhead()
{
  if (!readAhead_)
    return;
  ReadAhead &ahead = *readAhead_;
  ahead.join();
  std::unordered_map<std::string_view, std::size_t> byName;
  for (std::size_t k = 0; k < ahead.read; ++k)
    byName.emplace(ahead.shelves[k].nameInRepository, k);
  std::vector<bool> taken(ahead.readings.size(), false);
  // A reading stands for a shelf its batch would read in the same way: its
  // own file, staged where the batch would stage it, no stamp recorded.
  for (std::size_t i = 0; i < shelves_.size() && ahead.matched.size() < byName.size(); ++i) {
    const auto at = byName.find(shelves_[i].nameInRepository.str());
    if (at == byName.end() || taken[at->second])
      continue;
    const ReadAhead::Shelf &shelf = ahead.shelves[at->second];
    const std::string &leaf = shelves_[i].fileNameType.str();
    if (shelf.leaf != leaf || shelf.stage != stagesCopyOf(i) || recordedStamps_.find(leaf))
      continue;
    taken[at->second] = true;
    ahead.matched.emplace_back(i, at->second);
  }
  for (std::size_t k = 0; k < ahead.readings.size(); ++k)
    if (!taken[k])
      ahead.drop(k, staging_);
  ahead.next = 0;
}

void ACatalogScan::digestListed(kvt::os::Sha256 &digest) const
{
  // Each text ends with a NUL, which no name or path holds: the same
  // digest is the same texts.
  const auto add = [&digest](std::string_view text) {
    digest.update(text.data(), text.size());
    digest.update("", 1);
  };
  for (const Listed &l : listed_) {
    add(l.line.str());
    add(l.directory.native());
    for (const std::string &name : l.names)
      add(name);
    digest.update("\1", 1);
  }
}

bool ACatalogScan::listedShelvesUnchanged(const kvt::catalog::LineResolver &resolve, std::string &stampsDigest)
{
  stampsDigest.clear();
  readAgain_.clear();
  if (!cacheDirectory_ || !kvt::os::directoryExists(*cacheDirectory_))
    return false;
  recordedStamps_ = kvt::catalog::ShelfStamps::load(kvt::catalog::ShelfStamps::pathFor(*cacheDirectory_));
  stampsLoaded_ = true;
  stampsDigest = recordedStamps_.loadedDigest();
  if (stampsDigest.empty())
    return false;
  // Each shelf's file as the reading finds it, a directory text resolved
  // once (a line may be looked up in the mount table).
  std::unordered_map<std::string, std::optional<fs::path>> resolved;
  const kvt::catalog::LineResolver once = [&](const IString &text) {
    const auto [at, added] = resolved.try_emplace(text.str());
    if (added)
      at->second = resolve(text);
    return at->second;
  };
  std::vector<ReadAgain> shelves;
  std::unordered_set<std::string> leaves;
  // Only a shelf's name is made a listed file: the books are most names.
  for (const Listed &l : listed_)
    for (const std::string &name : l.names) {
      if (!kvt::catalog::isPcShelfName(name))
        continue;
      const std::optional<ListedFile> file = kvt::catalog::pcListedFile(name, l.line);
      std::string leaf = IString::upperCase(file->fileName + "." + file->pcFileType).str();
      // Shelves of one name share a copy, which only the build's order
      // tells; a name that is no safe leaf is left out of the build.
      if (!kvt::os::isSafeLeafName(leaf) || !leaves.insert(leaf).second)
        return false;
      // A shelf whose reading recorded no links can only be built.
      const kvt::catalog::ShelfStamps::Entry *recorded = recordedStamps_.find(leaf);
      if (!recorded || recorded->links == 0)
        return false;
      shelves.push_back({std::move(leaf), kvt::catalog::localPathOf(file->nameInRepository, once), recorded, {}});
    }
  // The shelves not unchanged since their stamps, by piece; a few are read
  // again (readAgainGivesRecordedLinks), more mean a build.
  constexpr std::size_t kPiece = 256;
  const std::size_t readable = shelves.size() / kReadAgainShare + kReadAgainAlways;
  std::vector<std::vector<std::size_t>> changed((shelves.size() + kPiece - 1) / kPiece);
  std::atomic<std::size_t> changedCount{0};
  kvt::os::forEachIndex(changed.size(), kReadingThreads, [&](std::size_t p) {
    for (std::size_t i = p * kPiece; i < std::min(shelves.size(), (p + 1) * kPiece) && changedCount <= readable; ++i)
      if (!unchangedSinceRecorded(shelves[i].source, shelves[i].recorded) ||
          !copyCarries(shelves[i].leaf, *shelves[i].recorded)) {
        changed[p].push_back(i);
        ++changedCount;
      }
  });
  if (changedCount > readable)
    return false;
  for (const std::vector<std::size_t> &piece : changed)
    for (const std::size_t i : piece)
      readAgain_.push_back(std::move(shelves[i]));
  return true;
}

bool ACatalogScan::readAgainGivesRecordedLinks()
{
  if (readAgain_.empty())
    return true;
  if (!fillCache_ || !ensureStaging())
    return false;
  std::atomic<bool> same{true};
  kvt::os::forEachIndex(readAgain_.size(), kReadingThreads, [&](std::size_t i) {
    ReadAgain &again = readAgain_[i];
    if (!same)
      return;
    ReadShelf read;
    readShelf(again.leaf, again.source, false, true, nullptr, false, read);
    if (read.failure.empty() && read.staged && read.stamp && read.stamp->links == again.recorded->links)
      again.stamp = *read.stamp;
    else
      same = false;
  });
  if (same) {
    for (const ReadAgain &again : readAgain_)
      staged_.push_back(again.leaf);
    return true;
  }
  dropReadAgain();
  return false;
}

void ACatalogScan::dropReadAgain()
{
  readAgain_.clear();
  staged_.clear();
  staging_.reset();
  stagingDirectory_.discard();
}

IString ACatalogScan::commitReadAgain(std::string &stampsDigest)
{
  stampsDigest.clear();
  if (readAgain_.empty() || !staging_ || !cacheDirectory_)
    return IString();
  kvt::catalog::ShelfStamps stamps = recordedStamps_;
  for (const ReadAgain &again : readAgain_)
    stamps.set(again.leaf, *again.stamp);
  readAgain_.clear();
  stampsRewritten_ = true;
  return moveStagedIntoCache(std::move(stamps), &stampsDigest);
}

std::optional<fs::path> ACatalogScan::cachedCopy(const std::string &leaf) const
{
  if (staging_ && kvt::os::regularFileExists(*staging_ / leaf))
    return *staging_ / leaf;
  if (cacheDirectory_ && kvt::os::regularFileExists(*cacheDirectory_ / leaf))
    return *cacheDirectory_ / leaf;
  return std::nullopt;
}

bool ACatalogScan::ensureStaging()
{
  // Beside the cache directory: the copies are made with the group and on
  // the file system they keep in the cache, and a killed build's staging
  // is swept there by the next writer, whoever that is.
  if (!staging_ && cacheDirectory_ && !cacheDirectory_->parent_path().empty() &&
      kvt::os::createDirectory(cacheDirectory_->parent_path(), kvt::os::Parents::Create) &&
      stagingDirectory_.create(*cacheDirectory_))
    staging_ = stagingDirectory_.path();
  return staging_.has_value();
}

bool ACatalogScan::stageFetched(const fs::path &temporaryCopy, const std::string &leaf)
{
  if (!ensureStaging())
    return false;
  if (temporaryCopy != *staging_ / leaf && !kvt::os::moveFile(temporaryCopy, *staging_ / leaf, kvt::os::IfExists::Fail))
    return false;
  staged_.push_back(leaf);
  return true;
}

kvt::catalog::ShelfStamps ACatalogScan::keptStamps() const
{
  kvt::catalog::ShelfStamps kept;
  for (std::size_t i = 0; i < stamps_->size(); ++i)
    if (const auto &entry = (*stamps_)[i])
      kept.set(shelves_[i].fileNameType.str(), *entry);
  return kept;
}

void ACatalogScan::saveStamps(const kvt::catalog::ShelfStamps &stamps, std::string *digest,
                              const struct stat *replaced)
{
  // Without the record every shelf is read again next time: slower, never
  // wrong, so a failure is only traced.
  const fs::path record = kvt::catalog::ShelfStamps::pathFor(*cacheDirectory_);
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

bool ACatalogScan::takeWholeStaging()
{
  // A rename onto a directory that holds anything fails and changes nothing.
  if (!stagingDirectory_.takeTargetName())
    return false;
  staging_.reset();
  staged_.clear();
  return true;
}

IString ACatalogScan::commitCache()
{
  committedStamps_.clear();
  if (!staging_ || !cacheDirectory_)
    return IString();
  std::optional<kvt::catalog::ShelfStamps> stamps;
  if (stamps_ && (stampsChanged_ || stampsKept_ != recordedStamps_.size()))
    stamps = keptStamps();
  const bool kept = stamps_.has_value();
  stampsRewritten_ = stamps.has_value();
  stamps_.reset();
  std::string written;
  IString failure = moveStagedIntoCache(std::move(stamps), &written);
  if (kept)
    committedStamps_ = stampsRewritten_ ? written : recordedStamps_.loadedDigest();
  return failure;
}

IString ACatalogScan::moveStagedIntoCache(std::optional<kvt::catalog::ShelfStamps> stamps, std::string *stampsDigest)
{
  forgetCacheLook();
  const auto reason = [] { return IString(std::strerror(kvt::os::lastErrno() ? kvt::os::lastErrno() : EIO)); };
  // The stamps change only after the copies they name: until then the old
  // record goes, so that no copy is ever taken for a shelf it was not made
  // from (a build killed in between reads every shelf again).
  IString failure;
  // Where the old record cannot go, no copy moves: the cache stays as the
  // record describes it.
  const fs::path record = kvt::catalog::ShelfStamps::pathFor(*cacheDirectory_);
  // The record made anew keeps the owner, group and mode of the one it
  // replaces, as any replaced file.
  struct stat oldRecord{};
  const bool hadRecord = stamps && ::lstat(record.c_str(), &oldRecord) == 0 && S_ISREG(oldRecord.st_mode);
  const int removal = stamps && recordedStamps_.size() != 0 ? kvt::os::prim::removeFile(record) : 0;
  if (removal != 0 && removal != ENOENT) {
    failure = "The record of the shelves' stamps\n   " + IString(record.string()) + "\ncannot be removed: " +
              IString(std::strerror(removal)) + ".\nNo copy was moved into the cache directory.";
    stamps.reset();
  } else if (!kvt::os::createDirectory(*cacheDirectory_, kvt::os::Parents::Create)) {
    failure = "The cache directory\n   " + IString(cacheDirectory_->string()) + "\ncannot be made: " + reason() + ".";
    stamps.reset();
  } else if (!staged_.empty() && takeWholeStaging()) {
    if (stamps)
      saveStamps(*stamps, stampsDigest, hadRecord ? &oldRecord : nullptr);
    return IString();
  } else {
    std::size_t failed = 0;
    for (const std::string &leaf : staged_)
      if (!kvt::os::moveFile(*staging_ / leaf, *cacheDirectory_ / leaf, kvt::os::IfExists::Replace)) {
        // Its shelf is read from its own file next time.
        if (stamps)
          stamps->erase(leaf);
        if (failed++ == 0)
          failure = "The copy of " + IString(leaf) + " could not be moved into the cache directory\n   " +
                    IString(cacheDirectory_->string()) + "\n" + reason() + ".";
      }
    if (failed > 1)
      failure += "\n" + IString(unsigned(failed - 1)) + " other copies could not be moved either.";
  }
  if (stamps)
    saveStamps(*stamps, stampsDigest, hadRecord ? &oldRecord : nullptr);
  // What was not moved goes: the shelf is read from its own file next time.
  staged_.clear();
  staging_.reset();
  stagingDirectory_.discard();
  if (!failure.isEmpty())
    traceToProfile(failure + "\r\n");
  return failure;
}

struct ACatalogScan::DirectoryLook {
  DirectoryLook(const fs::path &dir, bool hold) : stamps(dir, hold) {}
  kvt::os::DirectoryStamps stamps;
  bool clockOffsetAsked = false;
  std::optional<std::int64_t> clockOffset;
};

const ACatalogScan::DirectoryLook &ACatalogScan::lookAt(const fs::path &dir, bool clockOffset) const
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

void ACatalogScan::forgetCacheLook()
{
  const std::lock_guard<std::mutex> lock(looksMutex_);
  if (cacheDirectory_)
    looks_.erase(cacheDirectory_->string());
}

bool ACatalogScan::unchangedSinceRecorded(const std::optional<fs::path> &source,
                                          const kvt::catalog::ShelfStamps::Entry *recorded) const
{
  if (!source || !recorded)
    return false;
  const DirectoryLook &look = lookAt(source->parent_path(), true);
  if (!look.clockOffset)
    return false;
  const auto now = look.stamps.at(source->filename().string());
  return now && kvt::os::isUnchangedSince(recorded->stamp, recorded->readNs, *now);
}

bool ACatalogScan::copyCarries(const std::string &leaf, const kvt::catalog::ShelfStamps::Entry &recorded) const
{
  if (recorded.links == 0 || !cacheDirectory_)
    return false;
  const auto stamp = lookAt(*cacheDirectory_, false).stamps.at(leaf);
  return stamp && stamp->size == recorded.stamp.size;
}

void ACatalogScan::readShelf(const std::string &leaf, const std::optional<fs::path> &source, bool cache, bool stage,
                             const kvt::catalog::ShelfStamps::Entry *recorded, bool mayCarry, ReadShelf &out) const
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
    from = *cacheDirectory_ / leaf;
    // The copy stays the next build's: it must still be the one recorded.
    if (mayCarry && copyCarries(leaf, *recorded)) {
      out.copy = from;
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
      out.stamp = kvt::catalog::ShelfStamps::Entry{kvt::os::fileStampOf(st), readNs};
      read = kvt::os::readTextFrom(in.get(), st, ALeafmarkShelf::fileLimits(), text, &out.failure);
    }
  }
  out.copy = from;
  out.shelf = std::make_unique<ALeafmarkShelf>(IString(from.string()));
  if (!read) {
    out.stamp.reset();
    return;
  }
  out.failure.clear();
  in.reset();
  const IDate readOn = IDate::today();
  // The copy is a new file of the cache (0666 less the umask, and its
  // directory's rule), with the shelf's last write time.
  if (stage && kvt::os::writeNewFile(*staging_ / leaf, text, 0666, kvt::os::fileTimeFromTimespec(st.st_mtim))) {
    out.copy = *staging_ / leaf;
    out.staged = true;
  }
  out.shelf->readText(text);
  out.stamp->links = kvt::catalog::pcShelfLinksDigest(*out.shelf, readOn);
}

void ACatalogScan::readCarried(std::size_t index, const kvt::catalog::LineResolver &resolve, ReadShelf &read)
{
  const std::size_t origin = stagesCopies() ? firstOfName_[index] : index;
  ReadShelf again;
  const std::string &leaf = shelves_[index].fileNameType.str();
  readShelf(leaf, kvt::catalog::localPathOf(shelves_[origin].nameInRepository, resolve), true, stagesCopyOf(index),
            recordedStamps_.find(leaf), false, again);
  takeRead(index, again);
  read = std::move(again);
}

// A batch of PC shelves read on threads of its own while the build's thread
// links the batch before it. Readers claim its shelves through `claimed`, so
// the build's thread can read what is left of it instead of waiting.
struct ACatalogScan::Batch {
  enum Step : char { skip, readAhead, read, readAndStage };

  std::size_t first = 0;
  std::vector<ReadShelf> shelves;
  std::vector<std::optional<fs::path>> sources;
  std::vector<Step> steps;
  bool cache = false;
  bool mayCarry = false;
  std::atomic<std::size_t> claimed{0};
  std::thread reader;
  std::exception_ptr failure;      // the readers'
  std::exception_ptr ownFailure;   // the build's thread's, reading a part of it

  bool holds(std::size_t index) const { return index >= first && index < first + shelves.size(); }
};

void ACatalogScan::startBatch(std::size_t first, const kvt::catalog::LineResolver &resolve, Batch &batch)
{
  const std::size_t count = std::min(kReadAheadBatch, shelves_.size() - first);
  const bool fill = stagesCopies();
  // A batch whose shelves were all left out was never waited for.
  if (batch.reader.joinable())
    batch.reader.join();
  // The shelves this batch held were linked: they are freed on its reading
  // thread, not on the linking one.
  auto linked = std::make_shared<std::vector<ReadShelf>>(std::move(batch.shelves));
  batch.first = first;
  batch.shelves.clear();
  batch.shelves.resize(count);
  batch.sources.assign(count, std::nullopt);
  batch.steps.assign(count, Batch::skip);
  batch.failure = nullptr;
  batch.ownFailure = nullptr;
  batch.claimed = 0;
  // Without a cache directory (a first build) nothing is looked for in it.
  batch.cache = cacheDirectory_ && kvt::os::directoryExists(*cacheDirectory_);
  batch.mayCarry = carrying_;
  // Paths are resolved here: a line may be looked up in the mount table.
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t index = first + j;
    if (!kvt::os::isSafeLeafName(shelves_[index].fileNameType.str()))
      continue;
    // With the cache in use, shelves of one name share the first one's copy.
    const std::size_t origin = fill ? firstOfName_[index] : index;
    batch.sources[j] = kvt::catalog::localPathOf(shelves_[origin].nameInRepository, resolve);
    batch.steps[j] = stagesCopyOf(index) ? Batch::readAndStage : Batch::read;
  }
  takeReadAhead(batch);
  const auto work = [this, &batch, linked] {
    linked->clear();
    try {
      kvt::os::forEachIndex(std::min<std::size_t>(batch.shelves.size(), kReadingThreads), kReadingThreads,
                            [&](std::size_t) { readUnclaimed(batch); });
    } catch (...) {
      batch.failure = std::current_exception();
    }
  };
  try {
    batch.reader = std::thread(work);
  } catch (const std::system_error &) {
    // No thread to be had: the batch is read here, before it is linked.
    work();
  }
}

void ACatalogScan::takeReadAhead(Batch &batch)
{
  if (!readAhead_)
    return;
  ReadAhead &ahead = *readAhead_;
  for (; ahead.next < ahead.matched.size() && batch.holds(ahead.matched[ahead.next].first); ++ahead.next) {
    // A shelf matched has a safe name: its batch would read it.
    const auto [index, k] = ahead.matched[ahead.next];
    const std::size_t j = index - batch.first;
    batch.shelves[j] = std::move(ahead.readings[k]);
    batch.steps[j] = Batch::readAhead;
    readAheadTaken_ = true;
  }
  if (ahead.next == ahead.matched.size())
    readAhead_.reset();
}

void ACatalogScan::readUnclaimed(Batch &batch) const
{
  // The shelves' and the staging directory's descriptors are kept while
  // the batch is read: one walk a directory, not a shelf.
  const kvt::os::KeptDirectories kept;
  const std::size_t count = batch.shelves.size();
  for (std::size_t j; (j = batch.claimed.fetch_add(1)) < count;) {
    if (batch.steps[j] < Batch::read)
      continue;
    const std::size_t index = batch.first + j;
    try {
      // The recorded stamps are looked up on the reading threads: the
      // table does not change while shelves are read.
      const std::string &leaf = shelves_[index].fileNameType.str();
      readShelf(leaf, batch.sources[j], batch.cache, batch.steps[j] == Batch::readAndStage, recordedStamps_.find(leaf),
                batch.mayCarry, batch.shelves[j]);
    } catch (...) {
      // No shelf of the batch is begun after a failure.
      batch.claimed = count;
      throw;
    }
  }
}

void ACatalogScan::joinBatch(Batch &batch)
{
  if (batch.reader.joinable())
    batch.reader.join();
  for (ReadShelf &read : batch.shelves)
    takeRead(batch.first + std::size_t(&read - batch.shelves.data()), read);
}

void ACatalogScan::takeRead(std::size_t index, ReadShelf &read)
{
  const std::string &leaf = shelves_[index].fileNameType.str();
  // The copies of a name are the first shelf's of that name.
  if (stamps_ && read.stamp && firstOfName_[index] == index) {
    if (read.fromCache || read.staged) {
      std::optional<kvt::catalog::ShelfStamps::Entry> &kept = (*stamps_)[index];
      stampsKept_ += kept ? 0 : 1;
      kept = *read.stamp;
      // A shelf's second reading (its carry refused) replaces a first
      // that gave the recorded stamp.
      stampsChanged_ = stampsChanged_ || !read.recorded || !(*read.recorded == *read.stamp);
    }
    stampsChanged_ = stampsChanged_ || read.staged;
  }
  if (std::exchange(read.staged, false))
    staged_.push_back(leaf);
}

void ACatalogScan::finishBatch(Batch &batch)
{
  joinBatch(batch);
  if (batch.failure)
    std::rethrow_exception(std::exchange(batch.failure, nullptr));
  if (batch.ownFailure)
    std::rethrow_exception(std::exchange(batch.ownFailure, nullptr));
}

int ACatalogScan::shelfUnreadable(const IString &file, const std::string &reason)
{
  failureText_ = "The shelf file\n   " + file + "\ncannot be read: " + IString(reason) + ".";
  traceToProfile(failureText_ + "\r\n");
  return 1;
}

int ACatalogScan::processShelves(AFtpSession *session, bool noopEvery300,
                                 const kvt::catalog::LineResolver &resolve, const ShelfLink &link,
                                 const ShelfDrop &drop, const ShelfCarry &carry)
{
  int result = 0;
  carrying_ = !session && carry;
  std::unique_ptr<MProgressObject> progress;
  if (shelves_.size() > kProgressAbove)
    progress = std::make_unique<MProgressObject>(double(shelves_.size()), 1);

  // PC road: the batch being linked and the one read meanwhile; both are
  // joined on every way out.
  Batch first, second;
  Batch *current = &first, *next = &second;
  struct Join {
    ACatalogScan &scan;
    Batch &a, &b;
    ~Join()
    {
      scan.joinBatch(a);
      scan.joinBatch(b);
    }
  } join{*this, first, second};
  if (!session) {
    // Made before any reading thread starts, which only reads it.
    if (cacheDirectory_ && fillCache_)
      ensureStaging();
    if (cacheDirectory_) {
      // Loaded once a build: a look at the listed shelves has them already.
      if (!std::exchange(stampsLoaded_, true))
        recordedStamps_ = kvt::catalog::ShelfStamps::load(kvt::catalog::ShelfStamps::pathFor(*cacheDirectory_));
      // What the next build is to know: kept only where copies are made.
      if (staging_) {
        stamps_.emplace(shelves_.size());
        stampsKept_ = 0;
        stampsChanged_ = false;
      }
    }
    std::unordered_map<std::string_view, std::size_t> first;
    firstOfName_.resize(shelves_.size());
    for (std::size_t i = 0; i < shelves_.size(); ++i)
      firstOfName_[i] = first.try_emplace(shelves_[i].fileNameType.str(), i).first->second;
    endReadAhead();
  }

  // The host road asks questions between shelves: its lines go out at once.
  std::optional<BatchedTrace> batchedTrace;
  if (!session)
    batchedTrace.emplace();
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastMove;
  for (std::size_t i = 1; i <= shelves_.size(); ++i) {
    const Shelf &shelf = shelves_[i - 1];
    if (batchedTrace && i > 1 && (i - 1) % kTraceBatch == 0)
      batchedTrace->restart();
    if (progress) {
      if (progress->progressCanceled() == "Yes") {
        traceToProfile("***canceled\r\n");
        result = -1;
        break;
      }
      const Clock::time_point now = Clock::now();
      if (i == 1 || i == shelves_.size() || now - lastMove >= kProgressInterval) {
        progress->updateIndicatorText("Processing Bookshelves...", int(i));
        lastMove = now;
      }
    }
    if (session && noopEvery300 && i % kNoopEvery == 0)
      session->ftpIssueCommand("NOOP");
    traceToProfile(processingLine(i, shelf.nameInRepository));

    const std::string &leaf = shelf.fileNameType.str();
    if (!kvt::os::isSafeLeafName(leaf)) {
      traceToProfile("Shelf " + shelf.nameInRepository + " left out: " + shelf.fileNameType +
            " is not a valid file name.\r\n");
      drop(i - 1);
      continue;
    }
    if (!session) {
      if (!current->holds(i - 1)) {
        Batch *reading = next;
        if (!next->holds(i - 1)) {
          startBatch(i - 1, resolve, *current);
          reading = current;
        }
        Batch *linked = reading == current ? next : current;
        // What the readers have not begun, this thread reads; the batch
        // after starts before the last shelves of this one end, so the
        // other cores read on meanwhile.
        try {
          readUnclaimed(*reading);
        } catch (...) {
          reading->ownFailure = std::current_exception();
        }
        if (const std::size_t after = reading->first + reading->shelves.size(); after < shelves_.size())
          startBatch(after, resolve, *linked);
        finishBatch(*reading);
        current = reading;
        next = linked;
      }
      ReadShelf &read = current->shelves[i - 1 - current->first];
      if (read.carried) {
        if (carry(i - 1, read.stamp->links))
          continue;
        readCarried(i - 1, resolve, read);
      }
      if (!read.failure.empty()) {
        result = shelfUnreadable(read.copy.empty() ? shelf.nameInRepository : IString(read.copy.string()),
                                 read.failure);
        break;
      }
      link(i - 1, read.copy, *read.shelf);
      continue;
    }
    // The copy the shelf is read from: a cached or staged copy where it
    // lies, else a temporary copy made for it (none without a temporary
    // directory).
    fs::path copy;
    std::optional<TemporaryCopy> temporary;
    const bool fill = cacheDirectory_ && fillCache_;
    const auto makeTemporary = [&] {
      // A copy for the cache is fetched into the staging directory, where
      // it is made with the cache's group.
      const fs::path directory = fill && ensureStaging() ? *staging_ : tempDirectory_;
      if (directory.empty())
        return false;
      temporary.emplace(directory / leaf);
      kvt::os::removeFile(temporary->path());
      return true;
    };
    // A cached copy that cannot be read leaves the shelf to the host.
    std::optional<ALeafmarkShelf> read;
    if (const auto cached = cachedCopy(leaf)) {
      read.emplace(IString(cached->string()));
      if (read->read() == 0)
        copy = *cached;
      else
        read.reset();
    }
    if (!read) {
      const unsigned char digit =
          !makeTemporary() ? 5
                           : session->ftpIssueCommand(
                                 ".RETR " + AFtpSession::ftpTranslateFileName(shelf.nameInRepository) + " " +
                                 AFtpSession::ftpTranslateFileName(IString(temporary->path().string())) + " ASCI");
      if (digit != 2) {
        if (askOkCancel(downloadFailureText(shelf.nameInRepository, session->ftpMessageBuffer())) ==
            IMessageBox::ok) {
          drop(i - 1);
          continue;
        }
        traceToProfile("***canceled\r\n");
        result = -1;
        break;
      }
      copy = temporary->path();
      if (fill && stageFetched(temporary->path(), leaf)) {
        if (copy == *staging_ / leaf)
          temporary->keep();
        copy = *staging_ / leaf;
      }
    }
    if (!read) {
      read.emplace(IString(copy.string()));
      if (read->read() != 0) {
        result = shelfUnreadable(IString(copy.string()), read->readFailure());
        break;
      }
    }
    link(i - 1, copy, *read);
  }
  if (progress)
    progress->closeProgressWindow();
  // The shelves read ahead were made in the heap of a thread that has
  // ended: freed there since, that memory would stand beside the
  // catalogue's writing.
  if (std::exchange(readAheadTaken_, false))
    kvt::os::releaseFreeHeapMemory();
  return result;
}
