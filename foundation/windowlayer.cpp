#include "foundation/windowlayer.h"

#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"

namespace kvt::foundation {

void showMessageBox(IWindow *owner, const IString &text)
{
  IMessageBox box(owner);
  box.setTitle(messageBoxTitle);
  box.show(text, IMessageBox::okButton | IMessageBox::warningIcon | IMessageBox::applicationModal |
                     IMessageBox::moveable);
}

void exitApplication(int code) { IApplication::current().exit(code); }

void requestApplicationExit() { IThread::current().stopProcessingMsgs(); }

ISize desktopSize()
{
  const IWindow *desktop = IWindow::desktopWindow();
  return desktop ? desktop->size() : ISize();
}

}  // namespace kvt::foundation
