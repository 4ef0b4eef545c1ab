/*
 * Holds a container's tree of objects with their texts and states, and queues what changed for the
 * window to fetch. Public methods take the shared lock and call the Locked ones, which expect it
 * to be held. A change to a shown object becomes an operation in ops_, or sets full_ when the
 * whole tree must be read again; takeOps() collects either, and shown() or rowsOf() supplies the
 * current rows. Selection and cursor changes also queue notes for takeNotes(). Walks call the
 * program's functions without the lock, while removals from other threads wait for them to end.
 */
#include "platform/ui/icnrstore.h"

#include "platform/ui/icnrobj.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace kvt::ui {

namespace {

// Past this many waiting operations a removal asks for one full reread
// instead: removing rows one by one from a long list costs more.
constexpr std::size_t maxOps = 20000;

} // namespace

// Packs all the texts into one shared block: the count, the end offset of each text, then the
// bytes. For "ab", "" and "cde" the count is 3, the ends are 2, 2 and 5, the head takes 16 bytes
// and the block 21. Copies of a Texts share the block, so nothing may write to it once it is
// built.
CnrStore::Texts::Texts(const std::vector<IString> &texts)
{
  const std::size_t head = sizeof(std::uint32_t) * (texts.size() + 1);
  std::size_t bytes = 0;
  for (const IString &text : texts)
    bytes += text.size();
  auto data = std::make_shared<char[]>(head + bytes);
  auto count = static_cast<std::uint32_t>(texts.size());
  std::memcpy(data.get(), &count, sizeof count);
  std::uint32_t end = 0;
  char *out = data.get() + head;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::memcpy(out + end, texts[i].str().data(), texts[i].size());
    end += static_cast<std::uint32_t>(texts[i].size());
    std::memcpy(data.get() + sizeof(std::uint32_t) * (i + 1), &end, sizeof end);
  }
  data_ = std::move(data);
}

bool CnrStore::Texts::sameAs(const Texts &other) const
{
  if (data_ == other.data_)
    return true;
  const std::size_t count = size();
  if (!data_ || !other.data_ || other.size() != count)
    return false;
  // The ends and the bytes: equal heads give equal lengths.
  const std::size_t head = sizeof(std::uint32_t) * (count + 1);
  // Comparing the heads first also proves that both blocks are equally long, so the byte
  // comparison below cannot run past the other's end.
  if (std::memcmp(data_.get(), other.data_.get(), head) != 0)
    return false;
  std::uint32_t bytes = 0;
  // The last end offset is the total number of text bytes.
  if (count > 0)
    std::memcpy(&bytes, data_.get() + head - sizeof bytes, sizeof bytes);
  return std::memcmp(data_.get() + head, other.data_.get() + head, bytes) == 0;
}

std::size_t CnrStore::Texts::size() const
{
  if (!data_)
    return 0;
  std::uint32_t count = 0;
  std::memcpy(&count, data_.get(), sizeof count);
  return count;
}

// An index past the end gives an empty view. The view points into the shared block, so it is valid
// as long as some Texts still holds that block.
std::string_view CnrStore::Texts::operator[](std::size_t index) const
{
  const std::size_t count = size();
  if (index >= count)
    return {};
  const char *ends = data_.get() + sizeof(std::uint32_t);
  std::uint32_t begin = 0, end = 0;
  // A text begins where the one before it ends, and the first at 0. With ends 2, 2 and 5, text 2
  // covers bytes 2 to 5 and text 1 is empty.
  if (index > 0)
    std::memcpy(&begin, ends + sizeof(std::uint32_t) * (index - 1), sizeof begin);
  std::memcpy(&end, ends + sizeof(std::uint32_t) * index, sizeof end);
  return std::string_view(data_.get() + sizeof(std::uint32_t) * (count + 1) + begin, end - begin);
}

// Enters the thread once per walk, so nested walks of one thread stand in the list several times
// and each destructor takes out one entry. Both ends take the lock, so a Walk must be neither made
// nor destroyed while its thread holds it.
CnrStore::Walk::Walk(CnrStore &store) : store_(store)
{
  std::lock_guard guard(lock());
  store_.walkers_.push_back(std::this_thread::get_id());
}

