// The delete job: files and shelves deleted from a repository and taken
// out of its catalogue. The records leave the catalogue first, and
// the catalogue file is written without them, before any file or cached
// shelf copy is removed. When it cannot be written, every step that took
// a record out is undone, in reverse order, and nothing is removed.
//
// Records leave the catalogue during a run but are destroyed only at its
// end, so a record that both lists name (a shelf's own file given with the
// shelf, a file listed twice) is seen as already gone, never used after
// being freed.

#include "repository/catalogdeletejob.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "ftp/aftpsession.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/cachefill.h"
#include "repository/catalogfile.h"
#include "repository/catalogueputback.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"

namespace fs = std::filesystem;

namespace kvt::catalog {
namespace {

// A host path with a ".." component: never sent.
bool climbsUp(const IString &name)
{
  const std::string &text = name.str();
  std::size_t start = 0;
  for (;;) {
    const auto slash = text.find('/', start);
    if (text.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0)
      return true;
    if (slash == std::string::npos)
      return false;
    start = slash + 1;
  }
}

// Removes exactly this record from a bag keyed by record index; true when
// it was there.
template <class Bag, class Record>
bool takeOut(Bag &bag, Record *record)
{
  typename Bag::Cursor cursor(bag);
  for (bool more = bag.locateElementWithKey(record->keyField(), cursor); more;
       more = bag.locateNextElementWithKey(record->keyField(), cursor))
    if (cursor.element() == record) {
      bag.removeAt(cursor);
      return true;
    }
  return false;
}

template <class Bag, class Record>
bool holds(const Bag &bag, Record *record)
{
  typename Bag::Cursor cursor(bag);
  for (bool more = bag.locateElementWithKey(record->keyField(), cursor); more;
       more = bag.locateNextElementWithKey(record->keyField(), cursor))
    if (cursor.element() == record)
      return true;
  return false;
}

// The elements of a set, taken out as they stand: the set may change
// while they are worked through.
template <class Set>
auto elementsOf(Set &set)
{
  std::vector<std::decay_t<decltype(typename Set::Cursor(set).element())>> elements;
  typename Set::Cursor each(set);
  for (each.setToFirst(); each.isValid(); each.setToNext())
    elements.push_back(each.element());
  return elements;
}

enum class FileKind { Shelf, Other };

// A file whose record left the catalogue, removed once the catalogue
// without it is on disk.
struct PendingRemoval {
  IString nameInRepository;
  IString fileNameType;
  FileKind kind;
  bool shelfWorker;
  // A file record that no shelf holds, which goes back into the catalogue
  // when its file stays; null for a shelf's.
  ACatalogFileObject *record = nullptr;
};

}  // namespace

// The state of one run, shared by both workers.
struct DeleteJob::Run {
  int errors = 0;
  std::vector<IString> failures;  // each file that stays, with its reason
  std::vector<PendingRemoval> pending;
  std::vector<IString> leftOnDisk;  // removals that failed after that write
  unsigned long removed = 0;

  void fail(const IString &why)
  {
    ++errors;
    failures.push_back(why);
  }
  std::vector<ACatalogFileObject *> doomedFiles;
  std::vector<ACatalogGroupObject *> doomedGroups;
  std::unique_ptr<LocalRemoval> local;
  fs::path cache;
  // Leaves of the shelves' cached copies, removed once the catalogue
  // without them is on disk.
  std::vector<IString> cachedCopies;
  // The inverse of each step that changed the catalogue in memory, in order.
  std::vector<std::function<void()>> undo;

  // Takes a record out of a catalogue bag into the run's results.
  template <class Bag, class Record, class Results>
  bool take(Bag &bag, Record *record, Results *results)
  {
    if (!takeOut(bag, record))
      return false;
    give(record, results);
    undo.push_back([this, &bag, record, results] {
      ungive(record, results);
      bag.add(record);
    });
    return true;
  }
  void lowerCount(ACatalogFileObject *file)
  {
    const int before = file->referenceCount();
    file->decrementReferenceCount();
    undo.push_back([file, before] { file->setReferenceCount(before); });
  }
  void leaveMissingSet(ACatalogFileObjectsSet &missing, ACatalogFileObject *placeholder)
  {
    if (takeOut(missing, placeholder))
      undo.push_back([&missing, placeholder] { missing.add(placeholder); });
  }
  // Every record back where it was, the results without them.
  void undoAll()
  {
    for (auto step = undo.rbegin(); step != undo.rend(); ++step)
      (*step)();
    undo.clear();
  }

