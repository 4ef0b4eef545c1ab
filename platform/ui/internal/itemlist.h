// The items of a list or combo box: the suite side keeps their texts (the
// user cannot change them), so counts and texts are answered at once; the
// widget gets appended items in batches.
#pragma once

#include "platform/base/istring.h"
#include "platform/ui/internal/windowstate.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kvt::ui {

struct ItemOps {
  std::function<void(QWidget &, int index, const QStringList &texts)> insert;
  std::function<void(QWidget &, int index)> remove;
  std::function<void(QWidget &)> removeAll;
  std::function<void(QWidget &, int index, const QString &text)> setText;
};

class ItemList {
public:
  static constexpr unsigned long notFound = static_cast<unsigned long>(-1);

  ItemList(std::shared_ptr<WindowState> state, ItemOps ops);

  unsigned long append(const IString &text);
  unsigned long insert(unsigned long index, const IString &text);  // past the end: appended
  bool remove(unsigned long index);
  void removeAll();
  bool setText(unsigned long index, const IString &text);
  unsigned long count() const;
  IString text(unsigned long index) const;  // "" past the end
  unsigned long locate(const IString &text, unsigned long start, bool caseSensitive, bool prefix) const;

  // Runs fn with the widget after every change made so far.
  void afterChanges(std::function<void(QWidget &)> fn);

private:
  // With the mutex held: hands pending appends to the widget's queue.
  void flushLocked();
  unsigned long appendLocked(const IString &text);
  void postLocked(std::function<void(QWidget &)> fn);

  std::shared_ptr<WindowState> state_;
  std::shared_ptr<ItemOps> ops_;
  mutable std::mutex mutex_;
  std::vector<IString> items_;
  std::shared_ptr<QStringList> pending_;  // appends not yet handed over
  std::shared_ptr<bool> flushPosted_;
};

} // namespace kvt::ui
