/*
 * Wraps a Qt splitter that remembers a percentage for its panes and turns the percentages into
 * pixel sizes again after a resize or a new share. The chosen orientation is also kept in an
 * atomic on the program side, so it can be read without asking Qt.
 */
#include "platform/ui/isplitcanvas.h"

#include "platform/ui/internal/qtbridge.h"

#include <QSplitter>

namespace {

// Shares are kept on the splitter and applied whenever it is laid out, so
// they hold before the splitter has a size and after it changes size.
class SplitWidget : public QSplitter {
public:
  // A pane cannot be dragged down to nothing by the user.
  explicit SplitWidget(QWidget *parent) : QSplitter(Qt::Vertical, parent) { setChildrenCollapsible(false); }
  void setShare(QWidget *pane, int percent)
  {
    shares_[pane] = percent;
    applyShares();
  }

protected:
  void resizeEvent(QResizeEvent *event) override
  {
    QSplitter::resizeEvent(event);
    applyShares();
  }

private:
  // A pane without a share counts as an equal part. With a height of 400 and two panes, one set to
  // 30, the sizes are 120 and 200 (50 percent); setSizes spreads the missing 80 in proportion.
  void applyShares()
  {
    if (shares_.isEmpty())
      return;
    int total = orientation() == Qt::Vertical ? height() : width();
    // Before the first layout a made-up total still gives sizes in the right proportion.
    if (total <= 0)
      total = 1000;
    QList<int> sizes;
    for (int i = 0; i < count(); ++i) {
      int percent = shares_.value(widget(i), count() > 0 ? 100 / count() : 100);
      sizes << total * percent / 100;
    }
    setSizes(sizes);
  }
  QHash<QWidget *, int> shares_;
};

} // namespace

ISplitCanvas::ISplitCanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                           const Style &style)
    : orientation_(std::make_shared<std::atomic<int>>(verticalSplit))
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) {
    auto *split = new SplitWidget(area);
    split->setOrientation(Qt::Horizontal);
    return split;
  });
}

ISplitCanvas &ISplitCanvas::setOrientation(Orientation orientation)
{
  *orientation_ = orientation;
  kvt::ui::withWidget<QSplitter>(*this, [orientation](QSplitter &split) {
    // Qt names the direction in which panes follow each other, this class the direction of the
    // bars, hence the swap.
    split.setOrientation(orientation == horizontalSplit ? Qt::Vertical : Qt::Horizontal);
  });
  return *this;
}

ISplitCanvas::Orientation ISplitCanvas::orientation() const
{
  return static_cast<Orientation>(orientation_->load());
}

// A null pane is ignored. The pane's widget is looked up when the queued call runs, so the pane
// may be created just before this call.
ISplitCanvas &ISplitCanvas::setSplitWindowPercentage(IWindow *pane, unsigned long percentage)
{
  if (!pane)
    return *this;
  auto child = pane->windowState();
  kvt::ui::post([state = windowState(), child, percentage] {
    auto *split = dynamic_cast<SplitWidget *>(state->widget.data());
    if (split && child->widget)
      split->setShare(child->widget, static_cast<int>(percentage));
  });
  return *this;
}
