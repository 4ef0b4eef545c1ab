#include "platform/ui/icnrctl.h"

#include "platform/ui/icnredithandler.h"
#include "platform/ui/icnreventdata.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrview.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/idmcnritem.h"
#include "platform/ui/imouseclickevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowstate.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

using kvt::ui::CnrAccess;
using kvt::ui::CnrShared;
using kvt::ui::CnrStore;
using kvt::ui::CnrView;

const ICnrCtl::Style ICnrCtl::singleSelection(kvt::style::bit(48));
const ICnrCtl::Style ICnrCtl::extendedSelection(kvt::style::bit(49));
const ICnrCtl::Style ICnrCtl::multipleSelection(kvt::style::bit(50));
const ICnrCtl::Style ICnrCtl::detailsView(kvt::style::bit(51));
const ICnrCtl::Style ICnrCtl::treeView(kvt::style::bit(52));

ICnrCtl::Style ICnrCtl::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop | singleSelection | detailsView;
}

ICnrCtl::CompareFn::~CompareFn() = default;
void ICnrCtl::CompareFn::keyOf(ICnrObj *, Key &) const {}
ICnrCtl::FilterFn::~FilterFn() = default;
ICnrCtl::ApplyFn::~ApplyFn() = default;

namespace {

// The edit field of a container's in-place edit: a window without a widget
// of its own until an edit opens, when it takes the edit field's.
class CnrEditWindow : public IWindow {
public:
  CnrEditWindow() = default;
};

CnrStore::Selection selectionOf(const IWindowStyle &style)
{
  if (style.contains(ICnrCtl::multipleSelection))
    return CnrStore::Selection::multiple;
  if (style.contains(ICnrCtl::extendedSelection))
    return CnrStore::Selection::extended;
  return CnrStore::Selection::single;
}

CnrStore::Emphasis emphasisOf(ICnrCtl::EmphasisType type)
{
  switch (type) {
  case ICnrCtl::selected: return CnrStore::Emphasis::selected;
  case ICnrCtl::cursored: return CnrStore::Emphasis::cursored;
  case ICnrCtl::sourceEmphasis: return CnrStore::Emphasis::source;
  case ICnrCtl::inUse: return CnrStore::Emphasis::inUse;
  }
  return CnrStore::Emphasis::selected;
}

// The texts a container shows for an object: its icon text, then one per
// column. Runs suite code (the columns' text functions).
std::vector<IContainerColumn *> columnsOf(const CnrShared &shared)
{
  std::lock_guard guard(shared.mutex);
  return shared.columns;
}

// `scratch` is the caller's, so that one vector serves every row of a fill.
CnrStore::Texts textsFor(const std::vector<IContainerColumn *> &columns, const ICnrObj *object,
                         std::vector<IString> &scratch)
{
  scratch.clear();
  scratch.push_back(object->iconText());
  for (IContainerColumn *column : columns)
    scratch.push_back(column->dataAsString(object));
  return CnrStore::Texts(scratch);
}

CnrStore::Texts textsFor(const CnrShared &shared, const ICnrObj *object)
{
  std::vector<IString> scratch;
  return textsFor(columnsOf(shared), object, scratch);
}

// Column settings as the window shows them, and the model column after
// which the split lies (0: none).
std::vector<kvt::ui::CnrColumnInfo> columnInfos(const CnrShared &shared, int &splitColumn, int &splitPosition)
{
  std::vector<kvt::ui::CnrColumnInfo> infos;
  splitColumn = 0;
  splitPosition = 0;
  std::lock_guard guard(shared.mutex);
  for (std::size_t i = 0; i < shared.columns.size(); ++i) {
    IContainerColumn *column = shared.columns[i];
    kvt::ui::CnrColumnInfo info;
    info.heading = column->heading();
    info.alignment = column->alignment() == IContainerColumn::Alignment::right      ? 1
                     : column->alignment() == IContainerColumn::Alignment::centered ? 2
                                                                                     : 0;
    info.verticalSeparator = column->hasVerticalSeparator();
    info.horizontalSeparator = column->hasHorizontalSeparator();
    info.width = column->displayWidth();
    infos.push_back(info);
    if (column == shared.split) {
      splitColumn = static_cast<int>(i) + 1;
      splitPosition = static_cast<int>(shared.splitPosition);
    }
  }
  return infos;
}

// The model column of a column (0 for the icon text), or -1.
int modelColumnOf(const CnrShared &shared, const IContainerColumn *column)
{
  if (!column)
    return 0;
  std::lock_guard guard(shared.mutex);
  auto it = std::find(shared.columns.begin(), shared.columns.end(), column);
  return it == shared.columns.end() ? -1 : static_cast<int>(it - shared.columns.begin()) + 1;
}

void dispatchCnrEvent(ICnrCtl &container, unsigned long id, kvt::ui::CnrEventData &data)
{
  data.container = &container;
  IEvent event(&container, id, IEventParameter1(), IEventParameter2(&data));
  kvt::ui::dispatchEvent(container, event, false, false);
}

} // namespace

