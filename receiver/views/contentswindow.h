#pragma once
// What the views that open a contents window share.

#include "platform/base/iexception.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"
#include "receiver/avaskwindow.h"

namespace kvt::receiver {

// Makes the contents window with make() and starts it. When that throws,
// the user is told and may try again. False when the user cancels.
template <class Window, class Make>
bool makeContentsWindow(Window *&contents, AVaskWindow *&window, Make make)
{
  for (;;) {
    try {
      contents = make();
      window = contents;
      contents->initializePart();
      return true;
    } catch (const IException &exception) {
      delete contents;
      contents = nullptr;
      window = nullptr;
      IMessageBox box(IWindow::desktopWindow());
      if (box.show(exception.text(), IMessageBox::retryCancelButton | IMessageBox::errorIcon) != IMessageBox::retry)
        return false;
    }
  }
}

} // namespace kvt::receiver