CnrStore::Walk::~Walk()
{
  std::lock_guard guard(lock());
  auto &w = store_.walkers_;
  auto it = std::find(w.begin(), w.end(), std::this_thread::get_id());
  if (it != w.end())
    w.erase(it);
  store_.walksDone_.notify_all();
}

std::mutex &CnrStore::lock()
{
  return cnrLock();
}

CnrStore::CnrStore()
{
  setCnrRemoval(&CnrStore::removeFromAll);
}

// The objects are not deleted, as the container does not own them; they just forget this store, so
// that their own destructors don't reach for it later.
CnrStore::~CnrStore()
{
  std::unique_lock guard(lock());
  waitForWalksLocked(guard);
  for (auto &[object, node] : nodes_)
    detachObjectLocked(object);
  nodes_.clear();
  roots_.clear();
}

// The store calls both functions with the lock held. They must not call its public methods, which
// would lock the same mutex again; they should just arrange for the queues to be fetched later.
void CnrStore::setCallbacks(std::function<void()> opsPending, std::function<void()> notesPending)
{
  std::lock_guard guard(lock());
  opsPending_ = std::move(opsPending);
  notesPending_ = std::move(notesPending);
}

void CnrStore::clearCallbacks()
{
  // The old functions are swapped into locals that outlive the guard, so whatever they captured is
  // destroyed after the lock is released.
  std::function<void()> ops, notes;
  {
    std::lock_guard guard(lock());
    ops.swap(opsPending_);
    notes.swap(notesPending_);
  }
}

// ------------------------------------------------------------------ objects

std::vector<ICnrObj *> &CnrStore::siblingsLocked(ICnrObj *parent)
{
  return parent ? nodes_.at(parent).children : roots_;
}

bool CnrStore::insertLocked(ICnrObj *object, ICnrObj *parent, std::size_t position, Texts texts)
{
  // An object stands in a store at most once, and a parent must already be there; otherwise
  // nothing is changed.
  if (!object || containsLocked(object) || (parent && !containsLocked(parent)))
    return false;
  auto &siblings = siblingsLocked(parent);
  position = std::min(position, siblings.size());
  Node node;
  node.parent = parent;
  node.texts = std::move(texts);
  // The siblings reference was taken before this insertion and is used after it, so nodes_ must
  // leave its entries in place as it grows.
  auto inserted = nodes_.emplace(object, std::move(node)).first;
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(position), object);
  object->stores_.add(this);
  if (isShownLocked(object)) {
    Op op;
    op.kind = Op::insertRow;
    op.object = object;
    op.parent = parent;
    // The window knows nothing of filtered rows, so the place is given by the nearest unfiltered
    // sibling before it. With siblings A and a filtered B, an object added at position 2 is
    // announced as coming after A.
    op.after = shownBeforeLocked(parent, position);
    op.texts = inserted->second.texts;
    recordLocked(std::move(op));
  }
  return true;
}

bool CnrStore::add(ICnrObj *object, ICnrObj *parent, Texts texts)
{
  std::lock_guard guard(lock());
  // siblingsLocked() looks the parent up with at(), so an unknown parent has to be turned away
  // first.
  if (parent && !containsLocked(parent))
    return false;
  return insertLocked(object, parent, siblingsLocked(parent).size(), std::move(texts));
}

// A null `after` puts the object first. An `after` that is not a child of `parent` makes the call
// fail rather than fall back to another place.
bool CnrStore::addAfter(ICnrObj *object, ICnrObj *after, ICnrObj *parent, Texts texts)
{
  std::lock_guard guard(lock());
  if (parent && !containsLocked(parent))
    return false;
  auto &siblings = siblingsLocked(parent);
  std::size_t position = 0;
  if (after) {
    auto it = std::find(siblings.begin(), siblings.end(), after);
    if (it == siblings.end())
      return false;
    position = static_cast<std::size_t>(it - siblings.begin()) + 1;
  }
  return insertLocked(object, parent, position, std::move(texts));
}

// Appends the objects in the order given, under one hold of the lock. Those already held, and null
// ones, are skipped and left out of the returned count.
std::size_t CnrStore::addMany(const std::vector<std::pair<ICnrObj *, Texts>> &objects, ICnrObj *parent)
{
  std::lock_guard guard(lock());
  if (parent && !containsLocked(parent))
    return 0;
  std::size_t added = 0;
  nodes_.reserve(nodes_.size() + objects.size());
  for (const auto &[object, texts] : objects)
    if (insertLocked(object, parent, siblingsLocked(parent).size(), texts))
      ++added;
  return added;
}

