#include "transfer/transferprocessobject.h"

#include <cerrno>
#include <exception>

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/baseobject.h"
#include "foundation/events.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/windowplacement.h"
#include "platform/base/iexception.h"
#include "platform/os/filecopy.h"
#include "platform/os/ithread.h"
#include "repository/acatalog.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"
#include "repository/catalogshelves.h"
#include "repository/pcdirectory.h"
#include "transfer/acanceltransferwindow.h"
#include "transfer/asoftcopydirectorylistwindow.h"
#include "transfer/aprogresswindow.h"
#include "transfer/progressscale.h"

namespace {

constexpr const char *logName = "KVTVASKW.LOG";
constexpr unsigned long errorText = 12419;         // "VASK error %d."
constexpr unsigned long windowsErrorText = 12426;  // "Internal Windows error %d."
constexpr unsigned long cannotContinueText = 12420;  // "FTP process cannot continue."
constexpr unsigned long windowFailedText = 12414;  // "Attempt to create a window failed.  Transfer stopped."
constexpr unsigned long logWriteText = 12422;      // "Error writing entry to log file %s. ..."
constexpr unsigned long logOpenText = 12423;       // "Error initializing log file %s. ..."
constexpr unsigned long timeoutText = 12427;       // "Internal timeout occurred."
constexpr unsigned long waitTimedOut = 258;

// The places of the engine's failures, as the messages number them.
constexpr unsigned long cancelWindowFailed = 106;
constexpr unsigned long progressWindowFailed = 107;
constexpr unsigned long eventsFailed = 112;
constexpr unsigned long resetReadyFailed = 113;
constexpr unsigned long readyWaitFailed = 115;
constexpr unsigned long setDataFailed = 118;
// transferObject() ended with an exception.
constexpr int transferObjectThrew = -1;

bool libraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }

void showText(const IString &text) { showErrorMessage("%s", text.str().c_str()); }

}  // namespace

transferProcessObject::transferProcessObject(ICnrCtl *container, IWindow *owner, bool copyMode)
    : processObject(container, owner), copyMode_(copyMode)
{
}

transferProcessObject::~transferProcessObject()
{
  endPreviousTransfer();
  closeEvents();
  deleteRecordSets();
}

void transferProcessObject::reset()
{
  processObject::reset();
  endPreviousTransfer();
  closeEvents();
  makeThreadObjects();
}

void transferProcessObject::makeThreadObjects()
{
  transferThread_ = std::make_unique<IThread>();
  displayThread_ = std::make_unique<IThread>();
  windowThread_ = std::make_unique<IThread>();
}

void transferProcessObject::endPreviousTransfer()
{
  if (!windowThread_) return;
  // A window loop still running is told to end; its thread then stops the
  // display thread and deletes the windows.
  if (windowThread_->isStarted()) windowThread_->stopProcessingMsgs();
  waitForEnd();
}

bool transferProcessObject::waitForEnd(long timeoutMs)
{
  bool ended = true;
  for (IThread *thread : {transferThread_.get(), windowThread_.get(), displayThread_.get()})
    if (thread && !thread->waitFor(timeoutMs)) ended = false;
  return ended;
}

double transferProcessObject::windowThreadsProcessorSeconds() const
{
  double seconds = 0;
  for (const IThread *thread : {windowThread_.get(), displayThread_.get()})
    if (thread) seconds += thread->processorSeconds();
  return seconds;
}

void transferProcessObject::closeEvents()
{
  for (void **event : {&readyEvent_, &dataEvent_}) {
    if (*event) closeEvent(*event);
    *event = nullptr;
  }
}

void transferProcessObject::reportEventFailure(unsigned long errorNumber, unsigned long systemError)
{
  const IString message = getResourceString(errorText) + "\n" + getResourceString(windowsErrorText) + "\n" +
                          getResourceString(cannotContinueText);
  showText(kvt::transfer::fillText(message, {IString(errorNumber), IString(systemError)}));
}

void transferProcessObject::reportWindowFailure(unsigned long errorNumber)
{
  const IString message = getResourceString(errorText) + "\n" + getResourceString(windowFailedText);
  showText(kvt::transfer::fillText(message, {IString(errorNumber)}));
}

