// The notebook's menus: the menu bar, its items per page and per running
// job, the pop-up menu over an object, the keys, and the command
// dispatcher, which starts the notebook's jobs (mynotebookjobs.cpp) and
// hands the rest to the window (mynotebook.cpp).
#include "maintenance/mynotebook.h"

#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imenu.h"
#include "platform/ui/ipageselectevent.h"
#include "repository/acatalogbaseobject.h"

// Each submenu is added before its items, since an item names its parent by id as the last
// argument. The same ids are the commands that command() switches on, and the later enable,
// disable and setText calls find items by them too.
void MyNoteBook::makeMenuBar(bool extended)
{
  menuBar_ = new IMenuBar(this);
  IMenuBar &m = *menuBar_;
  m.addSubmenu(fileMenu, getResourceString(10029));
  m.addText(viewContentsId, getResourceString(10033), fileMenu);
  m.addSubmenu(detailsMenu, getResourceString(3050), fileMenu);
  m.addText(selectedObjectId, getResourceString(3051), detailsMenu);
  m.addSeparator(fileMenu);
  m.addText(deleteId, getResourceString(3052), fileMenu);
  m.addText(updateReplacedById, getResourceString(3053), fileMenu);
  m.addText(editTitleId, getResourceString(10082), fileMenu);
  m.addText(excludeId, getResourceString(3054), fileMenu);
  m.addSeparator(fileMenu);
  m.addText(saveAsId, getResourceString(10034), fileMenu);
  m.addText(exitId, getResourceString(3055), fileMenu);
  m.addSubmenu(sortMenu, getResourceString(10047));
  m.addText(sortTitleId, getResourceString(10058), sortMenu);
  m.addText(sortFileNameId, getResourceString(10052), sortMenu);
  m.addText(sortReplacedId, getResourceString(3042), sortMenu);
  m.addText(sortFileTypeId, getResourceString(3043), sortMenu);
  m.addText(sortReferenceCountId, getResourceString(3044), sortMenu);
  m.addSubmenu(findMenu, getResourceString(3056));
  m.addText(findFirstId, getResourceString(10064), findMenu);
  m.addText(findNextId, getResourceString(10065), findMenu);
  m.addText(findPreviousId, getResourceString(10066), findMenu);
  m.addSubmenu(optionsMenu, getResourceString(10067));
  m.addText(selectAllId, getResourceString(10068), optionsMenu);
  m.addText(deselectAllId, getResourceString(10069), optionsMenu);
  m.addText(extendedSelectionId, getResourceString(10087), optionsMenu);
  m.addText(multipleSelectionId, getResourceString(10088), optionsMenu);
  m.addSubmenu(helpMenu, getResourceString(10072));
  m.addText(generalHelpId, getResourceString(10073), helpMenu);
  m.addText(windowHelpId, getResourceString(10074), helpMenu);
  // The bar starts in the state pageSelected gives page 1: no exclude, no sort by the fifth key,
  // and no find next or previous.
  m.disableItem(excludeId);
  m.disableItem(sortReferenceCountId);
  m.disableItem(findNextId);
  m.disableItem(findPreviousId);
  // The two selection modes exclude each other, so exactly one of them carries the check mark.
  m.checkItem(extendedSelectionId, extended);
  m.checkItem(multipleSelectionId, !extended);
}

// Sets the base state that pageSelected then adjusts for the page. It leaves excludeId,
// viewContentsId and editTitleId untouched, so each page branch there has to set all three itself,
// or the state of the page left behind would stay.
void MyNoteBook::resetMenuItems()
{
  for (unsigned long item : {sortTitleId, sortFileNameId, sortFileTypeId, sortReplacedId, sortReferenceCountId,
                             findFirstId, selectAllId, deselectAllId, deleteId, detailsMenu, updateReplacedById})
    menuBar_->enableItem(item);
  menuBar_->disableItem(findNextId);
  menuBar_->disableItem(findPreviousId);
}

