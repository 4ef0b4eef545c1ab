#include "transfer/copyobject.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/texts.h"
#include "ftp/ainetftpobject.h"
#include "platform/base/idate.h"
#include "platform/base/itime.h"
#include "platform/os/atomicfile.h"
#include "platform/os/copyahead.h"
#include "platform/os/filecopy.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/username.h"
#include "platform/ui/imessagebox.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/localremoval.h"
#include "repository/pcdirectory.h"
#include "transfer/acopywindow.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/mediumfiles.h"
#include "transfer/progressscale.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long messageTitleText = 12210;  // "VASK Message"
constexpr int internalError = 1;
constexpr int stopTransfer = 3;
// Medium files copied ahead of the one landing, and the threads that copy
// them. Large files are copied in their turn, and the copies ahead hold
// little, so that a stop waits for little. The copies are queued in
// batches of half of them: each batch wakes the threads once.
constexpr std::size_t copiesAhead = 32;
constexpr unsigned copyThreads = 2;
constexpr double largestAheadMegabytes = 16;
constexpr double aheadMegabytes = 64;

bool libraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }
bool internetSource() { return vaskProfile && vaskProfile->usingInternet(); }
ARepository *repository() { return vaskProfile ? vaskProfile->repository() : nullptr; }

bool isShelfType(const IString &type)
{
  // Asked for every file on the medium: compared without a copy.
  const auto sameWithoutCase = [](const std::string &text, std::string_view upper) {
    return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
             return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
  };
  return sameWithoutCase(type.str(), "BKSHELF") || sameWithoutCase(type.str(), "BKS");
}

void showText(const IString &text) { showErrorMessage("%s", text.str().c_str()); }

// The first package entry whose file type is type.
std::optional<IString> copyPathOf(const IString &type)
{
  if (!package) return std::nullopt;
  for (const associatedItems &entry : package->itemSet)
    if (entry.getItem() == type) return entry.getPath();
  return std::nullopt;
}

IString mediumSourceText(const fileObject *file)
{
  IString root = vaskProfile ? vaskProfile->cdromDirectory.text() : IString();
  root.stripTrailing('/');
  return root + kvt::transfer::MediumFiles::shownPath(file->filePath());
}

// The directory of a file's path given as text, as parent_path() gives
// it, without building a path for every file landed.
std::string_view parentText(std::string_view file)
{
  const std::size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return {};
  return file.substr(0, slash == 0 ? 1 : slash);
}

bool isReadOnlyFile(const fs::path &path)
{
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  return !kvt::os::mayReplaceFile(path);
}

}  // namespace

copyObject::copyObject(ICnrCtl *container, IWindow *owner) : transferProcessObject(container, owner, true) {}

copyObject::~copyObject()
{
  waitForEnd();
  dropCopiesAhead();
}

void copyObject::reset()
{
  transferProcessObject::reset();
  dropCopiesAhead();
}

void copyObject::dropCopiesAhead()
{
  // Copies not landed leave nothing, and the threads end with the transfer.
  copiesAhead_.reset();
  routesAhead_.clear();
  destinations_.reset();
  lineNames_.reset();
  nextIndex_ = 0;
  routedUpTo_ = 0;
}

int copyObject::start()
{
  if (owner) owner->postEvent(IWindow::commandEvent, copyStartedEvent);
  const int rc = transferProcessObject::start();
  // A new transfer lists the source's directories afresh.
  mediumFiles().setRoot(vaskProfile ? fs::path(vaskProfile->cdromDirectory.text().str()) : fs::path());

  bool begun = false;
  if (rc == 0) {
    unsigned long chosen = 0;
    if (!libraryManagement()) {
      ACopyWindow window(this, windowId, IWindow::desktopWindow(), nullptr, ACopyWindow::defaultFramingSpec(),
                         IFrameWindow::defaultStyle(), ACopyWindow::defaultTitle());
      window.enableNotification();
      window.initializePart();
      window.setFocus();
      chosen = window.showModally();
    }
    if (chosen == 0) begun = begin() == 0;
  }
  if (!begun && owner) owner->postEvent(IWindow::commandEvent, copyCompleteEvent);
  return rc;
}

