#include "platform/ui/icnrview.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/internal/windowstate.h"

#include <algorithm>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kvt::ui {

std::function<void()> cnrFlushAnnouncer(std::shared_ptr<WindowState> state)
{
  return [state] {
    auto run = [state] {
      if (auto *view = dynamic_cast<CnrView *>(state->widget.data()))
        view->flush();
    };
    // Called under the store's lock: never catch up inline.
    if (isServiceThread())
      QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
    else
      post(run);
  };
}

CnrView::CnrView(QWidget *parent, std::shared_ptr<CnrShared> shared, bool tree, CnrStore::Selection selection)
    : QWidget(parent), shared_(std::move(shared)), tree_(tree)
{
  model_ = new CnrModel(this);
  title_ = new QLabel(this);
  title_->hide();
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  left_ = new CnrTreeView(this, splitter_);
  right_ = new CnrTreeView(this, splitter_);
  // The split stays where it was put, in pixels from the left edge, when
  // the container grows or shrinks: the right part takes the difference.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  for (CnrTreeView *view : {left_, right_}) {
    view->setModel(model_);
    // One delegate each: a delegate's editor signals go to every view it serves.
    view->setItemDelegate(new CnrDelegate(this));
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &p) { reportContextMenu(view->viewport(), p); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportScroll(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportScroll(); });
    view->header()->viewport()->installEventFilter(this);
    connect(view->header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
      if (headerPressed_ && !fitting_ && column > 0 && column < static_cast<int>(userSized_.size()))
        userSized_[static_cast<std::size_t>(column)] = true;
    });
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
      if (!applying_)
        if (auto *node = model_->nodeOf(index)) {
          shared_->store->setExpanded(node->key, true, CnrStore::Origin::view);
          ICnrObj *key = node->key;
          postToOwner(shared_->state,
                      [key](IWindow &window) { cnrAccess().expanded(window, key); });
        }
    });
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
      if (!applying_)
        if (auto *node = model_->nodeOf(index))
          shared_->store->setExpanded(node->key, false, CnrStore::Origin::view);
    });
  }
  right_->setSelectionModel(left_->selectionModel());
  // The two parts scroll up and down together.
  connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(), &QScrollBar::setValue);
  connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(), &QScrollBar::setValue);
  connect(left_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection &s, const QItemSelection &d) { selectionChanged(s, d); });
  connect(left_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current, const QModelIndex &) { currentChanged(current); });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(title_);
  layout->addWidget(splitter_, 1);

  // Keys and focus of the views belong to the container's window.
  watchWidget(shared_->state, left_);
  watchWidget(shared_->state, right_);

  setSelectionMode(selection);
  layoutColumns();
}

CnrView::~CnrView() = default;

unsigned long CnrView::handle() const
{
  return shared_->state->handle;
}

CnrTreeView *CnrView::viewFor(int column) const
{
  return splitColumn_ > 0 && !tree_ && column > splitColumn_ ? right_ : left_;
}

void CnrView::flush()
{
  // A view that is not shown (a notebook's page not turned to, a window
  // not shown yet) does not build its rows: the store drops what it
  // recorded and the view reads it whole when it is shown. A notebook
  // filled with 100,000 rows builds the rows of its shown page only.
  if (!isVisible() && !catchingUp_) {
    shared_->store->holdForFullRead();
    behind_ = true;
    return;
  }
  behind_ = false;
  bool full = false;
  std::vector<CnrStore::Op> ops = shared_->store->takeOps(full);
  // Columns are fitted again when rows go or show new texts; rows that
  // come are measured alone.
  bool refit = std::any_of(ops.begin(), ops.end(), [](const CnrStore::Op &op) {
    return op.kind == CnrStore::Op::removeRow || op.kind == CnrStore::Op::newTexts;
  });
  std::vector<CnrModel::Node *> made;
  applying_ = true;
  if (full) {
    CnrStore::Shown shown = shared_->store->shown();
    // After a reset the first row shown stays at the top.
    ICnrObj *top = nullptr;
    if (auto *node = model_->nodeOf(left_->indexAt(QPoint(1, 1))))
      top = node->key;
    bool textsChanged = true;
    bool reordered = model_->applyShown(shown, textsChanged);
    // Rows in a new order keep their widths.
    refit = !reordered || textsChanged;
    applyStates(shown);
    if (!reordered && top) {
      QModelIndex index = model_->indexOf(top, 0);
      if (index.isValid())
        left_->scrollTo(index, QAbstractItemView::PositionAtTop);
    }
  } else if (!ops.empty()) {
    std::vector<ICnrObj *> flagged;
    model_->applyOps(ops, flagged, made);
    if (flagged.size() > 200)
      applyStates(shared_->store->shown());
    else if (!flagged.empty())
      applyRows(shared_->store->rowsOf(flagged));
  }
  syncCurrent();
  applying_ = false;
  if (refit) {
    fitAll_ = true;
    fitNew_.clear();
  } else if (!made.empty() && !fitAll_) {
    fitNew_.insert(fitNew_.end(), made.begin(), made.end());
  }
  if (refit || !made.empty())
    scheduleFit();
}

void CnrView::catchUp() const
{
  if (!behind_)
    return;
  catchingUp_ = true;
  const_cast<CnrView *>(this)->flush();
  catchingUp_ = false;
}

