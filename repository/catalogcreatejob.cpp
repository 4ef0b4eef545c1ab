// The create job and its three scans: the catalogue built from what a
// repository holds now.
#include "repository/catalogcreatejob.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "ftp/aftpsession.h"
#include "platform/os/digest.h"
#include "platform/os/codeidentity.h"
#include "platform/os/parallel.h"
#include "repository/acatalog.h"
#include "repository/acatalogscan.h"
#include "repository/cachefill.h"
#include "repository/catalogfile.h"
#include "repository/arepository.h"
#include "repository/cataloglistings.h"
#include "repository/catalogshelves.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"
#include "repository/previousrecords.h"
#include "repository/recordkeyindex.h"
#include "repository/shelflinks.h"

namespace fs = std::filesystem;
namespace kvt::catalog {
namespace {

// Writes record beside the cache, over the one there. Derived data: one
// that cannot be written is only traced.
void saveRecordBeside(const fs::path &cache, const BuildRecord &record)
{
  const fs::path path = BuildRecord::pathFor(cache);
  if (!record.save(path))
    traceToProfile("The record of this build was not written to " + IString(path.string()) + ": " +
                   layerFailureText() + "\r\n");
}

// A build's records are looked up in the previous ones this many at a time,
// on up to this many threads.
constexpr std::size_t kFindPiece = 8192;
constexpr unsigned kFindThreads = 8;

LineResolver pcResolver()
{
  return [](const IString &line) { return pcDirectoryPath(line); };
}

// The previous catalogue's shelves by their own file's key under the
// catalogue's key: the hash of each key (8 bytes a shelf), the key made
// again to tell shelves of one hash apart.
class PreviousShelves {
public:
  PreviousShelves(const PreviousRecords &previous, ACatalog::keyType key)
      : previous_(previous), key_(key)
  {
    const std::vector<PreviousShelf> &shelves = previous.shelves();
    PreviousKeys keys(previous, key);
    std::string text;
    entries_.reserve(shelves.size());
    for (std::uint32_t s = 0; s < shelves.size(); ++s) {
      text.clear();
      keys.append(previous.files()[shelves[s].own], text);
      entries_.push_back({hashOf(text), s});
    }
    // Stable: of shelves with one key the first is found.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
  }

  bool empty() const { return entries_.empty(); }

  // The first previous shelf whose own file has the key.
  std::optional<std::uint32_t> find(std::string_view key) const
  {
    const std::uint32_t hash = hashOf(key);
    auto at = std::lower_bound(entries_.begin(), entries_.end(), hash,
                               [](const Entry &e, std::uint32_t h) { return e.hash < h; });
    PreviousKeys keys(previous_, key_);
    std::string text;
    for (; at != entries_.end() && at->hash == hash; ++at) {
      text.clear();
      keys.append(previous_.files()[previous_.shelves()[at->shelf].own], text);
      if (text == key) return at->shelf;
    }
    return std::nullopt;
  }

private:
  struct Entry {
    std::uint32_t hash;
    std::uint32_t shelf;
  };
  static std::uint32_t hashOf(std::string_view key)
  {
    return static_cast<std::uint32_t>(std::hash<std::string_view>()(key));
  }

