#include "platform/ui/icnrview.h"

#include "platform/ui/internal/qtbridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QTimer>

namespace kvt::ui {

void CnrView::scheduleFit()
{
  // While refresh is off the columns are fitted once, when it comes on
  // again: a fill in many batches measures the rows only at its end.
  if (!left_->updatesEnabled()) {
    fitDeferred_ = true;
    return;
  }
  fitPending_ = true;
  // A hidden container (a notebook's other pages) is fitted when it is shown
  // or asked for its geometry: a fit makes the views lay out every row.
  if (!isVisible() || fitQueued_)
    return;
  fitQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    fitQueued_ = false;
    if (fitPending_ && isVisible())
      fitColumns();
  });
}

void CnrView::fitColumns() const
{
  fitPending_ = false;
  if (tree_)
    return;
  const auto &columns = model_->columns();
  // The last column of a split view's left part, given a width: it is held
  // to its widest text or the part's width, whichever is more, so that the
  // part's scroll bar never moves its texts out of sight.
  const int held = splitColumn_ > 0 && splitColumn_ < static_cast<int>(columns.size()) &&
                           columns[static_cast<std::size_t>(splitColumn_ - 1)].width > 0
                       ? splitColumn_
                       : 0;
  std::vector<int> fitted;
  for (int c = 1; c <= static_cast<int>(columns.size()); ++c) {
    auto index = static_cast<std::size_t>(c);
    if ((columns[index - 1].width == 0 || c == held) && !(index < userSized_.size() && userSized_[index]))
      fitted.push_back(c);
  }
  if (fitted.empty())
    return;
  if (contentsWidth_.size() != columns.size() + 1) {
    contentsWidth_.assign(columns.size() + 1, 0);
    fitAll_ = true;
  }
  std::vector<int> widths;
  if (fitAll_) {
    widths = contentsWidths(fitted, model_->root().children);
  } else {
    widths = contentsWidths(fitted, fitNew_);
    for (std::size_t i = 0; i < fitted.size(); ++i)
      widths[i] = std::max(widths[i], contentsWidth_[static_cast<std::size_t>(fitted[i])]);
  }
  fitAll_ = false;
  fitNew_.clear();
  fitting_ = true;
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    contentsWidth_[static_cast<std::size_t>(fitted[i])] = widths[i];
    CnrTreeView *view = viewFor(fitted[i]);
    int width = widths[i];
    if (!view->header()->isHidden())
      width = std::max(width, view->header()->sectionSizeHint(fitted[i]));
    if (fitted[i] == held)
      width = std::min(static_cast<int>(columns[static_cast<std::size_t>(held - 1)].width),
                       std::max(width, view->viewport()->width()));
    view->setColumnWidth(fitted[i], width);
  }
  fitting_ = false;
}

namespace {

// The widest texts of a column by their estimated widths, kept while the
// rows go by: a min-heap of at most `keep` entries.
struct Widest {
  std::size_t keep = 0;
  std::vector<std::pair<float, int>> heap;  // estimate, row

