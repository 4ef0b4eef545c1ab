/*
 * Carries out the container control's column, view mode, editing, geometry and drag-and-drop
 * operations. Settings live in the shared state behind c_, guarded by its mutex; a setter changes
 * them under the lock, lets the lock go, and then hands plain values to the CnrView through
 * withWidget. Geometry questions are answered by the view itself through queryWidget. The view
 * knows columns by number, with 0 for the icon text, so column pointers are turned into numbers
 * first. An edit is claimed in the shared state and then opened in the view by a posted call.
 */
#include "platform/ui/icnrctl.h"

#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrview.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowstate.h"

#include <algorithm>

using kvt::ui::CnrAccess;
using kvt::ui::CnrShared;
using kvt::ui::CnrView;

namespace {

// Column settings as the window shows them, and the model column after
// which the split lies (0: none).
std::vector<kvt::ui::CnrColumnInfo> columnInfos(const CnrShared &shared, int &splitColumn, int &splitPosition)
{
  // The settings are copied out as values under the lock, so the view can be given them later
  // without going back to the column objects.
  std::vector<kvt::ui::CnrColumnInfo> infos;
  splitColumn = 0;
  splitPosition = 0;
  std::lock_guard guard(shared.mutex);
  for (std::size_t i = 0; i < shared.columns.size(); ++i) {
    IContainerColumn *column = shared.columns[i];
    kvt::ui::CnrColumnInfo info;
    info.heading = column->heading();
    // 1 is right, 2 is centered and 0 is left; CnrModel::data turns the same numbers into Qt
    // alignments.
    info.alignment = column->alignment() == IContainerColumn::Alignment::right      ? 1
                     : column->alignment() == IContainerColumn::Alignment::centered ? 2
                                                                                     : 0;
    info.verticalSeparator = column->hasVerticalSeparator();
    info.horizontalSeparator = column->hasHorizontalSeparator();
    info.width = column->displayWidth();
    infos.push_back(info);
    if (column == shared.split) {
      // Index i is shown in model column i + 1, because column 0 is the icon text: a split after
      // the second column gives 2. Without a split both results stay 0.
      splitColumn = static_cast<int>(i) + 1;
      splitPosition = static_cast<int>(shared.splitPosition);
    }
  }
  return infos;
}

// The model column of a column (0 for the icon text), or -1.
int modelColumnOf(const CnrShared &shared, const IContainerColumn *column)
{
  // Null means the icon text here, so a caller that needs a real column has to test for null or
  // ask for a result of at least 1.
  if (!column)
    return 0;
  std::lock_guard guard(shared.mutex);
  auto it = std::find(shared.columns.begin(), shared.columns.end(), column);
  return it == shared.columns.end() ? -1 : static_cast<int>(it - shared.columns.begin()) + 1;
}

} // namespace

// ------------------------------------------------------------------- views

ICnrCtl &ICnrCtl::showDetailsView()
{
  {
    std::lock_guard guard(c_->mutex);
    c_->tree = false;
  }
  kvt::ui::withWidget<CnrView>(*this, [](CnrView &view) { view.setTreeMode(false); });
  return *this;
}

ICnrCtl &ICnrCtl::showTreeView()
{
  {
    std::lock_guard guard(c_->mutex);
    c_->tree = true;
  }
  kvt::ui::withWidget<CnrView>(*this, [](CnrView &view) { view.setTreeMode(true); });
  return *this;
}

bool ICnrCtl::isDetailsView() const
{
  std::lock_guard guard(c_->mutex);
  return !c_->tree;
}

bool ICnrCtl::isTreeView() const
{
  std::lock_guard guard(c_->mutex);
  return c_->tree;
}

void ICnrCtl::columnChanged(IContainerColumn *)
{
  // The argument is not used: the view gets the whole column list each time, which is why
  // removeColumn can pass null.
  int splitColumn = 0, splitPosition = 0;
  auto infos = columnInfos(*c_, splitColumn, splitPosition);
  kvt::ui::withWidget<CnrView>(*this, [infos, splitColumn, splitPosition](CnrView &view) {
    view.setColumns(infos, splitColumn, splitPosition);
  });
}

ICnrCtl &ICnrCtl::addColumn(IContainerColumn *column, IContainerColumn *after)
{
  if (!column)
    return *this;
  // A column has one host at a time, so the former host is asked to release it before it is
  // entered here.
  if (kvt::ui::CnrColumnHost *other = column->host_.load(); other && other != this)
    other->releaseColumn(column);
  {
    std::lock_guard guard(c_->mutex);
    auto &columns = c_->columns;
    // Adding a column that is already here changes nothing, not even its place when another
    // "after" is given.
    if (std::find(columns.begin(), columns.end(), column) != columns.end())
      return *this;
    auto at = std::find(columns.begin(), columns.end(), after);
    // With columns A and B, adding C after A gives A, C, B. A null or unknown "after" puts C at
    // the end.
    columns.insert(after && at != columns.end() ? at + 1 : columns.end(), column);
  }
  // This comes after the locked block because columnChanged takes the same mutex again in
  // columnInfos.
  column->host_ = this;
  columnChanged(column);
  refresh();
  return *this;
}

