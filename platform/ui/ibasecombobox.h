#pragma once

#include "platform/ui/icontrol.h"

// IBaseComboBox: what combination boxes share: their notification ids.
// selectId follows a choice by the user (not one the program makes).
class IBaseComboBox : public IControl {
public:
  static const INotificationId selectId;  // "IBaseComboBox::select"
  static const INotificationId enterId;   // "IBaseComboBox::enter"
  static constexpr unsigned long notFound = static_cast<unsigned long>(-1);

protected:
  IBaseComboBox() = default;
};
