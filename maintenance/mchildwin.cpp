/*
 * Runs the Files View, a window over the file records of chosen shelves that can sort, find, save
 * and delete them. command dispatches the menu and the posted events. A delete runs from
 * startDelete to deleteProcess on a thread of its own, which starts analyzeCatalog on another; the
 * posted analysisEnded event brings control back to the window, where analysisEnd has stopAnalysis
 * apply the marks. deleteWorking_ and analysisPending_ tell these stages apart, while marksReady_
 * and guardHeld_ tell stopAnalysis what the analysis thread left for it to apply and release.
 */
#include "maintenance/mchildwin.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <unordered_set>

#include "foundation/aprofileobject.h"
#include "foundation/mprogressobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "maintenance/amaintenancecontainer.h"
#include "maintenance/maintenancewindows.h"
#include "maintenance/objectcount.h"
#include "platform/base/iexception.h"
#include "platform/os/blockpool.h"
#include "platform/ui/iacceleratortable.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ifont.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"

namespace {

constexpr unsigned long clientId = 32776;
const char crlf[] = "\r\n";

}  // namespace

// On a desktop of 1024 by 768 the window is 874 wide and 576 high and stands at (75, 50); below a
// width of 650 only 75 is taken off, so 640 gives 565. A given size without a width stands for the
// real desktop.
IRectangle mChildWin::defaultFramingSpec(const ISize &given)
{
  const ISize desktop = given.width() > 0 ? given : kvt::foundation::desktopSize();
  const long w = desktop.width();
  const long h = desktop.height();
  const long width = w >= 650 ? w - 150 : w - 75;
  return IRectangle(IPoint((w - width) / 2, 50), ISize(width, (h / 4) * 3));
}

// Takes no lock itself; addObjectsToContainer calls it with the record mutex held.
std::vector<ACatalogBaseObject *> mChildWin::filesOfShelves(ACatalogGroupObjectsSet *shelves)
{
  std::vector<ACatalogBaseObject *> files;
  if (!shelves) return files;
  ACatalogGroupObjectsSet::Cursor shelf(*shelves);
  for (shelf.setToFirst(); shelf.isValid(); shelf.setToNext()) {
    if (ACatalogFileObjectsSet *set = shelf.element()->fileObjectsSet()) {
      ACatalogFileObjectsSet::Cursor file(*set);
      for (file.setToFirst(); file.isValid(); file.setToNext()) files.push_back(file.element());
    }
    // The shelf's own file record: another chosen shelf may list it too.
    if (ACatalogFileObject *own = shelf.element()->fileObjectPtr()) files.push_back(own);
  }
  // Each file once, where it is first listed: positions sorted by record,
  // the first of each record kept (flat arrays; 100,000 rows in a few ms).
  std::vector<std::uint32_t> byRecord(files.size());
  // For the files A B A C, with A, B and C at rising addresses, the sorted positions are 0 2 1 3.
  // Position 2 repeats the record before it, so 0, 1 and 3 are kept and the result is A B C.
  std::iota(byRecord.begin(), byRecord.end(), 0u);
  // The sort has to be stable: equal records then keep their positions in rising order, and the
  // first of each run is the first listing. std::less orders unrelated pointers, which a plain <
  // does not promise.
  std::stable_sort(byRecord.begin(), byRecord.end(), [&files](std::uint32_t a, std::uint32_t b) {
    return std::less<const ACatalogBaseObject *>()(files[a], files[b]);
  });
  std::vector<char> keep(files.size(), 0);
  for (std::size_t k = 0; k < byRecord.size(); ++k)
    if (k == 0 || files[byRecord[k]] != files[byRecord[k - 1]]) keep[byRecord[k]] = 1;
  std::size_t kept = 0;
  // Moves the kept entries forward in place; kept never passes k, so no entry is overwritten
  // before it is read.
  for (std::size_t k = 0; k < files.size(); ++k)
    if (keep[k]) files[kept++] = files[k];
  files.resize(kept);
  return files;
}