std::vector<IString> copyObject::destinationDirectories() const
{
  std::vector<IString> directories;
  if (libraryManagement()) {
    directories.push_back(shelvesDirectoryLine());
    directories.push_back(softcopyDirectory);
  } else if (package) {
    for (const associatedItems &entry : package->itemSet) directories.push_back(AVaskDirectory(entry.getPath()).text());
  }
  return directories;
}

int copyObject::syncInstalledFiles()
{
  if (installed_.syncAll()) return 0;
  const int err = errno;
  const std::string &directory = installed_.failedDirectory();
  showErrorMessage("The copied files could not be written to disk:\n\n%s%s%s\n\nThe transfer has not completed.",
                   directory.c_str(), directory.empty() ? "" : ": ", std::strerror(err));
  return internalError;
}

int copyObject::openLog()
{
  transferProcessObject::openLog();

  // Lines of a repository may name a share, found through the mounts. A
  // directory that cannot be checked is named with the reason, never
  // offered for creation (it may well be there); the missing ones are
  // offered in one question.
  IString cannotCheck;
  const std::vector<IString> missing = missingPcDirectories(destinationDirectories(), &cannotCheck);
  if (!cannotCheck.isEmpty()) {
    const unsigned long error = twdGetLastError();
    showErrorMessage("The directory\n\n%s\n\ncannot be checked (%s).", cannotCheck.str().c_str(),
                     systemErrorText(error).str().c_str());
    return static_cast<int>(error);
  }
  if (!missing.empty()) {
    IMessageBox box(nullptr);
    const IMessageBox::Response answer =
        box.show(createDirectoriesQuestion(missing), IMessageBox::yesNoButton | IMessageBox::queryIcon |
                                                         IMessageBox::applicationModal | IMessageBox::moveable);
    if (answer != IMessageBox::yes) return 1;
    if (const IString failure = createPcDirectories(missing); !failure.isEmpty()) {
      const unsigned long error = twdGetLastError();
      showErrorMessage("%s", failure.str().c_str());
      return static_cast<int>(error != 0 ? error : KVT_ERROR_PATH_NOT_FOUND);
    }
  }

  // An install under library management runs under its repository's
  // catalogue lock: no other job writes its directories meanwhile.
  if (libraryManagement()) {
    const std::optional<fs::path> directories[] = {pcDirectoryPath(softcopyDirectory), shelvesLocalDirectory()};
    for (std::size_t k = 0; k < claims_.size(); ++k)
      if (directories[k]) (void)claims_[k].claim(directories[k]->native());
  }

  const bool wasGood = logIsGood();
  writeLogText("");
  writeLogText(IString(std::string(80, '=')));
  writeLogText("Files copied on " + IDate::today().asString() + " at " + ITime::now().asString());
  writeLogText("");
  if (wasGood && !logIsGood()) reportLogOpenFailure();
  return 0;
}

int copyObject::closeLog()
{
  if (libraryManagement()) {
    vaskProfile->showTraceWindow();
    ARepository *target = repository();
    if (target && target->catalog())
      target->catalog()->changeKey(target->hostType() == ARepository::DPX ? ACatalog::repositoryNameKey
                                                                           : ACatalog::nameTypeKey);
    handOverRecords(target ? target->catalog() : nullptr);
  }
  dropCopiesAhead();
  for (auto &claim : claims_) claim.release();
  transferProcessObject::closeLog();
  if (owner) owner->postEvent(IWindow::commandEvent, copyCompleteEvent);
  return 0;
}

std::optional<fs::path> copyObject::targetDirectory(const fileObject *file) const
{
  if (libraryManagement()) {
    if (isShelfType(file->fileType())) return shelvesLocalDirectory();
    return pcDirectoryPath(softcopyDirectory);
  }
  const auto path = copyPathOf(file->fileType());
  if (!path) return std::nullopt;
  return fs::path(AVaskDirectory(*path).text().str());
}

int copyObject::askAbortRetryIgnore(const IString &text)
{
  IMessageBox box(IWindow::desktopWindow());
  box.setTitle(getResourceString(messageTitleText));
  return box.show(text, IMessageBox::abortRetryIgnoreButton | IMessageBox::warningIcon |
                            IMessageBox::applicationModal | IMessageBox::moveable);
}

