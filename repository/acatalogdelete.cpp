// ACatalog::deleteObjects: files and shelves deleted from a repository and
// taken out of its catalogue.
//
// Records leave the catalogue during a run but are destroyed only at its
// end, so a record that both lists name (a shelf's own file given with the
// shelf, a file listed twice) is seen as already gone, never used after
// being freed.

#include <filesystem>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "ftp/aftpsession.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"

namespace fs = std::filesystem;
using kvt::catalog::RemovalOutcome;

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

}  // namespace

// The state of one run, shared by both workers.
struct ACatalog::DeleteRun {
  int errors = 0;
  std::vector<IString> failures;  // each file that stays, with its reason

  void fail(const IString &why)
  {
    ++errors;
    failures.push_back(why);
  }
  std::vector<ACatalogFileObject *> doomedFiles;
  std::vector<ACatalogGroupObject *> doomedGroups;
  std::unique_ptr<kvt::catalog::LocalRemoval> local;
  fs::path cache;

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
  void removeCachedCopy(const IString &leaf) const
  {
    kvt::catalog::LocalRemoval::removeCachedCopy(cache, leaf);
  }
  // A deleted shelf's placeholders for the books it was missing go with it.
  void dropPlaceholders(ACatalogFileObjectsSet &catalogFiles, ACatalogGroupObject &shelf,
                        ACatalogFileObjectsSet *deletedFiles)
  {
    ACatalogFileObjectsSet::Cursor missing(*shelf.missingFileObjectsSet());
    for (missing.setToFirst(); missing.isValid(); missing.setToNext()) {
      ACatalogFileObject *placeholder = missing.element();
      if (takeOut(catalogFiles, placeholder))
        give(placeholder, deletedFiles);
    }
    shelf.missingFileObjectsSet()->removeAll();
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

enum class FileKind { Shelf, Other };

// Deletes one file of the repository: true when it is gone (also when it
// was gone already), false when it stays, and why then names the file and
// the reason.
bool deleteInRepository(ARepository &repository, AFtpSession *session, const kvt::catalog::LocalRemoval *local,
                        const ACatalogBaseObject &record, FileKind kind, bool shelfWorker, IString &why)
{
  const IString name = record.nameInRepository();
  if (!session) {
    const auto result = local->removeRecordFile(name, record.fileNameType(), kind == FileKind::Shelf);
    if (result.outcome == RemovalOutcome::Error) {
      why = result.detail;
      traceToProfile("Error deleting " + record.fileNameType() + ": " + result.detail + "\r\n");
    }
    return result.outcome != RemovalOutcome::Error;
  }
  if (repository.hostType() != ARepository::DPX && climbsUp(name)) {
    why = name + ": a name with \"..\" is not sent to the host";
    traceToProfile("Error deleting " + why + ".\r\n");
    return false;
  }
  const unsigned char digit = session->ftpIssueCommand("DELE " + name);
  if (digit == 2)
    return true;
  const bool gone = session->ftpMessageBuffer().includes("does not exist");
  // A shelf counts as gone with any refusal that says so, a book or index
  // only with a permanent one.
  if (gone && (shelfWorker || digit == 5))
    return true;
  // The buffer holds the command sent, then the host's reply.
  const std::string buffer = IString::stripBlanks(session->ftpMessageBuffer()).str();
  why = name + ": " + IString::stripBlanks(IString(buffer.substr(buffer.find_last_of('\n') + 1)));
  return false;
}

// 10: a box with more lines than that grows past the screen.
constexpr std::size_t failuresShown = 10;

}  // namespace

int ACatalog::deleteObjects(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                            ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups)
{
  int idle = 0;
  if (!repository_ || !deleteInProgress_.compare_exchange_strong(idle, 1))
    return 1;
  // Waits for a running analysis to apply its marks.
  runGuard_.acquire();
  struct Release {
    std::binary_semaphore &guard;
    ~Release() { guard.release(); }
  } release{runGuard_};
  DeleteRun run;
  run.cache = fs::path(repository_->cacheDirectory().text().str());
  if (repository_->accessMethod() == ARepository::LOCAL)
    run.local = std::make_unique<kvt::catalog::LocalRemoval>(
        repository_->softcopyDirectories(), repository_->shelvesDirectories(),
        [](const IString &line) { return pcDirectoryPath(line); });
  deleteRun_ = &run;

  {
    std::lock_guard<std::recursive_mutex> lock(recordMutex_);
    changeKey(indexKey);
  }
  if (groups->numberOfElements() > 0)
    deleteGroupObjects(files, groups, deletedFiles, deletedGroups);
  if (files->numberOfElements() > 0)
    deleteFileObjects(files, deletedFiles, deletedGroups);

  for (ACatalogGroupObject *group : run.doomedGroups)
    delete group;
  for (ACatalogFileObject *file : run.doomedFiles)
    delete file;
  deleteRun_ = nullptr;
  if (run.errors != 0) {
    IString text = "Errors occurred during the delete process. \n"
                   "Check the status window for details. \n"
                   "You may want to recreate the catalog.\n";
    for (std::size_t i = 0; i < run.failures.size() && i < failuresShown; ++i)
      text += "\n" + run.failures[i];
    if (run.failures.size() > failuresShown)
      text += "\n(and " + IString(static_cast<unsigned long>(run.failures.size() - failuresShown)) + " more)";
    showErrorMessage("%s", text.str().c_str());
  }
  deleteInProgress_ = 0;
  return 0;
}

void ACatalog::deleteGroupObjects(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                                  ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups)
{
  DeleteRun &run = *deleteRun_;
  const WorkerSession connection(*repository_, owner_, run.local != nullptr);
  if (connection.failed())
    return;
  // Shelves are taken from a copy: the caller's set may be read again.
  const std::vector<ACatalogGroupObject *> shelves = elementsOf(*groups);

  std::unordered_set<ACatalogGroupObject *> done;
  for (ACatalogGroupObject *shelf : shelves) {
    {
      const std::lock_guard<std::recursive_mutex> lock(recordMutex_);
      if (!done.insert(shelf).second || !holds(*groupObjectsSet_, shelf))
        continue;
    }
    IString why;
    if (!deleteInRepository(*repository_, connection.get(), run.local.get(), *shelf,
                            FileKind::Shelf, true, why)) {
      run.fail(why);
      continue;
    }
    changed_ = 1;
    run.removeCachedCopy(shelf->fileNameType());

    // The notebook's threads read the records and the catalogue's sets
    // under this lock while the delete runs.
    const std::lock_guard<std::recursive_mutex> lock(recordMutex_);
    ACatalogFileObjectsSet::Cursor listed(*shelf->fileObjectsSet());
    for (listed.setToFirst(); listed.isValid(); listed.setToNext()) {
      ACatalogFileObject *file = listed.element();
      if (file->decrementReferenceCount() == 0)
        files->add(file);
    }
    run.dropPlaceholders(*fileObjectsSet_, *shelf, deletedFiles);
    ACatalogFileObject *own = shelf->fileObjectPtr();
    if (own && takeOut(*fileObjectsSet_, own))
      run.give(own, deletedFiles);
    takeOut(*groupObjectsSet_, shelf);
    run.give(shelf, deletedGroups);
  }
}

void ACatalog::deleteFileObjects(ACatalogFileObjectsSet *files, ACatalogFileObjectsSet *deletedFiles,
                                 ACatalogGroupObjectsSet *deletedGroups)
{
  DeleteRun &run = *deleteRun_;
  const WorkerSession connection(*repository_, owner_, run.local != nullptr);
  if (connection.failed())
    return;
  const std::vector<ACatalogFileObject *> records = elementsOf(*files);

  std::unordered_set<ACatalogFileObject *> done;
  for (ACatalogFileObject *file : records) {
    ACatalogGroupObject *shelf = nullptr;
    {
      const std::lock_guard<std::recursive_mutex> lock(recordMutex_);
      // Each record once, and only while the catalogue still holds it.
      if (!done.insert(file).second || !holds(*fileObjectsSet_, file) || !file->canDelete())
        continue;
      shelf = file->groupObjectPtr();
    }
    IString why;
    if (!deleteInRepository(*repository_, connection.get(), run.local.get(), *file,
                            shelf ? FileKind::Shelf : FileKind::Other, false, why)) {
      run.fail(why);
      continue;
    }
    changed_ = 1;
    const std::lock_guard<std::recursive_mutex> lock(recordMutex_);
    if (ACatalogGroupObject *waiting = file->missingFromGroup())
      takeOut(*waiting->missingFileObjectsSet(), file);
    if (shelf && holds(*groupObjectsSet_, shelf)) {
      run.removeCachedCopy(shelf->fileNameType());
      run.dropPlaceholders(*fileObjectsSet_, *shelf, deletedFiles);
      ACatalogFileObjectsSet::Cursor listed(*shelf->fileObjectsSet());
      for (listed.setToFirst(); listed.isValid(); listed.setToNext())
        listed.element()->decrementReferenceCount();
      takeOut(*groupObjectsSet_, shelf);
      run.give(shelf, deletedGroups);
    }
    takeOut(*fileObjectsSet_, file);
    run.give(file, deletedFiles);
  }
}