mChildWin::mChildWin(ACatalogGroupObjectsSet *shelves, ACatalog *catalog, IWindow *notebook,
                     kvt::maintenance::RecordJobs *jobs, unsigned long id,
                     IWindow *parent, const IRectangle &rectangle, const IFrameWindow::Style &style,
                     const char *title)
    : IFrameWindow(id, parent, notebook, rectangle, style | IFrameWindow::menuBar, title), catalog_(catalog),
      notebook_(notebook), find_(catalog ? &catalog->recordMutex() : nullptr)
{
  // applyCatalogMarks drops the marks when no table is held, so the window holds one for as long
  // as it lives.
  if (catalog) replacedBy_ = kvt::maintenance::ReplacedByTable::of(*catalog);
  jobs_ = jobs;
  // jobs_ points either to the object passed in, which has to outlive the window's deletes, or to
  // the window's own, which ownJobs_ frees.
  if (!jobs_ && catalog) {
    ownJobs_ = std::make_unique<kvt::maintenance::RecordJobs>(*catalog);
    jobs_ = ownJobs_.get();
  }
  menuBar_ = new IMenuBar(this);
  IMenuBar &m = *menuBar_;
  m.addSubmenu(itemId(fileMenuOffset), getResourceString(10029));
  m.addText(itemId(deleteOffset), getResourceString(3052), itemId(fileMenuOffset));
  m.addText(itemId(saveAsOffset), getResourceString(10034), itemId(fileMenuOffset));
  m.addText(itemId(exitOffset), getResourceString(3055), itemId(fileMenuOffset));
  m.addSubmenu(itemId(sortMenuOffset), getResourceString(10047));
  m.addText(itemId(sortTitleOffset), getResourceString(10058), itemId(sortMenuOffset));
  m.addText(itemId(sortFileNameOffset), getResourceString(10052), itemId(sortMenuOffset));
  m.addText(itemId(sortReplacedOffset), getResourceString(3042), itemId(sortMenuOffset));
  m.addText(itemId(sortFileTypeOffset), getResourceString(3043), itemId(sortMenuOffset));
  m.addText(itemId(sortReferenceCountOffset), getResourceString(3044), itemId(sortMenuOffset));
  m.addSubmenu(itemId(findMenuOffset), getResourceString(3056));
  m.addText(findFirstId, getResourceString(10064), itemId(findMenuOffset));
  m.addText(findNextId, getResourceString(10065), itemId(findMenuOffset));
  m.addText(findPreviousId, getResourceString(10066), itemId(findMenuOffset));
  m.addSubmenu(itemId(optionsMenuOffset), getResourceString(10067));
  m.addText(itemId(selectAllOffset), getResourceString(10068), itemId(optionsMenuOffset));
  m.addText(itemId(deselectAllOffset), getResourceString(10069), itemId(optionsMenuOffset));
  m.addText(extendedSelectionId, getResourceString(10087), itemId(optionsMenuOffset));
  m.addText(multipleSelectionId, getResourceString(10088), itemId(optionsMenuOffset));
  m.addSubmenu(itemId(helpMenuOffset), getResourceString(10072));
  m.addText(itemId(generalHelpOffset), getResourceString(10073), itemId(helpMenuOffset));
  m.addText(itemId(windowHelpOffset), getResourceString(10074), itemId(helpMenuOffset));
  m.addSeparator(itemId(helpMenuOffset));
  m.addText(itemId(aboutOffset), getResourceString(10075), itemId(helpMenuOffset));
  m.addText(itemId(serviceOffset), getResourceString(10076), itemId(helpMenuOffset));
  // There is no position to move on from yet; findFirst enables Find next when it meets a visible
  // object.
  m.disableItem(findNextId);
  m.disableItem(findPreviousId);
  const bool extended = kvt::maintenance::profileSelectionType() == AProfileObject::extendedSelection;
  m.checkItem(extendedSelectionId, extended);
  m.checkItem(multipleSelectionId, !extended);

  // The keys carry the ids of the menu items, so command handles both alike.
  accelerators_ = std::make_unique<IAcceleratorTable>(
      this, std::vector<IAcceleratorTable::Entry>{{"Ctrl+F", findFirstId}, {"Ctrl+N", findNextId},
                                                  {"Ctrl+P", findPreviousId}});

  clientCanvas_ = new IMultiCellCanvas(clientId, this, this);
  fontText_ = new IStaticText(fontTextId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(10, 40)));
  fontText_->hide();
  objectCountText_ = new IStaticText(objectCountId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(109, 17)));
  statusText_ = new IStaticText(statusId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(109, 17)));
  setClient(clientCanvas_);
  setAutoDeleteObject();
  try {
    container_ = new AMaintenanceContainer(containerId, clientCanvas_, this);
  } catch (const IException &exception) {
    // The failed new assigned nothing to container_; makeConnections, startDelete and the
    // destructor test it for this case.
    IMessageBox box(this);
    box.setTitle("Error");
    box.show("Error starting Files View Container control", IMessageBox::okButton | IMessageBox::informationIcon);
    showExceptionMessage("XXXXXX", exception);
    // Nothing to work on: the window goes once the messages were shown.
    close();
    return;
  }
  clientCanvas_->addToCell(container_, 1, 1, 2, 3);
  clientCanvas_->addToCell(objectCountText_, 1, 4);
  clientCanvas_->addToCell(statusText_, 2, 4);
  clientCanvas_->setColumnWidth(1, IMultiCellCanvas::defaultCellWidth(), true);
  clientCanvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  clientCanvas_->setRowHeight(1, IMultiCellCanvas::defaultCellHeight(), true);

  kvt::maintenance::makeRecordColumns(columns_, true);
  for (std::size_t k = 0; k < 5; ++k) {
    columns_[k]->showSeparators(k == 0 ? IContainerColumn::horizontalSeparator : IContainerColumn::bothSeparators);
    container_->addColumn(columns_[k]);
  }
  container_->setRefreshOn();
  container_->showDetailsView();
  // At least 1, so that the widths worked out from it do not become 0.
  const unsigned long charWidth = std::max(1ul, IFont(fontText_).avgCharWidth());
  columns_[0]->setDisplayWidth(90 * charWidth);
  // The split stands at 60 characters or half the frame, but leaves the
  // right part room for its four columns, so that no value is cut off.
  const long frameWidth = defaultFramingSpec().width();
  long right = 40;  // the frame's borders, the split bar and a scroll bar
  for (std::size_t k = 1; k < 5; ++k) right += static_cast<long>(container_->columnWidth(columns_[k]));
  // With a character width of 8, a frame of 874 and four columns of 420 together, right is 460 and
  // the candidates are 480, 437 and 414; the split stands at 414.
  const long split = std::min({static_cast<long>(60 * charWidth), frameWidth / 2, frameWidth - right});
  // Wide columns can make split negative; the floor of 100 comes before the cast, which would turn
  // a negative value into a huge one.
  container_->setDetailsViewSplit(columns_[0], static_cast<unsigned long>(std::max(split, 100L)));
  container_->show();
  setIcon(appIcon);
  // The rows are made on this thread by the hundred thousand: fewer,
  // larger pages to touch.
  kvt::os::adviseHugePagesForThreadHeap();
  addObjectsToContainer(shelves);
  if (extended) container_->setExtendedSelection();
  else container_->setMultipleSelection();
  setFocus();
}