// Takes the object and everything below it out of the index, the selection, the cursor and the
// waiting notes, so no note is handed out later for an object that has left. The entry in the
// parent's sibling list is left to the caller.
void CnrStore::dropLocked(ICnrObj *object)
{
  auto it = nodes_.find(object);
  if (!it)
    return;
  std::vector<ICnrObj *> children;
  // The list is moved to a local because the recursion erases entries from nodes_. The final erase
  // likewise goes by key rather than through `it`.
  children.swap(it->second.children);
  for (ICnrObj *child : children)
    dropLocked(child);
  if (cursored_ == object)
    cursored_ = nullptr;
  selected_.erase(object);
  notes_.erase(std::remove_if(notes_.begin(), notes_.end(), [object](const Note &n) { return n.object == object; }),
               notes_.end());
  detachObjectLocked(object);
  nodes_.erase(object);
}

void CnrStore::eraseLocked(ICnrObj *object, std::unique_lock<std::mutex> *waitWith)
{
  // Waiting lets go of the lock, so the lookup must come after it. A null waitWith means that the
  // caller has waited already.
  if (waitWith)
    waitForWalksLocked(*waitWith);
  auto it = nodes_.find(object);
  if (!it)
    return;
  // Must be asked before the object is unlinked, since the answer comes from its own entry and
  // those of its ancestors.
  if (isShownLocked(object)) {
    if (ops_.size() >= maxOps)
      recordFullLocked();
    else {
      // One operation stands for the whole subtree; none is recorded for the children. The object
      // may be destroyed before the operation is read, so its pointer then serves as a key and
      // must not be followed.
      Op op;
      op.kind = Op::removeRow;
      op.object = object;
      recordLocked(std::move(op));
    }
  }
  auto &siblings = siblingsLocked(it->second.parent);
  siblings.erase(std::find(siblings.begin(), siblings.end(), object));
  dropLocked(object);
}

bool CnrStore::remove(ICnrObj *object)
{
  std::unique_lock guard(lock());
  if (!containsLocked(object))
    return false;
  eraseLocked(object, &guard);
  return true;
}

std::size_t CnrStore::removeMany(const std::vector<ICnrObj *> &objects)
{
  std::unique_lock guard(lock());
  waitForWalksLocked(guard);
  std::size_t removed = 0;
  if (objects.size() > 64) {
    // Takes them out of each sibling list in one pass.
    std::unordered_set<ICnrObj *> going;
    // The set also folds duplicates in the list into one.
    for (ICnrObj *object : objects)
      if (containsLocked(object))
        going.insert(object);
    bool shownGoing = false;
    // Worked out while all entries and parents are still in place; after the drops nothing could
    // be looked up.
    for (ICnrObj *object : going)
      shownGoing = shownGoing || isShownLocked(object);
    std::unordered_set<ICnrObj *> parents;
    for (ICnrObj *object : going)
      parents.insert(nodes_.at(object).parent);
    for (ICnrObj *parent : parents) {
      // A parent that is going itself needs no tidy list. If its child is dropped first, the
      // parent's drop meets the child's pointer again, finds no entry for it and returns.
      if (parent && (!containsLocked(parent) || going.count(parent)))
        continue;
      auto &siblings = siblingsLocked(parent);
      siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                    [&going](ICnrObj *o) { return going.count(o) != 0; }),
                     siblings.end());
    }
    for (ICnrObj *object : going)
      if (containsLocked(object)) {
        dropLocked(object);
        ++removed;
      }
    if (shownGoing)
      recordFullLocked();
    return removed;
  }
  for (ICnrObj *object : objects)
    if (containsLocked(object)) {
      eraseLocked(object, nullptr);
      ++removed;
    }
  return removed;
}

void CnrStore::removeAll()
{
  std::unique_lock guard(lock());
  waitForWalksLocked(guard);
  if (nodes_.empty())
    return;
  for (auto &[object, node] : nodes_)
    detachObjectLocked(object);
  nodes_.clear();
  roots_.clear();
  selected_.clear();
  cursored_ = nullptr;
  notes_.clear();
  recordFullLocked();
}

