/*
 * Shows the objects as a tree and brings find results into view. The constructor strips the sort,
 * filter and process menus before it switches the container to its tree view. After the first fill
 * the tree is scrolled to its first object. showFindMatch measures where the found text lies,
 * scrolls if needed and moves the pointer to its centre.
 */
#include "receiver/views/atreeviewwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imenu.h"
#include "platform/ui/istatictext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/savelines.h"
#include "receiver/treematch.h"

IString ATreeViewWindow::defaultTitle() { return getResourceString(10236); }

ATreeViewWindow::ATreeViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                                 const Style &style, const char *title)
    : AVaskWindow(id, parent, owner, framing, style, title, true)
{
  container()->enableDragFrom();
  container()->enableDropOn();
  infoText()->setText("  " + getResourceString(10078));
  spacerText()->setText("  " + getResourceString(10079));
  IMenuBar &m = *menuBar();
  if (usingLibraryManagement()) m.deleteItem(editTitleItem);
  if (usingInternet()) m.deleteItem(openItem);
  m.deleteItem(viewContentsItem);
  m.disableItem(treeItem);
  for (unsigned long item : {processMenu, sortMenu, filterMenu, optionsSeparator, selectAllItem, deselectAllItem,
                             extendedItem, multipleItem})
    m.deleteItem(item);
  container()->showTreeView();
  container()->refresh();
  setTitleWidth(60);
}

ATreeViewWindow::~ATreeViewWindow() = default;

// Locates the match by text widths, ignoring case. For "Old Red Book" and "red" the position p is
// 5, counted from 1, so before is the width of "Old " and matched that of "Red" as it is shown.
IBase::Boolean ATreeViewWindow::showFindMatch(const IString &search, baseObject *object)
{
  const IString shown = object->iconText();
  const std::size_t p = IString::upperCase(shown).indexOf(IString::upperCase(search));
  const IFont font(container());
  const unsigned long before = font.textWidth(shown.subString(1, p > 0 ? p - 1 : 0));
  const unsigned long matched = font.textWidth(shown.subString(p > 0 ? p : 1, search.length()));
  const IRectangle area = container()->visibleArea();
  IRectangle textRect = container()->textRectangle(object);
  // An empty rectangle gives no place to point at, so report failure before any scrolling.
  if (textRect == IRectangle()) return false;
  IRectangle match = kvt::receiver::matchRectangle(textRect, before, matched);
  // Right and top lie just outside the rectangle, hence the minus 1: a match from 10 to 30 has its
  // last column at 29. With both opposite corners visible no scrolling is needed.
  if (area.contains(IPoint(match.left(), match.bottom())) && area.contains(IPoint(match.right() - 1, match.top() - 1))) {
    mapToDesktop(IWindow::mapPoint(kvt::receiver::centreOf(match), container(), this));
    return true;
  }
  // At most four scrolls, one for each check. The match is measured again after each one because
  // the text has moved, and the next check must work from its new place.
  for (int check = 0; check < 4; ++check) {
    const auto step = kvt::receiver::scrollFor(check, area, match);
    if (!step) continue;
    if (step->vertical) container()->scrollVertically(step->amount);
    else container()->scrollHorizontally(step->amount);
    match = kvt::receiver::matchRectangle(container()->textRectangle(object), before, matched);
  }
  mapToDesktop(IWindow::mapPoint(kvt::receiver::centreOf(match), container(), this));
  return true;
}

// A tree already marked as sorted is left alone, which also keeps the user's scroll position.
// Otherwise the base class finishes first, so that the scroll goes to the first object of the
// finished tree.
int ATreeViewWindow::finishFill(Boolean flag)
{
  if (isSorted()) return isSorted();
  const int result = AVaskWindow::finishFill(flag);
  scrollToFirst();
  return result;
}

void ATreeViewWindow::scrollToFirst()
{
  const auto objects = container()->objects();
  // An empty tree has no front object, hence the test.
  if (!objects.empty()) container()->scrollToObject(objects.front());
}

IString ATreeViewWindow::objectLine(baseObject *object, const IString &piece)
{
  return kvt::receiver::treeLine(*object, piece, titleWidth());
}

// Open may have been deleted by the constructor. If present it starts disabled and is enabled by
// the first selected object alone.
void ATreeViewWindow::fileMenuShowing()
{
  IMenuBar &m = *menuBar();
  if (!m.containsItem(openItem)) return;
  m.disableItem(openItem);
  const auto selected = selectedObjects();
  if (selected.empty()) return;
  const baseObject *first = selected.front();
  if (first->objectType() != "PRODUCT" && (first->objectType() == "SHELF" || isBookOrShelfFile(first)))
    m.enableItem(openItem);
}

void ATreeViewWindow::helpForWindow() { callViewer("KVTVASK Tree View", "DOROD"); }

// Null reads as 0 and is ignored by the setter.
int ATreeViewWindow::sequenceNumber(baseObject *object) const { return object ? object->treeSequenceNumber() : 0; }

void ATreeViewWindow::setSequenceNumber(baseObject *object, int number)
{
  if (object) object->setTreeSequenceNumber(number);
}

bool ATreeViewWindow::makePopUpMenu(IMenuEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(objectUnderMouse(event));
  if (!object) return false;
  setPopUpObject(object);
  std::vector<unsigned long> items{addItem, removeItem};
  // The same condition as for the menu bar, but applied to the object under the mouse and not to
  // the selection.
  if (!usingInternet() && object->objectType() != "PRODUCT" &&
      (object->objectType() == "SHELF" || isBookOrShelfFile(object)))
    items.push_back(openItem);
  showPopUpMenu(event, items);
  return true;
}
