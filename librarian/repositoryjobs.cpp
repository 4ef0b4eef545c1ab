#include "librarian/repositoryjobs.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/profilesetup.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "librarian/arepositorysetup.h"
#include "librarian/asetupcatalogeraser.h"
#include "librarian/buildquestionboxes.h"
#include "maintenance/maintenanceentry.h"
#include "platform/base/iexception.h"
#include "platform/os/blockpool.h"
#include "platform/os/parallel.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"
#include "receiver/receiverentry.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/buildrecord.h"
#include "repository/cachefill.h"
#include "repository/catalogcheckline.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/previousrecords.h"

namespace kvt::librarian {

namespace {

const IString crlf = "\r\n";
thread_local bool eventPosted = false;

Job &slot(JobKind kind)
{
  static Job jobs[4];
  return jobs[static_cast<int>(kind)];
}

IMessageBox::Response ask(const IString &title, const IString &text, const IMessageBox::Style &buttons)
{
  IMessageBox box(nullptr);
  if (!title.isEmpty()) box.setTitle(title);
  return box.show(text, buttons | IMessageBox::warningIcon | IMessageBox::applicationModal | IMessageBox::moveable);
}

// Posts the completion event when the job has not, also while the thread
// unwinds.
class CompletionGuard {
public:
  CompletionGuard(IWindow *owner, unsigned long id) : owner_(owner), id_(id) { eventPosted = false; }
  ~CompletionGuard()
  {
    if (!eventPosted) postOwnerEvent(owner_, id_);
    eventPosted = false;
  }

private:
  IWindow *owner_;
  unsigned long id_;
};

} // namespace

Job &jobFor(JobKind kind)
{
  Job &job = slot(kind);
  if (!job) resetJobs();
  return job;
}

void resetJobs()
{
  slot(JobKind::create) = createCatalog;
  slot(JobKind::install) = installSoftcopy;
  slot(JobKind::maintain) = maintainCatalog;
  slot(JobKind::setup) = setupRepository;
}

void postOwnerEvent(IWindow *owner, unsigned long id)
{
  eventPosted = true;
  if (owner) owner->postEvent(IWindow::commandEvent, IEventParameter1(id), IEventParameter2(0UL));
}

void runJob(JobKind kind, ARepository *repository, IWindow *owner)
{
  CompletionGuard guard(owner, kind == JobKind::setup ? 1029 : 1027);
  Job job = jobFor(kind);
  job(repository, owner);
}

namespace {

// The first lines of a message about a catalogue whose existence cannot be
// told.
IString cannotCheckCatalogText(const IString &file, const IString &why)
{
  return "The catalog file cannot be checked - " + file + " (" + why + ")" + crlf + crlf;
}

// What the job does after a failed reading of the old catalogue (r is
// read()'s result): false when the user gives the job up.
bool goOnAfterReading(int r, const kvt::catalog::CatalogFile &old, const IString &file)
{
  if (r == -1) {
    traceToProfile("***Cancel, return to the main menu." + crlf);
    return false;
  }
  const IString line(old.lineCounter());
  const IString why = old.openFailure();
  if (r == 6) {
    // An old catalogue may be there: a build now would lose what it carries.
    const IString m = cannotCheckCatalogText(file, why) + "The catalog has not been created." + crlf;
    showErrorMessage("%s", m.str().c_str());
    traceToProfile(crlf + m);
    return false;
  }
  if (r == 7) {
    // A build now would write over the other machine's catalogue.
    const IString m = old.beingChangedText() + crlf + crlf + "The catalog has not been created." + crlf;
    showErrorMessage("%s", m.str().c_str());
    traceToProfile(crlf + m);
    return false;
  }
  IString m;
  if (r == 2) m = "The catalog file could not be opened - " + file + " (" + why + ")" + crlf + crlf;
  else if (r == 4) m = "Error reading " + file + crlf + "Line " + line + " is invalid." + crlf + crlf;
  else if (r == 5) m = "A network error occured while reading " + file + crlf;
  else m = "A system error occured while reading " + file + crlf;
  m += "A new catalog will be created, but titles of books" + crlf + "that are not in shelves may be blank." + crlf;
  const auto answer = ask("", m, IMessageBox::okCancelButton);
  traceToProfile(crlf + m);
  if (answer == IMessageBox::cancel) {
    traceToProfile("***Cancel, return to the main menu." + crlf);
    return false;
  }
  traceToProfile("OK, continuing..." + crlf);
  return true;
}

// What the build carries over from the old catalogue file, read on a
// thread of its own beside the build's scan. The caller's trace lines are
// held back until the reading's are out and its result is judged, so the
// trace reads as if one came after the other.
class OldCatalogReading {
public:
  OldCatalogReading(ARepository *repository, IWindow *owner, kvt::catalog::CatalogFile::PreviousNames names)
      : old_(std::make_unique<ACatalog>(repository, owner)),
        file_(std::make_unique<kvt::catalog::CatalogFile>(*old_)),
        records_(std::make_unique<kvt::catalog::PreviousRecords>()),
        reading_(std::in_place, [this, names] {
          result_ = file_->readPrevious(*records_, names);
        })
  {
    hold_.emplace();
  }
  OldCatalogReading(const OldCatalogReading &) = delete;
  OldCatalogReading &operator=(const OldCatalogReading &) = delete;