int copyObject::fetchShelf(fileObject *file)
{
  for (;;) {
    if (aDescriptor && aDescriptor->getShelfFromInternetSite(file)) return 0;
    const IString reason = aDescriptor ? aDescriptor->getErrorMessage() : IString("No descriptor is open");
    const int answer = askAbortRetryIgnore("File " + kvt::transfer::MediumFiles::shownPath(file->filePath()) + "\r\n" + reason);
    if (answer == IMessageBox::abort) return stopTransfer;
    if (answer == IMessageBox::ignore) return -1;
  }
}

int copyObject::fetchFile(fileObject *file)
{
  for (;;) {
    AInetFtpObject fetcher(nullptr);
    if (libraryManagement()) fetcher.setSoftcopyDirectory(softcopyDirectory);
    if (fetcher.getSoftcopyFileFromInternet(aDescriptor, file)) return 0;
    const int answer = askAbortRetryIgnore("File " + kvt::transfer::MediumFiles::shownPath(file->filePath()) + "\r\n" + fetcher.getErrorMessage());
    if (answer == IMessageBox::abort) return stopTransfer;
    if (answer == IMessageBox::ignore) return -1;
  }
}

IString copyObject::copyFailureReason(unsigned long code, int systemError)
{
  switch (code) {
    case 2: return "Source file not found.";
    case 3: return "Target path not found.";
    case KVT_ERROR_TOO_MANY_OPEN_FILES: return "Too many files are open.";
    case 5: return "Access denied.";
    case KVT_ERROR_INVALID_HANDLE: return "The file was closed while it was copied.";
    case KVT_ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory.";
    case KVT_ERROR_NOT_SAME_DEVICE: return "The file cannot be moved to another file system.";
    case KVT_ERROR_NOT_READY: return "The device is not ready (a medium or a network disk is gone).";
    case 26: return "Target is not a DOS disk.";
    // Every system error without a code of its own (an I/O error of the
    // device, a file system's own refusal): its own words say what failed.
    case KVT_ERROR_GEN_FAILURE:
      return systemError != 0 ? "The system reported an error: " + IString(std::strerror(systemError)) + "."
                              : IString("The device or file system reported an error.");
    case 32: return "Sharing violation.";
    case KVT_ERROR_LOCK_VIOLATION: return "The file is locked by another program.";
    case 36: return "Sharing buffer exceeded.";
    case KVT_ERROR_HANDLE_EOF: return "The source changed while it was copied.";
    case KVT_ERROR_NOT_SUPPORTED: return "The file system does not support the copy.";
    case KVT_ERROR_BAD_NETPATH: return "The network path cannot be reached.";
    case KVT_ERROR_FILE_EXISTS: return "The target exists already.";
    case KVT_ERROR_INVALID_PARAMETER: return "The file system refused the request as invalid.";
    case 108: return "Drive is locked.";
    case KVT_ERROR_BROKEN_PIPE: return "The connection to the file ended.";
    case 112: return "Target disk is full.";
    case KVT_ERROR_INVALID_NAME: return "The name leads out of its directory.";
    case KVT_ERROR_DIR_NOT_EMPTY: return "A directory that is not empty is in the target's place.";
    case KVT_ERROR_BUSY: return "The target is busy.";
    case KVT_ERROR_BAD_FORMAT: return "The file cannot be run.";
    case 206: return "Target filename is too long.";
    case KVT_ERROR_BAD_FILE_TYPE: return "The source is not a regular file (a pipe, a device or a directory).";
    case KVT_ERROR_TIMEOUT: return "The file system did not answer in time.";
    default: return "Unknown return code " + IString(code) + " from copy command.";
  }
}

void copyObject::showCopyFailure(const IString &source, const IString &target, const IString &reason)
{
  // The files copied before this one are in the log before the box waits.
  flushLog();
  showText("Copy failed.\n\nSource: " + source + "\nTarget: " + target + "\n\n" + reason + "\n\nProcess is stopped.");
}

