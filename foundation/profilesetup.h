#pragma once

// The windows that set up a profile, over the profile they are given.

#include "foundation/aprofileobject.h"
#include "platform/base/istring.h"

namespace kvt::foundation {

// The source location window: non-zero when the user confirmed, and then
// the profile's source, descriptor and internet settings are the window's.
int setupSourceFiles(AProfileObject &profile, const IString &title);
// The work files window: its result (1 OK, 0 Cancel).
int setupWorkFiles(AProfileObject &profile);

}  // namespace kvt::foundation
