#pragma once

#include "platform/ui/ibasecombobox.h"

#include <memory>

namespace kvt::ui {
class ItemList;
}

// IComboBox: an entry field with a list of choices: dropDownType (the user
// may type or choose), dropDownListType (choose only) or simpleType. Indexes
// count from 0.
class IComboBox : public IBaseComboBox {
public:
  static const Style simpleType;
  static const Style dropDownType;
  static const Style dropDownListType;
  static const Style horizontalScroll;
  static Style defaultStyle();

  IComboBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
            const Style &style = defaultStyle());
  ~IComboBox() override;

  unsigned long addAsLast(const IString &text);
  unsigned long addAsFirst(const IString &text);
  unsigned long add(unsigned long index, const IString &text);
  IComboBox &remove(unsigned long index);
  IComboBox &removeAll();
  IComboBox &setItemText(unsigned long index, const IString &text);
  unsigned long count() const;
  IString itemText(unsigned long index) const;
  unsigned long locateText(const IString &text, bool caseSensitive = true, unsigned long start = 0) const;

  IComboBox &select(unsigned long index);
  unsigned long selection() const;  // notFound when nothing is chosen
  // The entry's text (what is typed or chosen).
  IString text() const override;
  IWindow &setText(const IString &text) override;
  IComboBox &setLimit(unsigned long characters);
  bool isEditable() const { return editable_; }

private:
  std::unique_ptr<kvt::ui::ItemList> items_;
  bool editable_;
};
