#pragma once

// The model behind a container: its objects in order, as a tree, with
// their shown texts and their states (filtered, selected, cursored,
// emphasis, expanded), shared by the suite threads that fill, sort and
// filter the container and by the window system that shows it.
//
// Everything is kept under one lock for all containers, so that an object
// can be taken out of every container in one step. No suite code runs
// under the lock: sorts, filters and walks copy what they need, call the
// suite's functions without the lock and put their result back in one
// step. While a walk of one thread calls suite code with objects of a
// container, another thread that takes objects out of that container (to
// delete them, usually) waits until the walk is done.
//
// Changes that the window system has to show are recorded as operations;
// changes of selection and cursor are recorded as notes for the
// container's handlers. Each kind announces itself once through a callback
// when its list stops being empty; the callbacks run under the lock and
// must only post work elsewhere.

#include "platform/base/istring.h"
#include "platform/ui/internal/pointermap.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ICnrObj;

namespace kvt::ui {

class CnrStore {
public:
  // The texts shown for one object: its icon text, then one per column,
  // in one block that copies share (a fill of 100,000 rows makes one
  // allocation per row for them). A default Texts holds none.
  class Texts {
  public:
    Texts() = default;
    explicit Texts(const std::vector<IString> &texts);
    explicit operator bool() const { return data_ != nullptr; }
    std::size_t size() const;
    std::string_view operator[](std::size_t index) const;
    bool operator==(const Texts &other) const { return data_ == other.data_; }
    // The same texts, whether or not in the same block.
    bool sameAs(const Texts &other) const;

  private:
    // The count, the end of each text (both 32-bit), then the bytes.
    std::shared_ptr<const char[]> data_;
  };

  enum class Selection { single, extended, multiple };
  enum class Emphasis { selected, cursored, source, inUse };

  struct Op {
    enum Kind { insertRow, removeRow, newTexts, newFlags };
    Kind kind = insertRow;
    ICnrObj *object = nullptr;
    ICnrObj *parent = nullptr;  // insert: where
    ICnrObj *after = nullptr;   // insert: the shown sibling before it (null: first)
    Texts texts;             // insert, texts
  };

  struct Note {
    enum Kind { selectedChange, cursoredChange };
    Kind kind = selectedChange;
    ICnrObj *object = nullptr;
    bool on = false;
  };

  // A shown object as the window system needs it.
  struct Row {
    ICnrObj *object = nullptr;
    ICnrObj *parent = nullptr;
    Texts texts;
    bool selected = false;
    bool source = false;
    bool inUse = false;
    bool expanded = false;
  };
  struct Shown {
    std::vector<Row> rows;  // pre-order: a parent before its children
    ICnrObj *cursored = nullptr;
  };

  // Where a change came from: changes made in the window system are shown
  // there already and are not sent back.
  enum class Origin { suite, view };

  // Marks the calling thread as walking the store (calling suite code with
  // its objects): other threads that take objects out wait until it ends.
  class Walk {
  public:
    explicit Walk(CnrStore &store);
    ~Walk();
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

  private:
    CnrStore &store_;
  };

  CnrStore();
  ~CnrStore();
  CnrStore(const CnrStore &) = delete;
  CnrStore &operator=(const CnrStore &) = delete;

  static std::mutex &lock();

  void setCallbacks(std::function<void()> opsPending, std::function<void()> notesPending);
  void clearCallbacks();

  // ---- objects
  // Adds at the end of the parent's children (null: the top level). False
  // when the object stands in this container already or the parent does not.
  bool add(ICnrObj *object, ICnrObj *parent, Texts texts);
  // Adds after a sibling; a null sibling adds first.
  bool addAfter(ICnrObj *object, ICnrObj *after, ICnrObj *parent, Texts texts);
  // Adds many in one step; the number added.
  std::size_t addMany(const std::vector<std::pair<ICnrObj *, Texts>> &objects, ICnrObj *parent);
  // Takes the object and its descendants out (they are not deleted).
  bool remove(ICnrObj *object);
  std::size_t removeMany(const std::vector<ICnrObj *> &objects);
  void removeAll();
  // Takes the object out of every container.
  static void removeFromAll(ICnrObj *object);
  // Moves within the container: under a new parent (null: top level) after
  // a sibling (null: first) or at the end. False when the object is not
  // here, the parent is not, or the parent lies inside the object.
  bool move(ICnrObj *object, ICnrObj *newParent, ICnrObj *after, bool atEnd);

  bool contains(const ICnrObj *object) const;
  ICnrObj *parentOf(const ICnrObj *object) const;
  std::vector<ICnrObj *> childrenOf(const ICnrObj *parent) const;
  // All objects, a parent before its children, in container order.
  std::vector<ICnrObj *> objects() const;
  std::size_t count() const;

