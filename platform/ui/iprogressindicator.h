#pragma once

#include "platform/base/ipoint.h"
#include "platform/ui/icontrol.h"

#include <atomic>
#include <map>
#include <mutex>

// IProgressIndicator: a bar whose arm moves along a shaft, positioned in
// pixels (0 to armPixelRange() - 1), with optional ticks.
//
// A scale is drawn under the shaft once ticks are given lengths or texts:
// tick k sits k * spacing pixels from the shaft's start, with its text
// centred under it. The shaft then runs the ticks' length when a spacing
// was given, and fills the rest of the control otherwise. Without a scale
// the shaft fills the control.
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
  // The text set for a tick; the program's own, read back without waiting.
  IString tickText(unsigned long tick) const;
  IProgressIndicator &setShaftPosition(ShaftPosition position);
  // The shaft's lower-left corner within the control, in pixels.
  IProgressIndicator &setShaftPosition(const IPoint &lowerLeft);
  IProgressIndicator &setShaftBreadth(unsigned long pixels);

private:
  struct Texts {
    std::mutex mutex;
    std::map<unsigned long, IString> byTick;
  };
  struct Arm {
    std::atomic<unsigned long> pixel{0};
    std::atomic<bool> queued{false};  // a move waits for the Qt side
    std::atomic<unsigned long> range{0};  // the shaft's pixels once laid out
  };
  std::shared_ptr<Arm> arm_;
  std::shared_ptr<Texts> texts_;
};