mChildWin::~mChildWin()
{
  // The window's work is asked to stop first: a box it shows closes with
  // its Cancel answer instead of holding the window's thread.
  for (IThread *t : {&deleteThread_, &countThread_})
    if (t->isStarted()) t->requestStop();
  for (IThread &t : shortThreads_)
    if (t.isStarted()) t.requestStop();
  // The delete thread is waited for first because it starts the analysis thread; only after its
  // end can stopAnalysis be sure to meet the last analysis.
  deleteThread_.waitFor();
  for (IThread &t : shortThreads_) t.waitFor();
  countThread_.waitFor();
  // Also lets go of the run guard, which would otherwise stay held after the window is gone and
  // keep later analyses waiting.
  stopAnalysis();
  if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
  ICommandHandler::stopHandlingEventsFor(this);
  if (container_) {
    ICommandHandler::stopHandlingEventsFor(container_);
    ICnrHandler::stopHandlingEventsFor(container_);
    ICnrMenuHandler::stopHandlingEventsFor(container_);
    IKeyboardHandler::stopHandlingEventsFor(container_);
    // The rows come from rows_, a member that is destroyed only after this body; emptied here, the
    // container holds none of them when it is deleted.
    container_->removeAllObjects();
  }
  accelerators_.reset();
  // The container goes before the columns added to it, and the texts go before the canvas they
  // stand in.
  delete container_;
  for (auto *c : columns_) delete c;
  delete fontText_;
  delete objectCountText_;
  delete statusText_;
  delete clientCanvas_;
  delete menuBar_;
}

ICnrCtl *mChildWin::container() const { return container_; }

mChildWin &mChildWin::initializePart() { return makeConnections(); }

mChildWin &mChildWin::makeConnections()
{
  enableNotification();
  // Each handler attached here is detached again in the destructor, before the controls are
  // deleted.
  ICommandHandler::handleEventsFor(this);
  if (container_) {
    ICommandHandler::handleEventsFor(container_);
    ICnrHandler::handleEventsFor(container_);
    ICnrMenuHandler::handleEventsFor(container_);
    IKeyboardHandler::handleEventsFor(container_);
  }
  return *this;
}

