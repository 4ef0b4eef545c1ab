#pragma once

#include "platform/base/istring.h"

#include <memory>

namespace kvt::ui {

class ItemList;

// The texts of a list or combination box (Box): added, changed, removed and
// found by index, counted from 0. The box's program side keeps them, so
// counts and texts are answered at once. Instantiated for IComboBox and
// IListBox in their .cpp files.
template <class Box>
class ItemTexts {
public:
  unsigned long addAsLast(const IString &text);
  unsigned long addAsFirst(const IString &text);
  unsigned long add(unsigned long index, const IString &text);
  Box &remove(unsigned long index);
  Box &removeAll();
  Box &setItemText(unsigned long index, const IString &text);
  unsigned long count() const;
  IString itemText(unsigned long index) const;
  // Box::notFound when no item from start on has the text.
  unsigned long locateText(const IString &text, bool caseSensitive = true, unsigned long start = 0) const;

  ItemTexts(const ItemTexts &) = delete;
  ItemTexts &operator=(const ItemTexts &) = delete;

protected:
  explicit ItemTexts(std::unique_ptr<ItemList> items);
  ~ItemTexts();

  ItemList &items() const { return *items_; }

private:
  std::unique_ptr<ItemList> items_;
};

} // namespace kvt::ui