int transferProcessObject::start()
{
  if (libraryManagement()) {
    logFile_ = vaskProfile->workDirectory.filePath(logName);
  } else {
    if (vaskProfile) {
      vaskProfile->logDirectory = logDirectory;
      logDirectory = vaskProfile->logDirectory;
    }
    logFile_ = logDirectory.filePath(logName);
  }
  softcopyDirectory = IString();
  shelvesDirectory = IString();

  const int rc = createSetOfFiles();
  if (rc == noFilesToTransfer) showErrorMessage("There are no files to transfer");
  if (rc != 0 || !libraryManagement()) return rc;
  return chooseDirectories();
}

int transferProcessObject::begin()
{
  // The owner calls reset() first; without it there are no thread objects yet.
  if (!windowThread_) makeThreadObjects();
  closeEvents();
  readyEvent_ = createEvent();
  unsigned long error = readyEvent_ ? twdGetLastError() : 1;
  if (error == 0) {
    dataEvent_ = createEvent();
    error = dataEvent_ ? twdGetLastError() : 1;
  }
  if (error != 0) {
    closeEvents();
    reportEventFailure(eventsFailed, error);
    return static_cast<int>(error);
  }

  if (const int rc = openLog(); rc != 0) return rc;
  feed_.clear();
  displayThread_->setVariable("StopGo", "GO");
  windowThread_->start(this, &transferProcessObject::progressWindowThread, true);
  transferThread_->start(this, &transferProcessObject::transferLoop, true);
  return 0;
}

void transferProcessObject::progressWindowThread()
{
  std::unique_ptr<ACancelTransferWindow> cancel;
  std::unique_ptr<AProgressWindow> window;
  unsigned long failure = 0;
  try {
    cancel = std::make_unique<ACancelTransferWindow>(
        owner, windowId, IWindow::desktopWindow(), ACancelTransferWindow::defaultFramingSpec(),
        ACancelTransferWindow::defaultStyle(), ACancelTransferWindow::defaultTitle());
    cancel->initializePart();
  } catch (const std::exception &) {
    cancel.reset();
    failure = cancelWindowFailed;
  }
  if (cancel) {
    try {
      window = std::make_unique<AProgressWindow>(totalSize(), static_cast<unsigned long>(numberOfFiles()), copyMode_,
                                                 readyEvent_, dataEvent_, displayThread_.get(), transferThread_.get(),
                                                 cancel.get(), owner, windowId, IWindow::desktopWindow(),
                                                 AProgressWindow::defaultFramingSpec(),
                                                 AProgressWindow::defaultStyle(), AProgressWindow::defaultTitle(),
                                                 false);
      window->setFileFeed(&feed_);
      window->initializePart();
    } catch (const std::exception &) {
      if (window) {
        window->stopDisplay();
        displayThread_->waitFor();
      }
      window.reset();
      failure = progressWindowFailed;
    }
  }

  if (!window) {
    // The loop learns of it at its first wait instead of timing out.
    transferThread_->setVariable("StopGo", "ERROR");
    setEvent(readyEvent_);
    if (cancel) cancel->close();
    reportWindowFailure(failure);
    return;
  }

  // Published before the display starts: once the loop has had the first
  // ready (FTP mode), progressWindow() gives the window.
  cancelWindow_ = cancel.get();
  progress_ = window.get();
  window->startDisplay();
  kvt::foundation::showPlaced(*window, true);
  // Ends when both windows have closed (or reset() ends it).
  IThread::current().processMsgs();
  window->stopDisplay();
  displayThread_->waitFor();
  progress_ = nullptr;
  cancelWindow_ = nullptr;
}

void transferProcessObject::closeWindows()
{
  // Only the window thread deletes the windows, so there they are checked
  // and closed safely; when its loop has ended they are gone already.
  windowThread_->postTask([this] {
    if (AProgressWindow *window = progress_.load()) {
      window->stopDisplay();
      window->close();
    }
    if (ACancelTransferWindow *cancel = cancelWindow_.load()) cancel->close();
  });
}