// ------------------------------------------------------------------ ICnrCtl

ICnrCtl::ICnrCtl(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
    : c_(std::make_shared<CnrShared>())
{
  (void)owner;
  setId(id);
  c_->state = windowState();
  c_->tree = style.contains(treeView);
  c_->editWindow = std::make_unique<CnrEditWindow>();
  CnrStore::Selection selection = selectionOf(style);
  c_->store->setSelection(selection);
  auto state = c_->state;
  c_->store->setCallbacks(kvt::ui::cnrFlushAnnouncer(state), [state] {
    kvt::ui::postToOwner(state, [](IWindow &window) { CnrAccess::dispatchNotes(static_cast<ICnrCtl &>(window)); });
  });
  auto shared = c_;
  bool tree = c_->tree;
  kvt::ui::createWidget(*this, parent, rect, style, [shared, tree, selection](QWidget *area) -> QWidget * {
    return new CnrView(area, shared, tree, selection);
  });
}

ICnrCtl::~ICnrCtl()
{
  c_->store->clearCallbacks();
  // A walk of another thread may still call suite code with this container.
  c_->store->removeAll();
  std::vector<IContainerColumn *> columns;
  {
    std::lock_guard guard(c_->mutex);
    columns.swap(c_->columns);
  }
  for (IContainerColumn *column : columns)
    column->container_ = nullptr;
  c_->editWindow.reset();
  c_->copies.clear();
  // The window may outlive this object for a moment; it must hold no suite code.
  std::lock_guard guard(c_->mutex);
  c_->provider = nullptr;
}

// ------------------------------------------------------------------ objects

ICnrCtl::Boolean ICnrCtl::addObject(ICnrObj *object, ICnrObj *parent)
{
  if (!object)
    return false;
  return c_->store->add(object, parent, textsFor(*c_, object));
}

ICnrCtl::Boolean ICnrCtl::addObjectAfter(ICnrObj *object, ICnrObj *after, ICnrObj *parent)
{
  if (!object)
    return false;
  return c_->store->addAfter(object, after, parent, textsFor(*c_, object));
}

unsigned long ICnrCtl::addObjects(const std::vector<ICnrObj *> &objects, ICnrObj *parent)
{
  // In slices, so that the window shows the first ones while the rest come.
  constexpr std::size_t slice = 2000;
  unsigned long added = 0;
  std::vector<std::pair<ICnrObj *, CnrStore::Texts>> batch;
  std::vector<IString> scratch;
  for (std::size_t start = 0; start < objects.size(); start += slice) {
    batch.clear();
    const std::vector<IContainerColumn *> columns = columnsOf(*c_);
    for (std::size_t i = start; i < std::min(objects.size(), start + slice); ++i)
      if (objects[i])
        batch.emplace_back(objects[i], textsFor(columns, objects[i], scratch));
    added += static_cast<unsigned long>(c_->store->addMany(batch, parent));
  }
  return added;
}

ICnrCtl::Boolean ICnrCtl::removeObject(ICnrObj *object)
{
  return c_->store->remove(object);
}

unsigned long ICnrCtl::removeObjects(const std::vector<ICnrObj *> &objects)
{
  return static_cast<unsigned long>(c_->store->removeMany(objects));
}

ICnrCtl &ICnrCtl::removeAllObjects()
{
  c_->store->removeAll();
  return *this;
}

void ICnrCtl::removeObjectFromAllContainers(ICnrObj *object)
{
  CnrStore::removeFromAll(object);
}

ICnrCtl::Boolean ICnrCtl::moveObject(ICnrObj *object, ICnrObj *newParent)
{
  return c_->store->move(object, newParent, nullptr, true);
}

ICnrCtl::Boolean ICnrCtl::moveObjectAfter(ICnrObj *object, ICnrObj *after, ICnrObj *newParent)
{
  return c_->store->move(object, newParent, after, false);
}

unsigned long ICnrCtl::moveObjects(const std::vector<ICnrObj *> &objects, ICnrObj *newParent)
{
  unsigned long moved = 0;
  for (ICnrObj *object : objects)
    if (c_->store->move(object, newParent, nullptr, true))
      ++moved;
  return moved;
}

ICnrCtl::Boolean ICnrCtl::containsObject(const ICnrObj *object) const
{
  return c_->store->contains(object);
}

unsigned long ICnrCtl::objectCount() const
{
  return static_cast<unsigned long>(c_->store->count());
}

ICnrObj *ICnrCtl::parentObject(const ICnrObj *object) const
{
  return c_->store->parentOf(object);
}

std::vector<ICnrObj *> ICnrCtl::childObjects(const ICnrObj *parent) const
{
  return c_->store->childrenOf(parent);
}

std::vector<ICnrObj *> ICnrCtl::objects() const
{
  return c_->store->objects();
}

// ------------------------------------------------------------------- texts

namespace {

// The window takes what the store holds for it now.
void flushView(const std::shared_ptr<kvt::ui::WindowState> &state)
{
  kvt::ui::postAndWait([state] {
    if (auto *view = dynamic_cast<CnrView *>(state->widget.data()))
      view->flush();
  });
}

}  // namespace

ICnrCtl &ICnrCtl::refresh(Boolean immediate)
{
  // 4,096 rows: the texts are handed over in slices, and the window takes
  // each slice before the next is made, so that a refresh after the
  // analysis of 100,000 rows holds the old and the new texts of one slice
  // at a time, not of every row (some 11 MB); rows whose texts are the
  // same keep their block.
  constexpr std::size_t slice = 4096;
  {
    CnrStore::Walk walk(*c_->store);
    std::vector<std::pair<ICnrObj *, CnrStore::Texts>> texts;
    std::vector<IString> scratch;
    const std::vector<IContainerColumn *> columns = columnsOf(*c_);
    const std::vector<ICnrObj *> objects = c_->store->objects();
    for (std::size_t start = 0; start < objects.size(); start += slice) {
      texts.clear();
      for (std::size_t i = start; i < std::min(objects.size(), start + slice); ++i)
        texts.emplace_back(objects[i], textsFor(columns, objects[i], scratch));
      const std::size_t changed = c_->store->setTextsMany(texts);
      texts.clear();
      if (changed > 0 && start + slice < objects.size())
        flushView(c_->state);
    }
  }
  if (immediate)
    flushView(c_->state);
  return *this;
}

ICnrCtl &ICnrCtl::refresh(ICnrObj *object, Boolean immediate)
{
  if (!object || !c_->store->contains(object))
    return *this;
  c_->store->setTexts(object, textsFor(*c_, object));
  if (immediate) {
    auto state = c_->state;
    kvt::ui::postAndWait([state] {
      if (auto *view = dynamic_cast<CnrView *>(state->widget.data()))
        view->flush();
    });
  }
  return *this;
}

ICnrCtl &ICnrCtl::setRefreshOn(bool on)
{
  {
    std::lock_guard guard(c_->mutex);
    c_->refreshOn = on;
  }
  kvt::ui::withWidget<CnrView>(*this, [on](CnrView &view) { view.setDrawing(on); });
  return *this;
}

bool ICnrCtl::isRefreshOn() const
{
  std::lock_guard guard(c_->mutex);
  return c_->refreshOn;
}

ICnrCtl &ICnrCtl::setTitle(const IString &title)
{
  {
    std::lock_guard guard(c_->mutex);
    c_->title = title;
  }
  kvt::ui::withWidget<CnrView>(*this, [title](CnrView &view) { view.setTitle(kvt::ui::toQt(title)); });
  return *this;
}

IString ICnrCtl::title() const
{
  std::lock_guard guard(c_->mutex);
  return c_->title;
}

// ----------------------------------------------------------------- emphasis

ICnrCtl &ICnrCtl::setEmphasis(ICnrObj *object, EmphasisType emphasis, bool on)
{
  c_->store->setEmphasis(object, emphasisOf(emphasis), on);
  return *this;
}

bool ICnrCtl::hasEmphasis(const ICnrObj *object, EmphasisType emphasis) const
{
  return c_->store->hasEmphasis(object, emphasisOf(emphasis));
}

ICnrCtl &ICnrCtl::setSelected(ICnrObj *object, bool select)
{
  return setEmphasis(object, selected, select);
}

bool ICnrCtl::isSelected(const ICnrObj *object) const
{
  return hasEmphasis(object, selected);
}

ICnrCtl &ICnrCtl::setCursor(ICnrObj *object)
{
  if (object)
    c_->store->setEmphasis(object, CnrStore::Emphasis::cursored, true);
  else if (ICnrObj *current = c_->store->cursored())
    c_->store->setEmphasis(current, CnrStore::Emphasis::cursored, false);
  return *this;
}

ICnrObj *ICnrCtl::cursoredObject() const
{
  return c_->store->cursored();
}

namespace {

void applySelection(ICnrCtl &container, const std::shared_ptr<CnrShared> &shared, CnrStore::Selection selection)
{
  shared->store->setSelection(selection);
  kvt::ui::withWidget<CnrView>(container, [selection](CnrView &view) { view.setSelectionMode(selection); });
}

} // namespace

ICnrCtl &ICnrCtl::setSingleSelection()
{
  applySelection(*this, c_, CnrStore::Selection::single);
  return *this;
}

ICnrCtl &ICnrCtl::setExtendedSelection()
{
  applySelection(*this, c_, CnrStore::Selection::extended);
  return *this;
}

ICnrCtl &ICnrCtl::setMultipleSelection()
{
  applySelection(*this, c_, CnrStore::Selection::multiple);
  return *this;
}

bool ICnrCtl::isSingleSelection() const
{
  return c_->store->selection() == CnrStore::Selection::single;
}

bool ICnrCtl::isExtendedSelection() const
{
  return c_->store->selection() == CnrStore::Selection::extended;
}

bool ICnrCtl::isMultipleSelection() const
{
  return c_->store->selection() == CnrStore::Selection::multiple;
}

// ---------------------------------------------------- filter, sort, apply

ICnrCtl &ICnrCtl::filter(const FilterFn &test)
{
  auto store = c_->store;  // stays while the walk runs
  store->filter([this, &test](ICnrObj *object) { return test.isMemberOf(object, this); });
  return *this;
}

bool ICnrCtl::isFiltered(const ICnrObj *object) const
{
  return c_->store->isFiltered(object);
}

ICnrCtl &ICnrCtl::setFiltered(ICnrObj *object, bool filtered)
{
  c_->store->setFiltered(object, filtered);
  return *this;
}

ICnrCtl &ICnrCtl::sort(const CompareFn &compare)
{
  auto store = c_->store;
  if (!compare.hasKeys()) {
    store->sort([this, &compare](ICnrObj *a, ICnrObj *b) { return compare.compare(a, b, this); });
    return *this;
  }
  // Each object's key read once into a flat array; the sort moves indices.
  store->arrange([&compare](std::vector<ICnrObj *> &order) {
    std::vector<CompareFn::Key> keys(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) compare.keyOf(order[i], keys[i]);
    std::vector<std::uint32_t> at(order.size());
    std::iota(at.begin(), at.end(), 0u);
    std::stable_sort(at.begin(), at.end(), [&keys](std::uint32_t x, std::uint32_t y) {
      const CompareFn::Key &a = keys[x];
      const CompareFn::Key &b = keys[y];
      if (a.group != b.group) return a.group < b.group;
      if (a.number != b.number) return a.number < b.number;
      return a.text < b.text;
    });
    std::vector<ICnrObj *> sorted(order.size());
    for (std::size_t i = 0; i < at.size(); ++i) sorted[i] = order[at[i]];
    order.swap(sorted);
  });
  return *this;
}

ICnrCtl::Boolean ICnrCtl::applyToAllObjects(ApplyFn &fn)
{
  auto store = c_->store;
  return store->apply([&fn](ICnrObj *object) { return fn.apply(object); });
}

// --------------------------------------------------------------------- tree

ICnrCtl &ICnrCtl::expand(ICnrObj *object)
{
  c_->store->setExpanded(object, true);
  return *this;
}

ICnrCtl &ICnrCtl::collapse(ICnrObj *object)
{
  c_->store->setExpanded(object, false);
  return *this;
}

bool ICnrCtl::isExpanded(const ICnrObj *object) const
{
  return c_->store->isExpanded(object);
}

ICnrCtl &ICnrCtl::expandTree()
{
  c_->store->setAllExpanded(true);
  return *this;
}

ICnrCtl &ICnrCtl::collapseTree()
{
  c_->store->setAllExpanded(false);
  return *this;
}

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
  if (ICnrCtl *other = column->container_.load(); other && other != this)
    other->removeColumn(column);
  {
    std::lock_guard guard(c_->mutex);
    auto &columns = c_->columns;
    if (std::find(columns.begin(), columns.end(), column) != columns.end())
      return *this;
    auto at = std::find(columns.begin(), columns.end(), after);
    columns.insert(after && at != columns.end() ? at + 1 : columns.end(), column);
  }
  column->container_ = this;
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
    if (it == columns.end())
      return *this;
    columns.erase(it);
    if (c_->split == column)
      c_->split = nullptr;
  }
  column->container_ = nullptr;
  columnChanged(nullptr);
  refresh();
  return *this;
}

