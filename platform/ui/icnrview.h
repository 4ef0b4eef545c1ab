#pragma once

// The window of a container: one or two tree views (two when the details
// view is split) over the model that mirrors the container's store. Its
// jobs live in one file each: icnrview.cpp keeps the model and the views'
// states in step with the store, icnrviewcolumns.cpp lays out and fits the
// columns, icnrviewgeometry.cpp answers geometry and scrolls,
// icnrviewedit.cpp runs in-place edits, icnrviewreports.cpp reports to the
// owner thread and shows the drop menu; icnrtreeview.cpp and
// icnrdelegate.cpp hold the views' input, drags, drops and painting.
// Everything here runs on the Qt thread.

#include "platform/base/irectangle.h"
#include "platform/ui/icnrmodel.h"
#include "platform/ui/icnrshared.h"

#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kvt::ui {

class CnrView;

// One of the views; it reports double clicks, Enter, drags and drops.
class CnrTreeView : public QTreeView {
public:
  CnrTreeView(CnrView *owner, QWidget *parent);
  bool openEditor(const QModelIndex &index) { return edit(index, QAbstractItemView::AllEditTriggers, nullptr); }
  void finishEditor(QWidget *editor, bool keep);
  QRect textRect(const QModelIndex &index) const;
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  CnrView *owner_;
};

class CnrDelegate : public QStyledItemDelegate {
public:
  explicit CnrDelegate(CnrView *owner);
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
  CnrView *owner_;
};

class CnrView : public QWidget {
public:
  CnrView(QWidget *parent, std::shared_ptr<CnrShared> shared, bool tree, CnrStore::Selection selection);
  ~CnrView() override;

  // Catches up with the store; while the view is hidden it only notes that
  // it must read the store whole once it is shown or asked about its rows.
  void flush();
  // Reads what a hidden view left behind (nothing when it is current).
  void catchUp() const;

  void setTreeMode(bool tree);
  void setColumns(std::vector<CnrColumnInfo> columns, int splitColumn, int splitPosition);
  void setTitle(const QString &title);
  void setSelectionMode(CnrStore::Selection selection);
  void setDrawing(bool on);
  void setDragDrop(bool from, bool on);

  // Geometry in the container's coordinates (lower-left origin).
  IRectangle visibleArea(bool right) const;
  IRectangle cellRect(const ICnrObj *key, int column) const;
  IRectangle textRect(const ICnrObj *key) const;
  long columnWidth(int column) const;
  ICnrObj *objectAt(const IPoint &point) const;
  void scrollVertically(long pixels);
  void scrollHorizontally(long pixels, bool right);
  void scrollTo(const ICnrObj *key);

  // In-place editing; false when the cell is not shown.
  bool startEdit(ICnrObj *key, int column, const std::shared_ptr<WindowState> &editState);
  void closeEdit();
  void editorMade(QWidget *editor);
  void editorCommitted(const QString &text);

  // A drop arrived (from the window system or a test).
  void dropArrived(unsigned long sourceHandle, const std::vector<ICnrObj *> &objects, ICnrObj *onto, QPoint global);
  // Shows the drop menu with the allowed operations (IDMCnrItem bits);
  // chosen gets the operation, 0 for Cancel.
  void showDropMenu(QPoint global, unsigned operations, std::function<void(unsigned)> chosen);

  CnrModel *model() const { return model_; }
  CnrTreeView *left() const { return left_; }
  CnrTreeView *right() const { return right_; }
  CnrTreeView *viewFor(int column) const;
  bool isTree() const { return tree_; }
  bool isDragFrom() const { return dragFrom_; }
  bool isDropOn() const { return dropOn_; }
  unsigned long handle() const;
  void reportEnter(const QModelIndex &index);
  void reportContextMenu(QWidget *from, QPoint position);
  void reportScroll();
  // A view gets the focus; qtFocusIn is Qt's own handling, which makes the
  // first row current when none is.
  void focusArrives(const std::function<void()> &qtFocusIn);
  // The top-level rows the model held when a row was last painted (test
  // support: rows drawn, not only taken).
  int rowsAtLastPaint() const { return rowsAtLastPaint_; }
  void notePaint() { rowsAtLastPaint_ = model_->rowCount(); }

private:
  void applyStates(const CnrStore::Shown &shown);
  void applyRows(const std::vector<CnrStore::Row> &rows);
  void syncCurrent();
  void layoutColumns();
  // Columns without a set width fit their heading and contents; a fit
  // after changes waits for the batch to end.
  void scheduleFit();
  void fitColumns() const;
  // The widths of the columns' widest cells among the rows, without laying
  // the rows out in the views.
  std::vector<int> contentsWidths(const std::vector<int> &columns, const std::vector<CnrModel::Node *> &rows) const;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
  void currentChanged(const QModelIndex &current);
  IRectangle toContainer(const QWidget *from, const QRect &rect) const;
  QPoint fromContainer(const IPoint &point) const;

  std::shared_ptr<CnrShared> shared_;
  CnrModel *model_;
  QLabel *title_;
  QSplitter *splitter_;
  CnrTreeView *left_;
  CnrTreeView *right_;
  bool tree_;
  int splitColumn_ = 0;  // last model column on the left; 0: no split
  int splitPosition_ = 0;
  bool applying_ = false;
  bool focusArriving_ = false;
  mutable bool fitPending_ = false;
  bool fitDeferred_ = false;
  bool fitQueued_ = false;
  // What the next fit measures: every row, or only the rows added since
  // the last fit beside the widths it found (by model column).
  mutable bool fitAll_ = true;
  mutable std::vector<CnrModel::Node *> fitNew_;
  mutable std::vector<int> contentsWidth_;
  mutable bool fitting_ = false;
  bool headerPressed_ = false;   // the user is dragging a column's edge
  std::vector<bool> userSized_;  // by model column: the user set its width
  bool dragFrom_ = false;
  bool dropOn_ = false;
  // The open edit.
  std::shared_ptr<WindowState> editState_;
  ICnrObj *editKey_ = nullptr;
  QPointer<QWidget> editor_;
  bool editCommitted_ = false;
  QString editText_;
  int rowsAtLastPaint_ = 0;
  // The model does not mirror the store: the view was hidden when the
  // store changed.
  mutable bool behind_ = false;
  mutable bool catchingUp_ = false;
};

// Announces waiting operations of a store: the window catches up once.
std::function<void()> cnrFlushAnnouncer(std::shared_ptr<WindowState> state);

// Test support: the next drop menus answer these operations (0: Cancel)
// and record their item texts.
void setDropMenuAnswers(std::function<unsigned(const std::vector<IString> &items)> answer);

} // namespace kvt::ui
