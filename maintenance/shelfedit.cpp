#include "maintenance/shelfedit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "foundation/texts.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/shelftransfer.h"
#include "platform/os/atomicfile.h"
#include "platform/os/oserror.h"
#include "platform/os/renames.h"
#include "platform/os/textfile.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/catalogueputback.h"
#include "repository/shelfstamps.h"

namespace kvt::maintenance {

namespace {

// The reason of the calling thread's last failed file call, in words.
std::string lastFailure()
{
  if (const std::string &text = kvt::os::lastErrorText(); !text.empty()) return text;
  if (const int err = kvt::os::lastErrno()) return std::strerror(err);
  return "error " + std::to_string(kvt::os::lastError());
}

// A cached file that cannot be told present counts as present: its read
// then says why it fails.
bool cached(const IString &path)
{
  std::error_code error;
  return std::filesystem::exists(path.str(), error) || error;
}

// Reads a cached shelf file, fetching it from the repository first when
// the cache lacks it; false with report's failure set ("could not be"
// failed).
bool readShelf(ShelfTransfer &transfer, ACatalogGroupObject &shelf, const IString &path, std::string &text,
               ShelfEditReport &report, const char *failed)
{
  if (!cached(path)) {
    const ShelfTransfer::FetchReport fetched = transfer.fetch(shelf);
    if (!fetched.failure.empty()) report.notes.push_back(fetched.failure);
  }
  std::string why;
  if (kvt::os::readTextFile(path.str(), ShelfTransfer::shelfFileLimits, text, &why)) return true;
  report.failure = formatMessage("The shelf file %s could not be %s (%s).", path.str().c_str(), failed, why.c_str()).str();
  return false;
}

// Takes exactly this record out of a bag.
bool removeRecord(ACatalogFileObjectsSet *set, ACatalogFileObject *record)
{
  if (!set) return false;
  ACatalogFileObjectsSet::Cursor c(*set);
  for (bool ok = set->locateElementWithKey(record->keyField(), c); ok;
       ok = set->locateNextElementWithKey(record->keyField(), c))
    if (c.element() == record) {
      set->removeAt(c);
      return true;
    }
  for (c.setToFirst(); c.isValid(); c.setToNext())
    if (c.element() == record) {
      set->removeAt(c);
      return true;
    }
  return false;
}

// Writes the catalogue with an edit made in memory: the empty text when
// written. Otherwise the edit is put back (putBack, under the record
// mutex) and so is the catalogue file where the failed write had replaced
// it; the text names the file and the reason, then says what stayed
// (unchanged) and, where the file still lacks the records, when it is
// written again.
std::string recordEdit(ACatalog &catalog, int changedBefore, const std::function<void()> &putBack,
                       const char *unchanged)
{
  std::string why;
  const auto end = kvt::catalog::writeTelling(catalog, 0, &why);
  if (end == kvt::catalog::WriteEnd::written) return {};
  {
    std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
    putBack();
  }
  std::string text = formatMessage("The catalog file %s could not be written (%s).\n%s",
                                   catalog.repository()->catalogFilename().str().c_str(), why.c_str(), unchanged)
                         .str();
  if (!kvt::catalog::putBackFile(catalog, end, changedBefore))
    text += "\nThe catalog file was left with the change; it is written again at Exit.";
  return text;
}

// Puts cached shelf files back to the texts they had before an edit;
// what could not be put back is added to failure.
void putBackShelfFiles(ShelfTransfer &transfer, const std::map<std::string, std::string> &originals,
                       std::string &failure)
{
  std::lock_guard<std::mutex> lock(transfer.cacheMutex());
  for (const auto &[path, text] : originals)
    if (!kvt::os::replaceFileContents(path, text))
      failure += formatMessage("\nThe shelf file %s could not be put back (%s).", path.c_str(), lastFailure().c_str())
                     .str();
}

// Before cached shelf copies are rewritten: the next build reads these
// shelves from their own files instead of taking the copies, which stand
// for the shelf files no longer (until a send has replaced those, and the
// build reads them anyway). So an edit whose send never happened (killed)
// is undone by that build, whatever the rewritten copy's size. False, with
// failure set, when the cache's record of its copies cannot be changed.
bool forgetCachedCopies(ACatalog &catalog, const std::vector<std::string> &leaves, std::string &failure)
{
  const std::filesystem::path record =
      kvt::catalog::ShelfStamps::pathFor(catalog.repository()->cacheDirectory().text().str());
  kvt::catalog::ShelfStamps stamps = kvt::catalog::ShelfStamps::load(record);
  const std::size_t before = stamps.size();
  for (const std::string &leaf : leaves) stamps.erase(leaf);
  if (stamps.size() == before || stamps.save(record)) return true;
  // Without its record every shelf is read again.
  const int err = kvt::os::prim::removeFile(record);
  if (err == 0 || err == ENOENT) return true;
  failure = formatMessage("The record of the cached shelf files %s could not be changed (%s).", record.c_str(),
                          std::strerror(err))
                .str();
  return false;
}

// The catalogue's run guard, held for a put-back after a refused send: no
// delete (of either window) frees a record meanwhile.
struct RunGuard {
  explicit RunGuard(ACatalog &c) : catalog(c) { catalog.runGuard().acquire(); }
  ~RunGuard() { catalog.runGuard().release(); }
  RunGuard(const RunGuard &) = delete;
  RunGuard &operator=(const RunGuard &) = delete;
  ACatalog &catalog;
};

// The file records the catalogue holds; under the record mutex.
std::unordered_set<const void *> heldFiles(ACatalog &catalog)
{
  std::unordered_set<const void *> held;
  if (ACatalogFileObjectsSet *set = catalog.fileObjectsSet()) {
    ACatalogFileObjectsSet::Cursor c(*set);
    for (c.setToFirst(); c.isValid(); c.setToNext()) held.insert(c.element());
  }
  return held;
}

// Whether the catalogue still holds this very shelf; under the record mutex.
bool shelfHeld(ACatalog &catalog, const ACatalogGroupObject *shelf, std::uint64_t serial)
{
  ACatalogGroupObjectsSet *set = catalog.groupObjectsSet();
  if (!set) return false;
  ACatalogGroupObjectsSet::Cursor c(*set);
  for (c.setToFirst(); c.isValid(); c.setToNext())
    if (c.element() == shelf) return shelf->serial() == serial;
  return false;
}

// After a refused send put an edit back in memory: the catalogue file
// without the edit. Empty when written; else what stays, with the file and
// the reason (the catalogue stays marked changed, so Exit writes it).
std::string writeAgain(ACatalog &catalog)
{
  std::string why;
  if (kvt::catalog::writeTelling(catalog, 0, &why) == kvt::catalog::WriteEnd::written) return {};
  catalog.setChanged(1);
  return formatMessage("\nThe catalog file %s could not be written (%s); it is written again at Exit.",
                       catalog.repository()->catalogFilename().str().c_str(), why.c_str())
      .str();
}

// What an exclusion that changed nothing says stayed.
constexpr const char *kNothingExcluded = "Nothing was excluded: the books stay on their shelves and in the catalog.";

// Ends a job on every way out.
struct JobEnd {
  RecordJobs &jobs;
  Job job;
  ~JobEnd() { jobs.end(job); }
};

}  // namespace

ShelfExclusion::ShelfExclusion(ACatalog &catalog, RecordJobs &jobs, ShelfTransfer &transfer,
                               const std::vector<ACatalogBaseObject *> &chosen)
    : catalog_(catalog), jobs_(jobs), transfer_(transfer)
{
  for (ACatalogBaseObject *record : chosen) chosen_.push_back({record, record->serial()});
}

ShelfExclusion::~ShelfExclusion()
{
  if (holdsJob_) jobs_.end(Job::exclusion);
  // Records that left the catalogue and that no caller took.
  if (excluded_.empty()) return;
  forgetRecords(catalog_, excluded_);
  for (ACatalogBaseObject *record : excluded_) delete record;
}

std::vector<ACatalogBaseObject *> ShelfExclusion::takeExcluded() { return std::exchange(excluded_, {}); }

ShelfEditReport ShelfExclusion::run()
{
  ShelfEditReport report;
  report.refusedBy = jobs_.begin(Job::exclusion);
  if (report.refusedBy != Job::none) return report;
  // The send that follows is part of the exclusion: the job runs on until
  // this goes (the analysis and other exclusions stay off while a refused
  // send may bring records back).
  holdsJob_ = true;
  // The exclusion frees records: no window's delete runs beside it.
  if (!jobs_.holdDeleteGate()) {
    report.refusedBy = jobs_.gateHolder();
  } else {
    report = exclude();
    jobs_.releaseDeleteGate();
  }
  if (report.shelves.empty() || !report.failure.empty()) {
    jobs_.end(Job::exclusion);
    holdsJob_ = false;
  }
  return report;
}

ShelfEditReport ShelfExclusion::exclude()
{
  ShelfEditReport report;
  std::vector<Missing> missing;
  {
    // Only the chosen records the catalogue still holds, each the very
    // record chosen: a question meanwhile let other windows run.
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    std::unordered_set<const void *> held;
    if (ACatalogFileObjectsSet *set = catalog_.fileObjectsSet()) {
      ACatalogFileObjectsSet::Cursor c(*set);
      for (c.setToFirst(); c.isValid(); c.setToNext()) held.insert(c.element());
    }
    for (const Chosen &chosen : chosen_) {
      if (!held.count(chosen.record) || chosen.record->serial() != chosen.serial) continue;
      auto *m = dynamic_cast<ACatalogFileObject *>(chosen.record);
      if (ACatalogGroupObject *g = m ? m->missingFromGroup() : nullptr)
        missing.push_back({m, g, m->fileName().str(), IString::upperCase(m->pcFileType()) == "BKI"});
    }
  }
  std::map<ACatalogGroupObject *, std::pair<std::string, std::string>> texts;  // path, new text
  std::map<ACatalogGroupObject *, std::string> originals;
  for (const Missing &m : missing) {
    if (!texts.count(m.shelf)) {
      const IString path = transfer_.cachePath(*m.shelf, &report.failure);
      std::string text;
      if (path.isEmpty() || !readShelf(transfer_, *m.shelf, path, text, report, "read"))
        return report;
      report.shelves.push_back(m.shelf);
      originals[m.shelf] = text;
      texts[m.shelf] = {path.str(), text};
    }
    std::string &text = texts[m.shelf].second;
    text = rewriteExclusion(text, m.fileName, m.index);
  }
  std::vector<std::string> leaves;
  for (ACatalogGroupObject *g : report.shelves) leaves.push_back(g->fileNameType().str());
  if (!forgetCachedCopies(catalog_, leaves, report.failure)) {
    report.failure += "\n" + std::string(kNothingExcluded);
    report.shelves.clear();
    return report;
  }
  {
    // Every shelf file or none: a failed write puts back those written.
    std::lock_guard<std::mutex> lock(transfer_.cacheMutex());
    std::vector<ACatalogGroupObject *> written;
    for (ACatalogGroupObject *g : report.shelves) {
      const auto &[path, text] = texts[g];
      if (!kvt::os::replaceFileContents(path, text)) {
        report.failure = formatMessage("The shelf file %s could not be written (%s).", path.c_str(),
                                       lastFailure().c_str()).str();
        for (ACatalogGroupObject *w : written)
          if (!kvt::os::replaceFileContents(texts[w].first, originals[w]))
            report.failure += formatMessage("\nThe shelf file %s could not be put back (%s).",
                                            texts[w].first.c_str(), lastFailure().c_str()).str();
        report.shelves.clear();
        return report;
      }
      written.push_back(g);
    }
  }
  const int changedBefore = catalog_.changed();
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    for (const Missing &m : missing) {
      removeRecord(m.shelf->missingFileObjectsSet(), m.record);
      removeRecord(catalog_.fileObjectsSet(), m.record);
      excluded_.push_back(m.record);
    }
  }
  catalog_.setChanged(1);
  const auto putBack = [&] {
    for (const Missing &m : missing) {
      m.shelf->missingFileObjectsSet()->add(m.record);
      catalog_.fileObjectsSet()->add(m.record);
    }
    excluded_.clear();
  };
  report.failure = recordEdit(catalog_, changedBefore, putBack, kNothingExcluded);
  if (!report.failure.empty()) {
    std::map<std::string, std::string> before;
    for (ACatalogGroupObject *g : report.shelves) before[texts[g].first] = originals[g];
    putBackShelfFiles(transfer_, before, report.failure);
    report.shelves.clear();
    return report;
  }
  missing_ = std::move(missing);
  for (ACatalogGroupObject *g : report.shelves)
    rewritten_.push_back({g, g->serial(), texts[g].first, originals[g], g->nameInRepository()});
  return report;
}

