#pragma once

// Lines for the user's status window. They go to the running program's
// profile (AProfileObject::putTraceLine), which shows them when the program
// has a trace window. An observer set here sees every line first, so that
// tests can read what the FTP client told the user.

#include <functional>

#include "platform/base/istring.h"

namespace kvt::ftp {

void putTraceLine(const IString &line);

using TraceLineObserver = std::function<void(const IString &line)>;
// Replaces the observer for the whole process; an empty function removes it.
void setTraceLineObserver(TraceLineObserver observer);

}  // namespace kvt::ftp