void mChildWin::addObjectsToContainer(ACatalogGroupObjectsSet *shelves)
{
  // Refresh stays off while the rows go in, so that the container need not be redrawn on the way.
  container_->setRefreshOff();
  if (shelves) {
    ACatalogGroupObjectsSet::Cursor first(*shelves);
    // Only the first shelf is named; without shelves the title given to the constructor stands.
    if (first.setToFirst()) setText("TWD - Files View - " + first.element()->fileName());
  }
  {
    // The rows' texts are read from the records as they are added.
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    const std::vector<ICnrObj *> objects = rows_.rowsFor(filesOfShelves(shelves));
    container_->addObjects(objects);
    // The selected ones are found in one walk rather than asked one by one.
    std::vector<ICnrObj *> selected;
    ICnrCtl::ObjectCursor cursor(*container_, ICnrCtl::ObjectCursor::selectedObjects);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) selected.push_back(cursor.current());
    if (!selected.empty()) {
      const std::unordered_set<ICnrObj *> added(objects.begin(), objects.end());
      // Rows that were in the container before this call keep their selection.
      for (ICnrObj *object : selected)
        if (added.count(object)) container_->setSelected(object, false);
    }
  }
  container_->setRefreshOn();
  IWindow::refresh();
  updateObjectCount();
}

void mChildWin::updateObjectCount()
{
  // flash remembers whether this call began the flashing, so that it ends only its own. If a
  // delete sets deleteFlashing_ during the count, the end is left to that delete.
  const bool flash = !deleteFlashing_;
  if (flash) beginFlashing();
  statusText_->setText("Updating object count ...");
  objectCount_ = container_->objectCount();
  objectCountText_->setText(kvt::maintenance::objectCountWords(objectCount_));
  // A running delete keeps the frame flashing and its words shown.
  if (!deleteFlashing_) {
    if (flash) endFlashing();
    statusText_->setText("");
  } else {
    statusText_->setText("Updating the ReplacedBy Column ...");
  }
  ++countsDone_;
}

void mChildWin::refreshContainer()
{
  // The rows' texts are read here, on the calling thread, from records that
  // other threads change under the record mutex.
  std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
  container_->setRefreshOn();
  container_->refresh();
}

void mChildWin::startCount()
{
  if (countThread_.isStarted()) return;
  countThread_.start(this, &mChildWin::updateObjectCount);
}

void mChildWin::startShort(std::function<void()> body)
{
  // Finished threads are dropped when the next short job starts; the destructor waits for those
  // left.
  std::erase_if(shortThreads_, [](IThread &t) { return !t.isStarted(); });
  shortThreads_.emplace_back();
  shortThreads_.back().start(std::move(body));
}

void mChildWin::postToNotebook(unsigned long event)
{
  // Posted because deleteProcess calls this from its own thread, while the notebook handles events
  // on the window's thread.
  notebook_->postEvent(IWindow::commandEvent, IEventParameter1(event));
}

bool mChildWin::startDelete()
{
  if (!container_ || busy()) return false;
  // deleteWorking_ falls just before deleteProcess returns, so the last thread may still be on its
  // way out; it has to be gone before the same thread object is started again.
  deleteThread_.waitFor();
  // Set before the thread starts, so that a second Delete or an Exit coming before its first step
  // already finds a delete at work.
  deleteWorking_ = true;
  menuBar_->disableItem(itemId(deleteOffset));
  setMousePointer(iPointerWait);
  deleteThread_.start(this, &mChildWin::deleteProcess);
  return true;
}

void mChildWin::deleteRunningMessage()
{
  showErrorMessage(this, "%s", "Delete Process is still running");
}

// The message gets a thread of its own so that the delete thread need not wait for its answer, and
// no second one starts while it is up. recordsGone, analysisEnd and the destructor take it down.
void mChildWin::refused()
{
  if (!deleteMessageThread_.isStarted()) deleteMessageThread_.start(this, &mChildWin::deleteRunningMessage);
  postToNotebook(deleteNothing);
}

void mChildWin::deleteProcess()
{
  postToNotebook(deleteStarts);
  // Decides who cleans up: when it is true, analysisEnd ends the flashing and enables the Delete
  // item again; otherwise this method does.
  bool analysing = false;
  // The records this delete chooses stay the ones chosen until its end:
  // while another window's delete holds its own, this one is refused.
  const bool held = jobs_->holdDeleteGate();
  if (!held) {
    refused();
  } else if (deleteSelectedObjects(container_) == 1) {
    analysing = true;
    // Both flags are set before deleteWorking_ falls. In the other order there would be a moment
    // in which neither stage shows and Exit could close the window without stopping the analysis.
    analysisStop_ = false;
    analysisPending_ = true;
    // The delete has ended: what follows is its analysis. The recount is
    // posted first, so it comes before the analysis's 1050.
    deleteWorking_ = false;
    postEvent(IWindow::commandEvent, IEventParameter1(recount));
    // The thread object is free again because stopAnalysis waited for the run before.
    replacedByThread_.start(this, &mChildWin::analyzeCatalog);
    refreshContainer();
    traceToProfile(IString("Delete Process Completed.") + crlf);
  }
  // The gate covers the choice and the removal of the records but not the analysis, which waits
  // for the catalogue's run guard instead.
  if (held) jobs_->releaseDeleteGate();
  popUpMenuShown_ = 0;
  if (!analysing) {
    // Still false when the delete was refused at the gate or declined in a question; then there is
    // no flashing to end.
    if (deleteFlashing_.exchange(false)) {
      endFlashing();
      statusText_->setText("");
    }
    menuBar_->enableItem(itemId(deleteOffset));
  }
  setMousePointer(IPointerHandle());
  ++deletesEnded_;
  // From here on the thread only returns: Exit and the next delete wait for it.
  deleteWorking_ = false;
}

