/*
 * Flattens the products, shelves and files of a container into one set to transfer, gathers what
 * happened to them, and brings the container up to date at the end. reset() starts a run and
 * createSetOfFiles() fills the set through addFile(). The note functions then record files left
 * out, read-only copies kept, and files and shelves installed. markInstalled() turns the installed
 * ones into statuses, which createSetOfFiles() reads for shelf and file items under library
 * management. showCompletion() reports the rest and clears the container. The lists hold plain
 * pointers to the container's objects and do not own them.
 */
#include "transfer/processobject.h"

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "transfer/mediumfiles.h"
#include "platform/os/files.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/imessagebox.h"

namespace {

constexpr unsigned long messageTitle = 12210;   // "VASK Message"
constexpr unsigned long completedText = 12508;  // "This function has completed."
constexpr unsigned long removeItemsText = 12202;  // "Do you want to remove the items in the Process List?"

// Without a profile the answer is no, so callers need no null check of their own.
bool libraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }

// The rule for new files: with the option for new files and a container
// item marked new, only the files marked new go.
bool takesFile(const baseObject &item, const fileObject &file, int copyChanged)
{
  // Both conditions are needed to narrow the choice: an item without the mark sends all its files
  // even when the option is on.
  if (item.chgStat() == "*" && copyChanged) return file.chgStat() == "*";
  return true;
}

}  // namespace

AProcessListOwner::~AProcessListOwner() = default;

// A log directory set in the profile wins. The fallback is worked out at each call and is not
// written to the profile here.
AVaskDirectory rememberedLogDirectory()
{
  if (!vaskProfile) return AVaskDirectory();
  if (!vaskProfile->logDirectory.text().isEmpty()) return vaskProfile->logDirectory;
  // The log outlives the process: never in the process's own directory.
  return vaskProfile->runningInstalled() && !vaskProfile->temporaryIsProcesssOwn() ? vaskProfile->tempDirectory
                                                                                     : vaskProfile->workDirectory;
}

processObject::processObject(ICnrCtl *container, IWindow *owner)
    : logDirectory(rememberedLogDirectory()), container(container), owner(owner)
{
  // These are copies: a later setCopyAll() or setCopyChanged() reaches the profile when
  // createSetOfFiles() runs, and not under library management.
  if (vaskProfile) {
    allFilesOption = vaskProfile->copyAll();
    changedFilesOption = vaskProfile->copyChanged();
  }
  fileSet_.reserve(100);
}

processObject::~processObject()
{
  // reset() leaves this list alone, so the temporary shelf files last through several runs and go
  // with the object.
  for (const auto &path : temporaryShelves_) kvt::os::removeFile(path);
}

// Goes before createSetOfFiles(), which adds to the set and the totals without clearing them. The
// options and the log directory stay as they are.
void processObject::reset()
{
  sizeTotal_ = 0.0;
  fileCount_ = 0;
  fileSet_.clear();
  inSet_.clear();
  notTransferred_.clear();
  notTransferredSet_.clear();
  installedFiles_.clear();
  keptFiles_.clear();
  installedShelves_.clear();
  keptCopies_.clear();
}

int processObject::addFile(fileObject *file)
{
  debug_file << "processObject::addFile() " << file->title() << std::endl;
  // A file reached twice, say through two shelves that hold the same object, is counted once: a
  // size of 2.5 adds 2.5 to the total and 1 to the count. The vector keeps the order in which
  // files were first met.
  if (inSet_.insert(file).second) {
    fileSet_.push_back(file);
    setTotalSize(totalSize() + file->size());
    incrementNumberOfFiles();
  }
  // The walk in createSetOfFiles() stops at a result other than 0.
  return 0;
}

