/*
 * Tries for a file lock and, where only the user can judge the holder, asks before breaking it.
 * Breaking does not take the lock, so takeLockOrBreak must try again after userBreaksLock
 * succeeds.
 */
#include "librarian/lockbreak.h"

#include "foundation/aprofileobject.h"
#include "platform/ui/imessagebox.h"

namespace kvt::librarian {

bool userBreaksLock(const LockRefusal &refusal, const IString &lock, const IString &shared)
{
  // No box appears unless the lock is held and another machine is named.
  if (!refusal.held || refusal.otherMachine.isEmpty()) return false;
  const IString crlf = "\r\n";
  IMessageBox box(nullptr);
  box.setTitle("Repository Locked on Another Machine");
  // No is the default button, so Enter alone does not break the lock.
  const auto answer = box.show(
      refusal.text + crlf + crlf + "Only " + refusal.otherMachine +
          " can tell whether that work still goes on. If it has stopped there (the machine was switched off, "
          "crashed or lost the network) and nobody works there any more, you may break the lock." +
          crlf + crlf + "If someone still works there, you would both change " + shared +
          " at once, and what either of you does may be lost." + crlf + crlf + "Break the lock?",
      IMessageBox::yesNoButton | IMessageBox::defButton2 | IMessageBox::warningIcon |
          IMessageBox::applicationModal | IMessageBox::moveable);
  if (answer != IMessageBox::yes) return false;
  if (vaskProfile) vaskProfile->putTraceLine("Lock broken by the user: " + refusal.text + crlf);
  return kvt::os::LockFile::breakLock(lock.str());
}

bool takeLockOrBreak(const IString &lock, kvt::os::LockFile &held, const IString &shared)
{
  // fileLock gives nonzero for success.
  if (fileLock(lock, held) != 0) return true;
  // A copy: the question must not lose the refusal a "no" leaves to tell.
  const LockRefusal refusal = lastLockRefusal();
  if (!userBreaksLock(refusal, lock, shared)) return false;
  // Another program may take the lock first; the user is not asked again.
  return fileLock(lock, held) != 0;
}

} // namespace kvt::librarian
