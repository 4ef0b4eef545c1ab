#pragma once

#include "platform/base/ieventdata.h"

class IWindow;

using IEventParameter1 = IEventData;
using IEventParameter2 = IEventData;
using IEventResult = IEventData;

// IEvent: one event of a window as its handlers see it, on the window's
// owner thread. Event ids are the window system's message numbers
// (IWindow::commandEvent, IWindow::systemCommandEvent, ..., and the program's own from
// IWindow::userEvent on).
class IEvent {
public:
  IEvent(IWindow *window, unsigned long eventId, const IEventParameter1 &parameter1 = IEventParameter1(),
         const IEventParameter2 &parameter2 = IEventParameter2());
  virtual ~IEvent();

  // The window whose handlers run now (it moves up the parent chain while
  // an event bubbles), and the window where the event began.
  IWindow *window() const { return window_; }
  IWindow *dispatchingWindow() const { return window_; }
  IWindow *controlWindow() const { return control_; }
  unsigned long eventId() const { return eventId_; }
  IEventParameter1 parameter1() const { return parameter1_; }
  IEventParameter2 parameter2() const { return parameter2_; }

  IEvent &setResult(const IEventResult &result);
  IEventResult result() const { return result_; }

  IEvent &setWindow(IWindow *window);

private:
  IWindow *window_;
  IWindow *control_;
  unsigned long eventId_;
  IEventParameter1 parameter1_;
  IEventParameter2 parameter2_;
  IEventResult result_;
};
