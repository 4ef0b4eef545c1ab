#pragma once

#include "platform/ui/ievent.h"

// ICommandEvent: a command (push button, menu item, accelerator key or a
// posted command event) or a system command (close, minimise, ...).
class ICommandEvent : public IEvent {
public:
  enum Source { unknown = 0, pushButton = 1, menu = 2, accelerator = 3 };

  // System command ids.
  static constexpr unsigned long systemClose = 0xF060;
  static constexpr unsigned long systemMinimize = 0xF020;
  static constexpr unsigned long systemMaximize = 0xF030;
  static constexpr unsigned long systemRestore = 0xF120;

  explicit ICommandEvent(const IEvent &event);

  unsigned long commandId() const { return parameter1().asUnsignedLong(); }
  Source source() const { return static_cast<Source>(parameter2().asUnsignedLong()); }
};
