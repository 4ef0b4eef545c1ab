#pragma once

// ATraceQueue: the texts waiting for the trace window, first in, first out.
// Any thread adds; the trace thread takes. The queue's one lock is held
// only for the single add or take, never while posting, painting or
// writing a file.

#include <cstddef>
#include <deque>
#include <mutex>

#include "platform/base/istring.h"

class ATraceQueue {
public:
  ATraceQueue() = default;
  ATraceQueue(const ATraceQueue &) = delete;
  ATraceQueue &operator=(const ATraceQueue &) = delete;

  // Adds text; true when the queue was empty before it (the trace thread,
  // which takes every waiting text at once, must then be told).
  bool add(const IString &text);
  // Takes the oldest text; false when none waits.
  bool take(IString &text);
  std::size_t size() const;

private:
  mutable std::mutex lock_;
  std::deque<IString> texts_;
};
