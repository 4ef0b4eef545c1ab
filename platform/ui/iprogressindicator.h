#pragma once

#include "platform/ui/icontrol.h"

#include <atomic>

// IProgressIndicator: a bar whose arm moves along a shaft, positioned in
// pixels (0 to armPixelRange() - 1), with optional ticks.
class IProgressIndicator : public IControl {
public:
  enum Scale { scale1, scale2 };
  enum ShaftPosition { bottom, center, top };
  static Style defaultStyle();

  IProgressIndicator(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
                     const Style &style = defaultStyle());

  // The number of pixel positions of the arm.
  unsigned long armPixelRange() const;
  IProgressIndicator &moveArmToPixel(unsigned long pixel);
  unsigned long armPixel() const;
  IProgressIndicator &setTicks(Scale scale, unsigned long number, unsigned long spacing = 0);
  IProgressIndicator &setTickLength(unsigned long tick, unsigned long length);
  IProgressIndicator &setTickText(unsigned long tick, const IString &text);
  IProgressIndicator &setShaftPosition(ShaftPosition position);
  IProgressIndicator &setShaftBreadth(unsigned long pixels);

private:
  std::shared_ptr<std::atomic<unsigned long>> arm_;
};
