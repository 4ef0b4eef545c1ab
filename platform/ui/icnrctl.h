#pragma once

// ICnrCtl: the container control. It shows objects (ICnrObj) in a details
// view with columns (IContainerColumn) or in a tree view, and keeps their
// order, their parents and children, which of them a filter hides, which
// are selected, which one has the cursor, and their emphasis.
//
// Any suite thread may fill, sort, filter and walk a container. The
// container keeps all of this on the program's side, so its questions are
// answered at once; the window shows the changes in batches. A sort or a
// filter works on a copy of the order and puts its result back in one
// step, so the window keeps painting while it runs and sees no half-made
// order. Objects are never owned by a container.
//
// Positions and rectangles are in the container's window, lower-left
// origin, y growing upward. Scroll amounts are positive toward the end of
// the list (down) and toward the right.

#include "platform/base/irectangle.h"
#include "platform/ui/icnrcolumnhost.h"
#include "platform/ui/icnrdragprovider.h"
#include "platform/ui/icontrol.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ICnrObj;
class IContainerColumn;
class IDMCnrItem;

namespace kvt::ui {
struct CnrShared;
struct ContainerCalls;
} // namespace kvt::ui

class ICnrCtl : public IControl, private kvt::ui::CnrColumnHost {
public:
  // Selection styles (one of them), views (one of them) and other styles.
  static const Style singleSelection;
  static const Style extendedSelection;
  static const Style multipleSelection;
  static const Style detailsView;
  static const Style treeView;
  static Style defaultStyle();  // visible, tab stop, single selection, details view

  // The kinds of emphasis an object can have in a container.
  enum EmphasisType { selected, cursored, sourceEmphasis, inUse };

