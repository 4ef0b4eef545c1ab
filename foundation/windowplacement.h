#pragma once

// Where the suite's status windows appear. A progress or wait window is
// shown activated when the active window is the trace window or another
// progress window (it then takes over from it); otherwise it is shown
// without taking the focus from the window the user works in, above its
// owner.
//
// The trace, progress and wait frames register themselves with their
// titles; "the active window is a status window" means the window system's
// active window is one of them.

#include <cstddef>

#include "platform/base/irectangle.h"
#include "platform/base/istring.h"

class IFrameWindow;

namespace kvt::foundation {

inline constexpr const char *traceWindowTitle = "Tomewarden Status Window";
inline constexpr const char *progressWindowTitle = "TWD - Progress Window";

// Whether a new progress or wait window takes the focus when the active
// window bears this title.
bool takesFocusFrom(const IString &activeWindowTitle);

// Lists frame (a status window with the given title) for as long as the
// registration lives.
class StatusWindowRegistration {
public:
  StatusWindowRegistration(IFrameWindow *frame, const IString &title);
  ~StatusWindowRegistration();
  StatusWindowRegistration(const StatusWindowRegistration &) = delete;
  StatusWindowRegistration &operator=(const StatusWindowRegistration &) = delete;

private:
  IFrameWindow *frame_;
};

// The title of the registered status window that is the active window;
// empty when the active window is none of them.
IString activeStatusWindowTitle();

// The place of a progress window, held for as long as the object lives:
// first, or the first place below it (a window's height and a title bar's
// room apart) that no other progress window holds, so that progress
// windows shown at the same time (a reading beside a build) do not hide
// one another. Below the desktop's bottom the places start again at first.
class ProgressPlace {
public:
  explicit ProgressPlace(const IRectangle &first);
  ~ProgressPlace();
  ProgressPlace(const ProgressPlace &) = delete;
  ProgressPlace &operator=(const ProgressPlace &) = delete;

  const IRectangle &rectangle() const { return rectangle_; }

private:
  std::size_t slot_;
  IRectangle rectangle_;
};

// Shows the frame; with placement on, activated or not as the rule above
// says; with placement off, as a plain show does.
void showPlaced(IFrameWindow &frame, bool placement);

}  // namespace kvt::foundation