void CnrView::showEvent(QShowEvent *event)
{
  catchUp();
  // Shown while its refresh is off (a notebook's page during the analysis),
  // it shows fitted columns all the same; the fit deferred to the refresh
  // still comes for the rows added meanwhile.
  if (fitPending_ || fitDeferred_)
    fitColumns();
  QWidget::showEvent(event);
}

void CnrView::applyStates(const CnrStore::Shown &shown)
{
  QItemSelection selection;
  int lastColumn = model_->columnCount() - 1;
  CnrModel::Node *runParent = nullptr;
  int runStart = -1, runEnd = -1;
  auto closeRun = [&] {
    if (runParent) {
      QModelIndex parent = model_->indexOf(runParent, 0);
      selection.select(model_->index(runStart, 0, parent), model_->index(runEnd, lastColumn, parent));
    }
    runParent = nullptr;
  };
  for (const auto &row : shown.rows) {
    CnrModel::Node *node = model_->find(row.object);
    if (!node)
      continue;
    model_->setEmphasis(node, row.source, row.inUse);
    if (tree_ && !node->children.empty())
      left_->setExpanded(model_->indexOf(node, 0), row.expanded);
    if (!row.selected)
      continue;
    int r = model_->rowOf(node);
    if (runParent == node->parent && r == runEnd + 1) {
      runEnd = r;
      continue;
    }
    closeRun();
    runParent = node->parent;
    runStart = runEnd = r;
  }
  closeRun();
  left_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  left_->viewport()->update();
  right_->viewport()->update();
}

void CnrView::applyRows(const std::vector<CnrStore::Row> &rows)
{
  auto *selection = left_->selectionModel();
  for (const auto &row : rows) {
    CnrModel::Node *node = model_->find(row.object);
    if (!node)
      continue;
    model_->setEmphasis(node, row.source, row.inUse);
    QModelIndex index = model_->indexOf(node, 0);
    if (selection->isSelected(index) != row.selected)
      selection->select(index, (row.selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                   QItemSelectionModel::Rows);
    if (tree_ && !node->children.empty() && left_->isExpanded(index) != row.expanded)
      left_->setExpanded(index, row.expanded);
  }
}

void CnrView::syncCurrent()
{
  auto *selection = left_->selectionModel();
  QModelIndex index = model_->indexOf(shared_->store->cursored(), 0);
  if (index.isValid()) {
    if (selection->currentIndex().siblingAtColumn(0) != index)
      selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  } else if (selection->currentIndex().isValid()) {
    selection->clearCurrentIndex();
  }
}

void CnrView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
  if (applying_)
    return;
  auto &store = *shared_->store;
  auto report = [&](const QItemSelection &ranges, bool on) {
    for (const QItemSelectionRange &range : ranges)
      for (int r = range.top(); r <= range.bottom(); ++r)
        if (auto *node = model_->nodeOf(model_->index(r, 0, range.parent())))
          store.setEmphasis(node->key, CnrStore::Emphasis::selected, on, CnrStore::Origin::view);
  };
  report(deselected, false);
  report(selected, true);
}

void CnrView::currentChanged(const QModelIndex &current)
{
  if (applying_ || !current.isValid())
    return;
  auto *node = model_->nodeOf(current);
  if (!node)
    return;
  // Qt's pick on focus is no choice of the user's: a cursor the suite set
  // meanwhile stays, and the flush it announced shows it.
  if (focusArriving_)
    shared_->store->setCursorIfNoneShown(node->key, CnrStore::Origin::view);
  else
    shared_->store->setEmphasis(node->key, CnrStore::Emphasis::cursored, true, CnrStore::Origin::view);
}

void CnrView::focusArrives(const std::function<void()> &qtFocusIn)
{
  // Catch up first, so that Qt sees the cursor the suite set.
  if (!applying_)
    flush();
  focusArriving_ = true;
  qtFocusIn();
  focusArriving_ = false;
}

void CnrView::setTreeMode(bool tree)
{
  tree_ = tree;
  fitAll_ = true;
  layoutColumns();
}

void CnrView::setTitle(const QString &title)
{
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
}

void CnrView::setSelectionMode(CnrStore::Selection selection)
{
  QAbstractItemView::SelectionMode mode = selection == CnrStore::Selection::single     ? QAbstractItemView::SingleSelection
                                          : selection == CnrStore::Selection::extended ? QAbstractItemView::ExtendedSelection
                                                                                       : QAbstractItemView::MultiSelection;
  left_->setSelectionMode(mode);
  right_->setSelectionMode(mode);
}

void CnrView::setDrawing(bool on)
{
  for (CnrTreeView *view : {left_, right_}) {
    view->setUpdatesEnabled(on);
    if (on)
      view->viewport()->update();
  }
  if (on && fitDeferred_) {
    fitDeferred_ = false;
    scheduleFit();
  }
}

void CnrView::setDragDrop(bool from, bool on)
{
  dragFrom_ = from;
  dropOn_ = on;
  model_->setDragDrop(from, on);
  for (CnrTreeView *view : {left_, right_}) {
    view->setDragEnabled(from);
    view->setAcceptDrops(on);
    view->viewport()->setAcceptDrops(on);
    view->setDropIndicatorShown(on);
    view->setDragDropMode(from && on ? QAbstractItemView::DragDrop
                          : from     ? QAbstractItemView::DragOnly
                          : on       ? QAbstractItemView::DropOnly
                                     : QAbstractItemView::NoDragDrop);
  }
}

} // namespace kvt::ui
