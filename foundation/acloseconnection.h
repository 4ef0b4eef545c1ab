#pragma once

// The connection of the small information windows: a click of its source
// button closes its target window, which ends the target's modal run.

#include "platform/base/iobserver.h"

class IWindow;

class ACloseOnClickConnection : public IObserver {
public:
  ACloseOnClickConnection() = default;
  ~ACloseOnClickConnection() override;

  // Observes source from now on.
  ACloseOnClickConnection &initialize(IWindow *source, IWindow *target);
  // Stops observing the source.
  void release();

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

private:
  IWindow *source_ = nullptr;
  IWindow *target_ = nullptr;
};

class ADescribeWindowConnection : public ACloseOnClickConnection {};
class AServiceWindowConnection : public ACloseOnClickConnection {};
class AAboutWindowConnection : public ACloseOnClickConnection {};