  static bool later(const std::pair<float, int> &a, const std::pair<float, int> &b) { return a.first > b.first; }
  void offer(float estimate, int row)
  {
    if (heap.size() < keep) {
      heap.emplace_back(estimate, row);
      std::push_heap(heap.begin(), heap.end(), later);
    } else if (estimate > heap.front().first) {
      std::pop_heap(heap.begin(), heap.end(), later);
      heap.back() = {estimate, row};
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
};

} // namespace

std::vector<int> CnrView::contentsWidths(const std::vector<int> &columns,
                                        const std::vector<CnrModel::Node *> &rows) const
{
  std::vector<int> widths(columns.size(), 0);
  if (rows.empty())
    return widths;
  // Every row counts, but measuring 100,000 texts per column takes a tenth
  // of a second: texts are ranked by the sum of their characters' advances
  // and only the widest are measured. Kerning and rounding move a measured
  // text from its sum by a pixel or two; the slack covers that.
  const QFont font = left_->font();
  const QFontMetricsF estimate(font);
  const QFontMetrics metrics(font);
  std::array<float, 128> advance{};
  for (int ch = 0; ch < 128; ++ch)
    advance[static_cast<std::size_t>(ch)] = static_cast<float>(estimate.horizontalAdvance(QChar(ch)));
  auto slack = [](double width) { return 2.0 + width / 50.0; };
  // At most this many texts of a column are measured; one more is kept to
  // bound the ones left.
  constexpr std::size_t measuredAtMost = 64;
  std::vector<Widest> widest(columns.size());
  for (auto &w : widest) {
    w.keep = measuredAtMost + 1;
    w.heap.reserve(w.keep);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CnrStore::Texts &texts = rows[r]->texts;
    const std::size_t count = texts.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto at = static_cast<std::size_t>(columns[i]);
      if (at >= count)
        continue;
      const std::string_view bytes = texts[at];
      float sum = 0;
      for (unsigned char ch : bytes) {
        if (ch >= 128) {
          // Decoded as the cell shows it (UTF-8 or Windows-1252).
          sum = static_cast<float>(estimate.horizontalAdvance(toQt(bytes)));
          break;
        }
        sum += advance[ch];
      }
      widest[i].offer(sum, static_cast<int>(r));
    }
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto &ranked = widest[i].heap;
    if (ranked.empty())
      continue;
    std::sort(ranked.begin(), ranked.end(), Widest::later);
    const auto at = static_cast<std::size_t>(columns[i]);
    double best = -1;
    int bestRow = ranked.front().second;
    std::size_t k = 0;
    for (; k < ranked.size() && k < measuredAtMost; ++k) {
      if (best >= 0 && ranked[k].first + slack(ranked[k].first) <= best)
        break;
      const CnrStore::Texts &texts = rows[static_cast<std::size_t>(ranked[k].second)]->texts;
      const int width = metrics.horizontalAdvance(toQt(texts[at]));
      if (width > best) {
        best = width;
        bestRow = ranked[k].second;
      }
    }
    // Texts left unmeasured among many of nearly the same width: their sums
    // and the slack bound them.
    if (k == measuredAtMost && k < ranked.size())
      best = std::max(best, std::ceil(ranked[k].first + slack(ranked[k].first)));
    // The cell's margins as the view's delegate adds them to the widest text.
    CnrTreeView *view = viewFor(columns[i]);
    const QModelIndex cell = model_->indexOf(rows[static_cast<std::size_t>(bestRow)], columns[i]);
    const int text = metrics.horizontalAdvance(cell.data(Qt::DisplayRole).toString());
    const int margins = std::max(0, view->sizeHintForIndex(cell).width() - text);
    widths[i] = static_cast<int>(best) + margins;
  }
  return widths;
}

bool CnrView::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::MouseButtonPress)
    headerPressed_ = true;
  else if (event->type() == QEvent::MouseButtonRelease)
    headerPressed_ = false;
  return QWidget::eventFilter(watched, event);
}

void CnrView::setColumns(std::vector<CnrColumnInfo> columns, int splitColumn, int splitPosition)
{
  model_->setColumns(std::move(columns));
  splitColumn_ = splitColumn;
  splitPosition_ = splitPosition;
  userSized_.assign(model_->columns().size() + 1, false);
  fitAll_ = true;
  layoutColumns();
}

void CnrView::layoutColumns()
{
  const auto &columns = model_->columns();
  int count = static_cast<int>(columns.size());
  bool split = !tree_ && splitColumn_ > 0 && splitColumn_ < count;
  userSized_.resize(columns.size() + 1, false);
  for (CnrTreeView *view : {left_, right_}) {
    view->header()->setStretchLastSection(tree_);
    view->setRootIsDecorated(tree_);
    view->setItemsExpandable(tree_);
    view->setHeaderHidden(tree_);
    view->setColumnHidden(0, !tree_);
  }
  if (!tree_)
    left_->collapseAll();
  for (int c = 1; c <= count; ++c) {
    const CnrColumnInfo &info = columns[static_cast<std::size_t>(c - 1)];
    bool onLeft = !split || c <= splitColumn_;
    left_->setColumnHidden(c, tree_ || !onLeft);
    right_->setColumnHidden(c, tree_ || onLeft);
    if (info.width > 0) {
      fitting_ = true;
      left_->setColumnWidth(c, static_cast<int>(info.width));
      right_->setColumnWidth(c, static_cast<int>(info.width));
      fitting_ = false;
    }
  }
  right_->setVisible(split);
  left_->setVerticalScrollBarPolicy(split ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  if (split) {
    int total = std::max(splitter_->width(), splitPosition_ + 50);
    splitter_->setSizes({splitPosition_, total - splitPosition_});
  }
  // After the parts have their widths: the split column is held to its part.
  fitColumns();
}

} // namespace kvt::ui