void copyObject::routeTarget(const fileObject *file, Route &route) const
{
  // A safe leaf name in the type's directory (the one worked out for the
  // transfer, when there is one, taken without a copy).
  const auto join = [&](const fs::path &directory) {
    route.target = kvt::os::joinLeafName(directory, file->fileName().str());
    route.targetText = route.target ? IString(route.target->string())
                                    : IString(directory.string()) + "/" + file->fileName();
  };
  if (libraryManagement() && destinations_) {
    const auto &directory = isShelfType(file->fileType()) ? destinations_->shelves : destinations_->books;
    if (directory) join(*directory);
  } else if (const auto directory = targetDirectory(file)) {
    join(*directory);
  }
}

copyObject::Route copyObject::mediumRoute(const fileObject *file, kvt::transfer::MediumFiles &medium) const
{
  Route route;
  routeTarget(file, route);
  fs::path found;
  const auto result = medium.find(file->filePath(), found);
  if (result == kvt::transfer::MediumFiles::Result::found) {
    route.sourceText = found.string();
    route.source = std::move(found);
  } else {
    route.sourceText = mediumSourceText(file);
    route.sourceReason = kvt::transfer::MediumFiles::reason(result);
  }
  return route;
}

void copyObject::restorePaths(Route &route)
{
  if (!route.pathsWithCopy) return;
  route.target = fs::path(route.targetText.str());
  route.source = fs::path(route.sourceText.str());
  route.pathsWithCopy = false;
}

void copyObject::beforeFirstFile()
{
  if (internetSource()) return;
  queueCopiesAhead();
}

copyObject::Route copyObject::takeMediumRoute(fileObject *file, std::optional<kvt::os::TransferCopy> &copy)
{
  Route route;
  if (auto queued = routesAhead_.find(file); queued != routesAhead_.end()) {
    const std::shared_ptr<Route> planned = std::move(queued->second.route);
    routesAhead_.erase(queued);
    // Once the copy is taken its thread has done with the route; a copy
    // not begun never touches it.
    copy = copiesAhead_->take(reinterpret_cast<std::uintptr_t>(file));
    if (copy && planned->worked) route = std::move(*planned);
  }
  if (!route.worked) route = mediumRoute(file, mediumFiles());
  // A copy that lands needs no paths; any other road is given them again.
  if (route.pathsWithCopy && !(copy && copy->isPrepared() && copy->target() == route.targetText.str()))
    restorePaths(route);

  // The next files' copies are queued in files() order; a shelf is
  // rewritten first, so it is copied in its turn.
  const std::vector<fileObject *> &all = files();
  std::size_t index = nextIndex_;
  if (index >= all.size() || all[index] != file) {
    const auto at = std::find(all.begin(), all.end(), file);
    if (at == all.end()) return route;
    index = static_cast<std::size_t>(at - all.begin());
  }
  nextIndex_ = index + 1;
  queueCopiesAhead();
  return route;
}

void copyObject::queueCopiesAhead()
{
  // Refilled in batches, when half the files ahead have been taken.
  if (routedUpTo_ > nextIndex_ + copiesAhead / 2) return;
  // The directories stay as they are for the transfer; each file's route
  // takes them from here.
  if (!destinations_ && libraryManagement())
    destinations_ = Destinations{pcDirectoryPath(softcopyDirectory), shelvesLocalDirectory()};
  if (!copiesAhead_) copiesAhead_ = std::make_unique<kvt::os::CopyAhead>(copyThreads);
  const std::vector<fileObject *> &all = files();
  std::vector<kvt::os::CopyAhead::Item> batch;
  double pending = 0;
  for (const auto &queued : routesAhead_) pending += queued.second.megabytes;
  kvt::transfer::MediumFiles &medium = mediumFiles();
  for (std::size_t k = std::max(nextIndex_, routedUpTo_); k < std::min(all.size(), nextIndex_ + copiesAhead); ++k) {
    fileObject *next = all[k];
    const double size = std::max(0.0, next->size());
    if (!isShelfType(next->fileType()) && !routesAhead_.count(next) && size <= largestAheadMegabytes) {
      if (pending > 0 && pending + size > aheadMegabytes) break;
      // The copying thread works the route out, then copies.
      auto planned = std::make_shared<Route>();
      batch.push_back({reinterpret_cast<std::uintptr_t>(next), {}, {},
                       [this, next, planned, &medium, paths = std::pair<fs::path, fs::path>()](
                           const fs::path *&from, const fs::path *&to) mutable {
                         Route worked = mediumRoute(next, medium);
                         worked.worked = true;
                         const bool located = worked.source && worked.target;
                         if (located) {
                           // The paths live as long as this call, which the
                           // copying thread frees: the transfer thread
                           // takes only their texts.
                           paths = {std::move(*worked.source), std::move(*worked.target)};
                           worked.source.reset();
                           worked.target.reset();
                           worked.pathsWithCopy = true;
                           from = &paths.first;
                           to = &paths.second;
                         }
                         *planned = std::move(worked);
                         return located;
                       },
                       static_cast<std::uint64_t>(kvt::transfer::bytesOf(size))});
      routesAhead_.emplace(next, Planned{std::move(planned), size});
      pending += size;
    }
    routedUpTo_ = k + 1;
  }
  copiesAhead_->add(std::move(batch));
}