  void give(ACatalogFileObject *file, ACatalogFileObjectsSet *deletedFiles)
  {
    if (deletedFiles)
      deletedFiles->add(file);
    else
      doomedFiles.push_back(file);
  }
  void give(ACatalogGroupObject *group, ACatalogGroupObjectsSet *deletedGroups)
  {
    if (deletedGroups)
      deletedGroups->add(group);
    else
      doomedGroups.push_back(group);
  }
  void ungive(ACatalogFileObject *file, ACatalogFileObjectsSet *deletedFiles)
  {
    if (deletedFiles)
      takeOut(*deletedFiles, file);
    else
      std::erase(doomedFiles, file);
  }
  void ungive(ACatalogGroupObject *group, ACatalogGroupObjectsSet *deletedGroups)
  {
    if (deletedGroups)
      takeOut(*deletedGroups, group);
    else
      std::erase(doomedGroups, group);
  }
  // A deleted shelf's placeholders for the books it was missing go with it.
  void dropPlaceholders(ACatalogFileObjectsSet &catalogFiles, ACatalogGroupObject &shelf,
                        ACatalogFileObjectsSet *deletedFiles)
  {
    ACatalogFileObjectsSet &missingSet = *shelf.missingFileObjectsSet();
    for (ACatalogFileObject *placeholder : elementsOf(missingSet)) {
      take(catalogFiles, placeholder, deletedFiles);
      leaveMissingSet(missingSet, placeholder);
    }
  }
};

namespace {

// A worker's connection to an FTP repository, logged off when it ends;
// none for a local repository.
class WorkerSession {
public:
  WorkerSession(ARepository &repository, IWindow *owner, bool local)
  {
    if (local)
      return;
    session_ = std::make_unique<AFtpSession>(0, owner);
    if (repository.openFtpConnection(session_.get()) != 0) {
      session_.reset();
      failed_ = true;
    }
  }
  ~WorkerSession()
  {
    if (session_)
      session_->ftpIssueCommand(".QUIT");
  }
  WorkerSession(const WorkerSession &) = delete;
  WorkerSession &operator=(const WorkerSession &) = delete;