// Returns 1 once DeleteJob has run, even if it deleted no record, and the analysis follows.
// Returns 0 when the user declined, no file record was chosen or the catalogue refused; in each of
// these cases the notebook is sent deleteNothing.
int mChildWin::deleteSelectedObjects(ICnrCtl *container)
{
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet shelves;
  ACatalogFileObjectsSet deletedFiles;
  ACatalogGroupObjectsSet deletedShelves;
  IMessageBox box(this);
  auto nothing = [this] {
    postToNotebook(deleteNothing);
    return 0;
  };
  const ICnrObj *popUpRow = currentRow_;
  // Without a pop-up the selection is taken. With rows 1 and 2 selected, a pop-up row 2 takes
  // both, while a pop-up row 5 takes the cursored object alone.
  const bool walkSelected = !popUpMenuShown_ || (popUpRow && container->isSelected(popUpRow));
  ICnrCtl::ObjectCursor cursor(*container, walkSelected ? ICnrCtl::ObjectCursor::selectedObjects
                                                         : ICnrCtl::ObjectCursor::cursoredObject);
  // The notebook's one question: about the shelves when shelf files are
  // chosen, else the plain confirmation.
  using Answer = kvt::maintenance::NotebookDelete::ShelfAnswer;
  Answer shelfAnswer = Answer::cancel;
  IString question;
  {
    // Read without the record lock, as below: the delete gate held, no
    // other window frees or relinks these records meanwhile.
    std::vector<ACatalogGroupObject *> chosenShelves;
    std::vector<ACatalogFileObject *> others;
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      auto *file = recordAs<ACatalogFileObject>(cursor.current());
      if (!file) continue;
      // A file record with a group object stands for a shelf; the others are plain files. This
      // first walk only prepares the question, and the sets are filled by the second walk below.
      if (file->groupObjectPtr()) chosenShelves.push_back(file->groupObjectPtr());
      else others.push_back(file);
    }
    if (!chosenShelves.empty())
      question = kvt::maintenance::shelfDeleteQuestion(kvt::maintenance::planShelfDelete(chosenShelves, others));
  }
  if (question.isEmpty()) {
    if (box.show(getResourceString(3031), IMessageBox::yesNoButton | IMessageBox::warningIcon) != IMessageBox::yes)
      return nothing();
  } else {
    shelfAnswer = kvt::maintenance::askShelfDelete(box, question);
    if (shelfAnswer == Answer::cancel) return nothing();
  }
  bool referencedMet = false;
  bool any = false;
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    auto *file = recordAs<ACatalogFileObject>(cursor.current());
    if (!file) continue;
    any = true;
    // A shelf's record goes into one of the two sets: the shelf itself after Yes, only its file
    // record after No. The continue passes over the reference count question, which is for plain
    // files.
    if (ACatalogGroupObject *shelf = file->groupObjectPtr()) {
      if (shelfAnswer == Answer::shelves) shelves.add(shelf);
      else files.add(file);
      continue;
    }
    // Asked once, at the first referenced file; anything but OK gives up the whole delete. After
    // OK such files are still handed to DeleteJob, and what really went comes back in
    // deletedFiles.
    if (file->referenceCount() > 0 && !referencedMet) {
      referencedMet = true;
      if (box.show(IString("Files still used in shelves (that is, the reference count is") + crlf +
                       " greater than 0) will not be deleted.",
                   IMessageBox::okCancelButton | IMessageBox::warningIcon) != IMessageBox::ok)
        return nothing();
    }
    files.add(file);
  }
  // Reached, for example, when nothing was selected; the plain confirmation has been answered by
  // then.
  if (!any) {
    postToNotebook(deleteNothing);
    showErrorMessage(this, "%s", getResourceString(3033).str().c_str());
    return 0;
  }
  // The flashing starts only after the last question, so a declined delete does not flash.
  if (!deleteFlashing_.exchange(true)) {
    traceToProfile(IString("Delete Process started.") + crlf);
    beginFlashing();
    statusText_->setText("Deleting selected objects ...");
  }
  // A catalogue that refuses (another delete got in first) deleted nothing.
  if (kvt::catalog::DeleteJob(*catalog_).run(&files, &shelves, &deletedFiles, &deletedShelves) != 0) {
    refused();
    return 0;
  }
  // The delete has written the catalogue before any file went, or named
  // why it could not.
  removeRecords(&deletedFiles, &deletedShelves);
  return 1;
}

