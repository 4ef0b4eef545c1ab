#include "platform/ui/icnrview.h"

#include "platform/ui/icnrobj.h"
#include "platform/ui/idmcnritem.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/internal/windowstate.h"
#include "resources/stringtable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace kvt::ui {

namespace {

const char *const mimeType = "application/x-kvt-container-objects";

// Width of the default column, in pixels.
constexpr int defaultColumnWidth = 100;

std::mutex &dropHookMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::function<unsigned(const std::vector<IString> &)> &dropHook()
{
  static std::function<unsigned(const std::vector<IString> &)> hook;
  return hook;
}

IString dropText(unsigned long id, const char *fallback)
{
  const char *text = kvt::resourceText(id);
  return IString(text ? text : fallback);
}

} // namespace

void setDropMenuAnswers(std::function<unsigned(const std::vector<IString> &)> answer)
{
  std::lock_guard guard(dropHookMutex());
  dropHook() = std::move(answer);
}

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

// ------------------------------------------------------------------ model

CnrModel::CnrModel(QObject *parent) : QAbstractItemModel(parent) {}

CnrModel::~CnrModel() = default;

CnrModel::Node *CnrModel::nodeOf(const QModelIndex &index) const
{
  return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

CnrModel::Node *CnrModel::find(const ICnrObj *key) const
{
  return nodes_.find(key);
}

int CnrModel::rowOf(const Node *node) const
{
  const Node *parent = node->parent;
  auto size = static_cast<int>(parent->children.size());
  if (node->row >= 0 && node->row < size && parent->children[static_cast<std::size_t>(node->row)] == node)
    return node->row;
  for (int i = 0; i < size; ++i)
    parent->children[static_cast<std::size_t>(i)]->row = i;
  return node->row;
}

QModelIndex CnrModel::indexOf(const Node *node, int column) const
{
  if (!node || node == &root_)
    return QModelIndex();
  return createIndex(rowOf(node), column, const_cast<Node *>(node));
}

QModelIndex CnrModel::indexOf(const ICnrObj *key, int column) const
{
  return indexOf(find(key), column);
}

QModelIndex CnrModel::index(int row, int column, const QModelIndex &parent) const
{
  const Node *p = parent.isValid() ? nodeOf(parent) : &root_;
  if (!p || row < 0 || row >= static_cast<int>(p->children.size()) || column < 0 || column >= columnCount())
    return QModelIndex();
  Node *child = p->children[static_cast<std::size_t>(row)];
  child->row = row;
  return createIndex(row, column, child);
}

QModelIndex CnrModel::parent(const QModelIndex &child) const
{
  Node *node = nodeOf(child);
  if (!node || node->parent == &root_)
    return QModelIndex();
  return indexOf(node->parent, 0);
}

int CnrModel::rowCount(const QModelIndex &parent) const
{
  if (parent.column() > 0)
    return 0;
  const Node *p = parent.isValid() ? nodeOf(parent) : &root_;
  return static_cast<int>(p->children.size());
}

int CnrModel::columnCount(const QModelIndex &) const
{
  return 1 + static_cast<int>(columns_.size());
}

QVariant CnrModel::data(const QModelIndex &index, int role) const
{
  Node *node = nodeOf(index);
  if (!node)
    return QVariant();
  int column = index.column();
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    if (column < static_cast<int>(node->texts.size()))
      return toQt(node->texts[static_cast<std::size_t>(column)]);
    return QString();
  case Qt::TextAlignmentRole: {
    int alignment = column > 0 && column <= static_cast<int>(columns_.size())
                        ? columns_[static_cast<std::size_t>(column - 1)].alignment
                        : 0;
    Qt::Alignment h = alignment == 1 ? Qt::AlignRight : alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    return QVariant::fromValue(h | Qt::AlignVCenter);
  }
  default:
    return QVariant();
  }
}

QVariant CnrModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 1 || section > static_cast<int>(columns_.size()))
    return QVariant();
  const CnrColumnInfo &info = columns_[static_cast<std::size_t>(section - 1)];
  if (role == Qt::DisplayRole)
    return toQt(info.heading);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return QVariant();
}

