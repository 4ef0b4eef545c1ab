#pragma once

// The model of a container's window: a mirror of the shown objects of the
// container's store, one node per object, fed by the store's operations or
// by its whole shown tree. Everything here runs on the Qt thread.

#include "platform/base/istring.h"
#include "platform/ui/icnrstore.h"
#include "platform/ui/internal/blockslots.h"
#include "platform/ui/internal/pointerindex.h"

#include <QAbstractItemModel>

#include <vector>

namespace kvt::ui {

// One column as the window shows it.
struct CnrColumnInfo {
  IString heading;
  int alignment = 0;  // 0 left, 1 right, 2 centred
  bool verticalSeparator = false;
  bool horizontalSeparator = false;
  unsigned long width = 0;
};

class CnrModel : public QAbstractItemModel {
public:
  struct Node {
    ICnrObj *key = nullptr;
    Node *parent = nullptr;
    std::vector<Node *> children;
    CnrStore::Texts texts;
    bool source = false;
    bool inUse = false;
    mutable int row = -1;
  };

  explicit CnrModel(QObject *parent);
  ~CnrModel() override;

  QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;

  Node *nodeOf(const QModelIndex &index) const;
  Node *find(const ICnrObj *key) const;
  QModelIndex indexOf(const Node *node, int column = 0) const;
  QModelIndex indexOf(const ICnrObj *key, int column = 0) const;
  int rowOf(const Node *node) const;
  std::size_t size() const { return nodes_.size(); }
  const Node &root() const { return root_; }

  void setColumns(std::vector<CnrColumnInfo> columns);
  const std::vector<CnrColumnInfo> &columns() const { return columns_; }
  void setEditable(ICnrObj *key, int column);
  void setDragDrop(bool from, bool on);

  // Changes from the store (their texts are taken); the rows made at the
  // top level are added to `made`.
  void applyOps(std::vector<CnrStore::Op> &ops, std::vector<ICnrObj *> &flagged, std::vector<Node *> &made);
  // The whole shown tree; true when only the order changed (textsChanged
  // then tells whether any row's texts changed too).
  bool applyShown(const CnrStore::Shown &shown, bool &textsChanged);
  void setEmphasis(Node *node, bool source, bool inUse);

private:
  Node *makeNode(ICnrObj *key, Node *parent, CnrStore::Texts texts);
  void dropSubtree(Node *node);
  void dropAll();

  Node root_;
  PointerIndex<Node> nodes_;
  // A fill of 100,000 rows makes no allocation per row.
  BlockSlots<Node> slots_;
  std::vector<CnrColumnInfo> columns_;
  ICnrObj *editKey_ = nullptr;
  int editColumn_ = -1;
  bool dragFrom_ = false;
  bool dropOn_ = false;
};

} // namespace kvt::ui
