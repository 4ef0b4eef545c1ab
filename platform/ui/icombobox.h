#pragma once

#include "platform/ui/ibasecombobox.h"
#include "platform/ui/itemtexts.h"

#include <memory>

// IComboBox: an entry field with a list of choices: dropDownType (the user
// may type or choose), dropDownListType (choose only) or simpleType. Indexes
// count from 0.
class IComboBox : public IBaseComboBox, public kvt::ui::ItemTexts<IComboBox> {
public:
  static const Style simpleType;
  static const Style dropDownType;
  static const Style dropDownListType;
  static const Style horizontalScroll;
  static Style defaultStyle();

  IComboBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
            const Style &style = defaultStyle());
  ~IComboBox() override;

  IComboBox &select(unsigned long index);
  unsigned long selection() const;  // notFound when nothing is chosen
  // The entry's text (what is typed or chosen).
  IString text() const override;
  IWindow &setText(const IString &text) override;
  IComboBox &setLimit(unsigned long characters);
  bool isEditable() const { return editable_; }

private:
  bool editable_;
};