bool processObject::checkForNew(ICnrCtl *items)
{
  debug_file << "processObject::checkForNew() entry" << std::endl;
  bool found = false;
  ICnrCtl::ObjectCursor cursor(*items);
  for (cursor.setToFirst(); cursor.isValid() && !found; cursor.setToNext()) {
    auto *item = dynamic_cast<baseObject *>(cursor.current());
    if (!item) continue;
    const IString type = item->objectType();
    // A single file marked new does not count, as the option for new files has no effect on FILE
    // items in createSetOfFiles().
    found = (type == "PRODUCT" || type == "SHELF") && item->chgStat() == "*";
  }
  debug_file << "processObject::checkForNew() exit.  Boolean rc = " << (found ? 1 : 0) << std::endl;
  return found;
}

// Returns 0, the code with which addFile() stopped the walk, or noFilesToTransfer. The container's
// items are told apart by their type text and then cast; an item whose class does not match its
// type is passed over.
int processObject::createSetOfFiles()
{
  debug_file << "processObject::createSetOfFiles() entry" << std::endl;
  const bool managed = libraryManagement();
  // Under library management the profile keeps its own log directory and options, and this
  // object's values are not saved.
  if (!managed && vaskProfile) {
    vaskProfile->logDirectory = logDirectory;
    vaskProfile->setCopyChanged(copyChanged());
    vaskProfile->setCopyAll(copyAll());
    logDirectory = vaskProfile->logDirectory;
  }

  int rc = 0;
  ICnrCtl::ObjectCursor cursor(*container);
  for (cursor.setToFirst(); cursor.isValid() && rc == 0; cursor.setToNext()) {
    auto *item = dynamic_cast<baseObject *>(cursor.current());
    if (!item) continue;
    const IString type = item->objectType();
    if (type == "PRODUCT") {
      auto *product = dynamic_cast<prodObject *>(item);
      if (!product) continue;
      // Positions in these lists start at 1, so the loops run up to and including the number of
      // elements.
      for (unsigned long s = 1; s <= product->shelfList.numberOfElements() && rc == 0; ++s) {
        groupObject *shelf = product->shelfList.elementAtPosition(s).bksptr();
        if (!shelf) continue;
        for (unsigned long f = 1; f <= shelf->fileList.numberOfElements() && rc == 0; ++f) {
          fileObject *file = shelf->fileList.elementAtPosition(f).fileptr();
          if (!file) continue;
          // Done before the choice below, so files of a product that are not taken lose their
          // group affiliation too. Files reached through a SHELF item keep theirs.
          file->setGroupAffiliation(" ");
          if (takesFile(*item, *file, copyChanged())) rc = addFile(file);
        }
      }
    } else if (type == "SHELF") {
      auto *shelf = dynamic_cast<groupObject *>(item);
      if (!shelf) continue;
      for (unsigned long f = 1; f <= shelf->fileList.numberOfElements() && rc == 0; ++f) {
        fileObject *file = shelf->fileList.elementAtPosition(f).fileptr();
        if (!file) continue;
        // Under library management the status decides and the option for new files is not asked. A
        // file whose read-only copy was kept has another status than "Installed", so it is offered
        // again in the next run.
        if (managed ? file->chgStat() != "Installed" : takesFile(*item, *file, copyChanged())) rc = addFile(file);
      }
    } else if (type == "FILE") {
      auto *file = dynamic_cast<fileObject *>(item);
      if (file && (!managed || file->chgStat() != "Installed")) rc = addFile(file);
    }
  }
  // This looks at the whole set, not at what this walk added: files left from an earlier run would
  // hide that the container gave none.
  if (rc == 0 && fileSet_.empty()) rc = noFilesToTransfer;
  debug_file << "processObject::createSetOfFiles() exit.  rc = " << rc << std::endl;
  return rc;
}

IString processObject::defaultLogDirectory() { return rememberedLogDirectory().text(); }

int processObject::copyAll() { return allFilesOption; }
int processObject::copyChanged() { return changedFilesOption; }
void processObject::setCopyAll(int option) { allFilesOption = option; }
void processObject::setCopyChanged(int option) { changedFilesOption = option; }
void processObject::setLogDirectory(const IString &directory) { logDirectory.setText(directory); }
double processObject::totalSize() { return sizeTotal_; }
int processObject::numberOfFiles() { return fileCount_; }
void processObject::setTotalSize(double megabytes) { sizeTotal_ = megabytes; }
void processObject::incrementNumberOfFiles() { ++fileCount_; }