SendPutBack ShelfExclusion::sendRefused(const std::vector<IString> &unsent)
{
  SendPutBack back;
  std::vector<Rewritten> refused;
  for (const Rewritten &r : rewritten_)
    if (std::find(unsent.begin(), unsent.end(), r.repositoryName) != unsent.end()) refused.push_back(r);
  if (refused.empty()) return back;
  rewritten_.clear();
  RunGuard guard(catalog_);
  std::map<std::string, std::string> files;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    std::unordered_set<const ACatalogGroupObject *> shelves;
    for (const Rewritten &r : refused) {
      // A shelf that a Files View's delete took meanwhile keeps its books
      // out: they were missing from it, and it is gone with its copy.
      if (!shelfHeld(catalog_, r.shelf, r.serial)) continue;
      shelves.insert(r.shelf);
      files[r.path] = r.before;
    }
    for (const Missing &m : missing_) {
      if (!shelves.count(m.shelf)) continue;
      m.shelf->missingFileObjectsSet()->add(m.record);
      catalog_.fileObjectsSet()->add(m.record);
      std::erase(excluded_, m.record);
      back.back.push_back(m.record);
    }
    if (back.back.empty()) return back;
    catalog_.setChanged(1);
  }
  back.said = excluded_.empty() ? kNothingExcluded
                                : "Nothing was excluded from the shelves named above: their books stay on them and in "
                                  "the catalog.";
  putBackShelfFiles(transfer_, files, back.said);
  back.said += writeAgain(catalog_);
  return back;
}

