/*
 * A QTreeView that serves as one part of a container's view and leaves decisions to its owner, the
 * CnrView. Enter, double clicks, focus and drops are passed to the owner instead of getting Qt's
 * default treatment alone. A drag carries the source's handle and its objects' addresses as bytes:
 * startDrag writes them and dropEvent reads them, so the two must agree on order and widths.
 */
#include "platform/ui/icnrview.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

namespace kvt::ui {

namespace {

const char *const mimeType = "application/x-kvt-container-objects";

// Width of the default column, in pixels.
constexpr int defaultColumnWidth = 100;

} // namespace

CnrTreeView::CnrTreeView(CnrView *owner, QWidget *parent) : QTreeView(parent), owner_(owner)
{
  // Lets QTreeView lay out rows without measuring each one; it holds only while all rows are
  // equally high.
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A double click reports Enter (see mouseDoubleClickEvent) and must not open the children as
  // well.
  setExpandsOnDoubleClick(false);
  setAllColumnsShowFocus(true);
  setContextMenuPolicy(Qt::CustomContextMenu);
  // Details columns end where their contents end; the tree's one column
  // fills the view (see CnrView::layoutColumns).
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setDefaultSectionSize(defaultColumnWidth);
}

void CnrTreeView::finishEditor(QWidget *editor, bool keep)
{
  // The text must reach the model before closeEditor, which gives the editor up.
  if (keep)
    commitData(editor);
  closeEditor(editor, keep ? QAbstractItemDelegate::SubmitModelCache : QAbstractItemDelegate::RevertModelCache);
}

// The style places the text within the cell, then the width is cut to what the text needs: a text
// 60 pixels wide in a 200 pixel area gives 61, while a text too long for the area keeps the area's
// width.
QRect CnrTreeView::textRect(const QModelIndex &index) const
{
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.index = index;
  option.text = index.data(Qt::DisplayRole).toString();
  // Without this feature the style reckons with no text in the cell.
  option.features |= QStyleOptionViewItem::HasDisplay;
  QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
  // The text itself, not the rest of the cell.
  text.setWidth(std::min(text.width(), option.fontMetrics.horizontalAdvance(option.text) + 1));
  return text;
}

void CnrTreeView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
  // The two parts of a split view share the current item: a part that
  // hides its column scrolls to its row only, never across to nothing.
  if (index.isValid() && isColumnHidden(index.column())) {
    // QTreeView would also scroll sideways towards the hidden column, so the horizontal position
    // is put back and only the vertical change stays.
    const int across = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
    return;
  }
  QTreeView::scrollTo(index, hint);
}

void CnrTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
  // The base handler is not called, so its own reaction to a double click does not run. Over empty
  // space the owner gets an invalid index.
  if (event->button() == Qt::LeftButton)
    owner_->reportEnter(indexAt(event->position().toPoint()));
  event->accept();
}

void CnrTreeView::keyPressEvent(QKeyEvent *event)
{
  // While an edit field is open, Enter belongs to the edit and goes to the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
    owner_->reportEnter(currentIndex());
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void CnrTreeView::focusInEvent(QFocusEvent *event)
{
  // The owner decides what happens around the base handling. The event is valid only during this
  // call, so the function must not be kept for later.
  owner_->focusArrives([this, event] { QTreeView::focusInEvent(event); });
}

void CnrTreeView::startDrag(Qt::DropActions)
{
  std::vector<quint64> keys;
  for (const QModelIndex &index : selectionModel()->selectedRows(0))
    if (auto *node = owner_->model()->nodeOf(index))
      keys.push_back(reinterpret_cast<quintptr>(node->key));
  // With nothing selected the current row is dragged; without one either, no drag starts.
  if (keys.empty())
    if (auto *node = owner_->model()->nodeOf(currentIndex()))
      keys.push_back(reinterpret_cast<quintptr>(node->key));
  if (keys.empty())
    return;
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  // Fixed-width types keep the layout the same for the reader: handle, count, then the keys.
  out << static_cast<quint64>(owner_->handle()) << static_cast<quint32>(keys.size());
  for (quint64 key : keys)
    out << key;
  auto *mime = new QMimeData;
  mime->setData(QString::fromLatin1(mimeType), payload);
  auto *drag = new QDrag(this);
  // The drag takes ownership of the mime data, and Qt deletes the drag itself after exec.
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void CnrTreeView::dragEnterEvent(QDragEnterEvent *event)
{
  if (owner_->isDropOn() && event->mimeData()->hasFormat(QString::fromLatin1(mimeType)))
    event->acceptProposedAction();
  else
    event->ignore();
}

void CnrTreeView::dragMoveEvent(QDragMoveEvent *event)
{
  // Asked again on each move, so a change of isDropOn during a drag takes effect.
  if (owner_->isDropOn() && event->mimeData()->hasFormat(QString::fromLatin1(mimeType)))
    event->acceptProposedAction();
  else
    event->ignore();
}

void CnrTreeView::dropEvent(QDropEvent *event)
{
  if (!owner_->isDropOn() || !event->mimeData()->hasFormat(QString::fromLatin1(mimeType))) {
    event->ignore();
    return;
  }
  QByteArray payload = event->mimeData()->data(QString::fromLatin1(mimeType));
  QDataStream in(payload);
  quint64 handle = 0;
  quint32 count = 0;
  in >> handle >> count;
  // The keys only name objects; the source container is asked whether it
  // still holds each of them before any is used.
  std::vector<ICnrObj *> keys;
  // A payload shorter than its count ends the loop early: a count of 5 followed by two keys gives
  // two.
  for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
    quint64 key = 0;
    in >> key;
    keys.push_back(reinterpret_cast<ICnrObj *>(static_cast<quintptr>(key)));
  }
  QPoint position = event->position().toPoint();
  // Stays null for a drop on empty space.
  ICnrObj *onto = nullptr;
  if (auto *node = owner_->model()->nodeOf(indexAt(position)))
    onto = node->key;
  owner_->dropArrived(static_cast<unsigned long>(handle), keys, onto, viewport()->mapToGlobal(position));
  event->acceptProposedAction();
}

} // namespace kvt::ui
