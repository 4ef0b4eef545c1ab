/*
 * Builds the descriptor window through the shared retry loop, shows its frame and runs the calling
 * thread's messages until they end.
 */
#include "programs/descriptor/descriptorprogram.h"

#include "descriptor/adescriptor.h"
#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/iframewindow.h"
#include "programs/common/windowretry.h"

namespace kvt::programs {

std::unique_ptr<ADescriptor> makeDescriptorWindow()
{
  return std::make_unique<ADescriptor>(1, IWindow::desktopWindow(), 15000, nullptr, ADescriptor::defaultFramingSpec(),
                                       ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
}

std::unique_ptr<ADescriptor> buildDescriptorWindow(const DescriptorFactory &factory)
{
  // initializePart runs inside the retried attempt, so an IException from it discards the window
  // just made and Retry calls factory again.
  return buildWindowWithRetry<ADescriptor>("Error Starting Descriptor Window", factory,
                                           [](ADescriptor &window) { window.initializePart(); });
}

int descriptorProgram(int argc, char **argv, const DescriptorFactory &factory)
{
  IApplication::current().setArgs(argc, argv);
  std::unique_ptr<ADescriptor> window = buildDescriptorWindow(factory);
  // The exit code is 0 here too, so a caller cannot tell Cancel from a normal run.
  if (!window)
    return 0;  // Cancel: the program ends without a window
  window->frame()->show();
  IThread::current().processMsgs();
  return 0;
}

} // namespace kvt::programs