std::vector<IContainerColumn *> ICnrCtl::columns() const
{
  std::lock_guard guard(c_->mutex);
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
  return it != columns.end() && it > split;
}

// ---------------------------------------------------------------- editing

ICnrCtl::Boolean ICnrCtl::editObject(ICnrObj *object, IContainerColumn *column)
{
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
    if (c_->editing)
      return false;
    c_->editing = true;
    c_->editObject = object;
    c_->editColumn = column;
    editState = c_->editWindow->windowState();
  }
  auto state = c_->state;
  kvt::ui::post([state, object, modelColumn, editState] {
    auto *view = dynamic_cast<CnrView *>(state->widget.data());
    if (view && view->startEdit(object, modelColumn, editState))
      return;
    kvt::ui::postToOwner(state, [object](IWindow &window) {
      CnrAccess::endEdit(static_cast<ICnrCtl &>(window), object, false, IString());
    });
  });
  return true;
}

ICnrCtl &ICnrCtl::closeEdit()
{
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
  if (!source || source == this)
    return after ? moveObjectAfter(object, after, newParent) : moveObject(object, newParent);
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
  std::unique_ptr<ICnrObj> copy(object->objectCopy());
  if (!copy)
    return nullptr;
  bool added = after ? addObjectAfter(copy.get(), after, newParent) : addObject(copy.get(), newParent);
  if (!added)
    return nullptr;
  ICnrObj *result = copy.get();
  std::lock_guard guard(c_->mutex);
  c_->copies.push_back(std::move(copy));
  return result;
}