int copyObject::transferObject(fileObject *file)
{
  const bool shelf = isShelfType(file->fileType());
  const bool internet = internetSource();
  const double megabytes = file->size();

  std::optional<fs::path> target;
  IString targetText;
  std::optional<fs::path> source;
  IString sourceText;
  IString sourceReason;
  std::optional<kvt::os::TransferCopy> ahead;  // the copy made ahead, if any
  bool landsAhead = false;  // ahead is prepared for target; target and source are only texts
  bool ignored = false;  // a failed fetch the user chose to pass over
  bool announced = false;  // the progress window shows this file
  std::optional<IString> keptOwner;  // the owner of a read-only copy kept in the target's place
  if (internet) {
    Route route;
    routeTarget(file, route);
    target = std::move(route.target);
    targetText = route.targetText;
    // Shelves are fetched into the run's temporary directory.
    const AVaskDirectory temp = temporaryDirectory();
    source = kvt::os::joinLeafName(fs::path(temp.text().str()), file->fileName().str());
    // Named as the site names it, not by the fetched copy.
    sourceText = kvt::transfer::MediumFiles::shownPath(file->filePath());
    if (!source) sourceReason = copyFailureReason(KVT_ERROR_INVALID_NAME);
    // A shelf is fetched afresh in every run: one left by an earlier run
    // may be stale.
    if (source && shelf && !(aDescriptor && aDescriptor->shelfFetchedInThisRun(file->fileName()))) {
      // The window shows the shelf before a box about it may ask.
      announceFile(kvt::transfer::MediumFiles::shownPath(file->filePath()), targetText, megabytes);
      announced = true;
      const int fetched = fetchShelf(file);
      if (fetched == stopTransfer) return stopTransfer;
      ignored = fetched < 0;
    }
  } else {
    Route route = takeMediumRoute(file, ahead);
    // Only a copy made ahead that lands comes without paths.
    landsAhead = route.pathsWithCopy;
    target = std::move(route.target);
    targetText = std::move(route.targetText);
    source = std::move(route.source);
    sourceText = std::move(route.sourceText);
    sourceReason = std::move(route.sourceReason);
  }

  // A book its shelf names that the source lacks is named at the end.
  if (ignored || file->missingOnSource()) {
    noteNotTransferred(file);
    return 0;
  }

  // The copy reads the shelf's rewrite; the window, the trace and the
  // boxes name the shelf where it comes from (sourceText), never the
  // rewrite in the process's private directory.
  if (shelf && (source || internet)) {
    const IString rewritten = updateBookshelf2(file, 0, "", "");
    if (!rewritten.isEmpty()) source = fs::path(rewritten.str());
  }

  if (targetText.isEmpty()) {
    showErrorMessage("Internal error - Unknown file type");
    return internalError;
  }

  if (!announced)
    announceFile(sourceText, targetText, megabytes);

  if (internet && !shelf) {
    const int fetched = fetchFile(file);
    if (fetched == stopTransfer) return stopTransfer;
    if (fetched < 0) {
      noteNotTransferred(file);
      return 0;
    }
    if (target) installed_.add(target->parent_path());
  } else {
    // The line is built only for an open trace.
    if (vaskProfile && vaskProfile->traceQueue())
      vaskProfile->putTraceLine("Copy " + sourceText + " to " + targetText + "\r\n");
    if (!target && !landsAhead) {
      showCopyFailure(sourceText, targetText, copyFailureReason(KVT_ERROR_INVALID_NAME));
      return stopTransfer;
    }
    if (!source && !landsAhead) {
      showCopyFailure(sourceText, targetText, sourceReason);
      return stopTransfer;
    }
    // A copy made ahead lands now; one that failed or was not begun is
    // made here (and tells why it fails).
    const bool copied = landsAhead ? ahead->land() : kvt::os::copyFileForTransfer(*source, *target);
    if (copied) {
      // The size the descriptor gives paces the early write-back.
      installed_.add(parentText(targetText.str()),
                     megabytes > 0 ? static_cast<std::uint64_t>(kvt::transfer::bytesOf(megabytes)) : 0);
      writeLogLine(file, targetText);
    } else {
      const unsigned long code = kvt::os::lastError();
      const int systemError = kvt::os::lastErrno();
      if (landsAhead) target = fs::path(targetText.str());
      if (code == KVT_ERROR_ACCESS_DENIED && isReadOnlyFile(*target)) {
        keptOwner = IString(kvt::os::ownerName(*target).value_or("unknown"));
        if (vaskProfile) vaskProfile->putTraceLine("*** File not copied.  Read-only copy already exists.\r\n");
      } else {
        showCopyFailure(sourceText, targetText, copyFailureReason(code, systemError));
        return stopTransfer;
      }
    }
  }

  if (libraryManagement()) addCatalogueRecords(file, targetText, source.value_or(fs::path()));
  if (keptOwner) {
    // The older edition stays: the log, the end message and the status say
    // whose it is, so that its owner can be asked to let it be replaced.
    writeLogLine(file, "*** Read-only copy already exists, not replaced (owner " + *keptOwner + "): " + targetText);
    noteReadOnlyCopyKept(file, targetText, *keptOwner);
  }
  return 0;
}

