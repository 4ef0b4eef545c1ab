/*
 * Puts the container's public calls on top of a store that it shares with its window: objects,
 * order, emphasis and expansion are changed and asked there, and the CnrView is built over the
 * same shared state. The texts of an object are read on the calling thread, from the object and
 * then from each column, before the store receives them. Title, drawing and selection mode are
 * also passed to the view directly. The shared mutex guards the column list, title and drawing
 * flag; columns are copied out under it so that their text functions run without it.
 */
#include "platform/ui/icnrctl.h"

#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrview.h"
#include "platform/ui/icontainercolumn.h"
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
// Leaves the key as it came: group 0, number 0, empty text. A compare that reports keys but does
// not override this makes all objects equal, and sort() then keeps their order.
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

// The wider mode wins when several styles are set, so defaultStyle() | multipleSelection gives
// multiple although singleSelection is in it too. With none of the three the result is single.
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
  // Reached only by a value outside the enumeration, which then counts as selected.
  return CnrStore::Emphasis::selected;
}

// The texts a container shows for an object: its icon text, then one per
// column. Runs suite code (the columns' text functions).
std::vector<IContainerColumn *> columnsOf(const CnrShared &shared)
{
  // The caller gets its own list, so columns that come or go meanwhile do not disturb its loop.
  // The list holds plain pointers and does not keep a column alive.
  std::lock_guard guard(shared.mutex);
  return shared.columns;
}

// `scratch` is the caller's, so that one vector serves every row of a fill.
CnrStore::Texts textsFor(const std::vector<IContainerColumn *> &columns, const ICnrObj *object,
                         std::vector<IString> &scratch)
{
  // The place in the vector ties a text to its column: 0 is the icon text, and the column at index
  // n has its text at n + 1. Three columns make four texts.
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

} // namespace

// ------------------------------------------------------------------ ICnrCtl