// Called from an object's destructor through the registered function. Each pass that still finds
// the store in the list takes it out, which ends the loop; children of the object leave those
// stores too but are not deleted.
void CnrStore::removeFromAll(ICnrObj *object)
{
  if (!object)
    return;
  std::unique_lock guard(lock());
  // A wait lets go of the lock, so the list is read again after each one.
  while (!object->stores_.empty()) {
    CnrStore *store = object->stores_.front();
    store->waitForWalksLocked(guard);
    if (!object->stores_.contains(store))
      continue;
    // A store that is listed but has no entry for the object is simply struck off the list;
    // without that the loop would never end.
    if (store->containsLocked(object))
      store->eraseLocked(object, nullptr);
    else
      store->detachObjectLocked(object);
  }
}

// Places the object last if atEnd is set, else behind `after`, else first. Its children keep
// hanging below it and move along.
bool CnrStore::move(ICnrObj *object, ICnrObj *newParent, ICnrObj *after, bool atEnd)
{
  std::lock_guard guard(lock());
  if (!containsLocked(object) || (newParent && !containsLocked(newParent)))
    return false;
  // Climbs from the new parent to the top: meeting the object on the way would make it its own
  // ancestor, and loops such as isShownLocked() would not end.
  for (ICnrObj *p = newParent; p; p = nodes_.at(p).parent)
    if (p == object)
      return false;
  if (after && (after == object || !containsLocked(after) || nodes_.at(after).parent != newParent))
    return false;
  Node &node = nodes_.at(object);
  auto &oldSiblings = siblingsLocked(node.parent);
  oldSiblings.erase(std::find(oldSiblings.begin(), oldSiblings.end(), object));
  auto &siblings = siblingsLocked(newParent);
  std::size_t position = 0;
  // The position is computed after the object has left its old list, which may be this same one.
  // Moving A behind C in A, B, C leaves B, C, finds C at 1 and inserts at 2, giving B, C, A.
  if (atEnd)
    position = siblings.size();
  else if (after)
    position = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), after) - siblings.begin()) + 1;
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(position), object);
  node.parent = newParent;
  recordFullLocked();
  return true;
}

bool CnrStore::contains(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  return containsLocked(object);
}

// Null is returned both for a top-level object and for one the store does not hold; contains()
// tells them apart.
ICnrObj *CnrStore::parentOf(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(const_cast<ICnrObj *>(object));
  return !it ? nullptr : it->second.parent;
}

std::vector<ICnrObj *> CnrStore::childrenOf(const ICnrObj *parent) const
{
  std::lock_guard guard(lock());
  if (!parent)
    return roots_;
  auto it = nodes_.find(const_cast<ICnrObj *>(parent));
  return !it ? std::vector<ICnrObj *>() : it->second.children;
}

// Lists each object before its children, and siblings in their order. Filtered objects are
// included.
void CnrStore::preorderLocked(ICnrObj *parent, std::vector<ICnrObj *> &out) const
{
  const auto &siblings = parent ? nodes_.at(parent).children : roots_;
  for (ICnrObj *object : siblings) {
    out.push_back(object);
    if (!nodes_.at(object).children.empty())
      preorderLocked(object, out);
  }
}

std::vector<ICnrObj *> CnrStore::objects() const
{
  std::lock_guard guard(lock());
  std::vector<ICnrObj *> out;
  out.reserve(nodes_.size());
  preorderLocked(nullptr, out);
  return out;
}

std::size_t CnrStore::count() const
{
  std::lock_guard guard(lock());
  return nodes_.size();
}

// -------------------------------------------------------------------- texts

bool CnrStore::setTexts(ICnrObj *object, Texts texts)
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(object);
  if (!it)
    return false;
  // Node and operation share one text block, so the copy costs no text bytes.
  it->second.texts = texts;
  if (isShownLocked(object)) {
    Op op;
    op.kind = Op::newTexts;
    op.object = object;
    op.texts = std::move(texts);
    recordLocked(std::move(op));
  }
  return true;
}

