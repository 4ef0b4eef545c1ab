// The items of a list or combo box: the suite side keeps their texts (the
// user cannot change them), so counts and texts are answered at once; the
// widget gets appended items in batches. Texts become Qt strings on the Qt
// thread only.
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
  // Appends not yet handed to the widget; shared with the queued call that
  // takes them, which may run after the list object is gone.
  struct Pending {
    std::mutex mutex;
    std::vector<IString> texts;
    bool flushPosted = false;
    // A queued flush takes texts only while the generation it was queued in
    // lasts; another change that hands the texts over starts a new one, as
    // the old flush stands earlier in the queue than that change.
    unsigned long generation = 0;
  };

  mutable std::mutex mutex_;  // taken before pending_->mutex
  std::vector<IString> items_;
  std::shared_ptr<Pending> pending_;
};

} // namespace kvt::ui
