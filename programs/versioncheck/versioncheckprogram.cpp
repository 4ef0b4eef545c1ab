#include "programs/versioncheck/versioncheckprogram.h"

#include "platform/ui/iapplication.h"
#include "platform/os/windowregistration.h"
#include "platform/ui/nativewindow.h"
#include "programs/common/windowretry.h"
#include "programs/versioncheck/testwindow.h"
#include "programs/versioncheck/versiontrace.h"

#include <string_view>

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

std::string takeOwnerOption(int &argc, char **argv)
{
  constexpr std::string_view option = "--owner=";
  std::string owner;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg.substr(0, option.size()) == option)
      owner = arg.substr(option.size());
    else
      argv[kept++] = argv[i];
  }
  if (argc > 0) {
    argc = kept;
    argv[argc] = nullptr;
  }
  return owner;
}

std::string ownerRefusal(const std::string &owner)
{
  const auto id = kvt::ui::parseNativeWindowId(owner);
  if (!id)
    return "--owner=" + owner + " is no window id (hexadecimal with 0x, or decimal).";
  // Only a window of the suite may hold the check's window above it: a
  // window that does not exist, the root window or another program's
  // would leave it without an owner or under a window the suite does not
  // know.
  // Without a registry (no runtime or private directory) nothing can be
  // told, and the id is taken as given.
  if (!kvt::os::WindowRegistration::directory().empty() && !kvt::os::WindowRegistration::isOpenWindow(*id))
    return "--owner=" + owner + " names no open window of the suite. Start the check from a window of the " +
           "suite, or without --owner.";
  return {};
}

int versionCheckProgram(const VersionWindowFactory &factory, const std::string &ownerWindow)
{
  versionTrace.open(versionTracePath());
  versionTrace << "Start main()" << std::endl;
  if (std::unique_ptr<TestWindow> window = buildVersionWindow(factory)) {
    // The window deletes itself when it is closed.
    window->setAutoDeleteObject(true);
    if (!ownerWindow.empty())
      kvt::ui::setNativeOwner(*window, ownerWindow);
    window.release()->show();
    IApplication::current().run();
  }
  versionTrace << "End main()" << std::endl;
  versionTrace.close();
  return 0;
}

} // namespace kvt::programs