// Turns items back on after a delete has ended, going by the page flags that pageSelected set. It
// enables only what the shown page allows, then lets disableBusyItems take away what a running job
// still forbids.
void MyNoteBook::enableMenuItems()
{
  menuBar_->enableItem(detailsMenu);
  if (!missingPageShown_) {
    menuBar_->enableItem(deleteId);
    menuBar_->enableItem(updateReplacedById);
  } else {
    menuBar_->enableItem(excludeId);
  }
  if (shelvesPageShown_) {
    menuBar_->enableItem(viewContentsId);
    menuBar_->enableItem(editTitleId);
  }
  disableBusyItems();
}

// Only disables, never enables, so it has to run after the enabling steps of its callers. Busy
// records switch off everything in recordItems; a running send alone switches off just the delete.
void MyNoteBook::disableBusyItems()
{
  if (recordsBusy()) {
    for (unsigned long item : recordItems) menuBar_->disableItem(item);
  } else if (sendsRunning() > 0) {
    menuBar_->disableItem(deleteId);
  }
}

// Maps a sort command to a compare kind. Page 3 uses the same five command ids for other columns:
// sortReplacedId gives fileType there but replacedBy on pages 1 and 2. The texts pageSelected puts
// on the items must stay in step with this mapping.
ACatalogCnrCompareFn::Kind MyNoteBook::sortKind(unsigned long command, int page)
{
  using K = ACatalogCnrCompareFn;
  const bool missing = page == 3;
  switch (command) {
  case sortTitleId: return K::title;
  case sortFileNameId: return K::fileName;
  case sortFileTypeId: return missing ? K::missingShelfName : K::fileType;
  case sortReplacedId: return missing ? K::fileType : K::replacedBy;
  // The default serves sortReferenceCountId, but any id not listed above would end up here as
  // well.
  default: return missing ? K::missingShelfTitle : K::referenceCount;
  }
}

void MyNoteBook::pageSelected(int position)
{
  // The flags and currentContainer_ are set before the page is filled and counted, so those steps
  // already find the new page in place.
  shelvesPageShown_ = position == 1;
  filesPageShown_ = position == 2;
  missingPageShown_ = position == 3;
  popUpMenuShown_ = 0;
  currentContainer_ = position == 1 ? shelvesContainer_ : position == 2 ? filesContainer_ : missingContainer_;
  fillPage(position);
  startObjectCount();
  // One menu bar serves all the pages and keeps its last texts, so both branches write all five
  // sort items; without the else branch, page 3's texts would stay on when going back to page 1 or
  // 2.
  if (position == 3) {
    menuBar_->setText(sortTitleId, getResourceString(3045));
    menuBar_->setText(sortFileNameId, getResourceString(3046));
    menuBar_->setText(sortReplacedId, getResourceString(3047));
    menuBar_->setText(sortFileTypeId, getResourceString(3048));
    menuBar_->setText(sortReferenceCountId, getResourceString(3049));
  } else {
    menuBar_->setText(sortTitleId, getResourceString(10058));
    menuBar_->setText(sortFileNameId, getResourceString(10052));
    menuBar_->setText(sortReplacedId, getResourceString(3042));
    menuBar_->setText(sortFileTypeId, getResourceString(3043));
    menuBar_->setText(sortReferenceCountId, getResourceString(3044));
  }
  // Must come before the page branches: it enables the delete and "Replaced By" items, which page
  // 3 turns off again, and the fifth sort item, which page 1 turns off.
  resetMenuItems();
  if (position == 1) {
    menuBar_->disableItem(excludeId);
    menuBar_->enableItem(viewContentsId);
    menuBar_->enableItem(editTitleId);
    menuBar_->disableItem(sortReferenceCountId);
  } else if (position == 2) {
    menuBar_->disableItem(excludeId);
    menuBar_->disableItem(viewContentsId);
    menuBar_->disableItem(editTitleId);
  } else {
    menuBar_->enableItem(excludeId);
    for (unsigned long item : {deleteId, viewContentsId, updateReplacedById, editTitleId})
      menuBar_->disableItem(item);
  }
  // Comes last, so that a running job overrides whatever the page has just enabled.
  disableBusyItems();
}