  // ---- texts
  bool setTexts(ICnrObj *object, Texts texts);
  // New texts for many objects; an object whose texts are the same keeps
  // its block. The number of objects whose texts changed.
  std::size_t setTextsMany(const std::vector<std::pair<ICnrObj *, Texts>> &texts);
  Texts textsOf(const ICnrObj *object) const;

  // ---- states
  bool setEmphasis(ICnrObj *object, Emphasis emphasis, bool on, Origin origin = Origin::suite);
  bool hasEmphasis(const ICnrObj *object, Emphasis emphasis) const;
  ICnrObj *cursored() const;
  // Makes the object cursored unless a shown object is already (the
  // window system's own pick of a current row yields to a cursor the
  // window has not caught up with yet); true when it did.
  bool setCursorIfNoneShown(ICnrObj *object, Origin origin);
  void setSelection(Selection selection);
  Selection selection() const;
  bool setFiltered(ICnrObj *object, bool filtered);
  bool isFiltered(const ICnrObj *object) const;
  // Not filtered, and every parent shown.
  bool isShown(const ICnrObj *object) const;
  bool setExpanded(ICnrObj *object, bool expanded, Origin origin = Origin::suite);
  bool isExpanded(const ICnrObj *object) const;
  void setAllExpanded(bool expanded);

  // ---- walks over a copy, with suite code outside the lock
  // Reorders every level with compare (negative: the first object stands
  // before the second). Objects equal for it keep their order.
  void sort(const std::function<int(ICnrObj *, ICnrObj *)> &compare);
  // Reorders every level as reorder orders a copy of it (reorder runs
  // without the lock and must keep the objects it is given).
  void arrange(const std::function<void(std::vector<ICnrObj *> &)> &reorder);
  // Shows the objects for which test answers true and hides the others.
  void filter(const std::function<bool(ICnrObj *)> &test);
  // Calls fn once per object until it answers false; false then.
  bool apply(const std::function<bool(ICnrObj *)> &fn);

  // Objects in container order that satisfy the test, which runs under
  // the lock (it must only read the store).
  std::vector<ICnrObj *> objectsWhere(const std::function<bool(const CnrStore &, ICnrObj *)> &test) const;
  // The object's icon text (under the lock).
  IString iconTextOf(const ICnrObj *object) const;

  // ---- for the window system
  // Takes the recorded operations; `full` is set when the whole shown tree
  // must be read again with shown() (the operations are dropped then).
  std::vector<Op> takeOps(bool &full);
  // For a window that stops following the store (hidden): drops the
  // recorded operations and records none until the next takeOps, which
  // then asks for a full read. Nothing is announced meanwhile.
  void holdForFullRead();
  Shown shown() const;
  // Current states of shown objects (flags operations).
  std::vector<Row> rowsOf(const std::vector<ICnrObj *> &objects) const;
  std::vector<Note> takeNotes();

  // Locked variants for callers that hold lock().
  bool containsLocked(const ICnrObj *object) const { return nodes_.count(const_cast<ICnrObj *>(object)) != 0; }
  bool isFilteredLocked(const ICnrObj *object) const;
  bool isShownLocked(const ICnrObj *object) const;
  bool hasEmphasisLocked(const ICnrObj *object, Emphasis emphasis) const;

private:
  struct Node {
    ICnrObj *parent = nullptr;
    std::vector<ICnrObj *> children;
    Texts texts;
    bool filtered = false;
    bool selected = false;
    bool source = false;
    bool inUse = false;
    bool expanded = false;
  };

  std::vector<ICnrObj *> &siblingsLocked(ICnrObj *parent);
  bool insertLocked(ICnrObj *object, ICnrObj *parent, std::size_t position, Texts texts);
  void eraseLocked(ICnrObj *object, std::unique_lock<std::mutex> *waitWith);
  void dropLocked(ICnrObj *object);
  void preorderLocked(ICnrObj *parent, std::vector<ICnrObj *> &out) const;
  ICnrObj *shownBeforeLocked(ICnrObj *parent, std::size_t position) const;
  void recordLocked(Op op);
  void recordFlagsLocked(ICnrObj *object, Origin origin);
  void recordFullLocked();
  void noteLocked(Note::Kind kind, ICnrObj *object, bool on);
  void setCursorLocked(ICnrObj *object, Origin origin);
  void setSelectedLocked(ICnrObj *object, Node &node, bool on, Origin origin);
  void waitForWalksLocked(std::unique_lock<std::mutex> &lock);
  void detachObjectLocked(ICnrObj *object);

  PointerMap<ICnrObj, Node> nodes_;
  std::vector<ICnrObj *> roots_;
  std::unordered_set<ICnrObj *> selected_;
  ICnrObj *cursored_ = nullptr;
  Selection selection_ = Selection::extended;

  std::vector<Op> ops_;
  bool full_ = false;
  std::vector<Note> notes_;
  std::function<void()> opsPending_;
  std::function<void()> notesPending_;

  std::vector<std::thread::id> walkers_;
  std::condition_variable walksDone_;
};

} // namespace kvt::ui
