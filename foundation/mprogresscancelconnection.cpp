/*
 * Observes the button given at construction and, on a click, sets a variable on the thread
 * delivering the notification; MProgressObject::progressCanceled() reads it back by the same name.
 */
#include "foundation/mprogresscancelconnection.h"

#include "platform/os/ithread.h"
#include "platform/ui/ipushbutton.h"

mProgressCancelConnection::mProgressCancelConnection(IPushButton *source, IFrameWindow *target)
    : source_(source), target_(target)
{
  handleNotificationsFor(*source_);
}

mProgressCancelConnection::~mProgressCancelConnection() = default;

IObserver &mProgressCancelConnection::dispatchNotificationEvent(const INotificationEvent &event)
{
  if (event.notificationId() == IButton::buttonClickId) IThread::current().setVariable("Canceled", "Yes");
  return *this;
}