// ---------------------------------------------------------------- cursors

ICnrCtl::ObjectCursor::ObjectCursor(const ICnrCtl &container, Which which, bool shownOnly)
    : container_(&container), which_(which), shownOnly_(shownOnly)
{
}

bool ICnrCtl::ObjectCursor::setToFirst()
{
  Which which = which_;
  bool shownOnly = shownOnly_;
  objects_ = container_->c_->store->objectsWhere([which, shownOnly](const CnrStore &store, ICnrObj *object) {
    if (shownOnly && !store.isShownLocked(object))
      return false;
    switch (which) {
    case allObjects: return true;
    case selectedObjects: return store.hasEmphasisLocked(object, CnrStore::Emphasis::selected);
    case cursoredObject: return store.hasEmphasisLocked(object, CnrStore::Emphasis::cursored);
    case sourceObjects: return store.hasEmphasisLocked(object, CnrStore::Emphasis::source);
    case inUseObjects: return store.hasEmphasisLocked(object, CnrStore::Emphasis::inUse);
    }
    return false;
  });
  position_ = -1;
  return step(1);
}

bool ICnrCtl::ObjectCursor::setToLast()
{
  setToFirst();
  position_ = static_cast<long>(objects_.size());
  return step(-1);
}

bool ICnrCtl::ObjectCursor::setToNext()
{
  return isValid() && step(1);
}

