#pragma once

#include "platform/ui/icontrol.h"

// IStaticText: a line or block of plain text.
class IStaticText : public IControl {
public:
  enum Alignment {
    topLeft = 0,
    topLeftWrapped = 1,
    topCenter = 2,
    topRight = 3,
    centerLeft = 4,
    centerCenter = 5,
    centerRight = 6,
    bottomLeft = 7,
    bottomCenter = 8,
    bottomRight = 9,
    topCenterWrapped = 10,
    topRightWrapped = 11,
  };

  static Style defaultStyle();

  IStaticText(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
              const Style &style = defaultStyle());
  ~IStaticText() override;

  // The text is the program's own: read back without waiting.
  IString text() const override;
  IWindow &setText(const IString &text) override;
  IStaticText &setAlignment(Alignment alignment);
  Alignment alignment() const;
  // Breaks lines at word boundaries (also set by the *Wrapped alignments).
  IStaticText &enableWordWrap(bool wrap = true);
  bool isWordWrap() const;

private:
  struct Data;
  std::shared_ptr<Data> data_;
};