Qt::ItemFlags CnrModel::flags(const QModelIndex &index) const
{
  Node *node = nodeOf(index);
  if (!node)
    return dropOn_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (dragFrom_)
    f |= Qt::ItemIsDragEnabled;
  if (dropOn_)
    f |= Qt::ItemIsDropEnabled;
  if (node->key == editKey_ && index.column() == editColumn_)
    f |= Qt::ItemIsEditable;
  return f;
}

Qt::DropActions CnrModel::supportedDropActions() const
{
  return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions CnrModel::supportedDragActions() const
{
  return Qt::CopyAction | Qt::MoveAction;
}

void CnrModel::setColumns(std::vector<CnrColumnInfo> columns)
{
  int oldCount = static_cast<int>(columns_.size());
  int newCount = static_cast<int>(columns.size());
  if (newCount > oldCount) {
    beginInsertColumns(QModelIndex(), oldCount + 1, newCount);
    columns_ = std::move(columns);
    endInsertColumns();
  } else if (newCount < oldCount) {
    beginRemoveColumns(QModelIndex(), newCount + 1, oldCount);
    columns_ = std::move(columns);
    endRemoveColumns();
  } else {
    columns_ = std::move(columns);
  }
  if (newCount > 0)
    emit headerDataChanged(Qt::Horizontal, 1, newCount);
}

void CnrModel::setEditable(ICnrObj *key, int column)
{
  editKey_ = key;
  editColumn_ = column;
}

void CnrModel::setDragDrop(bool from, bool on)
{
  dragFrom_ = from;
  dropOn_ = on;
}

CnrModel::Node *CnrModel::makeNode(ICnrObj *key, Node *parent, CnrStore::Texts texts)
{
  Node *node = slots_.take();
  node->key = key;
  node->parent = parent;
  node->texts = std::move(texts);
  nodes_.insert(key, node);
  return node;
}

void CnrModel::dropSubtree(Node *node)
{
  for (Node *child : node->children)
    dropSubtree(child);
  nodes_.erase(node->key);
  slots_.giveBack(node);
}

void CnrModel::dropAll()
{
  nodes_.clear();
  slots_.clear();
}

void CnrModel::applyOps(std::vector<CnrStore::Op> &ops, std::vector<ICnrObj *> &flagged, std::vector<Node *> &made)
{
  using Op = CnrStore::Op;
  std::size_t i = 0;
  while (i < ops.size()) {
    Op &op = ops[i];
    switch (op.kind) {
    case Op::insertRow: {
      Node *parent = op.parent ? find(op.parent) : &root_;
      if (!parent || find(op.object)) {
        ++i;
        break;
      }
      int position = 0;
      if (op.after) {
        Node *after = find(op.after);
        position = after && after->parent == parent ? rowOf(after) + 1 : static_cast<int>(parent->children.size());
      }
      // A run of objects, each after the one before, goes in as one block.
      std::size_t end = i + 1;
      while (end < ops.size() && ops[end].kind == Op::insertRow && ops[end].parent == op.parent &&
             ops[end].after == ops[end - 1].object && !find(ops[end].object))
        ++end;
      QModelIndex parentIndex = indexOf(parent, 0);
      int count = static_cast<int>(end - i);
      beginInsertRows(parentIndex, position, position + count - 1);
      const std::size_t first = parent == &root_ ? made.size() : 0;
      std::vector<Node *> block;
      block.reserve(static_cast<std::size_t>(count));
      nodes_.reserve(nodes_.size() + block.capacity());
      for (std::size_t k = i; k < end; ++k) {
        Node *node = makeNode(ops[k].object, parent, std::move(ops[k].texts));
        node->row = position + static_cast<int>(k - i);
        block.push_back(node);
      }
      parent->children.insert(parent->children.begin() + position, block.begin(), block.end());
      if (parent == &root_)
        made.insert(made.begin() + static_cast<std::ptrdiff_t>(first), block.begin(), block.end());
      endInsertRows();
      i = end;
      break;
    }
    case Op::removeRow: {
      if (Node *node = find(op.object)) {
        int row = rowOf(node);
        Node *parent = node->parent;
        beginRemoveRows(indexOf(parent, 0), row, row);
        parent->children.erase(parent->children.begin() + row);
        dropSubtree(node);
        endRemoveRows();
      }
      ++i;
      break;
    }
    case Op::newTexts: {
      // A run of new texts (a refresh hands over thousands) is announced
      // once per parent, over the rows between the first and the last
      // changed one, not once per row.
      std::unordered_map<Node *, std::pair<int, int>> spans;
      for (; i < ops.size() && ops[i].kind == Op::newTexts; ++i) {
        Node *node = find(ops[i].object);
        if (!node)
          continue;
        node->texts = std::move(ops[i].texts);
        const int row = rowOf(node);
        auto [it, added] = spans.try_emplace(node->parent, row, row);
        if (!added) {
          it->second.first = std::min(it->second.first, row);
          it->second.second = std::max(it->second.second, row);
        }
      }
      for (const auto &[parent, span] : spans) {
        const QModelIndex parentIndex = indexOf(parent, 0);
        emit dataChanged(index(span.first, 0, parentIndex), index(span.second, columnCount() - 1, parentIndex));
      }
      break;
    }
    case Op::newFlags:
      flagged.push_back(op.object);
      ++i;
      break;
    }
  }
}

bool CnrModel::applyShown(const CnrStore::Shown &shown, bool &textsChanged)
{
  textsChanged = true;
  bool sameSet = shown.rows.size() == nodes_.size();
  // Each row's node looked up once (a sort of 100,000 rows comes here).
  std::vector<Node *> found;
  if (sameSet)
    found.reserve(shown.rows.size());
  for (std::size_t i = 0; sameSet && i < shown.rows.size(); ++i) {
    const auto &row = shown.rows[i];
    Node *node = find(row.object);
    Node *parent = row.parent ? find(row.parent) : &root_;
    sameSet = node && node->parent == parent;
    found.push_back(node);
  }
  if (sameSet) {
    // Only the order changed: keep the views' selection, current object,
    // expansion and scroll position.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QModelIndexList from = persistentIndexList();
    std::vector<std::pair<Node *, int>> kept;
    kept.reserve(static_cast<std::size_t>(from.size()));
    for (const QModelIndex &index : from)
      kept.emplace_back(nodeOf(index), index.column());
    root_.children.clear();
    nodes_.forEach([](Node *node) { node->children.clear(); });
    textsChanged = false;
    for (std::size_t i = 0; i < shown.rows.size(); ++i) {
      Node *node = found[i];
      if (node->texts != shown.rows[i].texts) {
        node->texts = shown.rows[i].texts;
        textsChanged = true;
      }
      node->parent->children.push_back(node);
      node->row = static_cast<int>(node->parent->children.size()) - 1;
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto &[node, column] : kept)
      to.push_back(node ? createIndex(node->row, column, node) : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
  }
  beginResetModel();
  dropAll();
  root_.children.clear();
  nodes_.reserve(shown.rows.size());
  for (const auto &row : shown.rows) {
    Node *parent = row.parent ? find(row.parent) : &root_;
    if (!parent)
      continue;
    Node *node = makeNode(row.object, parent, row.texts);
    parent->children.push_back(node);
    node->row = static_cast<int>(parent->children.size()) - 1;
  }
  endResetModel();
  return false;
}

void CnrModel::setEmphasis(Node *node, bool source, bool inUse)
{
  if (node->source == source && node->inUse == inUse)
    return;
  node->source = source;
  node->inUse = inUse;
  emit dataChanged(indexOf(node, 0), indexOf(node, columnCount() - 1));
}

// ------------------------------------------------------------------- views

CnrTreeView::CnrTreeView(CnrView *owner, QWidget *parent) : QTreeView(parent), owner_(owner)
{
  setUniformRowHeights(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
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
  if (keep)
    commitData(editor);
  closeEditor(editor, keep ? QAbstractItemDelegate::SubmitModelCache : QAbstractItemDelegate::RevertModelCache);
}

QRect CnrTreeView::textRect(const QModelIndex &index) const
{
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.index = index;
  option.text = index.data(Qt::DisplayRole).toString();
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
    const int across = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
    return;
  }
  QTreeView::scrollTo(index, hint);
}

void CnrTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
  if (event->button() == Qt::LeftButton)
    owner_->reportEnter(indexAt(event->position().toPoint()));
  event->accept();
}

void CnrTreeView::keyPressEvent(QKeyEvent *event)
{
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
    owner_->reportEnter(currentIndex());
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void CnrTreeView::focusInEvent(QFocusEvent *event)
{
  owner_->focusArrives([this, event] { QTreeView::focusInEvent(event); });
}

void CnrTreeView::startDrag(Qt::DropActions)
{
  std::vector<quint64> keys;
  for (const QModelIndex &index : selectionModel()->selectedRows(0))
    if (auto *node = owner_->model()->nodeOf(index))
      keys.push_back(reinterpret_cast<quintptr>(node->key));
  if (keys.empty())
    if (auto *node = owner_->model()->nodeOf(currentIndex()))
      keys.push_back(reinterpret_cast<quintptr>(node->key));
  if (keys.empty())
    return;
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out << static_cast<quint64>(owner_->handle()) << static_cast<quint32>(keys.size());
  for (quint64 key : keys)
    out << key;
  auto *mime = new QMimeData;
  mime->setData(QString::fromLatin1(mimeType), payload);
  auto *drag = new QDrag(this);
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
  for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
    quint64 key = 0;
    in >> key;
    keys.push_back(reinterpret_cast<ICnrObj *>(static_cast<quintptr>(key)));
  }
  QPoint position = event->position().toPoint();
  ICnrObj *onto = nullptr;
  if (auto *node = owner_->model()->nodeOf(indexAt(position)))
    onto = node->key;
  owner_->dropArrived(static_cast<unsigned long>(handle), keys, onto, viewport()->mapToGlobal(position));
  event->acceptProposedAction();
}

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
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  // The cursored object's row is framed whether or not the view has the
  // focus: a found object is shown without being selected.
  if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && current.row() == index.row() && current.parent() == index.parent()) {
      QPen pen(option.palette.color(QPalette::Text));
      pen.setStyle(Qt::DotLine);
      painter->setPen(pen);
      const QRect r = option.rect.adjusted(0, 0, -1, -1);
      painter->drawLine(r.topLeft(), r.topRight());
      painter->drawLine(r.bottomLeft(), r.bottomRight());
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

// -------------------------------------------------------------- CnrView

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
                      [key](IWindow &window) { CnrAccess::expanded(static_cast<ICnrCtl &>(window), key); });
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