  const PreviousRecords &previous_;
  ACatalog::keyType key_;
  std::vector<Entry> entries_;
};

// Links the group as shelf `shelf` of the previous catalogue links its
// files (under the catalogue's key), as its shelf file would, when those
// records give the digest `links` (shelflinks.h) and every real file they
// link is in index (the first real record of each key); else false, and
// the group is untouched.
bool linkCarried(ACatalog &catalog, const RecordKeyIndex &index, ACatalogGroupObject *group,
                 const PreviousRecords &previous, std::uint32_t shelf, std::uint64_t links)
{
  const PreviousShelf &before = previous.shelves()[shelf];
  const std::vector<PreviousFile> &files = previous.files();
  const PreviousFile &own = files[before.own];
  const std::span<const std::uint32_t> linked =
      std::span(previous.links()).subspan(before.present, before.end - before.present);
  const std::size_t present = before.missing - before.present;
  // Room kept from shelf to shelf: a rebuild links every unchanged shelf
  // here.
  thread_local struct {
    std::vector<ShelfLink> given;
    std::string keyText;
    std::vector<std::string_view> views;
    std::vector<ACatalogFileObject *> found;
  } room;
  std::vector<ShelfLink> &given = room.given;
  std::vector<std::string_view> &views = room.views;
  PreviousKeys(previous, catalog.currentKey())
      .make(
          linked.size(), [&](std::size_t i) -> const auto & { return files[linked[i]]; }, room.keyText, views);
  given.clear();
  for (std::size_t i = 0; i < linked.size(); ++i)
    given.push_back({views[i], previous.title(files[linked[i]]), previous.date(files[linked[i]])});
  const std::string_view ownTitle = previous.title(own);
  const IDate ownDate = previous.date(own);
  if (shelfLinksDigest(ownTitle, ownDate, given) != links) return false;
  std::vector<ACatalogFileObject *> &found = room.found;
  found.assign(views.size(), nullptr);
  index.findEach(views, found);
  // The files linked then must be those linked now: a placeholder for a
  // file gone since takes its name as the shelf spells it, and a file come
  // since takes its place among the shelf's files, which only the shelf
  // file tells.
  for (std::size_t i = 0; i < found.size(); ++i)
    if ((found[i] != nullptr) != (i < present)) return false;
  if (catalog.dropIfPresent(group)) return true;
  if (vaskProfile) vaskProfile->putTraceLine("Adding shelf " + group->fileNameType() + " to catalog\r\n");

  group->setDate(ownDate);
  group->setTitleFrom(ownTitle);
  group->setModified(0);
  if (ACatalogFileObject *file = group->fileObjectPtr()) {
    file->setDate(ownDate);
    file->setTitleFrom(ownTitle);
    file->setModified(0);
  }
  group->fileObjectsSet()->reserve(linked.size() + 1);
  for (std::size_t i = 0; i < linked.size(); ++i) {
    const PreviousFile &link = files[linked[i]];
    const std::string_view linkTitle = previous.title(link);
    const IDate linkDate = previous.date(link);
    if (ACatalogFileObject *file = found[i]) {
      file->setDate(linkDate);
      file->setTitleFrom(linkTitle);
      file->incrementReferenceCount();
      group->fileObjectsSet()->add(file);
    } else {
      const std::string_view typeText = previous.pcFileType(link), name = previous.fileName(link);
      const IString type(typeText.data(), typeText.size());
      catalog.makePlaceholder(group, IString(name.data(), name.size()), type, type,
                      IString(views[i].data(), views[i].size()), IString(linkTitle.data(), linkTitle.size()),
                      linkDate);
    }
  }
  catalog.groupObjectsSet()->add(group);
  catalog.setChanged(1);
  return true;
}

// The shelf records that a scan found, in the order the scan took their
// files; each is either handed to the catalogue or freed here.
class FoundShelves {
public:
  explicit FoundShelves(ACatalog &catalog) : catalog_(catalog) {}
  ~FoundShelves()
  {
    catalog_.setLinkIndex(nullptr);
    // Shelves not linked (a cancelled build): their file records stay in
    // the catalogue without a shelf.
    for (ACatalogGroupObject *group : groups_)
      if (group) {
        group->fileObjectPtr()->setGroupObjectPtr(nullptr);
        delete group;
      }
  }
  FoundShelves(const FoundShelves &) = delete;
  FoundShelves &operator=(const FoundShelves &) = delete;

  // Makes the record of a file found; true when the catalogue took it.
  bool add(ListedFile &found)
  {
    auto *file = new ACatalogFileObject(found.fileName, found.pcFileType, found.hostFileType, IString(),
                                        unknownTitle_, IDate(0ul), found.installDate, nullptr, nullptr);
    file->setNameInRepository(std::move(found.nameInRepository));
    file->setKeyField(found.key);
    if (!catalog_.addFileObject(file)) {
      delete file;
      return false;
    }
    if (found.isShelf) {
      auto *group = new ACatalogGroupObject(file);
      group->setKeyField(file->keyField());
      file->setGroupObjectPtr(group);
      groups_.push_back(group);
    }
    return true;
  }