TitleEdit::TitleEdit(ACatalog &catalog, ACatalogGroupObject &shelf)
    : catalog_(catalog), shelf_(&shelf), serial_(shelf.serial())
{
  std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
  before_ = shelf.title();
}

bool TitleEdit::stillHeld() const
{
  std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
  ACatalogGroupObjectsSet *set = catalog_.groupObjectsSet();
  if (!set) return false;
  ACatalogGroupObjectsSet::Cursor c(*set);
  for (c.setToFirst(); c.isValid(); c.setToNext())
    if (c.element() == shelf_) return shelf_->serial() == serial_;
  return false;
}

std::vector<TitleEdit::Titled> TitleEdit::setTitles(const IString &title)
{
  std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
  std::vector<Titled> before;
  const auto give = [&](ACatalogBaseObject *record, const IString &text) {
    before.push_back({record, record->serial(), record->title()});
    record->setTitle(text);
  };
  give(shelf_, title);
  if (ACatalogFileObject *own = shelf_->fileObjectPtr()) give(own, title);
  // The index is named as a build names it: the shelf's title and "(index)".
  for (ACatalogFileObjectsSet *set : {shelf_->fileObjectsSet(), shelf_->missingFileObjectsSet()}) {
    if (!set) continue;
    ACatalogFileObjectsSet::Cursor c(*set);
    for (c.setToFirst(); c.isValid(); c.setToNext())
      if (c.element()->pcFileType() == "BKI") {
        give(c.element(), title + " (index)");
        break;
      }
  }
  return before;
}

