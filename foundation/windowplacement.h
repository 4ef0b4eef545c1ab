#pragma once

// Where the suite's status windows appear. A progress or wait window is
// given the focus when the active window is the trace window or another
// progress window (it then takes over from it); otherwise it is only shown,
// and does not ask for the focus of the window the user works in.
//
// The trace, progress and wait windows register the control that holds
// their focus while they are active; "the active window is a status
// window" means one of those controls has the focus.

#include "platform/base/istring.h"

class IFrameWindow;
class IWindow;

namespace kvt::foundation {

inline constexpr const char *traceWindowTitle = "Tomewarden Status Window";
inline constexpr const char *progressWindowTitle = "TWD - Progress Window";

// Whether a new progress or wait window takes the focus when the active
// window bears this title.
bool takesFocusFrom(const IString &activeWindowTitle);

// Lists focusWindow (a control of a status window with the given title)
// for as long as the registration lives.
class StatusWindowRegistration {
public:
  StatusWindowRegistration(IWindow *focusWindow, const IString &title);
  ~StatusWindowRegistration();
  StatusWindowRegistration(const StatusWindowRegistration &) = delete;
  StatusWindowRegistration &operator=(const StatusWindowRegistration &) = delete;

private:
  IWindow *focusWindow_;
};

// The title of the registered status window that holds the focus; empty
// when none does.
IString activeStatusWindowTitle();

// Shows the frame; with placement on, it asks for the focus only as the
// rule above says.
void showPlaced(IFrameWindow &frame, bool placement);

}  // namespace kvt::foundation
