#include "transfer/ftpobject.h"

// The windows an FTP transfer shows on its way: each one reads and sets the
// transfer it is given, so they stand above ftpObject.

#include "platform/ui/iwindow.h"
#include "transfer/aftpconnectwindow.h"
#include "transfer/aftpdestinationwindow.h"
#include "transfer/aftppreparewindow.h"

int ftpObject::showConnectWindow()
{
  AFtpConnectWindow window(this, owner, windowId, IWindow::desktopWindow(), AFtpConnectWindow::defaultFramingSpec(),
                           AFtpConnectWindow::defaultStyle(), AFtpConnectWindow::defaultTitle());
  window.initializePart();
  window.setFocus();
  return static_cast<int>(window.showModally());
}

int ftpObject::showPrepareWindow()
{
  AFtpPrepareWindow window(this, owner, windowId, IWindow::desktopWindow(), AFtpPrepareWindow::defaultFramingSpec(),
                           AFtpPrepareWindow::defaultStyle(), AFtpPrepareWindow::defaultTitle());
  window.initializePart();
  return static_cast<int>(window.showModally());
}

int ftpObject::showDestinationWindow()
{
  AFtpDestinationWindow window(this, owner, windowId, IWindow::desktopWindow(),
                               AFtpDestinationWindow::defaultFramingSpec(), AFtpDestinationWindow::defaultStyle(),
                               AFtpDestinationWindow::defaultTitle());
  window.initializePart();
  window.setFocus();
  return static_cast<int>(window.showModally());
}
