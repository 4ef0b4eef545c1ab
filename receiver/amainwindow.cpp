/*
 * Creates the five views, publishes them through globals and a numbered table, and reacts to the
 * notifications they send. buildWindows has to run first: it creates and fills the views,
 * activates one and connects the notifications last. After that dispatchNotificationEvent does the
 * work: it switches views, hides and shows them around a transfer, or ends the message loop,
 * setting the restart flag beforehand when another pass is wanted. The number of the current view
 * is not kept here but read from the profile through activeViewNumber.
 */
#include "receiver/amainwindow.h"
#include "receiver/savelines.h"

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/profilesetup.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/ifont.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/views/aproductviewwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receiver/views/atreeviewwindow.h"
#include "transfer/adescriptorpointer.h"

AFileViewWindow *aFileViewWindow = nullptr;
AShelfViewWindow *aShelfViewWindow = nullptr;
AProductViewWindow *aProductViewWindow = nullptr;
AProcessListWindow *aProcessListWindow = nullptr;
kvt::receiver::ProcessListEdits *processListEdits = nullptr;
ATreeViewWindow *aTreeViewWindow = nullptr;
// Indexed by the profile's view number: 0 process list, 1 files, 2 shelves, 3 products, 4 tree.
// The destructor deletes the views through this table; the named pointers above refer to the same
// objects and are merely cleared.
AVaskWindow *viewTable[5] = {};

namespace {

constexpr unsigned long maxFontHeight = 24;

// Creates one view; a failure is shown as "VASK error <number>." and ends
// the program, or the job's thread under library management.
template <class View> View *createView(AMainWindow *owner, unsigned long id, const IRectangle &framing,
                                       unsigned long titleText, int errorNumber)
{
  try {
    const IString title = getResourceString(titleText);
    auto *view = new View(owner, id, IWindow::desktopWindow(), framing, AVaskWindow::viewStyle(), title);
    view->initializePart();
    return view;
  } catch (const IException &exception) {
    showExceptionMessage(kvt::receiver::vaskErrorText(errorNumber).str().c_str(), exception);
    IApplication::current().exit(1);
  }
}

} // namespace

// Creates no view yet. The flag belongs to the caller; when it is null, Open another source and
// Refresh do not end the pass.
AMainWindow::AMainWindow(int *restartFlag) : IObjectWindow(), restartFlag_(restartFlag) {}

AMainWindow::~AMainWindow()
{
  // The controller disconnects from itself first and from each view before deleting it, so a view
  // being destroyed cannot call back into a controller that is going away.
  stopHandlingNotificationsFor(*this);
  for (AVaskWindow *&view : viewTable) {
    if (view) view->stopOperations();
    if (view) stopHandlingNotificationsFor(*view);
    delete view;
    view = nullptr;
  }
  aFileViewWindow = nullptr;
  aShelfViewWindow = nullptr;
  aProductViewWindow = nullptr;
  aProcessListWindow = nullptr;
  processListEdits = nullptr;
  aTreeViewWindow = nullptr;
  // The tree's container refers to these copies, so they are freed after the views.
  freeTreeCopies();
}

void AMainWindow::freeTreeCopies()
{
  for (baseObject *copy : treeCopies_) delete copy;
  treeCopies_.clear();
}

IFont AMainWindow::shrunkFont(const IFont &font)
{
  if (font.maxCharHeight() <= maxFontHeight) return font;
  // Each size is tried in the same face and then in Courier before going lower. For a 12-point
  // font that is too high, the order is 11 in its own face, Courier 11, then 10 in its own face.
  for (unsigned long size = font.pointSize() > 5 ? font.pointSize() - 1 : 5; size >= 5; --size) {
    IFont same(font);
    same.setPointSize(size);
    if (same.maxCharHeight() <= maxFontHeight) return same;
    IFont courier("Courier", size);
    if (courier.maxCharHeight() <= maxFontHeight) return courier;
    if (size == 5) break;
  }
  // Reached when nothing fitted, so this last resort may still be higher than the limit.
  return IFont("Courier", 5);
}

IString AMainWindow::finalStepText(const IString &stepText)
{
  const std::string &s = stepText.str();
  if (s.empty()) return stepText;
  // "1 of 2" becomes "2 of 2" and "3 of 4" becomes "4 of 4"; "1 of 3" is returned unchanged.
  if (s.back() == '2') return "2 of 2";
  if (s.back() == '4') return "4 of 4";
  return stepText;
}

int AMainWindow::activeViewNumber()
{
  if (!vaskProfile) return 2;
  const int n = vaskProfile->activeView();
  if (n >= 0 && n <= 4) return n;
  // Writes the correction back, so a stored 7 becomes 2 in the profile as well. The result is thus
  // a valid index into viewTable in each case.
  vaskProfile->setActiveView(2);
  return 2;
}

AVaskWindow *AMainWindow::activeView() const { return viewTable[activeViewNumber()]; }

