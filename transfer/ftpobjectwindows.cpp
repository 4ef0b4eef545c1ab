// The windows an FTP transfer shows on its way: each one reads and sets the
// transfer it is given, so they stand above ftpObject, which calls them
// through the table registered here.

#include "platform/ui/iwindow.h"
#include "transfer/aftpconnectwindow.h"
#include "transfer/aftpdestinationwindow.h"
#include "transfer/aftppreparewindow.h"
#include "transfer/ftpobject.h"

namespace {

int showConnectWindow(ftpObject &process, IWindow *owner)
{
  AFtpConnectWindow window(&process, owner, ftpObject::windowId, IWindow::desktopWindow(),
                           AFtpConnectWindow::defaultFramingSpec(), AFtpConnectWindow::defaultStyle(),
                           AFtpConnectWindow::defaultTitle());
  window.initializePart();
  window.setFocus();
  return static_cast<int>(window.showModally());
}

int showPrepareWindow(ftpObject &process, IWindow *owner)
{
  AFtpPrepareWindow window(&process, owner, ftpObject::windowId, IWindow::desktopWindow(),
                           AFtpPrepareWindow::defaultFramingSpec(), AFtpPrepareWindow::defaultStyle(),
                           AFtpPrepareWindow::defaultTitle());
  window.initializePart();
  return static_cast<int>(window.showModally());
}

int showDestinationWindow(ftpObject &process, IWindow *owner)
{
  AFtpDestinationWindow window(&process, owner, ftpObject::windowId, IWindow::desktopWindow(),
                               AFtpDestinationWindow::defaultFramingSpec(), AFtpDestinationWindow::defaultStyle(),
                               AFtpDestinationWindow::defaultTitle());
  window.initializePart();
  window.setFocus();
  return static_cast<int>(window.showModally());
}

const ftpObject::Windows windows{&showConnectWindow, &showPrepareWindow, &showDestinationWindow};

[[maybe_unused]] const bool windowsSet = (ftpObject::setWindows(windows), true);

} // namespace