  AFtpSession *get() const { return session_.get(); }
  // The connection to the FTP repository could not be made.
  bool failed() const { return failed_; }

private:
  std::unique_ptr<AFtpSession> session_;
  bool failed_ = false;
};

// Whether the file of a record may be deleted, looked at before anything is
// removed: false, with why naming the file and the reason, for one that
// stays (another user's read-only file, a name outside the repository).
bool mayDelete(ARepository &repository, const LocalRemoval *local, const ACatalogBaseObject &record,
               FileKind kind, IString &why)
{
  const IString name = record.nameInRepository();
  if (local) {
    const auto result = local->removeRecordFile(name, record.fileNameType(), kind == FileKind::Shelf,
                                                kvt::os::RemovalStep::CheckOnly);
    if (result.outcome != RemovalOutcome::Error)
      return true;
    why = result.detail;
    traceToProfile("Error deleting " + record.fileNameType() + ": " + result.detail + "\r\n");
    return false;
  }
  if (repository.hostType() != ARepository::DPX && climbsUp(name)) {
    why = name + ": a name with \"..\" is not sent to the host";
    traceToProfile("Error deleting " + why + ".\r\n");
    return false;
  }
  return true;
}

// Deletes one file of the repository: true when it is gone (also when it
// was gone already), false when it stays, and why then names the file and
// the reason.
bool deleteInRepository(AFtpSession *session, const LocalRemoval *local,
                        const PendingRemoval &file, IString &why)
{
  const IString &name = file.nameInRepository;
  if (!session) {
    const auto result = local->removeRecordFile(name, file.fileNameType, file.kind == FileKind::Shelf);
    if (result.outcome == RemovalOutcome::Error) {
      why = result.detail;
      traceToProfile("Error deleting " + file.fileNameType + ": " + result.detail + "\r\n");
    }
    return result.outcome != RemovalOutcome::Error;
  }
  const unsigned char digit = session->ftpIssueCommand("DELE " + name);
  if (digit == 2)
    return true;
  const bool gone = session->ftpMessageBuffer().includes("does not exist");
  // A shelf counts as gone with any refusal that says so, a book or index
  // only with a permanent one.
  if (gone && (file.shelfWorker || digit == 5))
    return true;
  // The buffer holds the command sent, then the host's reply.
  const std::string buffer = IString::stripBlanks(session->ftpMessageBuffer()).str();
  why = name + ": " + IString::stripBlanks(IString(buffer.substr(buffer.find_last_of('\n') + 1)));
  return false;
}

// 10: a box with more lines than that grows past the screen.
constexpr std::size_t failuresShown = 10;

}  // namespace

int DeleteJob::run(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                   ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups,
                   unsigned long *removedFiles)
{
  ACatalog &catalog = catalog_;
  ARepository *const repository = catalog.repository();
  if (removedFiles)
    *removedFiles = 0;
  if (!repository || !catalog.takeDeleteInProgress())
    return 1;
  // Copies for the cache still being made from the last build would bring
  // back a shelf's copy that this delete removes: they stop, and the cache
  // stays as it was.
  if (!repository->cacheDirectory().text().isEmpty())
    stopCacheFill(std::filesystem::path(repository->cacheDirectory().text().str()));
  // Waits for a running analysis to apply its marks.
  catalog.runGuard().acquire();
  struct Release {
    ACatalog &catalog;
    ~Release()
    {
      catalog.setDeleteInProgress(0);
      catalog.runGuard().release();
    }
  } release{catalog};
  Run run;
  const int changedBefore = catalog.changed();
  run.cache = fs::path(repository->cacheDirectory().text().str());
  if (repository->accessMethod() == ARepository::LOCAL)
    run.local = std::make_unique<LocalRemoval>(
        repository->softcopyDirectories(), repository->shelvesDirectories(),
        [](const IString &line) { return pcDirectoryPath(line); });
  // Logged on before anything changes: without the host nothing is done.
  const WorkerSession connection(*repository, catalog.ownerWindow(), run.local != nullptr);
  if (connection.failed())
    return 0;

  {
    std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
    catalog.changeKey(ACatalog::indexKey);
  }
  if (groups->numberOfElements() > 0)
    deleteGroupObjects(run, files, groups, deletedFiles, deletedGroups);
  if (files->numberOfElements() > 0)
    deleteFileObjects(run, files, deletedFiles, deletedGroups);

  // The catalogue without the records is on disk before a file goes: a
  // kill in between leaves files without records, which the next build
  // lists again, never records of files that are gone. A catalogue that
  // cannot be written stops the run before anything is removed.
  IString notWritten;
  if (!run.pending.empty()) {
    std::string why;
    if (const auto end = writeTelling(catalog, 1, &why); end != WriteEnd::written) {
      {
        const std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
        run.undoAll();
      }
      notWritten = "The catalog file could not be written - " + repository->catalogFilename() + " (" + IString(why) +
                   ")\n\nNothing was deleted. The files stay in the repository";
      if (putBackFile(catalog, end, changedBefore))
        notWritten += ",\nand the catalog lists them as before.";
      else
        notWritten += ",\nbut the catalog file no longer lists them. It is written again\n"
                      "at Exit; if that fails, re-create the catalog to list them again.";
      traceToProfile(notWritten + "\r\n");
    } else {
      run.undo.clear();
      for (const IString &leaf : run.cachedCopies)
        LocalRemoval::removeCachedCopy(run.cache, leaf);
      bool putBack = false;
      for (const PendingRemoval &file : run.pending) {
        IString why;
        if (deleteInRepository(connection.get(), run.local.get(), file, why)) {
          ++run.removed;
        } else if (file.record && putBackRecord(run, file.record, deletedFiles)) {
          run.fail(why);
          putBack = true;
        } else {
          run.leftOnDisk.push_back(why);
        }
      }
      // A failed write leaves the file without its record, which the next
      // build lists again.
      if (CatalogFile file(catalog); putBack && file.write(1) != 0)
        run.leftOnDisk.push_back(repository->catalogFilename() + ": the records put back were not written (" +
                                 file.writeFailure() + ")");
    }
  }

  for (ACatalogGroupObject *group : run.doomedGroups)
    delete group;
  for (ACatalogFileObject *file : run.doomedFiles)
    delete file;
  if (removedFiles)
    *removedFiles = run.removed;
  if (!notWritten.isEmpty()) {
    showErrorMessage("%s", notWritten.str().c_str());
  } else if (run.errors != 0 || !run.leftOnDisk.empty()) {
    IString text = "Errors occurred during the delete process. \n"
                   "Check the status window for details. \n"
                   "You may want to recreate the catalog.\n";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < run.failures.size() && shown < failuresShown; ++i, ++shown)
      text += "\n" + run.failures[i];
    if (!run.leftOnDisk.empty() && shown < failuresShown)
      text += "\n\nNot removed, and no longer in the catalog\n(the next catalog build lists them again):";
    for (std::size_t i = 0; i < run.leftOnDisk.size() && shown < failuresShown; ++i, ++shown)
      text += "\n" + run.leftOnDisk[i];
    const std::size_t all = run.failures.size() + run.leftOnDisk.size();
    if (all > failuresShown)
      text += "\n(and " + IString(static_cast<unsigned long>(all - failuresShown)) + " more)";
    showErrorMessage("%s", text.str().c_str());
  }
  return 0;
}

