#pragma once

// MInitObject: a wait panel for short operations that have no count to
// show: one line of text on a window of its own thread, so that it stays
// painted while the caller's thread works.
//
// Calling order: construct (usually with the empty text), updateInitText
// with the message, the work, closeInitWindow, destroy. The destructor
// closes a panel left open and waits for its thread. When the window
// cannot be made (or the hand-over event cannot be created) the object has
// no window and only keeps its text.

#include <memory>

#include "platform/base/istring.h"

class IThread;
class mInitWin;

class MInitObject {
public:
  explicit MInitObject(const IString &message);
  ~MInitObject();
  MInitObject(const MInitObject &) = delete;
  MInitObject &operator=(const MInitObject &) = delete;

  // The window thread's body.
  void createInitObject();
  // Stores the message and shows it.
  void updateInitText(const IString &message);
  // Closes the panel and waits for its thread to end; nothing happens when
  // the thread has ended.
  void closeInitWindow();

  IString text() const { return text_; }
  // The panel while it exists (for tests and the suite's own windows).
  mInitWin *window() const { return window_; }

private:
  void *readyEvent_ = nullptr;
  IString text_;
  mInitWin *window_ = nullptr;
  std::unique_ptr<IThread> thread_;
};
