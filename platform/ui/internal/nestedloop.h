// A nested loop of the window layer (a message box, a modal frame, a file
// dialog) runs on its thread while a handler below it waits for its end.
// While one runs, the thread's frames that existed before it, but for the
// loop's own modal frame, refuse the close box, Alt+F4 and Escape, as a
// desktop program ignores a close request to a window that a modal dialog
// blocks: a window is never freed under the handler that waits.
#pragma once

#include "platform/ui/internal/windowstate.h"

namespace kvt::ui {

class NestedLoop {
public:
  // Suite thread, before the loop starts; own is the modal frame, if any.
  explicit NestedLoop(const WindowState *own = nullptr);
  ~NestedLoop();
  NestedLoop(const NestedLoop &) = delete;
  NestedLoop &operator=(const NestedLoop &) = delete;

  // On the frame's owner thread: a loop of that thread blocks the frame.
  static bool blocks(const WindowState &frame);

private:
  unsigned long long firstNewer_;
  const WindowState *own_;
  NestedLoop *outer_;
};

}  // namespace kvt::ui