// Returns true when the container is empty afterwards, and false when the user keeps the items or
// some must stay because a file was not transferred.
bool processObject::showCompletion(int)
{
  IString missed = notTransferredText();
  // A completion note counts like a missed file for the wording and the icon, even when no file
  // was left out.
  if (const IString note = completionNote(); !note.isEmpty()) missed = missed.isEmpty() ? note : missed + "\n\n" + note;
  const IString kept = keptCopiesText();
  bool empty = false;
  IMessageBox box(owner);
  if (libraryManagement()) {
    // A run that passed files over did not complete: the box says which.
    // One that kept read-only copies completed, but left older editions.
    if (missed.isEmpty())
      box.show(kept.isEmpty() ? IString("Transfer complete") : "Transfer complete\n\n" + kept,
               IMessageBox::okButton | (kept.isEmpty() ? IMessageBox::informationIcon : IMessageBox::warningIcon) |
                   IMessageBox::applicationModal | IMessageBox::defButton1);
    else
      box.show("The transfer ended. " + missed + (kept.isEmpty() ? IString() : "\n\n" + kept),
               IMessageBox::okButton | IMessageBox::warningIcon |
                                                    IMessageBox::applicationModal | IMessageBox::defButton1);
    // No question is asked under library management: the items go once the box is closed.
    empty = true;
  } else {
    box.setTitle(getResourceString(messageTitle));
    // Joined into the same text, kept copies also switch the box below from the information icon
    // to the warning icon.
    if (!kept.isEmpty()) missed = missed.isEmpty() ? kept : missed + "\n\n" + kept;
    const IString text = missed.isEmpty()
                             ? getResourceString(completedText) + "\n" + getResourceString(removeItemsText)
                             : getResourceString(completedText) + "\n" + missed + "\n\n" +
                                   getResourceString(removeItemsText);
    const IMessageBox::Response answer =
        box.show(text, IMessageBox::yesNoButton | (missed.isEmpty() ? IMessageBox::informationIcon : IMessageBox::warningIcon) |
                           IMessageBox::applicationModal | IMessageBox::defButton1);
    empty = answer == IMessageBox::yes;
  }
  if (!empty) return false;
  // The list is tested, not the text shown: a completion note or a kept copy alone does not hold
  // items back.
  if (!notTransferred_.empty()) {
    removeTransferredItems();
    return container->objectCount() == 0;
  }
  container->removeAllObjects();
  recountAfterEmptying();
  return true;
}

void processObject::noteNotTransferred(fileObject *file)
{
  // The set keeps out repeats, while the vector keeps the order for the names in the box. A null
  // file is ignored.
  if (file && notTransferredSet_.insert(file).second) notTransferred_.push_back(file);
}

IString processObject::notTransferredText() const
{
  // 10: a box with more names than that grows past the screen.
  constexpr std::size_t namesShown = 10;
  const std::size_t count = notTransferred_.size();
  if (count == 0) return IString();
  IString text = count == 1 ? IString("1 file was not transferred:")
                            : IString(static_cast<unsigned long>(count)) + " files were not transferred:";
  for (std::size_t i = 0; i < count && i < namesShown; ++i) text += "\n" + kvt::transfer::MediumFiles::shownPath(notTransferred_[i]->filePath());
  // With 12 files the box names the first 10 and ends with "(and 2 more)".
  if (count > namesShown) text += "\n(and " + IString(static_cast<unsigned long>(count - namesShown)) + " more)";
  return text;
}

void processObject::noteReadOnlyCopyKept(fileObject *file, const IString &target, const IString &owner)
{
  // Recorded for the box in each case, even without a file object or library management; the
  // status below needs both.
  keptCopies_.push_back({target, owner});
  if (file && libraryManagement()) {
    // Remembered so that markInstalled() does not overwrite the status set here if the same file
    // is also noted as installed.
    keptFiles_.insert(file);
    file->setChgStat(readOnlyCopyKeptStatus);
  }
}

