// A lock that another holds where only the holder's machine can tell
// whether the holder still works (LockRefusal::otherMachine): the user,
// told who holds it and what is at risk, may break it.
#pragma once

#include "foundation/filehelpers.h"
#include "platform/base/istring.h"
#include "platform/os/lockfile.h"

namespace kvt::librarian {

// Asks whether to break lock, refused as refusal says; shared names what
// both holders would change at once ("this repository and its catalog").
// True when the user said yes and the lock was broken (the break is
// traced).
bool userBreaksLock(const LockRefusal &refusal, const IString &lock, const IString &shared);

// fileLock, and where the refusal leaves it to the user, the question and
// one more try once broken. True when held has the lock; otherwise
// lastLockRefusal says why.
bool takeLockOrBreak(const IString &lock, kvt::os::LockFile &held, const IString &shared);

} // namespace kvt::librarian
