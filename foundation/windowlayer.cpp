#include "foundation/windowlayer.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "foundation/atracestream.h"

namespace kvt::foundation {

namespace {

std::mutex presenterMutex;
MessageBoxPresenter presenter;

}  // namespace

void setMessageBoxPresenter(MessageBoxPresenter p)
{
  std::lock_guard lock(presenterMutex);
  presenter = std::move(p);
}

void showMessageBox(IWindow *owner, const IString &text)
{
  MessageBoxPresenter p;
  {
    std::lock_guard lock(presenterMutex);
    p = presenter;
  }
  if (p) {
    p(owner, messageBoxTitle, text);
    return;
  }
  // No window layer in this process: the text goes to the standard error
  // stream so that it is not lost.
  std::cerr << messageBoxTitle << ": " << text << std::endl;
}

void exitApplication(int code)
{
  debug_file << "exitApplication(" << code << ")" << std::endl;
  std::exit(code);
}

void requestApplicationExit()
{
  debug_file << "requestApplicationExit()" << std::endl;
}

ISize desktopSize()
{
  // Without a window layer there is no desktop; this is the size the
  // defaults are computed for then.
  return ISize(1024, 768);
}

}  // namespace kvt::foundation