void transferProcessObject::transferLoop()
{
  int rc = 0;
  beforeFirstFile();
  for (fileObject *file : files()) {
    // In copy mode the display takes the latest file on its own: the loop
    // only reads the stop, and does not wait for the windows to come up
    // (longer on a busy machine) before the first file.
    if (!copyMode_) {
      rc = checkStop();
      if (rc == 0) rc = resetReadyEvent();
    } else {
      rc = stopState();
    }
    if (rc == 0) {
      try {
        rc = transferObject(file);
      } catch (const IException &exception) {
        showExceptionMessage("AProgressWindow::transferLoop call to transferObject()", exception);
        rc = transferObjectThrew;
      } catch (const std::exception &error) {
        showExceptionMessage("AProgressWindow::transferLoop call to transferObject()", IException(error.what()));
        rc = transferObjectThrew;
      }
      if (rc != 0) setStopGo("ERROR", true);
    }
    if (rc != 0) break;
  }
  // FTP mode: the display has taken the last file (it resets its data event
  // after each file) before it is told to stop: a stop signalled earlier
  // would be lost and the display would wait out its limit. Copy mode: the
  // display runs (or the windows have failed, which the state then says)
  // before the completion is shown; its feed leaves the data event alone,
  // so the stop is never lost there.
  if (rc == 0) rc = waitReadyEvent();
  const int settled = settleInstalled();
  if (rc == 0) rc = settled;

  const IString state = stopGo();
  if (rc == 0 && state != "STOP") {
    // The display shows the completion and closes both windows; a display
    // that failed after the last file has gone, so they are closed here.
    setStopGo("STOP", true);
    if (state == "ERROR") closeWindows();
    showCompletion(0);
  } else {
    closeWindows();
    // A stop (Abort, Cancel, a lost connection) tells what the transfer
    // left behind as the completion would.
    if (const IString note = completionNote(); !note.isEmpty()) showText("The transfer stopped. " + note);
  }
  closeLog();
}

int transferProcessObject::settleInstalled()
{
  // The log's buffered lines are written out (a failure reported) before
  // the completion or the end is shown.
  flushLog();
  // Files the log names as installed are on disk before anything says so:
  // their status and the shelves', the catalogue or the completion.
  const int synced = syncInstalledFiles();
  if (synced == 0) markInstalled();
  const int recorded = recordInCatalog(synced == 0);
  return synced != 0 ? synced : recorded;
}

IString transferProcessObject::stopGo() { return IThread::current().variable("StopGo"); }

IString transferProcessObject::logFileName() { return logFile_; }

bool transferProcessObject::writeLogLine(baseObject *object, const IString &text)
{
  if (logStream_.good()) {
    errno = 0;
    logStream_ << text << " " << object->title() << "\r\n";
    if (!logStream_.good()) {
      logErrno_ = errno;
      reportLogWriteFailure();
    }
  }
  return logStream_.good();
}

bool transferProcessObject::flushLog()
{
  if (!logStream_.is_open()) return false;
  if (logStream_.good()) {
    errno = 0;
    logStream_.flush();
    if (!logStream_.good()) {
      logErrno_ = errno;
      reportLogWriteFailure();
    }
  }
  return logStream_.good();
}

void transferProcessObject::reportLogWriteFailure()
{
  if (logWriteReported_) return;
  logWriteReported_ = true;
  showText(kvt::transfer::fillText(getResourceString(logWriteText), {logFile_}) + logFailureLine());
}

IString transferProcessObject::logFailureLine() const
{
  // The stream keeps no reason: the errno of its failed call was kept.
  return "\n\n" + logFile_ + ": " + (logErrno_ != 0 ? systemErrorText(static_cast<unsigned long>(logErrno_))
                                                    : IString("the log could not be written"));
}

void transferProcessObject::reportLogOpenFailure()
{
  showText(kvt::transfer::fillText(getResourceString(logOpenText), {logFile_}) + logFailureLine());
}

bool transferProcessObject::writeLogText(const IString &line)
{
  if (!logStream_.good()) return false;
  errno = 0;
  logStream_ << line << "\r\n";
  logStream_.flush();
  if (!logStream_.good()) logErrno_ = errno;
  return logStream_.good();
}