// Unlike setTexts(), passes over rows whose texts are unchanged, so refreshing a long list queues
// work for the changed rows alone. Returns how many changed, hidden ones included.
std::size_t CnrStore::setTextsMany(const std::vector<std::pair<ICnrObj *, Texts>> &texts)
{
  std::lock_guard guard(lock());
  std::size_t changed = 0;
  for (const auto &[object, t] : texts) {
    auto it = nodes_.find(object);
    if (!it || it->second.texts.sameAs(t))
      continue;
    ++changed;
    it->second.texts = t;
    if (isShownLocked(object)) {
      Op op;
      op.kind = Op::newTexts;
      op.object = object;
      op.texts = t;
      recordLocked(std::move(op));
    }
  }
  return changed;
}

CnrStore::Texts CnrStore::textsOf(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(const_cast<ICnrObj *>(object));
  return !it ? Texts() : it->second.texts;
}

IString CnrStore::iconTextOf(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  // The object's own iconText() would take the lock a second time. The object need not be in this
  // store but must not be null.
  return object->iconTextLocked();
}

// ------------------------------------------------------------------- states

void CnrStore::setSelectedLocked(ICnrObj *object, Node &node, bool on, Origin origin)
{
  if (node.selected == on)
    return;
  if (on && selection_ == Selection::single) {
    // A copy, because each call below erases from selected_. Those calls pass false, so they don't
    // come back into this branch. Selecting B while A is selected queues A off, then B on.
    std::vector<ICnrObj *> others(selected_.begin(), selected_.end());
    for (ICnrObj *other : others)
      if (other != object)
        setSelectedLocked(other, nodes_.at(other), false, origin);
  }
  node.selected = on;
  if (on)
    selected_.insert(object);
  else
    selected_.erase(object);
  noteLocked(Note::selectedChange, object, on);
  recordFlagsLocked(object, origin);
}

void CnrStore::setCursorLocked(ICnrObj *object, Origin origin)
{
  if (cursored_ == object)
    return;
  ICnrObj *old = cursored_;
  cursored_ = object;
  // The loser is told before the gainer: moving from A to B queues A off, then B on. With a null
  // object the cursor just leaves A.
  for (ICnrObj *changed : {old, object}) {
    if (!changed)
      continue;
    noteLocked(Note::cursoredChange, changed, changed == object);
    recordFlagsLocked(changed, origin);
  }
}

// Returns false for an unknown object, and true even if the state was already so. Selection and
// cursor go through their own methods because they affect other objects and queue notes; source
// and in-use are plain flags.
bool CnrStore::setEmphasis(ICnrObj *object, Emphasis emphasis, bool on, Origin origin)
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(object);
  if (!it)
    return false;
  Node &node = it->second;
  bool *flag = nullptr;
  switch (emphasis) {
  case Emphasis::selected:
    setSelectedLocked(object, node, on, origin);
    return true;
  case Emphasis::cursored:
    if (on)
      setCursorLocked(object, origin);
    else if (cursored_ == object)
      setCursorLocked(nullptr, origin);
    return true;
  case Emphasis::source:
    flag = &node.source;
    break;
  case Emphasis::inUse:
    flag = &node.inUse;
    break;
  }
  if (*flag == on)
    return true;
  *flag = on;
  recordFlagsLocked(object, origin);
  return true;
}

bool CnrStore::hasEmphasisLocked(const ICnrObj *object, Emphasis emphasis) const
{
  auto it = nodes_.find(const_cast<ICnrObj *>(object));
  if (!it)
    return false;
  switch (emphasis) {
  case Emphasis::selected: return it->second.selected;
  case Emphasis::cursored: return cursored_ == object;
  case Emphasis::source: return it->second.source;
  case Emphasis::inUse: return it->second.inUse;
  }
  return false;
}

bool CnrStore::hasEmphasis(const ICnrObj *object, Emphasis emphasis) const
{
  std::lock_guard guard(lock());
  return hasEmphasisLocked(object, emphasis);
}

ICnrObj *CnrStore::cursored() const
{
  std::lock_guard guard(lock());
  return cursored_;
}

bool CnrStore::setCursorIfNoneShown(ICnrObj *object, Origin origin)
{
  std::lock_guard guard(lock());
  // A cursor on a filtered object counts as none, so it may be taken over. Test and change happen
  // under one hold of the lock, so a cursor set by another thread in between can't be overwritten.
  if (!containsLocked(object) || (cursored_ && isShownLocked(cursored_)))
    return false;
  setCursorLocked(object, origin);
  return true;
}