bool MyNoteBook::select(IPageSelectEvent &event)
{
  const IPageHandle shown = event.pageHandle();
  // A handle that is neither of the first two pages counts as page 3.
  pageSelected(shown == shelvesPage_ ? 1 : shown == filesPage_ ? 2 : 3);
  ++pageChanges_;
  return false;
}

// These ids are also menu bar commands, so a choice lands in the same cases of command(). An id
// added here needs its text in makePopUpMenu, where an unknown one gets the text of excludeId.
std::vector<unsigned long> MyNoteBook::popUpItems(int page)
{
  if (page == 1) return {viewContentsId, deleteId, selectedObjectId, editTitleId};
  if (page == 2) return {deleteId, selectedObjectId};
  return {selectedObjectId, excludeId};
}

bool MyNoteBook::makePopUpMenu(IMenuEvent &event)
{
  // The destructor raises the count on each way out. Being declared before the locks, it is
  // destroyed after them, so the count rises only once lastPopUpItems_ is written and its mutex is
  // free.
  struct Counted {
    std::atomic<unsigned long> &requests;
    ~Counted() { ++requests; }
  } counted{popUpRequests_};
  // Tested before the row is looked up: while the records are busy, no record is touched, no menu
  // appears and the list of items is emptied.
  if (recordsBusy()) {
    std::lock_guard<std::mutex> lock(popUpMutex_);
    lastPopUpItems_.clear();
    return true;
  }
  ICnrObj *row = objectUnderMouse(event);
  ACatalogBaseObject *record = recordOf(row);
  // With no record under the mouse, the current row, the selection and lastPopUpItems_ keep their
  // earlier values.
  if (!record) return false;
  // The row clicked becomes the current, selected and cursored one, so that the command chosen
  // from the menu works on it.
  currentRow_ = row;
  currentContainer_->setSelected(row);
  currentContainer_->setCursor(row);
  auto *menu = new IPopUpMenu(currentContainer_, 15038);
  const std::vector<unsigned long> items = popUpItems(pageShown());
  for (unsigned long item : items) {
    const unsigned long text = item == viewContentsId    ? 10033
                               : item == deleteId         ? 3052
                               : item == selectedObjectId ? 3050
                               : item == editTitleId      ? 10082
                                                          : 3054;
    menu->addText(item, getResourceString(text));
  }
  {
    // The lock covers just the copy and is released before the menu is shown.
    std::lock_guard<std::mutex> lock(popUpMutex_);
    lastPopUpItems_ = items;
  }
  // No pointer to the menu is kept, so it has to delete itself.
  menu->setAutoDeleteObject();
  menu->show(event.mousePosition());
  popUpMenuShown_ = 1;
  return true;
}

bool MyNoteBook::virtualKey(IKeyboardEvent &event)
{
  // While a title is being edited, the keys belong to the edit field. The delete key falls to the
  // default below and returns false, so it cannot start a delete of records.
  if (titleEditRunning_) {
    switch (event.virtualKey()) {
    case IKeyboardEvent::enter:
    case IKeyboardEvent::newLine:
      // The record is marked as confirmed before closeEdit, so the mark is already there when the
      // edit closes.
      if (ACatalogBaseObject *record = recordOf(currentRow_)) record->setEditConfirmed(1);
      shelvesContainer_->closeEdit();
      return true;
    case IKeyboardEvent::pageUp:
    case IKeyboardEvent::pageDown:
    case IKeyboardEvent::up:
    case IKeyboardEvent::down:
      // Row and page movement is swallowed, which keeps the cursor on the row being edited.
      return true;
    default:
      // Swallows f1 to f12 too; the range test relies on their key codes being consecutive.
      return event.virtualKey() >= IKeyboardEvent::f1 && event.virtualKey() <= IKeyboardEvent::f12;
    }
  }
  if (event.virtualKey() != IKeyboardEvent::deleteKey) return false;
  if (deleteRunning() || analysisRunning()) return false;
  popUpMenuShown_ = 0;
  return startDelete();
}

