#pragma once

#include "platform/ui/ibaselistbox.h"
#include "platform/ui/itemtexts.h"

#include <memory>
#include <vector>

// IListBox: a list of texts with single or multiple selection. Indexes
// count from 0. Counts and texts are answered at once; appended items reach
// the window in batches.
class IListBox : public IBaseListBox, public kvt::ui::ItemTexts<IListBox> {
public:
  static const Style multipleSelect;
  static const Style extendedSelect;
  static const Style horizontalScroll;
  static const Style noAdjustPosition;
  static Style defaultStyle();

  IListBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
           const Style &style = defaultStyle());
  ~IListBox() override;

  IListBox &select(unsigned long index, bool select = true);
  IListBox &deselect(unsigned long index) { return select(index, false); }
  IListBox &selectAll();
  IListBox &deselectAll();
  bool isSelected(unsigned long index) const;
  unsigned long selection() const;  // the first selected index, or notFound
  std::vector<unsigned long> selections() const;
  unsigned long numberOfSelections() const;
  IListBox &setTop(unsigned long index);
  unsigned long top() const;
};
