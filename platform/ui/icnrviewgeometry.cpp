/*
 * Answers where cells, texts and objects lie, and scrolls the two tree views. Qt counts y downward
 * from the top while container coordinates count it upward from the bottom, so toContainer and
 * fromContainer flip it at the border. Queries call catchUp first, and those that depend on column
 * widths also run a pending fitColumns before they measure.
 */
#include "platform/ui/icnrview.h"

#include <algorithm>
#include <QScrollBar>

namespace kvt::ui {

// For a view 100 high, a rectangle at y 10 with height 20 becomes bottom 70 and top 90. An empty
// rectangle gives an empty result instead of a flipped position.
IRectangle CnrView::toContainer(const QWidget *from, const QRect &rect) const
{
  if (rect.isEmpty())
    return IRectangle();
  QPoint topLeft = from->mapTo(this, rect.topLeft());
  long h = height();
  return IRectangle(topLeft.x(), h - topLeft.y() - rect.height(), topLeft.x() + rect.width(), h - topLeft.y());
}

QPoint CnrView::fromContainer(const IPoint &point) const
{
  return QPoint(static_cast<int>(point.x()), height() - static_cast<int>(point.y()));
}

IRectangle CnrView::visibleArea(bool right) const
{
  catchUp();
  // While the right view is hidden, a question about it is answered for the left one.
  const CnrTreeView *view = right && right_->isVisible() ? right_ : left_;
  return toContainer(view->viewport(), view->viewport()->rect());
}

IRectangle CnrView::cellRect(const ICnrObj *key, int column) const
{
  catchUp();
  if (fitPending_)
    fitColumns();
  QModelIndex index = model_->indexOf(key, column);
  if (!index.isValid())
    return IRectangle();
  CnrTreeView *view = viewFor(column);
  if (view->isColumnHidden(column) || !view->isVisible())
    return IRectangle();
  QRect rect = view->visualRect(index);
  if (rect.isEmpty())
    return IRectangle();
  // The part of the cell where its text is drawn.
  int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  // The margin comes off both sides, the same amount that columnWidth subtracts, so the two agree
  // on the room for text.
  return toContainer(view->viewport(), rect.adjusted(margin, 0, -margin, 0));
}

IRectangle CnrView::textRect(const ICnrObj *key) const
{
  catchUp();
  if (fitPending_)
    fitColumns();
  // The text sits in column 0 in tree mode and in column 1 otherwise.
  QModelIndex index = model_->indexOf(key, tree_ ? 0 : 1);
  if (!index.isValid())
    return IRectangle();
  QRect rect = left_->visualRect(index);
  if (rect.isEmpty())
    return IRectangle();
  return toContainer(left_->viewport(), left_->textRect(index));
}

long CnrView::columnWidth(int column) const
{
  catchUp();
  if (fitPending_)
    fitColumns();
  CnrTreeView *view = viewFor(column);
  int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  // A column 80 wide with a margin of 3 leaves 74; one narrower than its margins gives 0, not a
  // negative width.
  return std::max(0, view->columnWidth(column) - 2 * margin);
}

ICnrObj *CnrView::objectAt(const IPoint &point) const
{
  catchUp();
  QPoint p = fromContainer(point);
  for (const CnrTreeView *view : {left_, right_}) {
    if (!view->isVisible())
      continue;
    // Each viewport has its own origin, so the point is mapped anew for each view. The first
    // visible viewport that contains it decides: a blank spot there returns null without trying
    // the other view.
    QPoint local = view->viewport()->mapFrom(this, p);
    if (!view->viewport()->rect().contains(local))
      continue;
    auto *node = model_->nodeOf(view->indexAt(local));
    return node ? node->key : nullptr;
  }
  return nullptr;
}

void CnrView::scrollVertically(long pixels)
{
  QScrollBar *bar = (right_->isVisible() ? right_ : left_)->verticalScrollBar();
  // The scroll bar clamps the value to its range, so a large step stops at the end.
  bar->setValue(bar->value() + static_cast<int>(pixels));
}

void CnrView::scrollHorizontally(long pixels, bool right)
{
  QScrollBar *bar = (right && right_->isVisible() ? right_ : left_)->horizontalScrollBar();
  bar->setValue(bar->value() + static_cast<int>(pixels));
}

void CnrView::scrollTo(const ICnrObj *key)
{
  catchUp();
  QModelIndex index = model_->indexOf(key, 0);
  if (index.isValid())
    left_->scrollTo(index);
}

} // namespace kvt::ui
