#pragma once

#include "platform/ui/ibutton.h"

// ISettingButton: a button with a state (radio buttons, check boxes). A
// change of state raises selectId with the new state (1 or 0); a change that
// the program makes also raises buttonClickId, as a user's click does.
class ISettingButton : public IButton {
public:
  static const INotificationId selectId;  // "ISettingButton::select"

  ISettingButton &select(bool select = true);
  ISettingButton &deselect() { return select(false); }
  bool isSelected() const;

protected:
  ISettingButton() = default;
  // Reports the button's clicks and state changes to the owner thread.
  void connectSignals();
};