// ---------------------------------------------------------------- geometry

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
  return toContainer(view->viewport(), rect.adjusted(margin, 0, -margin, 0));
}

IRectangle CnrView::textRect(const ICnrObj *key) const
{
  catchUp();
  if (fitPending_)
    fitColumns();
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
  return std::max(0, view->columnWidth(column) - 2 * margin);
}

ICnrObj *CnrView::objectAt(const IPoint &point) const
{
  catchUp();
  QPoint p = fromContainer(point);
  for (const CnrTreeView *view : {left_, right_}) {
    if (!view->isVisible())
      continue;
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

// ----------------------------------------------------------------- editing

bool CnrView::startEdit(ICnrObj *key, int column, const std::shared_ptr<WindowState> &editState)
{
  catchUp();
  if (editor_)
    return false;
  QModelIndex index = model_->indexOf(key, column);
  CnrTreeView *view = viewFor(column);
  if (!index.isValid() || view->isColumnHidden(column))
    return false;
  editKey_ = key;
  editState_ = editState;
  editCommitted_ = false;
  model_->setEditable(key, column);
  view->scrollTo(index);
  if (view->openEditor(index)) {
    // Watched only now, after the view put its delegate's key filter on the
    // field: the owner thread's keyboard handlers see keys first.
    if (editor_ && editState_)
      watchWidget(editState_, editor_);
    return true;
  }
  model_->setEditable(nullptr, -1);
  editKey_ = nullptr;
  editState_.reset();
  return false;
}

void CnrView::closeEdit()
{
  if (!editor_)
    return;
  for (CnrTreeView *view : {left_, right_})
    if (view->isAncestorOf(editor_))
      view->finishEditor(editor_, true);
}

void CnrView::editorMade(QWidget *editor)
{
  editor_ = editor;
  ICnrObj *key = editKey_;
  if (editState_) {
    editState_->widget = editor;
    editState_->childArea = editor;
  }
  connect(editor, &QObject::destroyed, this, [this, key] {
    bool stored = editCommitted_;
    IString text = fromQt(editText_);
    editCommitted_ = false;
    editText_.clear();
    editKey_ = nullptr;
    editState_.reset();
    model_->setEditable(nullptr, -1);
    postToOwner(shared_->state, [key, stored, text](IWindow &window) {
      CnrAccess::endEdit(static_cast<ICnrCtl &>(window), key, stored, text);
    });
  });
  postToOwner(shared_->state,
              [key](IWindow &window) { CnrAccess::beginEdit(static_cast<ICnrCtl &>(window), key); });
}

void CnrView::editorCommitted(const QString &text)
{
  editCommitted_ = true;
  editText_ = text;
}

// ----------------------------------------------------------- reports, drops

void CnrView::reportEnter(const QModelIndex &index)
{
  ICnrObj *key = nullptr;
  if (auto *node = model_->nodeOf(index))
    key = node->key;
  postToOwner(shared_->state, [key](IWindow &window) { CnrAccess::enter(static_cast<ICnrCtl &>(window), key); });
}

void CnrView::reportContextMenu(QWidget *from, QPoint position)
{
  QPoint p = from->mapTo(this, position);
  long x = p.x(), y = height() - p.y();
  postToOwner(shared_->state,
              [x, y](IWindow &window) { CnrAccess::contextMenu(static_cast<ICnrCtl &>(window), x, y); });
}

void CnrView::reportScroll()
{
  if (shared_->scrollPending.exchange(true))
    return;
  postToOwner(shared_->state, [](IWindow &window) { CnrAccess::scrolled(static_cast<ICnrCtl &>(window)); });
}

void CnrView::dropArrived(unsigned long sourceHandle, const std::vector<ICnrObj *> &objects, ICnrObj *onto,
                          QPoint global)
{
  postToOwner(shared_->state, [sourceHandle, objects, onto, global](IWindow &window) {
    CnrAccess::drop(static_cast<ICnrCtl &>(window), sourceHandle, objects, onto, global.x(), global.y());
  });
}

void CnrView::showDropMenu(QPoint global, unsigned operations, std::function<void(unsigned)> chosen)
{
  std::vector<std::pair<IString, unsigned>> items;
  if (operations & IDMCnrItem::move)
    items.emplace_back(dropText(28996, "&Move Here"), IDMCnrItem::move);
  if (operations & IDMCnrItem::copy)
    items.emplace_back(dropText(28997, "C&opy Here"), IDMCnrItem::copy);
  items.emplace_back(dropText(28999, "&Cancel"), 0u);

  std::function<unsigned(const std::vector<IString> &)> hook;
  {
    std::lock_guard guard(dropHookMutex());
    hook = dropHook();
  }
  if (hook) {
    std::vector<IString> texts;
    for (const auto &item : items)
      texts.push_back(item.first);
    unsigned answer = hook(texts);
    chosen((answer & operations) == answer ? answer : 0);
    return;
  }
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto done = std::make_shared<bool>(false);
  for (const auto &[text, operation] : items) {
    QAction *action = menu->addAction(toQt(text));
    unsigned op = operation;
    connect(action, &QAction::triggered, menu, [done, chosen, op] {
      *done = true;
      chosen(op);
    });
  }
  // A menu closed without a choice is a Cancel; the choice, when there is
  // one, arrives after the menu hid.
  connect(menu, &QMenu::aboutToHide, this, [done, chosen] {
    QTimer::singleShot(0, [done, chosen] {
      if (!*done) {
        *done = true;
        chosen(0);
      }
    });
  });
  menu->popup(global);
}

} // namespace kvt::ui
