// The notebook's side of its Files Views: opening them into five slots,
// counting their deletes (1046 adds, 1047 and 1051 take away), telling them
// of a catalogue that lost records (1048), and closing them at Exit.
#include "maintenance/mynotebook.h"

#include "foundation/texts.h"
#include "maintenance/mchildwin.h"
#include "platform/ui/icnrhandler.h"
#include "platform/ui/imenu.h"
#include "repository/acatalog.h"
#include "repository/acataloggroupobject.h"

class AShelfEnterHandler : public ICnrHandler {
public:
  explicit AShelfEnterHandler(MyNoteBook *notebook) : notebook_(notebook) {}

protected:
  bool enter(ICnrEvent &event) override { return notebook_->shelfEntered(event.object()); }

private:
  MyNoteBook *notebook_;
};

std::vector<mChildWin *> MyNoteBook::filesViews() const
{
  std::vector<mChildWin *> open;
  std::lock_guard<std::mutex> lock(filesViewsMutex_);
  for (const FilesViewSlot &slot : filesViews_)
    if (slot.window && IWindow::windowWithHandle(slot.handle) == slot.window) open.push_back(slot.window);
  return open;
}

void MyNoteBook::openFilesView()
{
  if (!catalog_ || recordsBusy()) return;
  setMousePointer(iPointerWait);
  const std::vector<ACatalogBaseObject *> chosen = commandObjects(shelvesContainer_);
  if (chosen.empty()) {
    showErrorMessage(this, "%s", "You must select an item before using this function.");
    setMousePointer(IPointerHandle());
    return;
  }
  ACatalogGroupObjectsSet shelves(20);
  for (ACatalogBaseObject *object : chosen)
    if (auto *shelf = dynamic_cast<ACatalogGroupObject *>(object)) shelves.add(shelf);
  std::unique_lock<std::mutex> lock(filesViewsMutex_);
  // A slot whose window closed itself is free; its pointer is only compared.
  for (FilesViewSlot &slot : filesViews_)
    if (slot.window && IWindow::windowWithHandle(slot.handle) != slot.window) slot = FilesViewSlot();
  FilesViewSlot *free = nullptr;
  for (FilesViewSlot &slot : filesViews_)
    if (!slot.window && !free) free = &slot;
  lock.unlock();
  if (free) {
    auto *view = new mChildWin(&shelves, catalog_, this, jobs_.get(), 15000, IWindow::desktopWindow(),
                               mChildWin::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                               mChildWin::defaultTitle().str().c_str());
    // One whose container failed has shown why and closes itself.
    if (view->isUsable()) {
      view->initializePart();
      view->setFocus();
      view->show();
      std::lock_guard<std::mutex> again(filesViewsMutex_);
      *free = FilesViewSlot{view, view->handle()};
    }
  } else if (!filesViewMessageThread_.isStarted()) {
    filesViewMessageThread_.start(this, &MyNoteBook::tooManyFilesViewsMessage);
  }
  setMousePointer(IPointerHandle());
  popUpMenuShown_ = 0;
}

bool MyNoteBook::shelfEntered(ICnrObj *object)
{
  if (!object || !shelvesPageShown_ || recordsBusy()) return false;
  openFilesView();
  return true;
}

void MyNoteBook::filesViewEvent(unsigned long event)
{
  using kvt::maintenance::Job;
  if (!jobs_) return;
  if (event == childDeleteStarts) {
    jobs_->begin(Job::filesViewDelete);  // counted, never refused here
    disableBusyItems();
  } else {
    jobs_->end(Job::filesViewDelete);
  }
  if (event != childDeleteStarts && childDeletesRunning() == 0) {
    if (childDeleteMessageThread_.isStarted()) childDeleteMessageThread_.stop();
    if (!deleteRunning() && !analysisRunning()) enableMenuItems();
  }
  if (event == childDeleteEnded) {
    // Records may have gone: what the pop-up and the find position name.
    currentRow_ = nullptr;
    popUpMenuShown_ = 0;
    find_.forget();
    menuBar_->disableItem(findNextId);
    menuBar_->disableItem(findPreviousId);
    refreshPages();
    updateObjectCount();
    if (filesViewMessageThread_.isStarted()) filesViewMessageThread_.stop();
    for (mChildWin *view : filesViews())
      view->postEvent(IWindow::commandEvent, IEventParameter1(childDeleteNotice));
  }
  ++filesViewEvents_;
}

void MyNoteBook::refreshPages()
{
  // The rows' texts are read here from records that Files Views' threads
  // change under the record mutex.
  std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) c->refresh();
}

bool MyNoteBook::filesViewsMayClose()
{
  bool busy = childDeletesRunning() > 0;
  for (mChildWin *view : filesViews()) busy = busy || view->busy();
  if (!busy) return true;
  if (!childDeleteMessageThread_.isStarted())
    childDeleteMessageThread_.start(this, &MyNoteBook::deleteRunningMessage);
  return false;
}

void MyNoteBook::closeFilesViews()
{
  // Each closes and is deleted here, on this thread, with its threads.
  for (mChildWin *view : filesViews()) view->sendEvent(IWindow::closeEvent);
  std::lock_guard<std::mutex> lock(filesViewsMutex_);
  for (FilesViewSlot &slot : filesViews_) slot = FilesViewSlot();
}

void MyNoteBook::connectFilesViews()
{
  shelfEnterHandler_ = std::make_unique<AShelfEnterHandler>(this);
  shelfEnterHandler_->handleEventsFor(shelvesContainer_);
}

void MyNoteBook::disconnectFilesViews()
{
  if (shelfEnterHandler_ && shelvesContainer_) shelfEnterHandler_->stopHandlingEventsFor(shelvesContainer_);
  closeFilesViews();
  if (childDeleteMessageThread_.isStarted()) childDeleteMessageThread_.stop();
  if (filesViewMessageThread_.isStarted()) filesViewMessageThread_.stop();
}

void MyNoteBook::tooManyFilesViewsMessage()
{
  showErrorMessage(this, "%s", "Too many File-View windows open, close some windows");
}