void mChildWin::removeRecords(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *shelves)
{
  std::vector<ACatalogBaseObject *> records;
  ACatalogFileObjectsSet::Cursor f(*files);
  for (f.setToFirst(); f.isValid(); f.setToNext()) records.push_back(f.element());
  ACatalogGroupObjectsSet::Cursor g(*shelves);
  for (g.setToFirst(); g.isValid(); g.setToNext()) records.push_back(g.element());
  if (records.empty()) return;
  // Has to come before the records are freed: it takes their marks out of the table and their rows
  // out of the containers, which would otherwise point at freed memory.
  kvt::maintenance::forgetRecords(*catalog_, records);
  // A row whose record went has none now.
  if (!recordOf(currentRow_.load())) currentRow_ = nullptr;
  for (ACatalogBaseObject *record : records) delete record;
  // The sets hold bare pointers to the records just freed, so they are emptied before the caller
  // can walk them.
  files->removeAll();
  shelves->removeAll();
}

void mChildWin::analyzeCatalog()
{
  statusText_->setText("Updating the ReplacedBy Column ...");
  // The master list is read anew for each analysis and dropped after it.
  const std::vector<kvt::maintenance::ExceptionEntry> entries = kvt::maintenance::readExceptionEntries();
  unsigned long fileCount = 0;
  unsigned long shelfCount = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    if (catalog_->fileObjectsSet()) fileCount = catalog_->fileObjectsSet()->numberOfElements();
    if (catalog_->groupObjectsSet()) shelfCount = catalog_->groupObjectsSet()->numberOfElements();
  }
  const unsigned long records = fileCount + shelfCount;
  // With 100 files and 10 shelves the total is 110 without entries, 140 with 30 entries and 220
  // with 150. fileCount includes missing files, which analysisRecords leaves out, so the figures
  // can be higher than the number of records analysed.
  const unsigned long total = entries.empty()              ? records
                              : entries.size() > fileCount ? 2 * records
                                                           : records + entries.size();
  // For 20 or fewer progress_ stays null, and step and closeProgress find nothing to do.
  if (total > 20) {
    std::lock_guard<std::mutex> lock(progressMutex_);
    progress_ = std::make_unique<MProgressObject>(static_cast<double>(total), 0);
    progress_->updateIndicatorText("Analyzing Catalog ...", 0);
  }
  auto closeProgress = [this] {
    // The mutex keeps progressShown from looking at progress_ while it is being freed.
    std::lock_guard<std::mutex> lock(progressMutex_);
    if (progress_) progress_->closeProgressWindow();
    progress_.reset();
  };
  // Waits for a running delete or analysis; gives up when Exit stops it.
  while (!catalog_->runGuard().try_acquire_for(std::chrono::milliseconds(50))) {
    // Looked at after each wait of 50 ms, so a stop is noticed about that soon. The guard is not
    // held here, and guardHeld_ stays false.
    if (analysisStop_) {
      closeProgress();
      return;
    }
  }
  // Tells stopAnalysis to release the guard. That happens on another thread than this one, which a
  // mutex would not allow.
  guardHeld_ = true;
  std::vector<ACatalogBaseObject *> files;
  std::vector<ACatalogBaseObject *> shelves;
  // The records are taken only now that the guard is held; pointers collected before the wait
  // could have been freed by the delete that was waited for.
  kvt::maintenance::analysisRecords(*catalog_, files, shelves);
  auto step = [&](kvt::maintenance::AnalysisStep s) {
    std::lock_guard<std::mutex> lock(progressMutex_);
    if (!progress_) return;
    using S = kvt::maintenance::AnalysisStep;
    // With 100 files, 10 shelves and 30 entries the indicator is set to 100, then 110, then 140.
    if (s == S::exceptions) progress_->updateIndicatorText("Comparing Catalog with Exception File ...", total);
    else progress_->updateIndicatorText("Analyzing Catalog ...", static_cast<int>(s == S::files ? fileCount : records));
  };
  const bool done = kvt::maintenance::catalogMarks(files, shelves, entries, marks_, &analysisStop_, step);
  closeProgress();
  // A stopped run leaves the guard held and marks_ incomplete; stopAnalysis, which set the stop
  // and waits for this thread, clears both.
  if (!done) return;
  // Set before the event is posted, so that the handler finds it. From here on this thread leaves
  // marks_ alone.
  marksReady_ = true;
  postEvent(IWindow::commandEvent, IEventParameter1(analysisEnded));
}

