// AVaskWindow: the listed objects: the chosen ones, their contents, the
// find match shown, the numbering and the position field.
#include "receiver/avaskwindow.h"

#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "platform/ui/imenu.h"
#include "platform/ui/istatictext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/detailsmatch.h"
#include "receiver/savelines.h"

std::vector<baseObject *> AVaskWindow::selectedObjects() const
{
  std::vector<baseObject *> result;
  ICnrCtl::ObjectCursor cursor(*container_, ICnrCtl::ObjectCursor::selectedObjects);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (auto *object = dynamic_cast<baseObject *>(cursor.current())) result.push_back(object);
  return result;
}

// Gives the objects a command should act on. With three objects selected, a pop-up menu on one of
// them yields all three, while one on a fourth, unselected object yields just that fourth.
std::vector<baseObject *> AVaskWindow::chosenObjects() const
{
  if (popUpObject_ && !popUpObjectSelected_) return {popUpObject_};
  return selectedObjects();
}

IBase::Boolean AVaskWindow::showChosenContents(const std::function<Boolean(AVaskWindow *&)> &create,
                                               bool cursorOnlyIfAllVisible, const std::function<void()> &done)
{
  // Worked out before create runs, so that the same answer decides on both ways out whether the
  // pop-up object is cleared.
  const bool popUpAlone = popUpObject_ && !popUpObjectSelected_;
  const std::vector<baseObject *> chosen = chosenObjects();
  if (chosen.empty()) {
    showErrorMessage("%s", getResourceString(10003).str().c_str());
    return true;
  }
  AVaskWindow *window = nullptr;
  // When create returns false the window pointer is not used, so it may still be null.
  if (!create(window)) {
    if (popUpAlone) setPopUpObject(nullptr);
    return true;
  }
  Boolean visible = true;
  for (baseObject *object : chosen) {
    const Boolean shown = window->addContents(object);
    // With cursorOnlyIfAllVisible set, a single parent that brought nothing visible turns the flag
    // false for good: true, false, true gives false. Otherwise it stays true. addContents has its
    // own statement so that it runs for each parent whatever the flag is.
    if (cursorOnlyIfAllVisible) visible = shown && visible;
  }
  if (popUpAlone) setPopUpObject(nullptr);
  // Filling ends with the sort and numbering before the window is shown; done runs only after the
  // modal window has closed.
  window->finishFill(visible);
  window->showModally();
  done();
  return true;
}

void AVaskWindow::showPopUpMenu(const IMenuEvent &event, const std::vector<unsigned long> &items)
{
  auto *menu = new IPopUpMenu(container_, popUpMenuId);
  for (unsigned long item : items) menu->addText(item, preparedItemText(item));
  menu->setAutoDeleteObject();
  menu->show(event.mousePosition());
}

bool AVaskWindow::isBookOrShelfFile(const baseObject *object)
{
  return object && (object->fileType() == "BOOK" || object->fileType() == "BKSHELF");
}

// Returns true when at least one newly added child passes the filter. Children that are null or
// already in the container are skipped, so adding the same parent twice returns false the second
// time.
IBase::Boolean AVaskWindow::addContents(baseObject *parent)
{
  std::vector<baseObject *> children;
  if (auto *product = dynamic_cast<prodObject *>(parent); product && parent->objectType() == "PRODUCT") {
    // Positions in these collections count from 1 up to and including the number of elements.
    for (unsigned long i = 1; i <= product->shelfList.numberOfElements(); ++i)
      children.push_back(product->shelfList.elementAtPosition(i).bksptr());
  } else if (auto *shelf = dynamic_cast<groupObject *>(parent); shelf && parent->objectType() == "SHELF") {
    for (unsigned long i = 1; i <= shelf->fileList.numberOfElements(); ++i)
      children.push_back(shelf->fileList.elementAtPosition(i).fileptr());
  }
  Boolean visible = false;
  for (baseObject *child : children) {
    if (!child || container_->containsObject(child)) continue;
    container_->addObject(child);
    container_->setSelected(child, false);
    // A child the filter hides is made visible all the same, but does not count towards the
    // result.
    if (!container_->isFiltered(child)) visible = true;
    else container_->setFiltered(child, false);
  }
  container_->refresh();
  return visible;
}

IBase::Boolean AVaskWindow::showFindMatch(const IString &text, baseObject *object)
{
  // No match that can be shown returns false, on which the find step goes on to the next object.
  // Otherwise the container has been scrolled, and the match's centre is mapped from the container
  // to this window and then to the desktop.
  const std::optional<IPoint> centre = kvt::receiver::scrollToDetailsMatch(*container_, text, object);
  if (!centre) return false;
  mapToDesktop(IWindow::mapPoint(*centre, container_, this));
  return true;
}

void AVaskWindow::showPosition(int number)
{
  int shown = number;
  // Zero asks for the number of the object under the cursor; it stays zero when there is none.
  if (shown == 0)
    if (auto *cursored = dynamic_cast<baseObject *>(container_->cursoredObject())) shown = sequenceNumber(cursored);
  positionText_->setText(kvt::receiver::positionText(shown, objectCount_, getResourceString(10002)));
}

int AVaskWindow::finishFill(Boolean flag)
{
  if (isSorted()) return sorted_;
  // On an unsorted view this request runs at once rather than on a thread, so sorted_ and the
  // numbers are set when it returns.
  sort(13, flag);
  if (!container_->isTreeView())
    for (baseObject *object : selectedObjects()) container_->setSelected(object, false);
  return sorted_;
}

int AVaskWindow::renumber(Boolean moveCursor)
{
  ICnrObj *cursored = container_->cursoredObject();
  int count = 0;
  int toShow = 0;
  for (ICnrObj *o : container_->objects()) {
    auto *object = dynamic_cast<baseObject *>(o);
    if (!object || container_->isFiltered(object)) continue;
    // Only shown objects are numbered: of five with the second and fourth filtered out, the others
    // get 1, 2 and 3. The number is set before the cursor moves, since showPosition may read it
    // back from the cursored object.
    setSequenceNumber(object, ++count);
    if (count == 1) {
      if (object == cursored) toShow = 1;
      else if (moveCursor && cursored) container_->setCursor(object);
      else toShow = 1;
    }
  }
  // Must be stored before showPosition, which puts the count into its text.
  objectCount_ = count;
  showPosition(toShow);
  return objectCount_;
}
