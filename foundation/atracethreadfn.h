#pragma once

// ATraceThreadFn: the body of the trace thread. It creates the trace window,
// shows it, and runs the thread's message loop: a traceLineMessage moves one
// queued text into the window, a traceShowMessage brings the window back.
// When the loop ends (a quit message) it deletes the window, which closes
// the trace file.

#include "platform/base/istring.h"
#include "platform/os/imessagequeue.h"
#include "platform/os/ithread.h"

class ATraceQueue;
class ATraceWindow;

class ATraceThreadFn : public IThreadFn {
public:
  // One more text waits in the queue.
  static constexpr unsigned long traceLineMessage = KVT_WM_USER + 1;
  // Restore, show and activate the window.
  static constexpr unsigned long traceShowMessage = KVT_WM_USER + 2;

  ATraceThreadFn(ATraceQueue *queue, const IString &traceFilePath);
  ~ATraceThreadFn() override;

  void run() override;

private:
  ATraceQueue *queue_;
  IString traceFilePath_;
  ATraceWindow *window_ = nullptr;
};
