#pragma once

#include "platform/ui/ibutton.h"

#include <atomic>

// IPushButton: a button whose click is also a command event (its id, source
// pushButton) for the handlers of the button and then of its parents.
class IPushButton : public IButton {
public:
  static const Style defaultButton;  // Enter in the frame presses it
  static const Style noPointerFocus;
  static Style defaultStyle();

  IPushButton(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
              const Style &style = defaultStyle());

  IPushButton &enableDefault(bool on = true);
  IPushButton &disableDefault() { return enableDefault(false); }
  bool isDefault() const;

private:
  std::atomic<bool> default_;
};