int transferProcessObject::openLog()
{
  if (logStream_.is_open()) logStream_.close();
  logStream_.clear();
  logWriteReported_ = false;
  // Made by the layer's rule first (a shared work directory's log stays
  // the team's); a log that cannot be made fails the open below, which
  // reports it.
  if (!logFile_.isEmpty()) (void)kvt::os::createFileForAppending(logFile_.str());
  logErrno_ = 0;
  errno = 0;
  // Where the share refuses O_APPEND, the log is written at its end.
  if (logFile_.isEmpty() || kvt::os::takesAppendMode(logFile_.str())) {
    logStream_.open(logFile_.str(), std::ios::out | std::ios::app | std::ios::binary);
  } else {
    logStream_.open(logFile_.str(), std::ios::in | std::ios::out | std::ios::binary);
    logStream_.seekp(0, std::ios::end);
  }
  if (!logStream_.is_open() || !logStream_.good()) {
    logErrno_ = errno;
    logStream_.setstate(std::ios::failbit);
    reportLogOpenFailure();
  }
  if (libraryManagement()) {
    deleteRecordSets();
    newFileRecords = new ACatalogFileObjectsSet(200);
    newShelfRecords = new ACatalogGroupObjectsSet(200);
    ARepository *repository = vaskProfile->repository();
    // Data-set names are matched by name and type while records arrive.
    if (repository && repository->hostType() == ARepository::DPX && repository->catalog())
      repository->catalog()->changeKey(ACatalog::nameTypeKey);
  }
  return 0;
}

int transferProcessObject::closeLog()
{
  if (logStream_.is_open()) {
    // A log that was good to the end is reported when its last lines fail.
    flushLog();
    logStream_.close();
  }
  if (libraryManagement()) deleteRecordSets();
  return 0;
}

int transferProcessObject::recordInCatalog(bool onDisk)
{
  if (!libraryManagement() || !newFileRecords || !newShelfRecords) return 0;
  ARepository *repository = vaskProfile ? vaskProfile->repository() : nullptr;
  ACatalog *catalog = repository ? repository->catalog() : nullptr;
  if (!onDisk || !catalog) {
    // Files that may not be on disk get no record: the next build lists
    // what is there.
    handOverRecords(nullptr);
    return 0;
  }
  catalog->changeKey(repository->hostType() == ARepository::DPX ? ACatalog::repositoryNameKey
                                                                  : ACatalog::nameTypeKey);
  handOverRecords(catalog);
  // The bookcase goes to a data-set host when the job ends, not beside this
  // transfer's session.
  kvt::catalog::CatalogFile file(*catalog);
  if (file.write(0, kvt::catalog::CatalogFile::BookCase::later) == 0) return 0;
  const IString m = file.installWriteFailureText();
  traceToProfile(m);
  showErrorMessage("%s", m.str().c_str());
  return catalogNotWritten;
}

void transferProcessObject::handOverRecords(ACatalog *catalog)
{
  if (!newFileRecords || !newShelfRecords) return;
  if (catalog) {
    kvt::catalog::addRecords(*catalog, newFileRecords, newShelfRecords, 1);
  } else {
    ACatalogGroupObjectsSet::Cursor shelves(*newShelfRecords);
    for (shelves.setToFirst(); shelves.isValid(); shelves.setToNext()) delete shelves.element();
    ACatalogFileObjectsSet::Cursor files(*newFileRecords);
    for (files.setToFirst(); files.isValid(); files.setToNext()) delete files.element();
  }
  newShelfRecords->removeAll();
  newFileRecords->removeAll();
}

void transferProcessObject::deleteRecordSets()
{
  delete newFileRecords;
  newFileRecords = nullptr;
  delete newShelfRecords;
  newShelfRecords = nullptr;
}

IString transferProcessObject::shelvesDirectoryLine() const
{
  const std::vector<IString> lines = directoryLines(shelvesDirectory);
  return lines.empty() ? IString() : lines.front();
}

std::optional<std::filesystem::path> transferProcessObject::shelvesLocalDirectory() const
{
  return pcDirectoryPath(shelvesDirectoryLine());
}

AProgressWindow *transferProcessObject::progressWindow() { return progress_.load(); }