  // Waits for the reading and takes its outcome: what it carries over into
  // previous, or, after a failure, the user's answer. True to go on, with
  // the held lines put out after "Creating the new catalog...". With
  // mayAsk unset a failed reading asks nothing and is gone on from.
  bool finish(std::unique_ptr<kvt::catalog::PreviousRecords> &previous, const IString &file, bool mayAsk)
  {
    reading_->wait();
    reading_.reset();
    std::vector<IString> held = hold_->release();
    hold_.reset();
    bool goOn = true;
    if (result_ == 0) {
      previous = std::move(records_);
    } else if (mayAsk || result_ == -1) {
      goOn = goOnAfterReading(result_, *file_, file);
      file_.reset();
      old_.reset();
    }
    if (goOn) {
      traceToProfile("Creating the new catalog..." + crlf);
      for (const IString &line : held) traceToProfile(line);
    }
    return goOn;
  }

private:
  // The reading's catalogue, which gets no records, and its file: the
  // file's line counter and open failure describe a failed reading.
  std::unique_ptr<ACatalog> old_;
  std::unique_ptr<kvt::catalog::CatalogFile> file_;
  std::unique_ptr<kvt::catalog::PreviousRecords> records_;
  int result_ = 0;
  // Destroyed, and so waited for, before the catalogue it reads.
  std::optional<kvt::os::BackgroundCall> reading_;
  std::optional<TraceHold> hold_;
};

// A PC build's try to keep the catalogue file as it is (buildrecord.h):
// made where the record beside the cache names the digest that the file's
// check line names. The file's whole text is checked against it beside the
// build's look at the shelves, and the caller's trace lines are held until
// the build either keeps the file or goes on, so the trace reads as a
// build's.
class CatalogueKeep {
public:
  static bool applies(const ARepository &repository, const IString &file)
  {
    return repository.usingCache() != 0 && doesFileExist(file) &&
           (!repository.catalog() || repository.catalog()->changed() == 0);
  }

  CatalogueKeep(const ARepository &repository, const IString &file)
  {
    std::optional<kvt::catalog::BuildRecord> record = kvt::catalog::BuildRecord::load(
        kvt::catalog::BuildRecord::pathFor(std::filesystem::path(repository.cacheDirectory().text().str())));
    const std::filesystem::path path(file.str());
    const std::optional<std::string> named = kvt::catalog::namedCheckDigest(path);
    if (!record || named != record->catalogue)
      return;
    keep_.emplace();
    keep_->record = std::move(*record);
    keep_->checkFile = [this, path] {
      checking_.emplace([this, path] { holds_ = kvt::catalog::checkedDigest(path, &stop_) == keep_->record.catalogue; });
    };
    keep_->fileHolds = [this, path] {
      if (!checking_) return kvt::catalog::checkedDigest(path) == keep_->record.catalogue;
      checking_.reset();
      return holds_;
    };
    hold_.emplace();
  }
  ~CatalogueKeep() { stop_ = true; }
  CatalogueKeep(const CatalogueKeep &) = delete;
  CatalogueKeep &operator=(const CatalogueKeep &) = delete;