void AMainWindow::buildWindows()
{
  // Done before the views exist, so a control that takes this font from the profile later gets the
  // shrunk one.
  if (vaskProfile) vaskProfile->setEntryFieldFont(shrunkFont(vaskProfile->entryFieldFont()));
  const IRectangle viewRect = AVaskWindow::defaultFramingSpec();
  aFileViewWindow = createView<AFileViewWindow>(this, 16000, viewRect, 10231, 124);
  aShelfViewWindow = createView<AShelfViewWindow>(this, 17000, viewRect, 10232, 125);
  aProductViewWindow = createView<AProductViewWindow>(this, 18000, viewRect, 10233, 126);
  aProcessListWindow = createView<AProcessListWindow>(this, 19000, AProcessListWindow::defaultFramingSpec(), 10235, 128);
  processListEdits = aProcessListWindow;
  aTreeViewWindow = createView<ATreeViewWindow>(this, 21000, viewRect, 10236, 127);
  viewTable[0] = aProcessListWindow;
  viewTable[1] = aFileViewWindow;
  viewTable[2] = aShelfViewWindow;
  viewTable[3] = aProductViewWindow;
  viewTable[4] = aTreeViewWindow;

  // Has to precede fillContainers, which builds its progress text from the step text.
  if (aDescriptor) aDescriptor->setStepText(finalStepText(aDescriptor->stepText()));
  fillContainers(aProductViewWindow->container(), aShelfViewWindow->container(), aFileViewWindow->container(),
                 aTreeViewWindow->container());
  for (AVaskWindow *view : {static_cast<AVaskWindow *>(aProductViewWindow), static_cast<AVaskWindow *>(aShelfViewWindow),
                            static_cast<AVaskWindow *>(aFileViewWindow), static_cast<AVaskWindow *>(aTreeViewWindow)})
    view->container()->refresh(false);
  aProcessListWindow->show();
  aProcessListWindow->finishFill(true);
  // Under library management the product and tree containers are left empty, so an active view of
  // 3 or 4 is replaced by the shelves.
  if (vaskProfile && vaskProfile->usingLibraryManagement() &&
      (vaskProfile->activeView() == 3 || vaskProfile->activeView() == 4))
    vaskProfile->setActiveView(2);
  activateView(activeView());
  // Connected last, so notifications sent while the views are built and filled do not reach the
  // dispatcher.
  initializePart();
}

AMainWindow &AMainWindow::initializePart()
{
  makeConnections();
  return *this;
}

bool AMainWindow::makeConnections()
{
  enableNotification();
  handleNotificationsFor(*this);
  for (AVaskWindow *view : {static_cast<AVaskWindow *>(aFileViewWindow), static_cast<AVaskWindow *>(aShelfViewWindow),
                            static_cast<AVaskWindow *>(aProductViewWindow),
                            static_cast<AVaskWindow *>(aProcessListWindow), static_cast<AVaskWindow *>(aTreeViewWindow)})
    if (view) handleNotificationsFor(*view);
  return true;
}

void AMainWindow::switchView(int viewNumber)
{
  if (viewNumber < 0 || viewNumber > 4) return;
  AVaskWindow *next = viewTable[viewNumber];
  // Taken before setActiveView below, because activeView follows the profile and would then return
  // the new view.
  AVaskWindow *old = activeView();
  if (!next) return;
  if (old && old->isMaximized()) {
    next->maximize();
  } else {
    if (next->isMaximized()) next->restore();
    if (vaskProfile) next->moveSizeTo(vaskProfile->viewWinRectangle());
  }
  // The new view appears before the old one is hidden. When both are the same view, hide removes
  // it and the show in activateView brings it back.
  next->show();
  if (old) hide(old);
  activateView(next);
  if (vaskProfile) vaskProfile->setActiveView(viewNumber);
}

// Ends just the message loop of the calling thread; the views live on until the destructor runs.
void AMainWindow::quit() { IThread::current().stopProcessingMsgs(); }

void AMainWindow::hide(AVaskWindow *view) { view->hide(); }

void AMainWindow::activateView(AVaskWindow *view)
{
  if (!view) return;
  view->show();
  view->setFocus();
  view->container()->setFocus();
  view->finishFill(true);
}

IObserver &AMainWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotificationId &id = event.notificationId();
  AVaskWindow *active = activeView();
  if (id == AVaskWindow::close) {
    quit();
  } else if (id == AVaskWindow::copyComplete || id == AVaskWindow::ftpComplete) {
    // Statuses that the transfer set show at once: the containers are
    // redrawn from their objects, nothing is read again.
    for (AVaskWindow *view : viewTable)
      if (view) view->container()->refresh();
    // Process list first, active view second, so the active view ends up with the focus.
    aProcessListWindow->show();
    aProcessListWindow->setFocus();
    if (active) {
      ICnrCtl::ObjectCursor cursor(*active->container(), ICnrCtl::ObjectCursor::selectedObjects);
      for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
        active->container()->setSelected(cursor.current(), false);
      active->show();
      active->setFocus();
    }
  } else if (id == AVaskWindow::copyStarted || id == AVaskWindow::ftpStarted) {
    // Both windows stay hidden until the matching complete notification shows them again.
    if (active) hide(active);
    hide(aProcessListWindow);
  } else if (id == AVaskWindow::openSource) {
    // A setup that returns false leaves the pass running. On success the flag is set before quit,
    // so it is ready when the message loop returns.
    if (vaskProfile && kvt::foundation::setupSourceFiles(*vaskProfile, "VASK - Open another source") && restartFlag_) {
      *restartFlag_ = 1;
      quit();
    }
  } else if (id == AVaskWindow::refresh) {
    if (restartFlag_) {
      *restartFlag_ = 1;
      quit();
    }
  } else if (id == AVaskWindow::viewFileList) {
    switchView(1);
  } else if (id == AVaskWindow::viewGroupList) {
    switchView(2);
  } else if (id == AVaskWindow::viewProdList) {
    switchView(3);
  } else if (id == AVaskWindow::viewTreeList) {
    switchView(4);
  }
  return *this;
}
