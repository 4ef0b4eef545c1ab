/*
 * Paints the cells of a CnrView and makes the field for its in-place edits. The standard item is
 * painted first; separators, hatching and frames go over it, chosen from the node and column
 * settings in the owner's model. The view is told of a new editor, and a committed text goes to
 * the view, not into the model.
 */
#include "platform/ui/icnrview.h"

#include <QLineEdit>
#include <QPainter>

namespace kvt::ui {

CnrDelegate::CnrDelegate(CnrView *owner) : QStyledItemDelegate(owner), owner_(owner) {}

void CnrDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
  QStyledItemDelegate::paint(painter, option, index);
  owner_->notePaint();
  auto *node = owner_->model()->nodeOf(index);
  if (!node)
    return;
  int column = index.column();
  const auto &columns = owner_->model()->columns();
  painter->save();
  // Column settings start at model column 1, so column 2 reads columns[1] and the icon text in
  // column 0 has no separator of its own.
  if (column > 0 && column <= static_cast<int>(columns.size()) &&
      columns[static_cast<std::size_t>(column - 1)].verticalSeparator) {
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
  }
  if (node->inUse)
    painter->fillRect(option.rect, QBrush(option.palette.color(QPalette::Mid), Qt::BDiagPattern));
  if (node->source) {
    QPen pen(option.palette.color(QPalette::Text));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    // drawRect with a thin pen reaches one pixel past the given size: a 100 by 20 cell needs 99 by
    // 19 to stay inside.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  // The cursored object's row is framed whether or not the view has the
  // focus: a found object is shown without being selected.
  if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
    const QModelIndex current = view->currentIndex();
    // Row and parent are compared but not the column, so each cell of the current row draws its
    // part of the frame.
    if (current.isValid() && current.row() == index.row() && current.parent() == index.parent()) {
      QPen pen(option.palette.color(QPalette::Text));
      pen.setStyle(Qt::DotLine);
      painter->setPen(pen);
      const QRect r = option.rect.adjusted(0, 0, -1, -1);
      painter->drawLine(r.topLeft(), r.topRight());
      painter->drawLine(r.bottomLeft(), r.bottomRight());
      // Only the first and last columns draw a side, which makes one frame around the row instead
      // of a box per cell.
      if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
      if (index.column() == index.model()->columnCount(index.parent()) - 1)
        painter->drawLine(r.topRight(), r.bottomRight());
    }
  }
  painter->restore();
}

QWidget *CnrDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
  auto *editor = new QLineEdit(parent);
  owner_->editorMade(editor);
  return editor;
}

void CnrDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const
{
  // The program side stores the text into the object and shows it.
  if (auto *line = qobject_cast<QLineEdit *>(editor))
    owner_->editorCommitted(line->text());
}

} // namespace kvt::ui