void CnrStore::setSelection(Selection selection)
{
  std::lock_guard guard(lock());
  selection_ = selection;
  if (selection != Selection::single)
    return;
  // One selected object stays: the first in container order.
  std::vector<ICnrObj *> order;
  preorderLocked(nullptr, order);
  bool kept = false;
  for (ICnrObj *object : order) {
    Node &node = nodes_.at(object);
    if (!node.selected)
      continue;
    if (!kept) {
      kept = true;
      continue;
    }
    // Passed as the suite's change, so that the window redraws the rows it still shows as
    // selected.
    setSelectedLocked(object, node, false, Origin::suite);
  }
}

CnrStore::Selection CnrStore::selection() const
{
  std::lock_guard guard(lock());
  return selection_;
}

bool CnrStore::setFiltered(ICnrObj *object, bool filtered)
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(object);
  if (!it)
    return false;
  if (it->second.filtered != filtered) {
    it->second.filtered = filtered;
    // Hiding or showing an object affects its whole subtree, so the tree is read again instead of
    // queueing single rows.
    recordFullLocked();
  }
  return true;
}

bool CnrStore::isFilteredLocked(const ICnrObj *object) const
{
  auto it = nodes_.find(const_cast<ICnrObj *>(object));
  return it && it->second.filtered;
}

bool CnrStore::isFiltered(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  return isFilteredLocked(object);
}

// Shown means that neither the object nor any ancestor is filtered. Expansion plays no part: a
// child of a collapsed parent still counts as shown and has its row. An unknown object is not
// shown.
bool CnrStore::isShownLocked(const ICnrObj *object) const
{
  auto it = nodes_.find(const_cast<ICnrObj *>(object));
  while (it) {
    if (it->second.filtered)
      return false;
    if (!it->second.parent)
      return true;
    it = nodes_.find(it->second.parent);
  }
  return false;
}

bool CnrStore::isShown(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  return isShownLocked(object);
}

bool CnrStore::setExpanded(ICnrObj *object, bool expanded, Origin origin)
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(object);
  if (!it)
    return false;
  if (it->second.expanded == expanded)
    return true;
  it->second.expanded = expanded;
  recordFlagsLocked(object, origin);
  return true;
}

bool CnrStore::isExpanded(const ICnrObj *object) const
{
  std::lock_guard guard(lock());
  auto it = nodes_.find(const_cast<ICnrObj *>(object));
  return it && it->second.expanded;
}

void CnrStore::setAllExpanded(bool expanded)
{
  std::lock_guard guard(lock());
  bool changed = false;
  // Objects without children keep their flag. One full read replaces an operation per object.
  for (auto &[object, node] : nodes_)
    if (!node.children.empty() && node.expanded != expanded) {
      node.expanded = expanded;
      changed = true;
    }
  if (changed)
    recordFullLocked();
}

// -------------------------------------------------------------------- walks

void CnrStore::sort(const std::function<int(ICnrObj *, ICnrObj *)> &compare)
{
  arrange([&compare](std::vector<ICnrObj *> &order) {
    std::stable_sort(order.begin(), order.end(), [&compare](ICnrObj *a, ICnrObj *b) { return compare(a, b) < 0; });
  });
}

// Works in three steps: copy the sibling lists under the lock, reorder the copies without it, then
// merge them back. The function may therefore call the store's public methods, while the Walk
// holds back removals from other threads.
void CnrStore::arrange(const std::function<void(std::vector<ICnrObj *> &)> &reorder)
{
  Walk walk(*this);
  std::vector<std::pair<ICnrObj *, std::vector<ICnrObj *>>> levels;
  {
    std::lock_guard guard(lock());
    // Lists with fewer than two entries have no order to change.
    if (roots_.size() > 1)
      levels.emplace_back(nullptr, roots_);
    for (const auto &[object, node] : nodes_)
      if (node.children.size() > 1)
        levels.emplace_back(object, node.children);
  }
  for (auto &[parent, order] : levels)
    reorder(order);

  std::lock_guard guard(lock());
  bool changed = false;
  for (auto &[parent, order] : levels) {
    if (parent && !containsLocked(parent))
      continue;
    auto &siblings = siblingsLocked(parent);
    // Objects that left in the meantime drop out; objects that came in the
    // meantime keep their places after the sorted ones.
    std::vector<ICnrObj *> result;
    result.reserve(siblings.size());
    // If A, B, C was ordered as C, A, B while B left and D arrived, the result starts as C, A and
    // D is added behind, giving C, A, D. The parent is compared because an object may have moved
    // elsewhere meanwhile.
    for (ICnrObj *object : order) {
      auto it = nodes_.find(object);
      if (it && it->second.parent == parent)
        result.push_back(object);
    }
    if (result.size() != siblings.size()) {
      std::unordered_set<ICnrObj *> sorted(result.begin(), result.end());
      for (ICnrObj *object : siblings)
        if (!sorted.count(object))
          result.push_back(object);
    }
    if (result != siblings) {
      siblings.swap(result);
      changed = true;
    }
  }
  if (changed)
    recordFullLocked();
}

