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

// A record in a contents window keeps its place in the explode order,
// elsewhere its own.
template <class Record>
int sequenceNumberIn(const Record &record, bool contentsForm)
{
  return contentsForm ? record.explodeSequenceNumber() : record.sequenceNumber();
}

template <class Record>
void setSequenceNumberIn(Record &record, bool contentsForm, int number)
{
  if (contentsForm)
    record.setExplodeSequenceNumber(number);
  else
    record.setSequenceNumber(number);
}

} // namespace kvt::receiver
