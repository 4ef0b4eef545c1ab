#pragma once

// mProgressCancelConnection: turns a click on a progress window's Cancel
// button into the per-thread value "Canceled" = "Yes" of the window's
// thread (the thread that runs the button's notifications), where the
// progress object reads it. A click stops nothing by itself.

#include "platform/base/iobserver.h"

class IPushButton;
class IFrameWindow;

class mProgressCancelConnection : public IObserver {
public:
  mProgressCancelConnection(IPushButton *source, IFrameWindow *target);
  ~mProgressCancelConnection() override;

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

private:
  IPushButton *source_;
  IFrameWindow *target_;
};
