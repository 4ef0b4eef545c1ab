#pragma once

#include "platform/ui/icontrol.h"

// IBaseListBox: what list boxes share: their notification ids. selectId
// follows a selection by the user (not one the program makes); enterId a
// double click or Enter on an item.
class IBaseListBox : public IControl {
public:
  static const INotificationId selectId;  // "IBaseListBox::select"
  static const INotificationId enterId;   // "IBaseListBox::enter"
  static constexpr unsigned long notFound = static_cast<unsigned long>(-1);

protected:
  IBaseListBox() = default;
};