  // Indexes the real records found, for the shelves to link to; the
  // catalogue uses the index until this is destroyed.
  void beginLinking()
  {
    ACatalogFileObjectsSet &files = *catalog_.fileObjectsSet();
    std::vector<ACatalogFileObject *> real;
    real.reserve(files.numberOfElements());
    for (ACatalogFileObject *file : files)
      if (!file->missingFromGroup()) real.push_back(file);
    // With room for the placeholders the shelves add, which the
    // carry-over looks up in it too (takeIndex).
    linkIndex_ = std::make_unique<RecordKeyIndex>(real.size() + real.size() / 8);
    linkIndex_->addAll(real, kFindThreads);
    catalog_.setLinkIndex(linkIndex_.get());
  }

  // Once the shelves are linked: the index they linked through.
  std::unique_ptr<RecordKeyIndex> takeIndex()
  {
    catalog_.setLinkIndex(nullptr);
    return std::move(linkIndex_);
  }

  void link(std::size_t i, const ALeafmarkShelf &shelf)
  {
    catalog_.addGroupObject(std::exchange(groups_[i], nullptr), shelf, hostTypesOf(catalog_.repository()));
  }

  // Links shelf i from the previous catalogue's records of its shelf,
  // when there are any and they give its links.
  bool carry(std::size_t i, const PreviousRecords &previous, const PreviousShelves &previousShelves,
             std::uint64_t links)
  {
    const auto at = previousShelves.find(groups_[i]->fileObjectPtr()->keyField().str());
    if (!at || !linkIndex_ || !linkCarried(catalog_, *linkIndex_, groups_[i], previous, *at, links))
      return false;
    groups_[i] = nullptr;
    return true;
  }

  // Leaves shelf i out: its file record goes too.
  void drop(std::size_t i)
  {
    ACatalogGroupObject *group = std::exchange(groups_[i], nullptr);
    ACatalogFileObject *file = group->fileObjectPtr();
    ACatalogFileObjectsSet &files = *catalog_.fileObjectsSet();
    ACatalogFileObjectsSet::Cursor cursor(files);
    for (bool more = files.locateElementWithKey(file->keyField(), cursor); more;
         more = files.locateNextElementWithKey(file->keyField(), cursor))
      if (cursor.element() == file) {
        files.removeAt(cursor);
        break;
      }
    if (linkIndex_ && linkIndex_->remove(file)) {
      // The next real record with the key, if any, is the one to link to.
      ACatalogFileObject *const *next = files.findElementWithKey(
          file->keyField(), [](const ACatalogFileObject *f) { return !f->missingFromGroup(); });
      if (next)
        linkIndex_->add(*next);
    }
    delete group;
    delete file;
  }

