#pragma once

// How long a test waits for something that is bound to happen (a window, a
// thread's end, a peer's reply): reached only when it does not happen, never
// because the machine is slow or loaded. A short limit belongs only where the
// limit itself is under test.

#include <chrono>

#include "platform/ui/uitest.h"

namespace kvt::test {

inline constexpr long eventDeadlineMs = kvt::uitest::eventDeadlineMs;
inline constexpr std::chrono::milliseconds eventDeadline{eventDeadlineMs};

} // namespace kvt::test