// Takes user commands as well as the end notices of jobs, such as deleteEnded and sendEnded. Where
// a case raises a counter, it does so after its other work.
bool MyNoteBook::command(ICommandEvent &event)
{
  switch (event.commandId()) {
  case exitId: {
    // A result of 0 keeps the window open; otherwise the window closes and this thread's message
    // loop is told to stop.
    const int mayClose = exitFunction();
    if (mayClose) {
      close();
      IThread::current().stopProcessingMsgs();
    }
    return mayClose != 0;
  }
  case analysisEnded:
    analysisEnd();
    return false;
  case deleteEnded:
  case deleteAbandoned:
    // The delete thread must have finished before the state it used is cleared. An abandoned
    // delete takes the same path, but the Files Views are not told to read again.
    deleteThread_.waitFor();
    jobs_->end(kvt::maintenance::Job::notebookDelete);
    if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
    // exchange reads and clears the flag in one step, so endFlashing runs once for each time it
    // was set.
    if (deleteFlashing_.exchange(false)) endFlashing();
    setStatus("");
    // The row may belong to a record that was deleted, so it must not be used any more.
    currentRow_ = nullptr;
    // The find cursor may stand on a record that went.
    find_.forget();
    menuBar_->disableItem(findNextId);
    menuBar_->disableItem(findPreviousId);
    enableMenuItems();
    startObjectCount();
    // Open Files Views show rows whose "Replaced By" named a record that
    // went: they read their rows again and count anew.
    if (event.commandId() == deleteEnded)
      for (mChildWin *view : filesViews())
        view->postEvent(IWindow::commandEvent, IEventParameter1(childDeleteNotice));
    ++deletesEnded_;
    return false;
  case deleteId: return startDelete();
  case viewContentsId:
    openFilesView();
    return true;
  case childDeleteStarts:
  case childDeleteEnded:
  case childDeleteNothing:
    filesViewEvent(event.commandId());
    return false;
  case excludeId:
    excludeFromShelf();
    ++commandsEnded_;
    return true;
  case editTitleId:
    editTitle();
    return true;
  case generalHelpId:
    callViewer("KVTMGMT ", "DOROD");
    return false;
  case windowHelpId:
    callViewer("KVTMGMT Maintaining Your Repository", "DOROD");
    return false;
  case serviceId:
    showServiceWindow();
    ++commandsEnded_;
    return true;
  case aboutId:
    showAboutWindow();
    ++commandsEnded_;
    return true;
  case selectedObjectId:
  case repositoryDetailsId:
    if (catalog_) showDetails(event.commandId() == repositoryDetailsId ? 1 : 0);
    ++commandsEnded_;
    return true;
  case sendEnded:
    jobs_->end(kvt::maintenance::Job::shelfSend);
    // Records a refused send brought back count again.
    if (sendPutBack_.exchange(false)) updateObjectCount();
    // Several sends may run at once: delete returns and the message thread stops only after the
    // last one. On page 3, or with the records busy, delete stays off.
    if (sendsRunning() == 0) {
      if (!missingPageShown_ && !recordsBusy()) menuBar_->enableItem(deleteId);
      if (ftpMessageThread_.isStarted()) ftpMessageThread_.stop();
    }
    ++sendsEnded_;
    return false;
  case saveAsId:
    saveAs();
    ++commandsEnded_;
    return true;
  case findFirstId:
    if (catalog_) findFirst();
    return true;
  case findNextId:
  case findPreviousId: {
    const bool forward = event.commandId() == findNextId;
    // The direction is copied into the lambda, so the work needs neither the event nor this stack
    // frame when it runs.
    startShort([this, forward] { findAgain(forward); });
    return true;
  }
  case sortTitleId:
  case sortFileNameId:
  case sortFileTypeId:
  case sortReplacedId:
  case sortReferenceCountId:
    if (catalog_) startSort(event.commandId());
    return true;
  case updateReplacedById:
    updateReplacedBy();
    return true;
  case selectAllId: return selectAll(true);
  case deselectAllId: return selectAll(false);
  case extendedSelectionId: return setExtendedSelection();
  case multipleSelectionId: return setMultipleSelection();
  default: return false;
  }
}

bool MyNoteBook::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  // Closing from the system menu is posted as exitId, so it passes the same exitFunction check as
  // the menu item.
  postEvent(IWindow::commandEvent, IEventParameter1(exitId));
  return true;
}
