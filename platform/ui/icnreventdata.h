#pragma once

// What a container event carries beyond its object, for the layer's own
// use: the event's second parameter points to it while the handlers run.

#include "platform/base/istring.h"

class ICnrCtl;
class ICnrObj;
class IContainerColumn;
class IWindow;

namespace kvt::ui {

struct CnrEventData {
  ICnrCtl *container = nullptr;
  ICnrObj *object = nullptr;
  bool on = false;
  IContainerColumn *column = nullptr;
  IWindow *editWindow = nullptr;
  bool textStored = false;
  IString text;
};

} // namespace kvt::ui

#include "platform/ui/ievent.h"

namespace kvt::ui {

inline const CnrEventData &cnrEventData(const IEvent &event)
{
  static const CnrEventData none;
  auto *data = static_cast<const CnrEventData *>(event.parameter2().asPointer());
  return data ? *data : none;
}

} // namespace kvt::ui