// Tests every object, also those below a filtered parent, without holding the lock, and sets the
// flags in a second pass. Objects added while the tests run keep the flag they have.
void CnrStore::filter(const std::function<bool(ICnrObj *)> &test)
{
  Walk walk(*this);
  std::vector<ICnrObj *> all = objects();
  std::vector<char> keep(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    {
      // The test may take objects out itself.
      std::lock_guard guard(lock());
      if (!containsLocked(all[i]))
        continue;
    }
    keep[i] = test(all[i]) ? 1 : 0;
  }
  // Declared after `walk`, so it is released first; the Walk's destructor needs the same lock.
  std::lock_guard guard(lock());
  bool changed = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto it = nodes_.find(all[i]);
    if (!it)
      continue;
    bool filtered = keep[i] == 0;
    if (it->second.filtered != filtered) {
      it->second.filtered = filtered;
      changed = true;
    }
  }
  if (changed)
    recordFullLocked();
}

// Runs through a snapshot in container order, so objects added on the way are not visited. Returns
// false as soon as the function does, and true when the list is finished or empty.
bool CnrStore::apply(const std::function<bool(ICnrObj *)> &fn)
{
  Walk walk(*this);
  for (ICnrObj *object : objects()) {
    {
      std::lock_guard guard(lock());
      if (!containsLocked(object))
        continue;
    }
    if (!fn(object))
      return false;
  }
  return true;
}

// The test runs with the lock held, unlike in filter() and apply(). It has to use the store's
// Locked methods, as a public one would lock again.
std::vector<ICnrObj *> CnrStore::objectsWhere(const std::function<bool(const CnrStore &, ICnrObj *)> &test) const
{
  std::lock_guard guard(lock());
  std::vector<ICnrObj *> all;
  all.reserve(nodes_.size());
  preorderLocked(nullptr, all);
  std::vector<ICnrObj *> out;
  for (ICnrObj *object : all)
    if (test(*this, object))
      out.push_back(object);
  return out;
}

void CnrStore::waitForWalksLocked(std::unique_lock<std::mutex> &guard)
{
  auto me = std::this_thread::get_id();
  // A thread's own walks don't hold it up, so a function called by a walk may remove objects. With
  // walks by T1 alone, T1 passes at once and T2 waits until they have all ended. The lock is free
  // during the wait, so callers must look everything up again afterwards.
  walksDone_.wait(guard, [this, me] {
    return std::all_of(walkers_.begin(), walkers_.end(), [me](std::thread::id id) { return id == me; });
  });
}

// ------------------------------------------------------ for the window system

ICnrObj *CnrStore::shownBeforeLocked(ICnrObj *parent, std::size_t position) const
{
  // Checks just the siblings' own flags, as the caller already knows that the ancestors are shown.
  // Null means that the row comes first under its parent.
  const auto &siblings = parent ? nodes_.at(parent).children : roots_;
  while (position > 0) {
    --position;
    if (!nodes_.at(siblings[position]).filtered)
      return siblings[position];
  }
  return nullptr;
}

// The suite changed a flag (selection, cursor, emphasis, expansion) of an
// object: the view redraws it if it is shown. Changes that came from the view
// itself are already there.
void CnrStore::recordFlagsLocked(ICnrObj *object, Origin origin)
{
  if (origin != Origin::suite || !isShownLocked(object))
    return;
  // The operation carries no flag values; the current ones can be had from rowsOf().
  Op op;
  op.kind = Op::newFlags;
  op.object = object;
  recordLocked(std::move(op));
}

