/*
 * Thin calls from the foundation into the window classes, so that other code needs neither the
 * message box nor the application classes. The box functions differ only in their icon, and the
 * frame calculation starts from the desktop size read at that moment.
 */
#include "foundation/windowlayer.h"

#include <algorithm>

#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"

namespace kvt::foundation {

namespace {
// Every program of the suite loads this library: its boxes made without a
// title carry the suite's message title, never the program file's name.
const bool titled = [] {
  // Runs during static initialisation; the constant exists only to have this call made.
  IMessageBox::setDefaultTitle(messageBoxTitle);
  return true;
}();
} // namespace

void showMessageBox(IWindow *owner, const IString &text)
{
  IMessageBox box(owner);
  box.setTitle(messageBoxTitle);
  box.show(text, IMessageBox::okButton | IMessageBox::warningIcon | IMessageBox::applicationModal |
                     IMessageBox::moveable);
}

void showInformationBox(IWindow *owner, const IString &text)
{
  IMessageBox box(owner);
  box.setTitle(messageBoxTitle);
  box.show(text, IMessageBox::okButton | IMessageBox::informationIcon | IMessageBox::applicationModal |
                     IMessageBox::moveable);
}

void exitApplication(int code) { IApplication::current().exit(code); }

// Unlike exitApplication this returns, so the caller's remaining code still runs.
void requestApplicationExit() { IThread::current().stopProcessingMsgs(); }

ISize desktopSize()
{
  const IWindow *desktop = IWindow::desktopWindow();
  return desktop ? desktop->size() : ISize();
}

IRectangle centredOnDesktop(long width, long height)
{
  const ISize desktop = desktopSize();
  // On a desktop 1920 wide, a width of 3000 becomes 1880 and the left edge (1920 - 1880) / 2 + 1 =
  // 21.
  width = std::min(width, desktop.width() - 40);
  height = std::min(height, desktop.height() - 40);
  return IRectangle(IPoint((desktop.width() - width) / 2 + 1, (desktop.height() - height) / 2 + 1),
                    ISize(width, height));
}

}  // namespace kvt::foundation