void copyObject::addCatalogueRecords(fileObject *file, const IString &target, const fs::path &source)
{
  if (!newFileRecords || !newShelfRecords) return;
  const IString name = file->fileName();
  const std::size_t dot = name.indexOf('.');
  const IString stem = dot ? name.subString(1, dot - 1) : name;
  const IString type = dot ? name.subString(dot + 1) : IString();
  ARepository *target_repository = repository();
  const bool dataSets = target_repository && target_repository->hostType() == ARepository::DPX;
  // Named as a build names it (the definition's line and the name), so that
  // a team's machines that mount the share elsewhere read the same record.
  if (!dataSets && target_repository && !lineNames_)
    lineNames_.emplace(target_repository->softcopyDirectories(), target_repository->shelvesDirectories(),
                       [](const IString &line) { return pcDirectoryPath(line); });
  const IString recordName = lineNames_ && !dataSets ? lineNames_->lineName(target) : target;
  auto *record = new ACatalogFileObject(stem, type, type, recordName, file->title(), file->fileDateDate(),
                                        IDate::today(), nullptr, nullptr);
  record->setKeyField(dataSets ? target : name);
  newFileRecords->add(record);
  noteFileInstalled(file);

  if (!isShelfType(file->fileType())) return;
  if (target_repository && target_repository->usingCache() && !source.empty()) {
    if (auto cached = kvt::os::joinLeafName(target_repository->cacheDirectory().text().str(), name.str()))
      if (kvt::os::copyFileForTransfer(source, *cached)) installed_.add(cached->parent_path());
  }
  if (aDescriptor) {
    for (int i = 1; i < ADescriptor::fileTableSize; ++i) {
      groupObject *group = aDescriptor->grpTable[i];
      if (!group) continue;
      const IString groupName = IString::upperCase(group->fileName());
      if (groupName == IString::upperCase(name) || groupName == IString::upperCase(stem)) {
        noteShelfInstalled(group);
        break;
      }
    }
  }
  auto *shelfRecord = new ACatalogGroupObject(record);
  shelfRecord->setKeyField(record->keyField());
  newShelfRecords->add(shelfRecord);
  record->setGroupObjectPtr(shelfRecord);
}
