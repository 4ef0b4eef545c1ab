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
#include "repository/buildquestions.h"
#include "repository/shelfreadahead.h"

namespace fs = std::filesystem;
using kvt::catalog::ListedFile;
using kvt::catalog::ReadShelf;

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

// The PC road's trace lines (two a shelf) go out this many shelves at a
// time: the trace thread is told once for them instead of once a line
// (one by one, the lines took a large share of the linking's processor
// time), and the window still shows them within milliseconds.
constexpr std::size_t kTraceBatch = 256;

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

ACatalogScan::ACatalogScan(fs::path tempDirectory, std::optional<fs::path> cacheDirectory, bool fillCache,
                           kvt::catalog::BuildQuestions *questions)
    : tempDirectory_(std::move(tempDirectory)), questions_(questions),
      cache_(std::make_unique<kvt::catalog::ShelfCache>(std::move(cacheDirectory), fillCache))
{
}

// The staging directory goes with its member, with what it still holds.
ACatalogScan::~ACatalogScan() = default;

int ACatalogScan::askDirectoryError(const IString &message, const IString &directory, const IString &serverText)
{
  if (questions_ && questions_->goOnAfterDirectoryError(
                        kvt::catalog::BuildQuestions::directoryErrorText(message, directory, serverText)))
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

bool ACatalogScan::stagesCopyOf(std::size_t index) const
{
  return cache_->stagesCopies() && firstOfName_[index] == index;
}

void ACatalogScan::readShelvesAhead(const kvt::catalog::LineResolver &resolve)
{
  dropReadAhead();
  if (const auto &cacheDirectory = cache_->directory()) {
    // A shelf with a stamp recorded may be read from its cached copy, or
    // carried: only a first build of the cache reads ahead.
    if (cache_->recordExists())
      return;
    if (cache_->fills()) {
      // The batches would make the cache's parent: a build that stops
      // before them leaves the disk as it was.
      if (cacheDirectory->parent_path().empty() || !kvt::os::directoryExists(cacheDirectory->parent_path()))
        return;
      cache_->ensureStaging();
    }
  }
  const bool fill = cache_->stagesCopies();
  std::vector<kvt::catalog::ShelfReadAhead::Shelf> ahead;
  // The first shelf of a name is the one taken: a later one has its key.
  std::unordered_set<std::string> leaves;
  for (const Listed &l : listed_) {
    for (const std::string &name : l.names) {
      if (ahead.size() == kReadAheadShelves)
        break;
      // The names listed are softcopy names already.
      if (!kvt::catalog::isPcShelfName(name))
        continue;
      std::string leaf = IString::upperCase(IString(name)).str();
      if (!kvt::os::isSafeLeafName(leaf) || !leaves.insert(leaf).second)
        continue;
      kvt::catalog::ShelfReadAhead::Shelf &shelf = ahead.emplace_back();
      shelf.nameInRepository = kvt::catalog::joinRepositoryPath(l.line, name).str();
      if (auto source = kvt::catalog::localPathOf(IString(shelf.nameInRepository), resolve))
        shelf.source = source->native();
      shelf.leaf = std::move(leaf);
      shelf.stage = fill;
    }
  }
  if (ahead.empty())
    return;
  auto reading = std::make_unique<kvt::catalog::ShelfReadAhead>(std::move(ahead));
  if (reading->start(reader_, !copiesLater_))
    readAhead_ = std::move(reading);
}

void ACatalogScan::dropReadAhead()
{
  if (!readAhead_)
    return;
  readAhead_->drop(*cache_);
  readAhead_.reset();
}

void ACatalogScan::endReadAhead()
{
  if (!readAhead_)
    return;
  // A reading stands for a shelf its batch would read in the same way: its
  // own file, staged where the batch would stage it, no stamp recorded.
  readAhead_->match(
      shelves_.size(), [this](std::size_t i) { return std::string_view(shelves_[i].nameInRepository.str()); },
      [this](std::size_t i, const kvt::catalog::ShelfReadAhead::Shelf &shelf) {
        const std::string &leaf = shelves_[i].fileNameType.str();
        return shelf.leaf == leaf && shelf.stage == stagesCopyOf(i) && !cache_->recordedStamps().find(leaf);
      },
      *cache_);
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
  if (!cache_->directory() || !kvt::os::directoryExists(*cache_->directory()))
    return false;
  cache_->loadRecordedStamps();
  stampsDigest = cache_->recordedStamps().loadedDigest();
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
      const kvt::catalog::ShelfStamps::Entry *recorded = cache_->recordedStamps().find(leaf);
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
      if (!reader_.unchangedSinceRecorded(shelves[i].source, shelves[i].recorded) ||
          !reader_.copyCarries(shelves[i].leaf, *shelves[i].recorded)) {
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
  if (!cache_->fills() || !cache_->ensureStaging())
    return false;
  std::atomic<bool> same{true};
  kvt::os::forEachIndex(readAgain_.size(), kReadingThreads, [&](std::size_t i) {
    ReadAgain &again = readAgain_[i];
    if (!same)
      return;
    kvt::catalog::ReadShelf read;
    reader_.read(again.leaf, again.source, false, true, nullptr, false, read);
    if (read.failure.empty() && read.staged && read.stamp && read.stamp->links == again.recorded->links)
      again.stamp = *read.stamp;
    else
      same = false;
  });
  if (same) {
    for (const ReadAgain &again : readAgain_)
      cache_->addStaged(again.leaf);
    return true;
  }
  dropReadAgain();
  return false;
}

void ACatalogScan::dropReadAgain()
{
  readAgain_.clear();
  cache_->discard();
}

IString ACatalogScan::commitReadAgain(std::string &stampsDigest)
{
  stampsDigest.clear();
  if (readAgain_.empty() || !cache_->staging() || !cache_->directory())
    return IString();
  kvt::catalog::ShelfStamps stamps = cache_->recordedStamps();
  for (const ReadAgain &again : readAgain_)
    stamps.set(again.leaf, *again.stamp);
  readAgain_.clear();
  reader_.forgetCacheLook();
  return cache_->commitWith(std::move(stamps), stampsDigest);
}

void ACatalogScan::readCarried(std::size_t index, const kvt::catalog::LineResolver &resolve,
                               kvt::catalog::ReadShelf &read)
{
  const std::size_t origin = cache_->stagesCopies() ? firstOfName_[index] : index;
  kvt::catalog::ReadShelf again;
  const std::string &leaf = shelves_[index].fileNameType.str();
  reader_.read(leaf, kvt::catalog::localPathOf(shelves_[origin].nameInRepository, resolve), true,
               stagesCopyOf(index) && !copiesLater_, cache_->recordedStamps().find(leaf), false, again);
  takeRead(index, again);
  read = std::move(again);
}

// A batch of PC shelves read on threads of its own while the build's thread
// links the batch before it. Readers claim its shelves through `claimed`, so
// the build's thread can read what is left of it instead of waiting.
struct ACatalogScan::Batch {
  enum Step : char { skip, readAhead, read, readAndStage };

  std::size_t first = 0;
  std::vector<kvt::catalog::ReadShelf> shelves;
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
  const bool fill = cache_->stagesCopies();
  // A batch whose shelves were all left out was never waited for.
  if (batch.reader.joinable())
    batch.reader.join();
  // The shelves this batch held were linked: they are freed on its reading
  // thread, not on the linking one.
  auto linked = std::make_shared<std::vector<kvt::catalog::ReadShelf>>(std::move(batch.shelves));
  batch.first = first;
  batch.shelves.clear();
  batch.shelves.resize(count);
  batch.sources.assign(count, std::nullopt);
  batch.steps.assign(count, Batch::skip);
  batch.failure = nullptr;
  batch.ownFailure = nullptr;
  batch.claimed = 0;
  // Without a cache directory (a first build) nothing is looked for in it.
  batch.cache = cache_->directory() && kvt::os::directoryExists(*cache_->directory());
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
  // A shelf matched has a safe name: its batch would read it.
  const bool all = readAhead_->takeFor(batch.first, batch.first + batch.shelves.size(),
                                       [&](std::size_t index, kvt::catalog::ReadShelf &&reading) {
                                         const std::size_t j = index - batch.first;
                                         batch.shelves[j] = std::move(reading);
                                         batch.steps[j] = Batch::readAhead;
                                         readAheadTaken_ = true;
                                       });
  if (all)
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
      reader_.read(leaf, batch.sources[j], batch.cache, batch.steps[j] == Batch::readAndStage && !copiesLater_,
                   cache_->recordedStamps().find(leaf), batch.mayCarry, batch.shelves[j]);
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
  for (kvt::catalog::ReadShelf &read : batch.shelves)
    takeRead(batch.first + std::size_t(&read - batch.shelves.data()), read);
}

void ACatalogScan::takeRead(std::size_t index, kvt::catalog::ReadShelf &read)
{
  // The copy the build would have staged: the shelf read from its own file.
  // A batch's readings are taken again when it is joined on the way out.
  if (copiesLater_ && stagesCopyOf(index) && read.stamp && !read.fromCache && !read.carried && !read.staged &&
      !std::exchange(read.copyOwed, true))
    laterCopies_.push_back({index, shelves_[index].fileNameType.str(), read.copy.native(), *read.stamp});
  cache_->took(index, firstOfName_[index] == index, shelves_[index].fileNameType.str(), read.stamp, read.recorded,
              read.fromCache, std::exchange(read.staged, false));
}

std::unique_ptr<kvt::catalog::CacheFill> ACatalogScan::takeCacheFill()
{
  if (!copiesLater_ || laterCopies_.empty() || !cache_->stagesCopies())
    return nullptr;
  std::vector<std::string> leaves;
  leaves.reserve(shelves_.size());
  for (const Shelf &shelf : shelves_)
    leaves.push_back(shelf.fileNameType.str());
  cache_->nameShelves(std::move(leaves));
  return std::make_unique<kvt::catalog::CacheFill>(std::move(cache_), std::exchange(laterCopies_, {}));
}

IString ACatalogScan::commitCache()
{
  reader_.forgetCacheLook();
  return cache_->commit([this](std::size_t i) -> const std::string & { return shelves_[i].fileNameType.str(); });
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
    if (cache_->fills())
      cache_->ensureStaging();
    if (cache_->directory()) {
      // Loaded once a build: a look at the listed shelves has them already.
      cache_->loadRecordedStampsOnce();
      // What the next build is to know: kept only where copies are made.
      cache_->beginKeepingStamps(shelves_.size());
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
    const bool fill = cache_->fills();
    const auto makeTemporary = [&] {
      // A copy for the cache is fetched into the staging directory, where
      // it is made with the cache's group.
      const fs::path directory = fill && cache_->ensureStaging() ? *cache_->staging() : tempDirectory_;
      if (directory.empty())
        return false;
      temporary.emplace(directory / leaf);
      kvt::os::removeFile(temporary->path());
      return true;
    };
    // A cached copy that cannot be read leaves the shelf to the host.
    std::optional<ALeafmarkShelf> read;
    if (const auto cached = cache_->cachedCopy(leaf)) {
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
        if (questions_ && questions_->goOnWithoutShelf(kvt::catalog::BuildQuestions::downloadFailureText(
                              shelf.nameInRepository, session->ftpMessageBuffer()))) {
          drop(i - 1);
          continue;
        }
        traceToProfile("***canceled\r\n");
        result = -1;
        break;
      }
      copy = temporary->path();
      if (fill && cache_->stageFetched(temporary->path(), leaf)) {
        if (copy == *cache_->staging() / leaf)
          temporary->keep();
        copy = *cache_->staging() / leaf;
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
