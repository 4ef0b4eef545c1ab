// AVaskWindow: the filter criteria, Filter, Show all and Show new or
// updated.
#include "receiver/avaskwindow.h"

#include <mutex>

#include "foundation/anationallanguageobject.h"
#include "platform/ui/beep.h"
#include "receiver/afilterwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindowguards.h"

AFilterCriteria AVaskWindow::filterCriteria() const
{
  std::lock_guard guard(criteriaMutex_);
  return filterCriteria_;
}

void AVaskWindow::setFilterCriteria(const AFilterCriteria &criteria)
{
  std::lock_guard guard(criteriaMutex_);
  filterCriteria_ = criteria;
}

void AVaskWindow::showAll()
{
  startOperation([this] {
    setWaitPointer(true);
    container_->filter(AAcceptAllFilterFn());
    renumber(true);
    disableFindAgain();
    setWaitPointer(false);
  });
}

void AVaskWindow::showNewOrUpdated()
{
  AFilterCriteria criteria = filterCriteria();
  criteria.setStatus(usingLibraryManagement() ? "New or Updated" : "New/Changed(*)");
  criteria.enableTitle(0).enableOrderNumber(0).enableProductNumber(0).enableFileName(0);
  criteria.enableFileType(0).enableDate(0).enableLanguage(0);
  criteria.setAllItems(1).setOnlyDisplayedItems(0);
  setFilterCriteria(criteria);
  startOperation([this] { applyFilter(); });
  disableFindAgain();
}

// The window edits a copy; the copy is stored also after Cancel, which keeps
// every value but the group flags and the first status.
void AVaskWindow::filter()
{
  kvt::receiver::DialogSlot slot(dialogShown_);
  if (!slot.taken()) return kvt::beep();
  AFilterCriteria criteria = filterCriteria();
  criteria.enableAllCriteria();
  unsigned long result = 0;
  {
    AFilterWindow window(&criteria, this, AFilterWindow::windowId, IWindow::desktopWindow(),
                         AFilterWindow::defaultFramingSpec(), AFilterWindow::defaultStyle(),
                         AFilterWindow::defaultTitle());
    filterWindow_ = &window;
    window.initializePart();
    window.setFocus();
    adjustFilterWindow();
    result = window.showModally();
    filterWindow_ = nullptr;
  }
  setFilterCriteria(criteria);
  if (result == 0) return;
  startOperation([this] { applyFilter(); });
  disableFindAgain();
}
void AVaskWindow::adjustFilterWindow() {}

// On its own thread, in the window's turn: tests a copy of the criteria
// taken now, with drawing off for the pass and one refresh after it.
void AVaskWindow::applyFilter()
{
  const ACriteriaFilterFn test(filterCriteria(), aNationalLanguageObject ? aNationalLanguageObject->getDateSeq() : 0);
  const bool drawing = container_->isRefreshOn();
  container_->setRefreshOff();
  trackCursor_ = false;
  setWaitPointer(true);
  container_->filter(test);
  trackCursor_ = true;
  renumber(true);
  if (drawing) container_->setRefreshOn();
  setWaitPointer(false);
  container_->refresh(false);
}
