/*
 * Keeps the tree of nodes that the Qt views read. Nodes hang below root_, are found by their
 * object through nodes_, and are what the model indexes point to. Changes come in as single
 * operations through applyOps or as a complete list through applyShown, which keeps the nodes if
 * the same objects stay under the same parents and rebuilds them otherwise. The row stored in a
 * node is a hint that rowOf checks and repairs. Column 0 is the icon text, so settings for column
 * n lie at n - 1.
 */
#include "platform/ui/icnrmodel.h"

#include "platform/ui/internal/qtbridge.h"

#include <algorithm>
#include <unordered_map>

namespace kvt::ui {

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
  // The stored row counts only if the node really lies there. After A is removed from A, B, C, B
  // still says 1, but place 1 now holds C, so the loop below renumbers all siblings in one pass.
  // The node must be among its parent's children; indexOf keeps root_ away from here.
  if (node->row >= 0 && node->row < size && parent->children[static_cast<std::size_t>(node->row)] == node)
    return node->row;
  for (int i = 0; i < size; ++i)
    parent->children[static_cast<std::size_t>(i)]->row = i;
  return node->row;
}

QModelIndex CnrModel::indexOf(const Node *node, int column) const
{
  // An invalid index is Qt's name for the top level, so root_ maps to it just as a null node does.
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
  // Storing the row here lets a later rowOf answer without a search.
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
  // By Qt's convention only column 0 has children; other columns report none.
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
    // A node may have fewer texts than there are columns; the cells beyond them show as empty.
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
  // Section 0, the icon text, gets no heading from here.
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
  // An invalid index stands for the empty space of the view, where a drop can still be allowed.
  if (!node)
    return dropOn_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (dragFrom_)
    f |= Qt::ItemIsDragEnabled;
  if (dropOn_)
    f |= Qt::ItemIsDropEnabled;
  // Just the one cell named by setEditable is editable, so Qt opens an editor nowhere else.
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
  // The difference in number is announced at the end, wherever the change lies: going from 2 to 4
  // columns reports 3 to 4 as inserted, and going back reports 3 to 4 as removed.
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
  // Settings may have moved between columns even if the number stayed the same, so the headings
  // from 1 on are all announced as changed.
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
  // The node is registered under its object but not yet placed: the caller enters it in the
  // parent's children and sets its row.
  Node *node = slots_.take();
  node->key = key;
  node->parent = parent;
  node->texts = std::move(texts);
  nodes_.insert(key, node);
  return node;
}

void CnrModel::dropSubtree(Node *node)
{
  // Children go first, while this node's list can still be read. The caller must already have
  // taken the node out of its parent's children, or the parent would keep a pointer to a slot
  // given back.
  for (Node *child : node->children)
    dropSubtree(child);
  nodes_.erase(node->key);
  slots_.giveBack(node);
}

void CnrModel::dropAll()
{
  // root_ is not touched, so the caller has to clear its children as well.
  nodes_.clear();
  slots_.clear();
}

void CnrModel::applyOps(std::vector<CnrStore::Op> &ops, std::vector<ICnrObj *> &flagged, std::vector<Node *> &made)
{
  using Op = CnrStore::Op;
  std::size_t i = 0;
  // Operations apply in order and their texts are moved out, so the list is used up. A parent has
  // to be inserted before its children, because an insert below an unknown parent is skipped.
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
        // Without "after" the object goes to the front; if "after" is not under this parent, it
        // goes to the end.
        position = after && after->parent == parent ? rowOf(after) + 1 : static_cast<int>(parent->children.size());
      }
      // A run of objects, each after the one before, goes in as one block.
      std::size_t end = i + 1;
      // B after A, C after B and D after C make one block of three. The run stops at another
      // parent, at a gap in the chain, or at an object already in the model.
      while (end < ops.size() && ops[end].kind == Op::insertRow && ops[end].parent == op.parent &&
             ops[end].after == ops[end - 1].object && !find(ops[end].object))
        ++end;
      QModelIndex parentIndex = indexOf(parent, 0);
      int count = static_cast<int>(end - i);
      // Qt needs this call before the children change, with the last row included: three objects
      // at position 1 are rows 1 to 3.
      beginInsertRows(parentIndex, position, position + count - 1);
      const std::size_t first = parent == &root_ ? made.size() : 0;
      std::vector<Node *> block;
      block.reserve(static_cast<std::size_t>(count));
      nodes_.reserve(nodes_.size() + block.capacity());
      for (std::size_t k = i; k < end; ++k) {
        Node *node = makeNode(ops[k].object, parent, std::move(ops[k].texts));
        // Siblings behind the block keep their old row numbers until rowOf repairs them.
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
        // The row is taken before the erase, since rowOf finds the node through its parent's
        // children.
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
        // Changed rows 3, 7 and 5 under one parent grow into a single span from 3 to 7, which also
        // announces the unchanged rows between them.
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
      // Flags are not applied here; the objects are only collected for the caller.
      flagged.push_back(op.object);
      ++i;
      break;
    }
  }
}

bool CnrModel::applyShown(const CnrStore::Shown &shown, bool &textsChanged)
{
  textsChanged = true;
  // Equal counts, with each row found under its old parent, mean that the nodes can stay. The
  // first mismatch ends the check and leads to the rebuild below.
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
    // Persistent indexes hold row numbers that the new order makes stale, so their nodes and
    // columns are noted before the lists are emptied.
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
      // Children are appended in the order shown: if A, B, C becomes C, A, B, A's row goes from 0
      // to 1, and a persistent index on A follows it below.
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
  // The set of objects or a parent has changed, so the nodes are made anew, and false tells the
  // caller that the views were reset.
  beginResetModel();
  dropAll();
  root_.children.clear();
  nodes_.reserve(shown.rows.size());
  for (const auto &row : shown.rows) {
    // In a rebuild a parent must come before its children in the rows; a row whose parent is not
    // there yet is left out.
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
  // Nothing is announced when neither mark changes, which spares a repaint.
  if (node->source == source && node->inUse == inUse)
    return;
  node->source = source;
  node->inUse = inUse;
  // The whole row is announced, because the delegate draws both marks in each of its cells.
  emit dataChanged(indexOf(node, 0), indexOf(node, columnCount() - 1));
}

} // namespace kvt::ui
