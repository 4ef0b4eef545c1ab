#pragma once

// Lines for the user's status window. They go to the running program's
// profile (AProfileObject::putTraceLine), which shows them in its trace
// window and copies them to kvttrace.txt when the program has one; without
// a profile object they are dropped.

#include "platform/base/istring.h"

namespace kvt::ftp {

void putTraceLine(const IString &line);

}  // namespace kvt::ftp