int transferProcessObject::transferObject(fileObject *) { return 0; }

int transferProcessObject::announceFile(const IString &source, const IString &target, double megabytes)
{
  if (copyMode_) {
    feed_.announce(source, target, megabytes);
    return 0;
  }
  displayThread_->setVariable("source", source);
  displayThread_->setVariable("target", target);
  displayThread_->setVariable("size", IString(megabytes));
  return signalData();
}

int transferProcessObject::signalData()
{
  setEvent(dataEvent_);
  const unsigned long error = twdGetLastError();
  if (error == 0) return 0;
  setStopGo("ERROR", false);
  reportEventFailure(setDataFailed, error);
  return static_cast<int>(error);
}

int transferProcessObject::resetReadyEvent()
{
  resetEvent(readyEvent_);
  const unsigned long error = twdGetLastError();
  if (error == 0) return 0;
  setStopGo("ERROR", true);
  reportEventFailure(resetReadyFailed, error);
  return static_cast<int>(error);
}

const IThread &transferProcessObject::readyOwner() const
{
  // The window thread until it has started the display thread; then the
  // display thread, whose ready the loop waits for.
  return displayThread_->id() != 0 ? *displayThread_ : *windowThread_;
}

bool transferProcessObject::windowSideEnded() const
{
  // A thread object that was started has an id; one that has ended is no
  // longer running.
  const auto ended = [](const IThread &thread) { return thread.id() != 0 && !thread.isStarted(); };
  return ended(*windowThread_) || ended(*displayThread_);
}

int transferProcessObject::waitReadyEvent()
{
  // The display is waited for as long as its side works: the wait gives up
  // when the window or display thread has ended without the ready event, or
  // when the thread that owes it has shown no sign of life for a whole
  // interval. A busy machine only makes the signs come more slowly.
  const IThread *watched = &readyOwner();
  unsigned long long seen = watched->activity();
  unsigned long outcome = 0;
  for (;;) {
    if (waitEvent(readyEvent_, readyWaitLimit_.load())) return 0;
    outcome = twdGetLastError();
    if (outcome != waitTimedOut) break;
    if (windowSideEnded()) {
      // It may have set the event on its way out.
      if (waitEvent(readyEvent_, 0)) return 0;
      outcome = waitTimedOut;
      break;
    }
    const IThread *owner = &readyOwner();
    const unsigned long long now = owner->activity();
    if (owner == watched && now == seen) break;
    watched = owner;
    seen = now;
  }
  setStopGo("ERROR", true);
  if (outcome == waitTimedOut)
    showText(getResourceString(timeoutText));
  else
    reportEventFailure(readyWaitFailed, outcome);
  return static_cast<int>(outcome);
}

void transferProcessObject::setStopGo(const IString &value, bool signal)
{
  displayThread_->setVariable("StopGo", value);
  if (signal) signalData();
}

int transferProcessObject::checkStop()
{
  if (const int rc = waitReadyEvent(); rc != 0) return rc;
  return stopState();
}

int transferProcessObject::stopState()
{
  const IString value = stopGo();
  if (value == "STOP") return 1;
  if (value == "ERROR") return 2;
  return 0;
}

int transferProcessObject::chooseDirectories()
{
  ARepository *repository = vaskProfile->repository();
  if (!repository) return 0;
  shelvesDirectory = repository->directories(ARepository::BKShelf);
  // One line per directory, each ended by CR LF.
  IString list = repository->directories(ARepository::Book);
  list.stripTrailing("\r\n");
  list += "\r\n";
  const std::vector<IString> lines = ASoftcopyDirectoryListWindow::destinationEntries(list);

  unsigned long chosen = 1;
  if (lines.size() > 1) {
    ASoftcopyDirectoryListWindow window(list, owner, windowId, IWindow::desktopWindow(),
                                        ASoftcopyDirectoryListWindow::defaultFramingSpec(),
                                        IFrameWindow::defaultStyle(), ASoftcopyDirectoryListWindow::defaultTitle());
    window.initializePart();
    chosen = window.showModally();
  }
  if (chosen == 0 || chosen > lines.size()) return directoryNotChosen;
  softcopyDirectory = lines[chosen - 1];
  return 0;
}