bool ICnrCtl::ObjectCursor::setToPrevious()
{
  return isValid() && step(-1);
}

bool ICnrCtl::ObjectCursor::step(long direction)
{
  auto size = static_cast<long>(objects_.size());
  for (position_ += direction; position_ >= 0 && position_ < size; position_ += direction)
    if (container_->containsObject(objects_[static_cast<std::size_t>(position_)]))
      return true;
  position_ = -1;
  return false;
}

bool ICnrCtl::ObjectCursor::isValid() const
{
  return position_ >= 0 && position_ < static_cast<long>(objects_.size());
}

void ICnrCtl::ObjectCursor::invalidate()
{
  position_ = -1;
}

ICnrObj *ICnrCtl::ObjectCursor::current() const
{
  return isValid() ? objects_[static_cast<std::size_t>(position_)] : nullptr;
}

ICnrObj *ICnrCtl::ObjectCursor::first()
{
  setToFirst();
  return current();
}

ICnrCtl::TextCursor::TextCursor(const ICnrCtl &container, const IString &text, bool caseSensitive)
    : container_(&container), text_(caseSensitive ? text : IString::upperCase(text)), caseSensitive_(caseSensitive)
{
}

bool ICnrCtl::TextCursor::setToFirst()
{
  current_ = nullptr;
  return step(true, true);
}