  ACatalogScan::FileSink sink()
  {
    return [this](ListedFile &f) { return add(f); };
  }

private:
  ACatalog &catalog_;
  const IString unknownTitle_{"*Unknown*"};
  std::vector<ACatalogGroupObject *> groups_;
  std::unique_ptr<RecordKeyIndex> linkIndex_;
};

// Whether a rebuild from the catalogue just built, over the same files and
// shelves, would write it again: its carry-over (CreateJob::carryOver) gives
// the first record of each key, and that record's shelf, the title and days
// of each previous record of the key where the record has none. That
// changes nothing unless records share a key (a book on two lines, the
// placeholders of several shelves) or a shelf's own record lacks what its
// shelf has. index: the first real record of each key; the placeholders are
// added to it.
bool carryOverFromItselfChangesNothing(ACatalog &catalog, RecordKeyIndex &index)
{
  static const IString unknown("*Unknown*");
  // What carrying before over into now would change.
  const auto changes = [](const ACatalogFileObject &now, const ACatalogBaseObject &before,
                          const ACatalogGroupObject *shelf) {
    const auto dayChanges = [](unsigned long now, unsigned long before, std::optional<unsigned long> shelf) {
      return now == 0 && (before != 0 || (shelf && *shelf != before));
    };
    if (now.title() == unknown && (before.title() != unknown || (shelf && shelf->title() != before.title())))
      return true;
    return dayChanges(now.date().julianDate(), before.date().julianDate(),
                      shelf ? std::optional(shelf->date().julianDate()) : std::nullopt) ||
           dayChanges(now.installDate().julianDate(), before.installDate().julianDate(),
                      shelf ? std::optional(shelf->installDate().julianDate()) : std::nullopt);
  };
  ACatalogFileObjectsSet &files = *catalog.fileObjectsSet();
  for (ACatalogFileObject *file : files) {
    if (file->missingFromGroup())
      index.add(file);
    if (const ACatalogGroupObject *shelf = file->groupObjectPtr(); shelf && changes(*file, *file, shelf))
      return false;
  }
  if (index.size() == files.numberOfElements())
    return true;
  for (ACatalogFileObject *before : files) {
    const ACatalogFileObject *now = index.find(before->keyField().str());
    if (!now)
      return false;
    if (now != before && changes(*now, *before, now->groupObjectPtr()))
      return false;
  }
  return true;
}

// What a PC build's text follows from, besides the previous catalogue and
// the shelves: the code that builds it (a new program may build otherwise),
// the repository's settings, and the lines, directories and names listed
// (read, not yet taken). Empty where the code's file cannot be told.
std::string pcInputsDigest(const ARepository &repository, const ACatalogScan &scan)
{
  const std::optional<std::string> code = kvt::os::codeIdentity(reinterpret_cast<const void *>(&pcInputsDigest));
  if (!code)
    return {};
  kvt::os::Sha256 digest;
  const std::string settings = "pc build\n" + *code + '\n' + std::to_string(int(hostTypesOf(&repository))) + ' ' +
                               std::to_string(repository.usingCache()) + '\n' +
                               repository.cacheDirectory().text().str() + '\0';
  digest.update(settings.data(), settings.size());
  scan.digestListed(digest);
  return digest.finish();
}

std::unique_ptr<ACatalogScan> makeScan(ARepository &repository, BuildQuestions *questions)
{
  const AVaskDirectory temp = temporaryDirectory();
  return std::make_unique<ACatalogScan>(fs::path(temp.text().str()), fs::path(repository.cacheDirectory().text().str()),
                                        repository.usingCache() != 0, questions);
}

}  // namespace

int CreateJob::scanHost(bool dataSets)
{
  ACatalog &catalog = catalog_;
  ARepository &repository = *catalog.repository();
  catalog.setCurrentKey(dataSets ? ACatalog::repositoryNameKey : ACatalog::nameTypeKey);
  auto session = std::make_unique<AFtpSession>(0, catalog.ownerWindow());
  if (repository.openFtpConnection(session.get()) != 0)
    return 1;
  if (dataSets) {
    traceToProfile("\r\n");
    traceToProfile("#Issue \"SITE LISTFMT=QVX\" for Interlink's FTPAccess.\r\n");
    traceToProfile("#QVX's server will respond with \"Unrecognized parameter\"\r\n");
    session->ftpIssueCommand("SITE LISTFMT=QVX");
  }
  const auto lines = scanLines(repository.softcopyDirectories(), repository.shelvesDirectories(),
                               dataSets ? DirectoryLineKind::Qualifier : DirectoryLineKind::Path);

  auto scan = makeScan(repository, questions_);
  FoundShelves shelves(catalog);
  int result = scan->listHost(*session, lines, dataSets, shelves.sink());
  if (result == 0) {
    session->ftpIssueCommand("SITE AUTORECALL");
    shelves.beginLinking();
    result = scan->processShelves(
        session.get(), !dataSets, pcResolver(),
        [&](std::size_t i, const fs::path &, const ALeafmarkShelf &shelf) { shelves.link(i, shelf); },
        [&](std::size_t i) { shelves.drop(i); });
    if (result == 1)
      createFailure_ = scan->failureText().str();
    if (result == 0)
      linked_ = shelves.takeIndex();
  }
  session->ftpIssueCommand(".QUIT");
  if (result == 0)
    result = scanCompleted();
  if (result == 0)
    cacheFailure_ = scan->commitCache().str();
  return result;
}

int CreateJob::scanPcLocal()
{
  ACatalog &catalog = catalog_;
  catalog.setCurrentKey(ACatalog::nameTypeKey);
  ARepository &repository = *catalog.repository();
  const auto lines =
      scanLines(repository.softcopyDirectories(), repository.shelvesDirectories(), DirectoryLineKind::Path);
  auto scan = makeScan(repository, questions_);
  scan->setCopiesLater(copiesLater_);
  FoundShelves shelves(catalog);
  int result = scan->readPcDirectories(lines, pcResolver());
  std::string inputs;
  if (result == 0) {
    inputs = pcInputsDigest(repository, *scan);
    if (keep_ && !inputs.empty() && inputs == keep_->record.inputs) {
      if (keep_->checkFile)
        keep_->checkFile();
      std::string stamps;
      // The shelves changed since their stamps are read again beside the
      // file's check: where each gives the links recorded, the catalogue
      // stands for it as it is.
      if (scan->listedShelvesUnchanged(pcResolver(), stamps) && stamps == keep_->record.stamps &&
          scan->readAgainGivesRecordedLinks()) {
        if (keep_->fileHolds())
          return keepAfterReadingAgain(*scan, inputs);
        scan->dropReadAgain();
      }
    }
    if (keep_) {
      if (keep_->goingOn)
        keep_->goingOn();
      ACatalogBaseObject::resetIndexCounter(0);
    }
    // The first shelves are read meanwhile on another core.
    scan->readShelvesAhead(pcResolver());
    scan->takeListed(shelves.sink(), [&catalog](std::size_t files) {
      // With room for the placeholders that shelves add for the files they
      // miss: growing a bag of 100,000 records moves every entry.
      ACatalogFileObjectsSet &bag = *catalog.fileObjectsSet();
      bag.reserve(bag.numberOfElements() + files + files / 8);
    });
  }
  if (result != 0)
    createFailure_ = scan->failureText().str();
  // The previous catalogue is asked for before the shelves are linked: an
  // unchanged shelf is linked from its records there. The index to link
  // through is made first, while the previous catalogue may still be
  // being read.
  if (result == 0) {
    shelves.beginLinking();
    result = scanCompleted();
  }
  std::optional<PreviousShelves> previousShelves;
  if (result == 0 && previous_)
    previousShelves.emplace(*previous_, catalog.currentKey());
  // Whether every shelf was linked from the previous records: then the
  // catalogue follows from what the build record holds.
  bool everyShelfCarried = true;
  if (result == 0) {
    ACatalogScan::ShelfCarry carry;
    if (previousShelves && !previousShelves->empty())
      carry = [&](std::size_t i, std::uint64_t links) {
        return shelves.carry(i, *previous_, *previousShelves, links);
      };
    result = scan->processShelves(
        nullptr, false, pcResolver(),
        [&](std::size_t i, const fs::path &, const ALeafmarkShelf &shelf) {
          everyShelfCarried = false;
          shelves.link(i, shelf);
        },
        [&](std::size_t i) {
          everyShelfCarried = false;
          shelves.drop(i);
        },
        carry);
    if (result == 1)
      createFailure_ = scan->failureText().str();
    if (result == 0)
      linked_ = shelves.takeIndex();
  }
  // The copies owed to the cache, where they are left for later: then the
  // cache and its stamps stay as they were until those commit.
  std::unique_ptr<CacheFill> fill;
  if (result == 0 && copiesLater_)
    fill = scan->takeCacheFill();
  if (result == 0 && !fill)
    cacheFailure_ = scan->commitCache().str();
  if (result == 0 && !fill && previous_ && everyShelfCarried && !inputs.empty() && !scan->stampsDigest().empty() &&
      !scan->stampsChanged() && cacheFailure_.empty())
    record_ = BuildRecord{inputs, scan->stampsDigest(), {}};
  // A build from nothing: the stamps it recorded were taken before each
  // shelf's read, so the next build sees any change made meanwhile.
  const bool committed = !fill && !scan->committedStampsDigest().empty() && cacheFailure_.empty();
  fromNothing_ = result == 0 && !previous_ && !inputs.empty() && (committed || fill) && linked_ &&
                 carryOverFromItselfChangesNothing(catalog, *linked_);
  if (fromNothing_ && fill)
    laterRecord_ = BuildRecord{inputs, {}, {}};
  else if (fromNothing_)
    record_ = BuildRecord{inputs, scan->committedStampsDigest(), {}};
  cacheFill_ = std::move(fill);
  return result;
}

int CreateJob::keepAfterReadingAgain(ACatalogScan &scan, const std::string &inputs)
{
  std::string stamps;
  cacheFailure_ = scan.commitReadAgain(stamps).str();
  // The stamps changed: the record names the new ones, or goes where they
  // could not be written (the next build is a full one).
  if (!stamps.empty())
    saveRecord(BuildRecord{inputs, stamps, keep_->record.catalogue});
  return kept;
}

void CreateJob::saveRecord(const BuildRecord &record) const
{
  saveRecordBeside(fs::path(catalog_.repository()->cacheDirectory().text().str()), record);
}

void CreateJob::startCacheCopies()
{
  if (!cacheFill_)
    return;
  // The record is written for the stamps the copies commit, and only where
  // the catalogue it names was written.
  std::optional<BuildRecord> record;
  if (laterRecord_ && !laterRecord_->catalogue.empty())
    record = std::move(laterRecord_);
  laterRecord_.reset();
  const fs::path cache = cacheFill_->directory();
  startCacheFill(std::move(cacheFill_), [record, cache](const IString &failure, const std::string &stamps) {
    if (!record || !failure.isEmpty() || stamps.empty())
      return;
    BuildRecord written = *record;
    written.stamps = stamps;
    saveRecordBeside(cache, written);
  });
}

CreateJob::CreateJob(ACatalog &catalog, BuildQuestions *questions) : catalog_(catalog), questions_(questions) {}

bool CreateJob::listsPcDirectories(const ARepository &repository)
{
  return repository.hostType() != ARepository::DPX && repository.hostType() != ARepository::HaldenQuellix &&
         repository.accessMethod() == ARepository::LOCAL;
}

CreateJob::~CreateJob() = default;

int CreateJob::scanCompleted()
{
  if (!previousSource_)
    return 0;
  const std::optional<const PreviousRecords *> previous = (*std::exchange(previousSource_, nullptr))();
  if (!previous)
    return -1;
  previous_ = *previous;
  return 0;
}

int CreateJob::run(const ACatalog *previous)
{
  std::optional<PreviousRecords> records;
  if (previous) records.emplace(*previous);
  return run([&records]() -> std::optional<const PreviousRecords *> { return records ? &*records : nullptr; });
}

int CreateJob::run(const PreviousCatalog &previousSource)
{
  return run(previousSource, nullptr);
}

int CreateJob::run(const PreviousCatalog &previousSource, const Keep &keep)
{
  return run(previousSource, &keep);
}

int CreateJob::run(const PreviousCatalog &previousSource, const Keep *keep)
{
  struct Source {
    CreateJob &job;
    ~Source()
    {
      job.previousSource_ = nullptr;
      job.previous_ = nullptr;
      job.keep_ = nullptr;
    }
  } source{*this};
  previousSource_ = &previousSource;
  previous_ = nullptr;
  keep_ = keep;
  return runBody();
}

int CreateJob::runBody()
{
  createFailure_.clear();
  cacheFailure_.clear();
  record_.reset();
  laterRecord_.reset();
  cacheFill_.reset();
  fromNothing_ = false;
  ARepository *const repository = catalog_.repository();
  // The copies a build before this one left for the cache are made first:
  // this build reads from them and may replace them.
  if (repository && !repository->cacheDirectory().text().isEmpty())
    waitForCacheFill(fs::path(repository->cacheDirectory().text().str()));
  // Only the PC road keeps a catalogue; where it may, the index counter
  // stays as it is until the build goes on.
  if (keep_ && (!repository || !listsPcDirectories(*repository)))
    keep_ = nullptr;
  if (!keep_)
    ACatalogBaseObject::resetIndexCounter(0);
  int result = 1;
  if (!repository || !vaskProfile) {
    traceToProfile("No repository or profile: the catalog cannot be created.\r\n");
  } else if (repository->hostType() == ARepository::DPX) {
    result = scanHost(true);
  } else if (repository->hostType() == ARepository::HaldenQuellix) {
    result = scanHost(false);
  } else if (listsPcDirectories(*repository)) {
    result = scanPcLocal();
  } else {
    traceToProfile("A catalog cannot be created for host type " + IString(int(repository->hostType())) +
          " over FTP.\r\n");
  }

  const PreviousRecords *const previous = std::exchange(previous_, nullptr);
  // Every scan that completes leaves the index its shelves linked through.
  const std::unique_ptr<RecordKeyIndex> linked = std::move(linked_);
  if (result == 0 && previous) {
    traceToProfile("Analyzing previous catalog...\r\n");
    carryOver(*previous, *linked);
  }
  catalog_.setChanged(1);
  return result;
}

void CreateJob::recordWritten(const CatalogFile &written, bool wentFromFile)
{
  // A record for copies not yet made is written once they commit.
  if (laterRecord_) {
    laterRecord_->catalogue = written.writtenDigest();
    return;
  }
  if (!record_ || written.writtenDigest().empty() || (!fromNothing_ && (!wentFromFile || !written.leftAsItWas())))
    return;
  BuildRecord record = *record_;
  record.catalogue = written.writtenDigest();
  saveRecord(record);
}

void CreateJob::carryOver(const PreviousRecords &previous, RecordKeyIndex &present)
{
  ACatalogFileObjectsSet &files = *catalog_.fileObjectsSet();
  const fs::path cache(catalog_.repository()->cacheDirectory().text().str());
  // The first record of each key, as the bag would find it, looked up
  // for the previous records under this catalogue's key, a round of
  // pieces at a time, each piece's keys made on its thread: no key nor
  // record found is held for all previous records at once. The bag holds
  // the real records before every placeholder (the shelves added them
  // after the listing), so the linking's index of the first real record
  // of each key, with the placeholders added in the bag's order, finds
  // what the bag finds.
  const std::vector<PreviousFile> &befores = previous.files();
  for (ACatalogFileObject *file : files)
    if (file->missingFromGroup()) present.add(file);
  constexpr std::size_t kRound = kFindPiece * kFindThreads;
  std::vector<ACatalogFileObject *> nows;
  for (std::size_t first = 0; first < befores.size(); first += kRound) {
    const std::size_t count = std::min(kRound, befores.size() - first);
    nows.assign(count, nullptr);
    kvt::os::forEachIndex((count + kFindPiece - 1) / kFindPiece, kFindThreads, [&](std::size_t p) {
      const std::size_t from = p * kFindPiece;
      const std::size_t n = std::min(kFindPiece, count - from);
      std::string text;
      std::vector<std::string_view> keys;
      PreviousKeys(previous, catalog_.currentKey())
          .make(
              n, [&](std::size_t i) -> const auto & { return befores[first + from + i]; }, text, keys);
      present.findEach(keys, std::span(nows).subspan(from, n));
    });
    for (std::size_t k = 0; k < count; ++k) {
      const PreviousFile &before = befores[first + k];
      if (ACatalogFileObject *now = nows[k]) {
        ACatalogGroupObject *shelf = now->groupObjectPtr();
        if (now->title() == "*Unknown*") {
          const std::string_view text = previous.title(before);
          const IString title(text.data(), text.size());
          now->setTitle(title);
          if (shelf)
            shelf->setTitle(title);
        }
        if (now->date().julianDate() == 0) {
          const IDate date = previous.date(before);
          now->setDate(date);
          if (shelf)
            shelf->setDate(date);
        }
        if (now->installDate().julianDate() == 0) {
          const IDate date = previous.installDate(before);
          now->setInstallDate(date);
          if (shelf)
            shelf->setInstallDate(date);
        }
      } else if (before.shelf) {
        const IString leaf(previous.fileNameType(before));
        const auto removed = LocalRemoval::removeCachedCopy(cache, leaf);
        if (removed.outcome == RemovalOutcome::Error)
          traceToProfile("Cached copy not removed: " + removed.detail + "\r\n");
      }
    }
  }
}

}  // namespace kvt::catalog
