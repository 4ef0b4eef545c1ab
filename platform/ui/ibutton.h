#pragma once

#include "platform/ui/icontrol.h"

// IButton: the base of push buttons, radio buttons and check boxes. A
// click (by the user, or by a program that selects a setting button and so
// changes its state) raises buttonClickId on the owner thread.
class IButton : public IControl {
public:
  static const INotificationId buttonClickId;  // "IButton::buttonClick"

  // Clicks the button as the user would.
  IButton &click();

protected:
  IButton() = default;
};