bool DeleteJob::putBackRecord(Run &run, ACatalogFileObject *record, ACatalogFileObjectsSet *deletedFiles)
{
  const std::lock_guard<std::recursive_mutex> lock(catalog_.recordMutex());
  if (deletedFiles) {
    if (!takeOut(*deletedFiles, record))
      return false;
  } else {
    const auto at = std::find(run.doomedFiles.begin(), run.doomedFiles.end(), record);
    if (at == run.doomedFiles.end())
      return false;
    run.doomedFiles.erase(at);
  }
  catalog_.fileObjectsSet()->add(record);
  catalog_.setChanged(1);
  return true;
}

void DeleteJob::deleteGroupObjects(Run &run, ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                                   ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups)
{
  ACatalog &catalog = catalog_;
  // Shelves are taken from a copy: the caller's set may be read again.
  const std::vector<ACatalogGroupObject *> shelves = elementsOf(*groups);

  std::unordered_set<ACatalogGroupObject *> done;
  for (ACatalogGroupObject *shelf : shelves) {
    {
      const std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
      if (!done.insert(shelf).second || !holds(*catalog.groupObjectsSet(), shelf))
        continue;
    }
    IString why;
    if (!mayDelete(*catalog.repository(), run.local.get(), *shelf, FileKind::Shelf, why)) {
      run.fail(why);
      continue;
    }
    run.pending.push_back({shelf->nameInRepository(), shelf->fileNameType(), FileKind::Shelf, true});
    catalog.setChanged(1);
    run.cachedCopies.push_back(shelf->fileNameType());

    // The notebook's threads read the records and the catalogue's sets
    // under this lock while the delete runs.
    const std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
    ACatalogFileObjectsSet::Cursor listed(*shelf->fileObjectsSet());
    for (listed.setToFirst(); listed.isValid(); listed.setToNext()) {
      ACatalogFileObject *file = listed.element();
      run.lowerCount(file);
      if (file->referenceCount() == 0)
        files->add(file);
    }
    run.dropPlaceholders(*catalog.fileObjectsSet(), *shelf, deletedFiles);
    if (ACatalogFileObject *own = shelf->fileObjectPtr())
      run.take(*catalog.fileObjectsSet(), own, deletedFiles);
    run.take(*catalog.groupObjectsSet(), shelf, deletedGroups);
  }
}

void DeleteJob::deleteFileObjects(Run &run, ACatalogFileObjectsSet *files, ACatalogFileObjectsSet *deletedFiles,
                                  ACatalogGroupObjectsSet *deletedGroups)
{
  ACatalog &catalog = catalog_;
  const std::vector<ACatalogFileObject *> records = elementsOf(*files);

  std::unordered_set<ACatalogFileObject *> done;
  for (ACatalogFileObject *file : records) {
    ACatalogGroupObject *shelf = nullptr;
    {
      const std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
      // Each record once, and only while the catalogue still holds it.
      if (!done.insert(file).second || !holds(*catalog.fileObjectsSet(), file) || !file->canDelete())
        continue;
      shelf = file->groupObjectPtr();
    }
    IString why;
    const FileKind kind = shelf ? FileKind::Shelf : FileKind::Other;
    if (!mayDelete(*catalog.repository(), run.local.get(), *file, kind, why)) {
      run.fail(why);
      continue;
    }
    run.pending.push_back({file->nameInRepository(), file->fileNameType(), kind, false, shelf ? nullptr : file});
    catalog.setChanged(1);
    const std::lock_guard<std::recursive_mutex> lock(catalog.recordMutex());
    if (ACatalogGroupObject *waiting = file->missingFromGroup())
      run.leaveMissingSet(*waiting->missingFileObjectsSet(), file);
    if (shelf && holds(*catalog.groupObjectsSet(), shelf)) {
      run.cachedCopies.push_back(shelf->fileNameType());
      run.dropPlaceholders(*catalog.fileObjectsSet(), *shelf, deletedFiles);
      ACatalogFileObjectsSet::Cursor listed(*shelf->fileObjectsSet());
      for (listed.setToFirst(); listed.isValid(); listed.setToNext())
        run.lowerCount(listed.element());
      run.take(*catalog.groupObjectsSet(), shelf, deletedGroups);
    }
    run.take(*catalog.fileObjectsSet(), file, deletedFiles);
  }
}

}  // namespace kvt::catalog