bool ICnrCtl::TextCursor::setToLast()
{
  current_ = nullptr;
  return step(false, true);
}

bool ICnrCtl::TextCursor::setToNext()
{
  return step(true, current_ == nullptr);
}

bool ICnrCtl::TextCursor::setToPrevious()
{
  return step(false, current_ == nullptr);
}

bool ICnrCtl::TextCursor::step(bool forward, bool fromEnd)
{
  std::vector<ICnrObj *> all = container_->objects();
  auto size = static_cast<long>(all.size());
  long position = forward ? -1 : size;
  if (!fromEnd) {
    auto it = std::find(all.begin(), all.end(), current_);
    if (it == all.end()) {
      // The current object left the container: off the list.
      current_ = nullptr;
      return false;
    }
    position = static_cast<long>(it - all.begin());
  }
  current_ = nullptr;
  if (text_.isEmpty())
    return false;
  auto &store = *container_->c_->store;
  for (position += forward ? 1 : -1; position >= 0 && position < size; position += forward ? 1 : -1) {
    ICnrObj *object = all[static_cast<std::size_t>(position)];
    IString text = store.iconTextOf(object);
    if (!caseSensitive_)
      text.upperCase();
    if (text.includes(text_)) {
      current_ = object;
      return true;
    }
  }
  return false;
}

// -------------------------------------------------- events from the window

