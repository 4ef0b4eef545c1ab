#pragma once

// The version check's own trace stream, on "version.txt" in the suite's
// data directory while the program runs (the suite's debug_file stays
// closed in this program).

#include "foundation/atracestream.h"

#include <string>

namespace kvt::programs {

extern ATraceStream versionTrace;

// Where the program's trace file goes (its directory is made when missing).
std::string versionTracePath();

} // namespace kvt::programs