  // The keep to give the build, or none: the build is made as always.
  kvt::catalog::CreateJob::Keep *keep() { return keep_ ? &*keep_ : nullptr; }
  // The build goes on: the file's check is not waited for.
  void stopChecking() { stop_ = true; }
  // The trace lines held so far, which the caller puts out.
  std::vector<IString> heldLines()
  {
    if (!hold_) return {};
    std::vector<IString> lines = hold_->release();
    hold_.reset();
    return lines;
  }

private:
  std::optional<kvt::catalog::CreateJob::Keep> keep_;
  bool holds_ = false;
  std::atomic<bool> stop_{false};
  // Destroyed, and so waited for, before what it writes.
  std::optional<kvt::os::BackgroundCall> checking_;
  std::optional<TraceHold> hold_;
};

} // namespace

void createCatalog(ARepository *repository, IWindow *owner)
{
  // The new catalogue's records, bags and strings are made on this thread
  // by the hundred thousand; in a fresh process each 4 KB page of them was
  // a fault of its own, about a third of the job's processor time.
  kvt::os::adviseHugePagesForThreadHeap();
  vaskProfile->showTraceWindow();
  // The catalogue in memory, if any, and what the build carries over.
  std::unique_ptr<ACatalog> held;
  std::unique_ptr<kvt::catalog::PreviousRecords> previous;
  std::optional<OldCatalogReading> reading;
  const IString file = repository->catalogFilename();
  bool goOn = true;
  // A build of local PC directories asks nothing and changes nothing
  // before its scan completes, so it runs beside the reading; any other
  // waits for the reading and the user's answer, as it may log on to a
  // host and ask. It may also find the catalogue there to be the one it
  // would write, and then reads nothing.
  const bool pcLocal = kvt::catalog::CreateJob::listsPcDirectories(*repository);
  // The shelf copies the last build left for the cache come first: the
  // record of that build is written once they are in.
  kvt::catalog::waitForCacheFill(std::filesystem::path(repository->cacheDirectory().text().str()));
  std::optional<CatalogueKeep> keeping;
  if (pcLocal && CatalogueKeep::applies(*repository, file)) keeping.emplace(*repository, file);
  kvt::catalog::CreateJob::Keep *const keep = keeping ? keeping->keep() : nullptr;
  // Whether the build goes from what the file holds: a catalogue in memory
  // with changes that were not written does not.
  bool fromFile = true;
  const auto startReading = [&] {
    // The local build keys its records by name and type: the previous
    // files' names in the repository are not needed.
    reading.emplace(repository, owner,
                    pcLocal ? kvt::catalog::CatalogFile::PreviousNames::left
                            : kvt::catalog::CatalogFile::PreviousNames::kept);
  };
  if (repository->catalog()) {
    held.reset(repository->catalog());
    repository->setCatalog(nullptr);
    fromFile = held->changed() == 0;
    if (!keep) previous = std::make_unique<kvt::catalog::PreviousRecords>(*held);
  } else if (!keep && doesFileExist(file)) {
    traceToProfile("Reading the old catalog..." + crlf);
    startReading();
    if (!pcLocal) {
      goOn = reading->finish(previous, file, true);
      reading.reset();
    }
  }
  if (!goOn) {
    postOwnerEvent(owner, 1027);
    return;
  }
  if (keep) {
    // The build goes on after all: what it carries over is taken now, and
    // the lines held come after the reading's, as they would have.
    keep->goingOn = [&] {
      keeping->stopChecking();
      const std::vector<IString> lines = keeping->heldLines();
      if (held) {
        traceToProfile("Creating the new catalog..." + crlf);
        previous = std::make_unique<kvt::catalog::PreviousRecords>(*held);
      } else {
        traceToProfile("Reading the old catalog..." + crlf);
        startReading();
      }
      traceToProfile(lines);
    };
  } else if (!reading) {
    traceToProfile("Creating the new catalog..." + crlf);
  }
  auto *catalog = new ACatalog(repository, owner);
  repository->setCatalog(catalog);
  bool done = false;
  bool kept = false;
  // Once the scan has completed: the build goes on with the old catalogue,
  // or without it once the user agreed, or is given up.
  BuildQuestionBoxes questions;
  kvt::catalog::CreateJob build(*catalog, &questions);
  // The shelves' copies for the cache are made after the box, off the
  // user's wait.
  build.setCopiesLater(true);
  const kvt::catalog::CreateJob::PreviousCatalog previousCatalog =
      [&]() -> std::optional<const kvt::catalog::PreviousRecords *> {
    if (reading) {
      goOn = reading->finish(previous, file, true);
      reading.reset();
      // What the reading made and freed lies in its thread's heap, which
      // this thread does not allocate from: given back before the shelves
      // and the writing grow the process.
      if (previous) kvt::os::releaseFreeHeapMemory();
    }
    if (!goOn) return std::nullopt;
    return previous.get();
  };
  const int r = keep ? build.run(previousCatalog, *keep) : build.run(previousCatalog);
  // The box of a build done, naming the shelf copies that missed the cache.
  const auto showCreated = [&build] {
    IString m = "Catalog created";
    if (!build.cacheFailure().isEmpty())
      m += crlf + crlf + build.cacheFailure();
    showInformationMessage(nullptr, "%s", m.str().c_str());
  };
  // A kept catalogue, or a build that stopped before it went on.
  if (keeping) traceToProfile(keeping->heldLines());
  if (reading) {
    // The build was cancelled before its scan completed: no question
    // follows a Cancel.
    goOn = reading->finish(previous, file, false);
    reading.reset();
  }
  {
    // The previous records, whose keys and indexes went before them: given
    // back before the writing grows the process.
    if (previous) {
      previous.reset();
      kvt::os::releaseFreeHeapMemory();
    }
    // The catalogue that was in memory has given what it had: its records
    // are freed on a thread of its own while the new one is written.
    std::optional<kvt::os::BackgroundCall> freeing;
    if (ACatalog *old = held.release()) {
      try {
        freeing.emplace([old] { delete old; });
      } catch (...) {
        delete old;
        throw;
      }
    }
    if (!goOn) {
      // Given up after the reading: nothing more is said.
    } else if (r == kvt::catalog::CreateJob::kept) {
      traceToProfile(crlf + "Nothing has changed since the last build: the catalog file stays as it is." + crlf);
      traceToProfile(crlf + "Catalog created." + crlf);
      showCreated();
      done = kept = true;
    } else if (r != 0) {
      if (r != -1) {
        IString m = "Error creating catalog";
        if (!build.createFailure().isEmpty())
          m += crlf + crlf + build.createFailure() + crlf + crlf + "The catalog has not been changed.";
        showErrorMessage("%s", m.str().c_str());
      }
    } else if (kvt::catalog::CatalogFile catalogFile(*catalog); catalogFile.write(0) != 0) {
      const IString m = "Error writing catalog file " + file + " (" + catalogFile.writeFailure() + ")" + crlf + crlf +
                        "The catalog has not been changed.";
      showErrorMessage("%s", m.str().c_str());
    } else {
      build.recordWritten(catalogFile, fromFile);
      build.startCacheCopies();
      traceToProfile(crlf + "Catalog created." + crlf);
      showCreated();
      done = true;
    }
  }
  if (done) {
    repository->setCatalogValid(1);
    // The file stands as the catalogue: whoever needs its records reads it.
    if (kept) {
      repository->setCatalog(nullptr);
      delete catalog;
    }
  } else {
    repository->setCatalog(nullptr);
    delete catalog;
  }
  postOwnerEvent(owner, 1027);
}

void installSoftcopy(ARepository *repository, IWindow *owner)
{
  bool run = true;
  if (vaskProfile->cdromDirectory.text().isEmpty() &&
      kvt::foundation::setupSourceFiles(*vaskProfile, "VASK - Specify location of files to install") == 0) {
    traceToProfile("VASK not invoked..." + crlf);
    traceToProfile("   Location of source files not specified." + crlf);
    run = false;
  }
  const bool managed = vaskProfile->usingLibraryManagement() && repository;
  if (run && managed && !repository->catalog()) {
    auto *catalog = new ACatalog(repository, owner);
    repository->setCatalog(catalog);
    kvt::catalog::CatalogFile catalogFile(*catalog);
    const int r = catalogFile.read();
    if (r != 0) {
      const IString line(catalogFile.lineCounter());
      const IString why = catalogFile.openFailure();
      const IString file = repository->catalogFilename();
      const IString changing = r == 7 ? catalogFile.beingChangedText() : IString();
      repository->setCatalog(nullptr);
      delete catalog;
      const IString title = kvt::foundation::messageBoxTitle;
      if (r == -1) {
        traceToProfile("***Cancel, return to the main menu." + crlf);
        run = false;
      } else if (r == 6) {
        // Taken for "not found", the install would write an empty catalogue
        // over the one that may be there.
        const IString m = cannotCheckCatalogText(file, why) + "Nothing has been transferred." + crlf;
        showErrorMessage("%s", m.str().c_str());
        traceToProfile(m);
        run = false;
      } else if (r == 7) {
        // Taken for damage, the install would write an empty catalogue over
        // the other machine's.
        const IString m = changing + crlf + crlf + "Nothing has been transferred." + crlf;
        showErrorMessage("%s", m.str().c_str());
        traceToProfile(m);
        run = false;
      } else if (r == 1) {
        const IString m = "Catalog file not found." + crlf + crlf +
                          "If you already have softcopy files in the repository," + crlf + "you should select \"" +
                          "Create or re-create the catalog\"" + crlf + "before transferring more files." + crlf +
                          crlf + "Continue with transferring files?" + crlf;
        const auto answer = ask(title, m, IMessageBox::yesNoButton);
        traceToProfile(m);
        if (answer == IMessageBox::no) {
          traceToProfile("***No, return to the main menu." + crlf);
          run = false;
        } else {
          traceToProfile("***OK, continue anyway." + crlf);
          repository->setCatalog(new ACatalog(repository, owner));
        }
      } else {
        IString m;
        if (r == 2)
          m = "Catalog file could not be opened - " + file + " (" + why + ")" + crlf + crlf +
              "The file might be in use by another program." + crlf + crlf;
        else if (r == 4)
          m = "Error reading " + file + crlf + "Line " + line + " is invalid." + crlf +
              "You should re-create the catalog." + crlf + crlf;
        else if (r == 5)
          m = "A network error occured while reading " + file + crlf + crlf;
        else
          m = "A system error occured while reading " + file + crlf + "You might want to re-create the catalog." +
              crlf + crlf;
        m += "If you continue with transferring files now, the VASK" + crlf +
             "will start with an empty catalog, and you will need " + crlf + "to re-create the catalog afterwards ." +
             crlf + crlf + "Continue with transferring files?" + crlf;
        const auto answer = ask(title, m, IMessageBox::okCancelButton);
        traceToProfile(m);
        if (answer == IMessageBox::cancel) {
          traceToProfile("***Cancel, return to the main menu." + crlf);
          run = false;
        } else {
          traceToProfile("***OK, continue anyway." + crlf);
          repository->setCatalog(new ACatalog(repository, owner));
        }
      }
    }
  }
  if (run) {
    traceToProfile("Starting VASK..." + crlf);
    appIcon = IApplication::current().userResourceLibrary().loadIcon(2);
    struct IconBack {
      ~IconBack() { appIcon = IApplication::current().userResourceLibrary().loadIcon(1); }
    } iconBack;
    mainLibraryManagement(repository);
    traceToProfile("VASK has ended." + crlf);
    if (managed) {
      vaskProfile->showTraceWindow();
      ACatalog *catalog = repository->catalog();
      // Each transfer wrote the catalogue before its completion; what is
      // still unwritten (a write that failed then) is tried once more, as
      // the transfer's box said, and the user is told how it ended. Not
      // where the lock it needs was taken by another machine meanwhile:
      // the transfer's box named that, and a new try is refused again.
      if (catalog && catalog->changed() && !kvt::catalog::CatalogFile(*catalog).writeLockTakenMeanwhile()) {
        const IString file = repository->catalogFilename();
        kvt::catalog::CatalogFile catalogFile(*catalog);
        if (catalogFile.write(0) == 0) {
          const IString m = "The catalog file " + file + " was written:" + crlf +
                            "it lists the files of the transfers whose catalog write had failed now." + crlf;
          traceToProfile(m);
          showInformationMessage(owner, "%s", m.str().c_str());
        } else {
          // The files are in the repository, but the catalogue does not
          // list them: the install has not completed.
          const IString m = "The catalog file was not written - " + file + " (" + catalogFile.writeFailure() + ")" +
                            crlf + crlf + "The files were transferred, but the catalog does not list them." + crlf +
                            "The transfer has not completed: select \"Create or re-create the catalog\"." + crlf;
          traceToProfile(m);
          showErrorMessage("%s", m.str().c_str());
        }
      }
    }
  }
  postOwnerEvent(owner, 1027);
}

void maintainCatalog(ARepository *repository, IWindow *owner)
{
  vaskProfile->showTraceWindow();
  traceToProfile("Starting repository maintenance ..." + crlf);
  try {
    mainRepositoryMGMT(repository, owner);
  } catch (const IException &exception) {
    // The notebook's loop has ended; the job ends as after a close.
    showExceptionMessage("Exception during maintainance", exception);
  }
  traceToProfile("Completed repository maintenance" + crlf);
  postOwnerEvent(owner, 1027);
}

void setupRepository(ARepository *repository, IWindow *owner)
{
  repository->setSetupComplete(0);
  std::unique_ptr<ASetupCatalogEraser> eraser;
  {
    // The controller runs the wizard; it is freed before the event.
    ARepositorySetup setup(repository);
    eraser = setup.takeCatalogEraser();
  }
  if (auto *setupOwner = dynamic_cast<SetupJobOwner *>(owner); eraser && setupOwner)
    setupOwner->adoptCatalogEraser(std::move(eraser));
  postOwnerEvent(owner, repository->isSetupComplete() ? 1028 : 1029);
}

} // namespace kvt::librarian