ICnrCtl::ICnrCtl(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
    : c_(std::make_shared<CnrShared>())
{
  (void)owner;
  setId(id);
  c_->state = windowState();
  // Only treeView is tested: a style that names both views, such as defaultStyle() | treeView,
  // gives the tree.
  c_->tree = style.contains(treeView);
  c_->editWindow = std::make_unique<CnrEditWindow>();
  CnrStore::Selection selection = selectionOf(style);
  c_->store->setSelection(selection);
  // The callbacks capture the window state and not this, so the store keeps no pointer to the
  // container through them. They are in place before the widget is made.
  auto state = c_->state;
  c_->store->setCallbacks(kvt::ui::cnrFlushAnnouncer(state), [state] {
    kvt::ui::postToOwner(state, [](IWindow &window) { kvt::ui::cnrAccess().dispatchNotes(window); });
  });
  // The view takes a shared pointer to the state, since it may still use it after this object is
  // gone.
  auto shared = c_;
  bool tree = c_->tree;
  kvt::ui::createWidget(*this, parent, rect, style, [shared, tree, selection](QWidget *area) -> QWidget * {
    return new CnrView(area, shared, tree, selection);
  });
}

ICnrCtl::~ICnrCtl()
{
  // Goes before removeAll(), so that emptying the store no longer calls back for a container that
  // is being destroyed.
  c_->store->clearCallbacks();
  // A walk of another thread may still call suite code with this container.
  c_->store->removeAll();
  // The list is emptied under the mutex and the columns are told afterwards. Each column's host_
  // is a plain pointer to this container and would dangle if it were left set; the columns
  // themselves are not deleted.
  std::vector<IContainerColumn *> columns;
  {
    std::lock_guard guard(c_->mutex);
    columns.swap(c_->columns);
  }
  for (IContainerColumn *column : columns)
    column->host_ = nullptr;
  // Dropped here by hand, because a view that still holds the shared state would otherwise keep
  // the edit window and the copies alive past the container.
  c_->editWindow.reset();
  c_->copies.clear();
  // The window may outlive this object for a moment; it must hold no suite code.
  std::lock_guard guard(c_->mutex);
  c_->provider = nullptr;
}

// ------------------------------------------------------------------ objects

ICnrCtl::Boolean ICnrCtl::addObject(ICnrObj *object, ICnrObj *parent)
{
  // textsFor() reads through the pointer, so null has to be turned away before it. The texts are
  // made before the store decides, so the text functions run even for an object that it then
  // refuses.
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
  // Counts what the store accepted, so the result can be smaller than the list; null entries are
  // skipped. 4,500 objects go in as slices of 2,000, 2,000 and 500, each a separate call on the
  // store, so another thread can change the container in between.
  unsigned long added = 0;
  // Both vectors live outside the loop so that their memory is used again by the next slice.
  std::vector<std::pair<ICnrObj *, CnrStore::Texts>> batch;
  std::vector<IString> scratch;
  for (std::size_t start = 0; start < objects.size(); start += slice) {
    batch.clear();
    // Read anew for each slice, so a column added while a long fill runs has its texts in the
    // slices that follow.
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
  // The last argument tells "at the end" from "after a sibling": with true the null sibling has no
  // meaning, while moveObjectAfter() passes false and there a null sibling means the first place.
  return c_->store->move(object, newParent, nullptr, true);
}

ICnrCtl::Boolean ICnrCtl::moveObjectAfter(ICnrObj *object, ICnrObj *after, ICnrObj *newParent)
{
  return c_->store->move(object, newParent, after, false);
}

unsigned long ICnrCtl::moveObjects(const std::vector<ICnrObj *> &objects, ICnrObj *newParent)
{
  // Objects move one by one, each to the end, so they stand under the new parent in the order of
  // the list. A refused move does not stop the rest: with one of three refused the result is 2.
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
  // The widget is looked up only when the posted call runs. If it is gone by then, or is no
  // CnrView, nothing is flushed and the caller still returns.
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
    // Columns and objects are both read once for the whole refresh, unlike in addObjects(): an
    // object added while it runs is not read again here.
    const std::vector<IContainerColumn *> columns = columnsOf(*c_);
    const std::vector<ICnrObj *> objects = c_->store->objects();
    for (std::size_t start = 0; start < objects.size(); start += slice) {
      texts.clear();
      for (std::size_t i = start; i < std::min(objects.size(), start + slice); ++i)
        texts.emplace_back(objects[i], textsFor(columns, objects[i], scratch));
      const std::size_t changed = c_->store->setTextsMany(texts);
      // Lets go of this slice's texts before the wait below, so that they are not held while the
      // window takes them.
      texts.clear();
      // The last slice is left to the normal batch or to the immediate flush below. With 10,000
      // rows the slices start at 0, 4,096 and 8,192, and only the first two can flush here.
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
  // An object that is not in this container is passed over before its text functions are run.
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
    // The flag is kept so that isRefreshOn() can answer without asking the window. The block ends
    // the lock before the view is called.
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
  // The lambda holds its own copy of the title and does not depend on the caller's reference.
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

// Null takes the cursor away. Emphasis is cleared on a given object, so the one that has the
// cursor is asked for first; when there is none, nothing happens.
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
  // The store comes first because the questions about the selection mode are answered from it; the
  // view is then given the same mode, as the constructor gives it to both.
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
  // Without keys each comparison is a call of compare(). With keys compare() is not called at all,
  // so the order rests on keyOf() alone.
  if (!compare.hasKeys()) {
    store->sort([this, &compare](ICnrObj *a, ICnrObj *b) { return compare.compare(a, b, this); });
    return *this;
  }
  // Each object's key read once into a flat array; the sort moves indices.
  store->arrange([&compare](std::vector<ICnrObj *> &order) {
    // keys[i] belongs to order[i], and neither moves during the sort. Only the 32-bit indices do,
    // which spares moving the key strings.
    std::vector<CompareFn::Key> keys(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) compare.keyOf(order[i], keys[i]);
    std::vector<std::uint32_t> at(order.size());
    std::iota(at.begin(), at.end(), 0u);
    // Stable, because objects with equal keys must keep the order they had. The text counts only
    // when group and number are both equal, and it compares by character code, so "Z" stands
    // before "a".
    std::stable_sort(at.begin(), at.end(), [&keys](std::uint32_t x, std::uint32_t y) {
      const CompareFn::Key &a = keys[x];
      const CompareFn::Key &b = keys[y];
      if (a.group != b.group) return a.group < b.group;
      if (a.number != b.number) return a.number < b.number;
      return a.text < b.text;
    });
    // at[i] names the old place of the object that now comes i-th. Numbers 30, 10, 20 give the
    // indices 1, 2, 0, so the second object comes first and the first one last.
    std::vector<ICnrObj *> sorted(order.size());
    for (std::size_t i = 0; i < at.size(); ++i) sorted[i] = order[at[i]];
    order.swap(sorted);
  });
  return *this;
}

ICnrCtl::Boolean ICnrCtl::applyToAllObjects(ApplyFn &fn)
{
  // A pointer of its own, as in filter() and sort(), holds the store while suite code runs.
  auto store = c_->store;
  return store->apply([&fn](ICnrObj *object) { return fn.apply(object); });
}

// --------------------------------------------------------------------- tree

ICnrCtl &ICnrCtl::expand(ICnrObj *object)
{
  // Only the store is told. The window takes the change with a later batch, so isExpanded() can
  // say true before the row opens on the screen.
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