ICnrCtl &ICnrCtl::removeColumn(IContainerColumn *column)
{
  {
    std::lock_guard guard(c_->mutex);
    auto &columns = c_->columns;
    auto it = std::find(columns.begin(), columns.end(), column);
    // Returning here leaves host_ alone, so a column that sits in another container keeps its
    // host.
    if (it == columns.end())
      return *this;
    columns.erase(it);
    // The split must name a column in the list, as isColumnRight relies on it; without one,
    // columnInfos reports 0 for both split values.
    if (c_->split == column)
      c_->split = nullptr;
  }
  column->host_ = nullptr;
  columnChanged(nullptr);
  refresh();
  return *this;
}

std::vector<IContainerColumn *> ICnrCtl::columns() const
{
  std::lock_guard guard(c_->mutex);
  // The caller gets its own copy of the list, which later additions and removals do not disturb.
  // The column objects are not copied.
  return c_->columns;
}

unsigned long ICnrCtl::columnCount() const
{
  std::lock_guard guard(c_->mutex);
  return static_cast<unsigned long>(c_->columns.size());
}

ICnrCtl &ICnrCtl::setDetailsViewSplit(IContainerColumn *afterColumn, unsigned long position)
{
  {
    std::lock_guard guard(c_->mutex);
    // Null is never in the list, since addColumn refuses it, so passing null takes the split away
    // just as an unknown column does.
    bool known = std::find(c_->columns.begin(), c_->columns.end(), afterColumn) != c_->columns.end();
    c_->split = known ? afterColumn : nullptr;
    c_->splitPosition = known ? position : 0;
  }
  columnChanged(afterColumn);
  return *this;
}

IContainerColumn *ICnrCtl::detailsViewSplit() const
{
  std::lock_guard guard(c_->mutex);
  return c_->split;
}

unsigned long ICnrCtl::detailsViewSplitPosition() const
{
  std::lock_guard guard(c_->mutex);
  return c_->splitPosition;
}

bool ICnrCtl::isColumnRight(const IContainerColumn *column) const
{
  std::lock_guard guard(c_->mutex);
  if (!c_->split)
    return false;
  auto &columns = c_->columns;
  auto split = std::find(columns.begin(), columns.end(), c_->split);
  auto it = std::find(columns.begin(), columns.end(), column);
  // With columns A, B, C and the split after A, B and C are right of it and A is not. An unknown
  // column gives false, although its end iterator would compare as greater.
  return it != columns.end() && it > split;
}

// ---------------------------------------------------------------- editing

ICnrCtl::Boolean ICnrCtl::editObject(ICnrObj *object, IContainerColumn *column)
{
  // Everything that can refuse the edit is checked before it is claimed, so a refusal leaves no
  // state behind. A null column means the icon text and skips the column's own check.
  if (!object || !c_->store->isShown(object) || !object->isWriteable())
    return false;
  if (column && !column->isWriteable())
    return false;
  int modelColumn = modelColumnOf(*c_, column);
  if (modelColumn < 0)
    return false;
  std::shared_ptr<kvt::ui::WindowState> editState;
  {
    std::lock_guard guard(c_->mutex);
    // Test and claim happen under one lock, so two callers cannot both start an edit; a container
    // has one at a time.
    if (c_->editing)
      return false;
    c_->editing = true;
    c_->editObject = object;
    c_->editColumn = column;
    editState = c_->editWindow->windowState();
  }
  auto state = c_->state;
  // The view is looked up when the posted call runs, not now, and the call holds the state rather
  // than this control. A missing view or a failed startEdit goes on to the report below.
  kvt::ui::post([state, object, modelColumn, editState] {
    auto *view = dynamic_cast<CnrView *>(state->widget.data());
    if (view && view->startEdit(object, modelColumn, editState))
      return;
    // editObject has already returned true by now, so a start that failed is reported to the owner
    // as an ended edit, with false and an empty text.
    kvt::ui::postToOwner(state, [object](IWindow &window) {
      kvt::ui::cnrAccess().endEdit(window, object, false, IString());
    });
  });
  // True means that the edit was claimed and posted, not that the field is open yet.
  return true;
}

ICnrCtl &ICnrCtl::closeEdit()
{
  // Only the view is asked; the editing flag is not touched here, so isEditing() may still be true
  // afterwards.
  kvt::ui::withWidget<CnrView>(*this, [](CnrView &view) { view.closeEdit(); });
  return *this;
}

bool ICnrCtl::isEditing() const
{
  std::lock_guard guard(c_->mutex);
  return c_->editing;
}

IWindow *ICnrCtl::editWindow() const
{
  std::lock_guard guard(c_->mutex);
  // The container keeps ownership of the edit window and gives it out only while an edit is
  // claimed.
  return c_->editing ? c_->editWindow.get() : nullptr;
}

// ------------------------------------------------------- geometry, scrolling

IRectangle ICnrCtl::visibleArea(bool rightPart) const
{
  return kvt::ui::queryWidget<CnrView, IRectangle>(
      *this, [rightPart](CnrView &view) { return view.visibleArea(rightPart); });
}