  // A compare for sort(): negative when the first object stands before the
  // second, positive when after, 0 when they are equal for it.
  class CompareFn : public IBase {
  public:
    virtual ~CompareFn();
    virtual int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *container) const = 0;
    // A compare that orders objects by one key of each may give the keys
    // instead: sort() then reads every object's key once and orders the
    // keys (group, then number, then text in character-code order), which
    // must order as compare() does. Without keys (the default) every
    // comparison calls compare().
    struct Key {
      long group = 0;
      long number = 0;
      std::string text;
    };
    virtual bool hasKeys() const { return false; }
    virtual void keyOf(ICnrObj *object, Key &key) const;
  };
  // A test for filter(): true shows the object, false hides it.
  class FilterFn : public IBase {
  public:
    virtual ~FilterFn();
    virtual Boolean isMemberOf(ICnrObj *object, ICnrCtl *container) const = 0;
  };
  // Called once per object by applyToAllObjects(); false stops the walk.
  class ApplyFn : public IBase {
  public:
    virtual ~ApplyFn();
    virtual Boolean apply(ICnrObj *object) = 0;
  };

  // Walks the objects of a container that have an emphasis (or all of
  // them), a parent before its children, in container order as it was
  // when the walk began; objects taken out since are passed over.
  class ObjectCursor {
  public:
    enum Which { allObjects, selectedObjects, cursoredObject, sourceObjects, inUseObjects };
    explicit ObjectCursor(const ICnrCtl &container, Which which = allObjects, bool shownOnly = false);
    bool setToFirst();
    bool setToLast();
    bool setToNext();
    bool setToPrevious();
    bool isValid() const;
    void invalidate();
    ICnrObj *current() const;  // null when not valid
    ICnrObj *first();          // setToFirst() and current()

  private:
    bool step(long direction);
    const ICnrCtl *container_;
    Which which_;
    bool shownOnly_;
    std::vector<ICnrObj *> objects_;
    long position_ = -1;
  };

  // Walks the objects whose icon text contains a text, in the container's
  // current order, hidden objects included. A step past the last or first
  // match leaves the cursor off the list; a step from off the list starts
  // again at the first (next) or last (previous) match. An empty text
  // matches nothing.
  class TextCursor {
  public:
    TextCursor(const ICnrCtl &container, const IString &text, bool caseSensitive = false);
    bool setToFirst();
    bool setToLast();
    bool setToNext();
    bool setToPrevious();
    bool isValid() const { return current_ != nullptr; }
    void invalidate() { current_ = nullptr; }
    ICnrObj *current() const { return current_; }

  private:
    bool step(bool forward, bool fromEnd);
    const ICnrCtl *container_;
    IString text_;
    bool caseSensitive_;
    ICnrObj *current_ = nullptr;
  };

  // Makes the drag item for one object dropped here (icnrdragprovider.h).
  using DragItemProvider = kvt::ui::CnrDragItemProvider;

  ICnrCtl(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
          const Style &style = defaultStyle());
  ~ICnrCtl() override;

  // ---- objects (parent null: the top level)
  // False when the object stands here already or the parent does not.
  Boolean addObject(ICnrObj *object, ICnrObj *parent = nullptr);
  // After a sibling under the same parent; a null sibling adds it first.
  Boolean addObjectAfter(ICnrObj *object, ICnrObj *after, ICnrObj *parent = nullptr);
  // Many at the end in one step; the number added.
  unsigned long addObjects(const std::vector<ICnrObj *> &objects, ICnrObj *parent = nullptr);
  // Takes the object and its children out; none of them is deleted.
  Boolean removeObject(ICnrObj *object);
  unsigned long removeObjects(const std::vector<ICnrObj *> &objects);
  ICnrCtl &removeAllObjects();
  // Takes the object out of every container that holds it.
  static void removeObjectFromAllContainers(ICnrObj *object);
  // Moves within the container: to the end under newParent, or after a
  // sibling (null: first). False when the move would put an object under
  // itself.
  Boolean moveObject(ICnrObj *object, ICnrObj *newParent = nullptr);
  Boolean moveObjectAfter(ICnrObj *object, ICnrObj *after, ICnrObj *newParent = nullptr);
  unsigned long moveObjects(const std::vector<ICnrObj *> &objects, ICnrObj *newParent = nullptr);

  Boolean containsObject(const ICnrObj *object) const;
  unsigned long objectCount() const;  // all levels, hidden ones included
  ICnrObj *parentObject(const ICnrObj *object) const;
  std::vector<ICnrObj *> childObjects(const ICnrObj *parent = nullptr) const;
  // All objects, a parent before its children.
  std::vector<ICnrObj *> objects() const;

  // ---- what the objects show
  // Reads the texts of every object (or of one) again and shows them.
  ICnrCtl &refresh(Boolean immediate = false);
  ICnrCtl &refresh(ICnrObj *object, Boolean immediate = false);
  // While drawing is off the window does not paint; turning it on paints.
  ICnrCtl &setRefreshOn(bool on = true);
  ICnrCtl &setRefreshOff() { return setRefreshOn(false); }
  bool isRefreshOn() const;
  // A title line above the objects.
  ICnrCtl &setTitle(const IString &title);
  IString title() const;

  // ---- emphasis and selection
  ICnrCtl &setEmphasis(ICnrObj *object, EmphasisType emphasis, bool on = true);
  bool hasEmphasis(const ICnrObj *object, EmphasisType emphasis) const;
  ICnrCtl &setSelected(ICnrObj *object, bool select = true);
  ICnrCtl &removeSelected(ICnrObj *object) { return setSelected(object, false); }
  bool isSelected(const ICnrObj *object) const;
  ICnrCtl &setCursor(ICnrObj *object);
  ICnrObj *cursoredObject() const;
  ICnrCtl &setSingleSelection();
  ICnrCtl &setExtendedSelection();
  ICnrCtl &setMultipleSelection();
  bool isSingleSelection() const;
  bool isExtendedSelection() const;
  bool isMultipleSelection() const;

  // ---- filter, sort, apply
  // Asks the test once for every object; shows those it accepts.
  ICnrCtl &filter(const FilterFn &test);
  bool isFiltered(const ICnrObj *object) const;  // hidden by a filter
  ICnrCtl &setFiltered(ICnrObj *object, bool filtered = true);
  // Reorders every level; objects equal for the compare keep their order.
  ICnrCtl &sort(const CompareFn &compare);
  // Calls fn once per object, a parent before its children; false when fn
  // stopped the walk.
  Boolean applyToAllObjects(ApplyFn &fn);

  // ---- tree
  ICnrCtl &expand(ICnrObj *object);
  ICnrCtl &collapse(ICnrObj *object);
  bool isExpanded(const ICnrObj *object) const;
  ICnrCtl &expandTree();
  ICnrCtl &collapseTree();

  // ---- views and columns
  ICnrCtl &showDetailsView();
  ICnrCtl &showTreeView();
  bool isDetailsView() const;
  bool isTreeView() const;
  // At the end, or after a column of this container.
  ICnrCtl &addColumn(IContainerColumn *column, IContainerColumn *after = nullptr);
  ICnrCtl &removeColumn(IContainerColumn *column);
  std::vector<IContainerColumn *> columns() const;
  unsigned long columnCount() const;
  // Splits the details view after a column, the split bar at `position`
  // pixels from the left edge; the part up to that column stays in place
  // while the right part scrolls sideways. A null column removes the split.
  ICnrCtl &setDetailsViewSplit(IContainerColumn *afterColumn, unsigned long position);
  IContainerColumn *detailsViewSplit() const;
  unsigned long detailsViewSplitPosition() const;
  bool isColumnRight(const IContainerColumn *column) const;

  // ---- in-place editing
  // Opens the edit field on the object's text in the column (the icon text
  // when column is null). Both the object and the column must allow data
  // update. The edit handlers hear the begin and the end; at the end the
  // container stores the text into the object before they do.
  Boolean editObject(ICnrObj *object, IContainerColumn *column = nullptr);
  // Ends the open edit and stores its text.
  ICnrCtl &closeEdit();
  bool isEditing() const;
  // The edit field while an edit is open (keyboard handlers may attach).
  IWindow *editWindow() const;

  // ---- geometry and scrolling (these wait for the window)
  IRectangle visibleArea(bool rightPart = false) const;
  // The object's cell in a details column; empty when it is not shown.
  IRectangle detailsObjectRectangle(const ICnrObj *object, const IContainerColumn *column) const;
  // The object's text in the tree view; empty when it is not shown.
  IRectangle textRectangle(const ICnrObj *object) const;
  // The width the column has on the screen.
  unsigned long columnWidth(const IContainerColumn *column) const;
  ICnrObj *objectAt(const IPoint &point) const;
  ICnrCtl &scrollVertically(long pixels);
  ICnrCtl &scrollHorizontally(long pixels, bool rightPart = false);
  ICnrCtl &scrollToObject(const ICnrObj *object);

  // ---- drag and drop
  ICnrCtl &enableDragFrom(bool enable = true);
  ICnrCtl &enableDropOn(bool enable = true);
  ICnrCtl &setDragItemProvider(DragItemProvider provider);
  // Asked for every object dropped here: whether it may go under newParent.
  virtual Boolean isMoveValid(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source);
  // A drop that moves: takes the object out of the source and adds it
  // here. True when it moved.
  virtual Boolean moveObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after = nullptr);
  // A drop that copies: adds the object's copy here and returns it (the
  // container does not own it).
  virtual ICnrObj *copyObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after = nullptr);

private:
  friend struct kvt::ui::ContainerCalls;
  ICnrCtl *hostControl() override { return this; }
  void columnChanged(IContainerColumn *column) override;
  void releaseColumn(IContainerColumn *column) override { removeColumn(column); }
  std::shared_ptr<kvt::ui::CnrShared> c_;
};