ShelfEditReport TitleEdit::finish(RecordJobs &jobs, ShelfTransfer &transfer)
{
  ShelfEditReport report;
  std::unique_lock<std::recursive_mutex> records(catalog_.recordMutex());
  // A shelf that a delete took has no title to keep or put back.
  if (!stillHeld()) return report;
  if (!shelf_->editConfirmed()) {
    shelf_->setTitle(before_);
    return report;
  }
  report.refusedBy = jobs.begin(Job::titleEdit);
  if (report.refusedBy != Job::none) {
    shelf_->setTitle(before_);
    return report;
  }
  JobEnd end{jobs, Job::titleEdit};
  // A Files View's delete, which the table does not refuse, could free
  // the shelf while its file is rewritten: the edit holds the delete gate.
  if (!jobs.holdDeleteGate()) {
    report.refusedBy = jobs.gateHolder();
    shelf_->setTitle(before_);
    return report;
  }
  struct GateRelease {
    RecordJobs &jobs;
    ~GateRelease() { jobs.releaseDeleteGate(); }
  } gate{jobs};
  const IString title(cleanTitle(shelf_->title().str()));
  // No host I/O under the record mutex; no delete runs meanwhile.
  records.unlock();
  const IString path = transfer.cachePath(*shelf_, &report.failure);
  std::string text;
  bool written = !path.isEmpty() &&
                 readShelf(transfer, *shelf_, path, text, report, "rewritten");
  const int changedBefore = catalog_.changed();
  if (written && !forgetCachedCopies(catalog_, {shelf_->fileNameType().str()}, report.failure)) {
    report.failure += "\nThe title stays " + before_.str() + ".";
    written = false;
  }
  if (written) {
    std::lock_guard<std::mutex> lock(transfer.cacheMutex());
    written = kvt::os::replaceFileContents(path.str(), rewriteTitle(text, title.str()));
    if (!written)
      report.failure = formatMessage("The shelf file %s could not be rewritten (%s).", path.str().c_str(),
                                     lastFailure().c_str()).str();
  }
  if (!written) {
    // The shelf file keeps its title, so the records do too.
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    shelf_->setTitle(before_);
    return report;
  }
  const auto titles = setTitles(title);
  catalog_.setChanged(1);
  const std::string kept = "The title stays " + before_.str() + ".";
  // The shelf gets the title it had before the container's edit.
  const auto putBack = [&] {
    for (const Titled &t : titles) t.record->setTitle(t.record == shelf_ ? before_ : t.title);
  };
  report.failure = recordEdit(catalog_, changedBefore, putBack, kept.c_str());
  if (!report.failure.empty()) {
    putBackShelfFiles(transfer, {{path.str(), text}}, report.failure);
    return report;
  }
  report.shelves.push_back(shelf_);
  transfer_ = &transfer;
  titled_ = titles;
  path_ = path.str();
  text_ = std::move(text);
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    repositoryName_ = shelf_->nameInRepository();
  }
  return report;
}

SendPutBack TitleEdit::sendRefused(const std::vector<IString> &unsent)
{
  SendPutBack back;
  if (!transfer_ || std::find(unsent.begin(), unsent.end(), repositoryName_) == unsent.end()) return back;
  ShelfTransfer &transfer = *std::exchange(transfer_, nullptr);
  RunGuard guard(catalog_);
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
    // A shelf that a Files View's delete took meanwhile has no title to
    // keep, nor a cached file.
    if (!stillHeld()) return back;
    const std::unordered_set<const void *> files = heldFiles(catalog_);
    for (const Titled &t : titled_) {
      if (t.record != shelf_ && (!files.count(t.record) || t.record->serial() != t.serial)) continue;
      t.record->setTitle(t.record == shelf_ ? before_ : t.title);
    }
    catalog_.setChanged(1);
  }
  back.said = "The title stays " + before_.str() + ".";
  putBackShelfFiles(transfer, {{path_, text_}}, back.said);
  back.said += writeAgain(catalog_);
  return back;
}

}  // namespace kvt::maintenance
