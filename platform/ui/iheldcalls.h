#pragma once

// IHeldCalls: while one lives on a thread, the window calls of that thread
// that return nothing are held, and handed to the window service as one
// call when the outermost ends: a window that sets several controls at
// once wakes the Qt thread once and is painted once. A call that waits for
// an answer hands the held calls over first, so they still run in the
// order made. Only the creating thread may use it.
class IHeldCalls {
public:
  IHeldCalls();
  ~IHeldCalls();
  IHeldCalls(const IHeldCalls &) = delete;
  IHeldCalls &operator=(const IHeldCalls &) = delete;

private:
  bool outermost_;
};