bool mChildWin::progressShown() const
{
  std::lock_guard<std::mutex> lock(progressMutex_);
  return progress_ && progress_->window();
}

void mChildWin::stopAnalysis()
{
  analysisStop_ = true;
  // Serves a finished run as well as one to be broken off. After the wait no analysis thread
  // touches marks_, so the marks can be applied here. A second call, as from the destructor after
  // analysisEnd, finds both flags false and applies and releases nothing.
  replacedByThread_.waitFor();
  // Marks worked out to the end still go in; then the guard is free.
  if (marksReady_.exchange(false)) kvt::maintenance::applyCatalogMarks(*catalog_, marks_);
  marks_.clear();
  // Released after the marks are in: a delete let in earlier could free records that the marks
  // still name.
  if (guardHeld_.exchange(false)) catalog_->runGuard().release();
}

void mChildWin::analysisEnd()
{
  // exitWindow may have dealt with the analysis while its event was still in the queue; that late
  // event is ignored here.
  if (!analysisPending_) return;
  stopAnalysis();
  // Comes after stopAnalysis, so that the rows are read with the new marks in the table.
  refreshContainer();
  if (deleteFlashing_.exchange(false)) endFlashing();
  statusText_->setText("");
  if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
  menuBar_->enableItem(itemId(deleteOffset));
  analysisPending_ = false;
  postToNotebook(deleteEnded);
  ++analysesEnded_;
}

void mChildWin::recordsGone()
{
  // Rows that are left may have named a record that went (their
  // "Replaced By" mark went with it): their texts are read again.
  refreshContainer();
  startCount();
  if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
  // The objects the pop-up and the find position name may be gone.
  currentRow_ = nullptr;
  popUpMenuShown_ = 0;
  // The find snapshot holds bare object pointers. Its two menu items stay disabled until the next
  // Find first.
  find_.forget();
  menuBar_->disableItem(findNextId);
  menuBar_->disableItem(findPreviousId);
  // A view left without rows closes itself. The exit is posted, so this handler returns before the
  // window goes.
  if (container_->objectCount() == 0) postEvent(IWindow::commandEvent, IEventParameter1(itemId(exitOffset)));
}

bool mChildWin::exitWindow()
{
  // While the delete itself runs the window stays open and says so; an analysis, by contrast, is
  // broken off below.
  if (deleteRunning()) {
    if (!deleteMessageThread_.isStarted()) deleteMessageThread_.start(this, &mChildWin::deleteRunningMessage);
    return false;
  }
  deleteThread_.waitFor();
  // The count writes to statusText_ and the container, so it has to end before the window closes.
  countThread_.waitFor();
  if (analysisPending_) {
    // The progress window closes with the analysis; the notebook hears the
    // delete's end as it would from 1050.
    stopAnalysis();
    // Cleared so that an analysisEnded event already posted does nothing and the notebook is told
    // of the end once.
    analysisPending_ = false;
    deleteFlashing_ = false;
    postToNotebook(deleteEnded);
  }
  endFlashing();
  statusText_->setText("");
  close();
  return true;
}

bool mChildWin::selectAll(bool select)
{
  ACatalogCnrApplyFn apply(container_, select);
  container_->applyToAllObjects(apply);
  return true;
}

bool mChildWin::setExtendedSelection()
{
  kvt::maintenance::setSelectionType(container_, AProfileObject::extendedSelection, menuBar_, extendedSelectionId, multipleSelectionId);
  return true;
}

bool mChildWin::setMultipleSelection()
{
  kvt::maintenance::setSelectionType(container_, AProfileObject::multipleSelection, menuBar_, extendedSelectionId, multipleSelectionId);
  return true;
}

bool mChildWin::saveAs()
{
  // Page 2 is the one whose report lines carry the reference count.
  kvt::maintenance::saveContainerReport(this, container_, 2, catalog_ ? &catalog_->recordMutex() : nullptr);
  return true;
}

void mChildWin::findFirst()
{
  find_.findFirst(this, findTextObject_, container_, {menuBar_, findNextId, findPreviousId});
}

void mChildWin::showServiceWindow() { kvt::maintenance::showServiceWindow(this); }

