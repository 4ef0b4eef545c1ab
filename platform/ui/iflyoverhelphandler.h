#pragma once

#include "platform/ui/ihandler.h"

#include "platform/base/istring.h"

// IFlyOverHelpHandler: help for what the mouse is over. Each control may
// have a short fly-over text (a tip beside the pointer) and a long help
// text, which the long-text window (an IInfoArea or a static text) shows
// while the pointer is over the control; menu items may have a long text
// too. It all happens in the window system; no event reaches a suite
// thread.
class IFlyOverHelpHandler : public IHandler {
public:
  explicit IFlyOverHelpHandler(IWindow *longTextWindow = nullptr);

  IFlyOverHelpHandler &setLongTextWindow(IWindow *window);
  IFlyOverHelpHandler &setHelpText(IWindow *control, const IString &flyText, const IString &longText);
  // The frame's menu item with this command id shows text while highlighted.
  IFlyOverHelpHandler &setMenuHelpText(IWindow *frame, unsigned long commandId, const IString &text);

  bool dispatchHandlerEvent(IEvent &event) override;

private:
  IWindow *longText_;
};