IString processObject::keptCopiesText() const
{
  // Every one is named: each is an older edition left in the repository.
  const std::size_t count = keptCopies_.size();
  if (count == 0) return IString();
  IString text = count == 1 ? IString("Read-only copy already exists; 1 file was not replaced:")
                            : "Read-only copy already exists; " + IString(static_cast<unsigned long>(count)) +
                                  " files were not replaced:";
  for (const KeptCopy &copy : keptCopies_) text += "\n" + copy.target + " (owner " + copy.owner + ")";
  return text;
}

// An item goes or stays as a whole: a product with one missed book among its shelves stays with
// all of them, so that it can be sent again.
void processObject::removeTransferredItems()
{
  const auto leftOut = [this](const fileObject *file) { return file && wasNotTransferred(file); };
  const auto shelfLeftOut = [&](groupObject *shelf) {
    if (!shelf) return false;
    for (unsigned long f = 1; f <= shelf->fileList.numberOfElements(); ++f)
      if (leftOut(shelf->fileList.elementAtPosition(f).fileptr())) return true;
    return false;
  };
  // Gathered first and removed after the walk, so that the container does not change under the
  // cursor.
  std::vector<ICnrObj *> done;
  ICnrCtl::ObjectCursor cursor(*container);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    bool keep = false;
    if (auto *product = dynamic_cast<prodObject *>(cursor.current())) {
      for (unsigned long s = 1; s <= product->shelfList.numberOfElements() && !keep; ++s)
        keep = shelfLeftOut(product->shelfList.elementAtPosition(s).bksptr());
    } else if (auto *shelf = dynamic_cast<groupObject *>(cursor.current())) {
      keep = shelfLeftOut(shelf);
    } else {
      // An object that is no file either casts to null, counts as not left out and is removed.
      keep = leftOut(dynamic_cast<fileObject *>(cursor.current()));
    }
    if (!keep) done.push_back(cursor.current());
  }
  for (ICnrObj *item : done) container->removeObject(item);
  if (!done.empty()) recountAfterEmptying();
}

// The status is left alone until markInstalled(), so a run that ends before that call does not
// show its files as installed.
void processObject::noteFileInstalled(fileObject *file)
{
  if (file) installedFiles_.push_back(file);
}

void processObject::noteShelfInstalled(groupObject *shelf)
{
  if (shelf) installedShelves_.push_back(shelf);
}

// Applies what noteFileInstalled() and noteShelfInstalled() gathered, then empties the lists, so a
// second call changes nothing.
void processObject::markInstalled()
{
  // The books first: a shelf is whole when its books are.
  for (fileObject *file : installedFiles_)
    if (!keptFiles_.contains(file)) file->setChgStat("Installed");
  installedFiles_.clear();
  // Can be cleared already, because the shelf loop below reads the status of each book and not
  // this set.
  keptFiles_.clear();
  for (groupObject *shelf : installedShelves_) {
    bool whole = true;
    bool kept = false;
    for (unsigned long f = 1; f <= shelf->fileList.numberOfElements() && whole; ++f) {
      const fileObject *book = shelf->fileList.elementAtPosition(f).fileptr();
      // A kept copy does not make the shelf incomplete, it just changes the status the shelf gets.
      // Missing entries are passed over, and books installed in an earlier run count as well.
      if (book && book->chgStat() == readOnlyCopyKeptStatus) kept = true;
      else whole = !book || book->chgStat() == "Installed";
    }
    // Two books installed and one kept give the shelf the kept status. One book still marked "*"
    // leaves the shelf's status as it was.
    if (whole) shelf->setChgStat(kept ? readOnlyCopyKeptStatus : "Installed");
  }
  installedShelves_.clear();
}

void processObject::recountAfterEmptying()
{
  // An owner that is null or not an AProcessListOwner makes the cast null, and nothing is
  // renumbered.
  if (auto *listOwner = dynamic_cast<AProcessListOwner *>(owner)) listOwner->renumberObjects(1);
}