namespace kvt::ui {

void CnrAccess::dispatchNotes(ICnrCtl &container)
{
  auto store = container.c_->store;
  auto state = container.windowState();
  for (const CnrStore::Note &note : store->takeNotes()) {
    if (!store->contains(note.object))
      continue;
    bool selection = note.kind == CnrStore::Note::selectedChange;
    if (selection)
      note.object->handleSelectedChange(&container, note.on);
    else
      note.object->handleCursoredChange(&container, note.on);
    if (!state->window.load())
      return;
    CnrEventData data;
    data.object = note.object;
    data.on = note.on;
    dispatchCnrEvent(container, selection ? ICnrEvent::selectedChangeId : ICnrEvent::cursoredChangeId, data);
    if (!state->window.load())
      return;
  }
}

void CnrAccess::enter(ICnrCtl &container, ICnrObj *object)
{
  if (object && !container.containsObject(object))
    return;
  CnrEventData data;
  data.object = object;
  dispatchCnrEvent(container, ICnrEvent::enterId, data);
}

void CnrAccess::scrolled(ICnrCtl &container)
{
  container.c_->scrollPending = false;
  CnrEventData data;
  dispatchCnrEvent(container, ICnrEvent::scrolledId, data);
}

void CnrAccess::expanded(ICnrCtl &container, ICnrObj *object)
{
  if (!object || !container.containsObject(object))
    return;
  CnrEventData data;
  data.object = object;
  dispatchCnrEvent(container, ICnrEvent::expandedId, data);
}

void CnrAccess::beginEdit(ICnrCtl &container, ICnrObj *object)
{
  CnrEventData data;
  data.object = object;
  {
    std::lock_guard guard(container.c_->mutex);
    data.column = container.c_->editColumn;
    data.editWindow = container.c_->editWindow.get();
  }
  dispatchCnrEvent(container, ICnrEvent::beginEditId, data);
}

void CnrAccess::endEdit(ICnrCtl &container, ICnrObj *object, bool stored, const IString &text)
{
  IContainerColumn *column;
  {
    std::lock_guard guard(container.c_->mutex);
    if (!container.c_->editing)
      return;
    container.c_->editing = false;
    column = container.c_->editColumn;
    container.c_->editObject = nullptr;
    container.c_->editColumn = nullptr;
  }
  bool present = container.containsObject(object);
  bool kept = stored && present && object->isWriteable() && (!column || column->isWriteable());
  if (kept) {
    if (column)
      column->storeText(*object, text);
    else
      object->setIconText(text);
    container.refresh(object);
  }
  if (!present)
    return;
  CnrEventData data;
  data.object = object;
  data.column = column;
  data.textStored = kept;
  data.text = text;
  dispatchCnrEvent(container, ICnrEvent::endEditId, data);
}

void CnrAccess::contextMenu(ICnrCtl &container, long x, long y)
{
  IEvent event(&container, eventContextMenu, IEventParameter1(),
               IEventParameter2(IMouseClickEvent::packPosition(x, y)));
  dispatchEvent(container, event, true);
}

void CnrAccess::drop(ICnrCtl &target, unsigned long source, const std::vector<ICnrObj *> &objects, ICnrObj *onto,
                     int x, int y)
{
  auto *from = dynamic_cast<ICnrCtl *>(IWindow::windowWithHandle(source));
  if (!from)
    return;
  ICnrCtl::DragItemProvider provider;
  bool tree;
  {
    std::lock_guard guard(target.c_->mutex);
    if (!target.c_->dropOn)
      return;
    provider = target.c_->provider;
    tree = target.c_->tree;
  }
  if (onto && !target.containsObject(onto))
    onto = nullptr;
  ICnrObj *parent = tree ? onto : nullptr;

  // The items and the operations that all of them allow.
  auto items = std::make_shared<std::vector<std::unique_ptr<IDMCnrItem>>>();
  unsigned allowed = IDMCnrItem::copy | IDMCnrItem::move;
  for (ICnrObj *object : objects) {
    if (!from->containsObject(object) || !target.isMoveValid(object, parent, from))
      continue;
    IDMCnrItem sourceItem(object, from, IDMCnrItem::copy | IDMCnrItem::move);
    std::unique_ptr<IDMCnrItem> item = provider ? provider(sourceItem) : std::make_unique<IDMCnrItem>(sourceItem);
    if (!item)
      continue;
    allowed &= item->supportedOperationsFor(IDMCnrItem::objectRendering);
    items->push_back(std::move(item));
  }
  if (items->empty() || allowed == 0)
    return;

  auto state = target.windowState();
  post([state, items, allowed, parent, x, y] {
    auto *view = dynamic_cast<CnrView *>(state->widget.data());
    if (!view)
      return;
    view->showDropMenu(QPoint(x, y), allowed, [state, items, parent](unsigned operation) {
      if (operation == 0)
        return;
      postToOwner(state, [items, parent, operation](IWindow &window) {
        auto &target = static_cast<ICnrCtl &>(window);
        for (auto &item : *items) {
          auto *from = dynamic_cast<ICnrCtl *>(IWindow::windowWithHandle(item->sourceHandle()));
          if (!from || !from->containsObject(item->object()))
            continue;
          if (operation == IDMCnrItem::move)
            target.moveObjectTo(item->object(), parent, from);
          else
            target.copyObjectTo(item->object(), parent, from);
        }
      });
    });
  });
}

} // namespace kvt::ui