void mChildWin::showAboutWindow() { kvt::maintenance::showAboutWindow(this); }

bool mChildWin::makePopUpMenu(IMenuEvent &event)
{
  // Reported as handled without showing a menu, so no second delete can be chosen from one
  // meanwhile.
  if (busy()) return true;
  ICnrObj *row = objectUnderMouse(event);
  ACatalogBaseObject *record = recordOf(row);
  if (!record) return false;
  // The row becomes the only selection and the cursored object too, so deleteSelectedObjects finds
  // it by either kind of cursor.
  currentRow_ = row;
  ICnrCtl::ObjectCursor selected(*container_, ICnrCtl::ObjectCursor::selectedObjects);
  for (selected.setToFirst(); selected.isValid(); selected.setToNext()) container_->setSelected(selected.current(), false);
  container_->setSelected(row);
  container_->setEmphasis(row, ICnrCtl::sourceEmphasis);
  container_->setCursor(row);
  menuBar_->enableItem(itemId(deleteOffset));
  auto *menu = new IPopUpMenu(container_, itemId(popUpMenuOffset));
  menu->addText(itemId(deleteOffset), getResourceString(3052));
  menu->setAutoDeleteObject();
  menu->show(event.mousePosition());
  // Makes deleteSelectedObjects look at currentRow_. The Delete key, the end of a delete and
  // recordsGone set it back to 0.
  popUpMenuShown_ = 1;
  return true;
}

bool mChildWin::virtualKey(IKeyboardEvent &event)
{
  if (event.virtualKey() != IKeyboardEvent::deleteKey) return false;
  // Ignored while this window's delete or its analysis runs.
  if (busy()) return true;
  // The key means the selection, whatever row an earlier pop-up was opened on.
  popUpMenuShown_ = 0;
  startDelete();
  return true;
}

bool mChildWin::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  // Closing from the system menu takes the same way as Exit, so exitWindow can refuse it during a
  // delete. Returning true marks the event as handled here.
  postEvent(IWindow::commandEvent, IEventParameter1(itemId(exitOffset)));
  return true;
}

bool mChildWin::command(ICommandEvent &event)
{
  const unsigned long command = event.commandId();
  switch (command) {
  case catalogueShrank:
    recordsGone();
    return false;
  case recount:
    startCount();
    return false;
  case analysisEnded:
    analysisEnd();
    return false;
  case findFirstId:
    findFirst();
    return true;
  case findNextId:
  case findPreviousId: {
    const bool forward = command == findNextId;
    // The search runs on a short thread, so a long walk does not hold up the window; forward is
    // copied because this call has returned by then.
    startShort([this, forward] {
      find_.findAgain(forward, findTextObject_, {menuBar_, findNextId, findPreviousId});
    });
    return true;
  }
  case extendedSelectionId: return setExtendedSelection();
  case multipleSelectionId: return setMultipleSelection();
  default: break;
  }
  // The subtraction below is unsigned: a command under id() would wrap to a huge offset, so it is
  // turned away first.
  if (command < id()) return false;
  using K = ACatalogCnrCompareFn;
  auto sort = [this](K::Kind kind) {
    ICnrCtl *container = container_;
    // container and kind are captured by value because this lambda has ended when the thread runs;
    // this stays valid since the destructor waits for the short threads.
    startShort([this, container, kind] {
      {
        // Sorting compares texts of the records, which other threads change under this mutex.
        std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
        container->sort(ACatalogCnrCompareFn(kind));
      }
      ++sortsEnded_;
    });
    return true;
  };
  switch (static_cast<ItemOffset>(command - id())) {
  case exitOffset: return exitWindow();
  case deleteOffset: return startDelete();
  case saveAsOffset:
    saveAs();
    // Counted after saveAs has returned, that is, once its dialog and messages are done.
    ++commandsEnded_;
    return true;
  case sortTitleOffset: return sort(K::title);
  case sortFileNameOffset: return sort(K::fileName);
  case sortFileTypeOffset: return sort(K::fileType);
  case sortReplacedOffset: return sort(K::replacedBy);
  case sortReferenceCountOffset: return sort(K::referenceCount);
  case selectAllOffset: return selectAll(true);
  case deselectAllOffset: return selectAll(false);
  case generalHelpOffset:
    callViewer("KVTMGMT ", "DOROD");
    return true;
  case windowHelpOffset:
    callViewer("KVTMGMT Maintaining Your Repository", "DOROD");
    return true;
  case aboutOffset:
    showAboutWindow();
    ++commandsEnded_;
    return true;
  case serviceOffset:
    showServiceWindow();
    ++commandsEnded_;
    return true;
  default: return false;
  }
}