void CnrStore::recordLocked(Op op)
{
  // A full read covers this change too, so it need not be queued.
  if (full_)
    return;
  // The window is told when the queue stops being empty. Three changes before the next takeOps()
  // give one call.
  bool announce = ops_.empty();
  ops_.push_back(std::move(op));
  if (announce && opsPending_)
    opsPending_();
}

void CnrStore::recordFullLocked()
{
  // If operations were waiting, their announcement still stands: five of them are dropped for the
  // full read without a second call.
  bool announce = ops_.empty() && !full_;
  ops_.clear();
  full_ = true;
  if (announce && opsPending_)
    opsPending_();
}

// Makes a full read due without announcing it. Until takeOps() clears full_, later changes are
// neither queued nor announced, so the caller must see to that read itself.
void CnrStore::holdForFullRead()
{
  std::lock_guard guard(lock());
  ops_.clear();
  full_ = true;
}

// Emptying the queue and full_ lets the next change be announced again. The lock is let go before
// a following shown(), so a change made in between is in that tree and also waits as an operation.
std::vector<CnrStore::Op> CnrStore::takeOps(bool &full)
{
  std::lock_guard guard(lock());
  full = full_;
  full_ = false;
  std::vector<Op> ops;
  ops.swap(ops_);
  if (full)
    ops.clear();
  return ops;
}

CnrStore::Shown CnrStore::shown() const
{
  std::lock_guard guard(lock());
  Shown shown;
  shown.rows.reserve(nodes_.size());
  // An explicit stack walks the tree, parents before their children, so a reader can create rows
  // in the order given.
  std::vector<std::pair<ICnrObj *, std::size_t>> stack;  // parent, next child
  stack.emplace_back(nullptr, 0);
  while (!stack.empty()) {
    auto &[parent, next] = stack.back();
    const auto &siblings = parent ? nodes_.at(parent).children : roots_;
    if (next >= siblings.size()) {
      stack.pop_back();
      continue;
    }
    // `next` refers into the stack, so it is advanced before the emplace_back below, which may
    // move the stack's elements.
    ICnrObj *object = siblings[next++];
    const Node &node = nodes_.at(object);
    // Not pushing a filtered object leaves out its whole subtree. With A filtered above A1, and B
    // above B1, the rows are B and B1.
    if (node.filtered)
      continue;
    Row row;
    row.object = object;
    row.parent = node.parent;
    row.texts = node.texts;
    row.selected = node.selected;
    row.source = node.source;
    row.inUse = node.inUse;
    row.expanded = node.expanded;
    shown.rows.push_back(std::move(row));
    if (!node.children.empty())
      stack.emplace_back(object, 0);
  }
  if (cursored_ && isShownLocked(cursored_))
    shown.cursored = cursored_;
  return shown;
}

// Objects that are hidden or have left are skipped, so the result can be shorter than the list;
// match rows by their object, not by position.
std::vector<CnrStore::Row> CnrStore::rowsOf(const std::vector<ICnrObj *> &objects) const
{
  std::lock_guard guard(lock());
  std::vector<Row> rows;
  for (ICnrObj *object : objects) {
    auto it = nodes_.find(object);
    if (!it || !isShownLocked(object))
      continue;
    Row row;
    row.object = object;
    row.parent = it->second.parent;
    row.texts = it->second.texts;
    row.selected = it->second.selected;
    row.source = it->second.source;
    row.inUse = it->second.inUse;
    row.expanded = it->second.expanded;
    rows.push_back(std::move(row));
  }
  return rows;
}

void CnrStore::noteLocked(Note::Kind kind, ICnrObj *object, bool on)
{
  // As with operations, one call announces all the notes queued until takeNotes() empties the
  // list.
  bool announce = notes_.empty();
  notes_.push_back(Note{kind, object, on});
  if (announce && notesPending_)
    notesPending_();
}

std::vector<CnrStore::Note> CnrStore::takeNotes()
{
  std::lock_guard guard(lock());
  std::vector<Note> notes;
  notes.swap(notes_);
  return notes;
}

// Clears just the object's side of the link; the entry in nodes_ is the caller's to remove.
void CnrStore::detachObjectLocked(ICnrObj *object)
{
  object->stores_.remove(this);
}

} // namespace kvt::ui