IRectangle ICnrCtl::detailsObjectRectangle(const ICnrObj *object, const IContainerColumn *column) const
{
  int modelColumn = modelColumnOf(*c_, column);
  // A null column maps to 0 and an unknown one to -1; both give an empty rectangle. The icon text
  // has textRectangle() instead.
  if (!column || modelColumn < 1)
    return IRectangle();
  return kvt::ui::queryWidget<CnrView, IRectangle>(
      *this, [object, modelColumn](CnrView &view) { return view.cellRect(object, modelColumn); });
}

IRectangle ICnrCtl::textRectangle(const ICnrObj *object) const
{
  return kvt::ui::queryWidget<CnrView, IRectangle>(*this, [object](CnrView &view) { return view.textRect(object); });
}

unsigned long ICnrCtl::columnWidth(const IContainerColumn *column) const
{
  int modelColumn = modelColumnOf(*c_, column);
  if (!column || modelColumn < 1)
    return 0;
  return kvt::ui::queryWidget<CnrView, unsigned long>(
      *this, [modelColumn](CnrView &view) { return static_cast<unsigned long>(view.columnWidth(modelColumn)); });
}

ICnrObj *ICnrCtl::objectAt(const IPoint &point) const
{
  return kvt::ui::queryWidget<CnrView, ICnrObj *>(*this, [point](CnrView &view) { return view.objectAt(point); });
}

ICnrCtl &ICnrCtl::scrollVertically(long pixels)
{
  kvt::ui::withWidget<CnrView>(*this, [pixels](CnrView &view) { view.scrollVertically(pixels); });
  return *this;
}

ICnrCtl &ICnrCtl::scrollHorizontally(long pixels, bool rightPart)
{
  kvt::ui::withWidget<CnrView>(*this, [pixels, rightPart](CnrView &view) { view.scrollHorizontally(pixels, rightPart); });
  return *this;
}

ICnrCtl &ICnrCtl::scrollToObject(const ICnrObj *object)
{
  kvt::ui::withWidget<CnrView>(*this, [object](CnrView &view) { view.scrollTo(object); });
  return *this;
}

// ----------------------------------------------------------- drag and drop

ICnrCtl &ICnrCtl::enableDragFrom(bool enable)
{
  bool on;
  {
    std::lock_guard guard(c_->mutex);
    c_->dragFrom = enable;
    // The view takes both drag-and-drop settings in one call, so the other one is read under the
    // same lock. Enabling drag while drop is on sends (true, true).
    on = c_->dropOn;
  }
  kvt::ui::withWidget<CnrView>(*this, [enable, on](CnrView &view) { view.setDragDrop(enable, on); });
  return *this;
}

ICnrCtl &ICnrCtl::enableDropOn(bool enable)
{
  bool from;
  {
    std::lock_guard guard(c_->mutex);
    c_->dropOn = enable;
    from = c_->dragFrom;
  }
  kvt::ui::withWidget<CnrView>(*this, [enable, from](CnrView &view) { view.setDragDrop(from, enable); });
  return *this;
}

ICnrCtl &ICnrCtl::setDragItemProvider(DragItemProvider provider)
{
  std::lock_guard guard(c_->mutex);
  c_->provider = std::move(provider);
  return *this;
}

// Walks up from newParent until there is no parent left. If B lies under A, moving A to B visits
// B, then A, and is refused; a null newParent, the top level, is accepted at once.
ICnrCtl::Boolean ICnrCtl::isMoveValid(ICnrObj *object, ICnrObj *newParent, ICnrCtl *)
{
  // An object cannot go under itself or under one of its own children.
  for (ICnrObj *p = newParent; p; p = parentObject(p))
    if (p == object)
      return false;
  return true;
}

ICnrCtl::Boolean ICnrCtl::moveObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after)
{
  if (!object)
    return false;
  // A null source counts as this container, and the object is then moved in place.
  if (!source || source == this)
    return after ? moveObjectAfter(object, after, newParent) : moveObject(object, newParent);
  // The object is added here before it leaves the source, so a failed add leaves the source as it
  // was.
  bool added = after ? addObjectAfter(object, after, newParent) : addObject(object, newParent);
  if (!added)
    return false;
  source->removeObject(object);
  return true;
}

ICnrObj *ICnrCtl::copyObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *, ICnrObj *after)
{
  if (!object)
    return nullptr;
  // Until the container takes it over below, the copy belongs to this pointer and is deleted when
  // adding it fails.
  std::unique_ptr<ICnrObj> copy(object->objectCopy());
  if (!copy)
    return nullptr;
  bool added = after ? addObjectAfter(copy.get(), after, newParent) : addObject(copy.get(), newParent);
  if (!added)
    return nullptr;
  ICnrObj *result = copy.get();
  std::lock_guard guard(c_->mutex);
  // The container now owns the copy, and the pointer returned is not the caller's to delete. The
  // mutex is taken only after the add call has returned.
  c_->copies.push_back(std::move(copy));
  return result;
}
