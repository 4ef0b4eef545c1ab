/*
 * Turns a button click notification from the source window into a close of the target window.
 * initialize() starts the observation and release(), which the destructor also calls, ends it.
 */
#include "foundation/acloseconnection.h"

#include "platform/base/iexception.h"
#include "platform/base/inotificationevent.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/iwindow.h"

ACloseOnClickConnection::~ACloseOnClickConnection() { release(); }

ACloseOnClickConnection &ACloseOnClickConnection::initialize(IWindow *source, IWindow *target)
{
  source_ = source;
  target_ = target;
  if (source_) handleNotificationsFor(*source_);
  return *this;
}

void ACloseOnClickConnection::release()
{
  if (source_) stopHandlingNotificationsFor(*source_);
  // With source_ cleared, a second release() does nothing, so an owner may call it before deleting
  // the connection.
  source_ = nullptr;
}

IObserver &ACloseOnClickConnection::dispatchNotificationEvent(const INotificationEvent &event)
{
  if (event.notificationId() != IButton::buttonClickId || !target_) return *this;
  try {
    target_->close();
  } catch (const IException &) {
    // A window that is already going needs no close.
  }
  return *this;
}
