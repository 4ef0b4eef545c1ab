#include "programs/versioncheck/versioncheckprogram.h"

#include "platform/ui/iapplication.h"
#include "programs/common/windowretry.h"
#include "programs/versioncheck/testwindow.h"
#include "programs/versioncheck/versiontrace.h"

namespace kvt::programs {

std::unique_ptr<TestWindow> makeVersionWindow()
{
  return std::make_unique<TestWindow>(15000, IWindow::desktopWindow(), nullptr, TestWindow::defaultFramingSpec(),
                                      TestWindow::defaultStyle(), TestWindow::defaultTitle());
}

std::unique_ptr<TestWindow> buildVersionWindow(const VersionWindowFactory &factory)
{
  return buildWindowWithRetry<TestWindow>("Error Starting Version Window", factory,
                                          [](TestWindow &window) { window.initializePart(); });
}

int versionCheckProgram(const VersionWindowFactory &factory)
{
  versionTrace.open(versionTracePath());
  versionTrace << "Start main()" << std::endl;
  if (std::unique_ptr<TestWindow> window = buildVersionWindow(factory)) {
    // The window deletes itself when it is closed.
    window->setAutoDeleteObject(true);
    window.release()->show();
    IApplication::current().run();
  }
  versionTrace << "End main()" << std::endl;
  versionTrace.close();
  return 0;
}

} // namespace kvt::programs
