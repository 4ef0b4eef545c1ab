#pragma once

#include "platform/ui/icontrol.h"

#include <atomic>

// IEntryField: one line of text that the user edits.
class IEntryField : public IControl {
public:
  static const Style unreadable;  // typed characters are masked
  static const Style readOnly;
  static const Style autoScroll;
  static const Style margin;
  static const Style leftAlign;
  static const Style centerAlign;
  static const Style rightAlign;
  static Style defaultStyle();

  IEntryField(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
              const Style &style = defaultStyle());

  IEntryField &setLimit(unsigned long characters);
  unsigned long limit() const;
  IEntryField &enableReadOnly(bool on = true);
  bool isReadOnly() const;
  // Selects characters from start (0-based) on; the whole text by default.
  IEntryField &selectRange(unsigned long start = 0, unsigned long length = static_cast<unsigned long>(-1));
  IString selectedText() const;
  IEntryField &removeAll();
  bool isEmpty() const;

private:
  std::shared_ptr<std::atomic<unsigned long>> limit_;
  std::shared_ptr<std::atomic<bool>> readOnly_;
};
