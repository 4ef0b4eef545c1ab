// The windows that set up a profile's source location and work files.
#include "foundation/profilesetup.h"

#include "foundation/alocationsourceobject.h"
#include "foundation/alocationsourcewindow.h"
#include "foundation/atracestream.h"
#include "foundation/aworkwindow.h"
#include "foundation/sourceaddresses.h"
#include "platform/os/paths.h"

namespace kvt::foundation {

namespace {

// BOOKS and SHELVES below the source; media mounted here often show such
// names in lower case.
AVaskDirectory belowSource(const AVaskDirectory &source, const char *name)
{
  const IString exact = source.filePath(name);
  if (auto found = kvt::os::resolveCaseInsensitive(exact.str())) return AVaskDirectory(found->string());
  return AVaskDirectory(exact);
}

}  // namespace

int setupSourceFiles(AProfileObject &profile, const IString &title)
{
  // The window works on this profile, not on vaskProfile: under /Locations
  // it opens while the profile is being constructed.
  ALocationSourceObject source;
  source.directorySource() = profile.cdromDirectory;
  source.directoryDescriptor() = profile.descriptorDirectory;
  source.setUsingInternet(profile.usingInternet());
  source.directoryInternetAddress() = profile.internetAddrDirectory;

  ALocationSourceWindow window(&source, nullptr, 15000, IWindow::desktopWindow(),
                               ALocationSourceWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                               ALocationSourceWindow::defaultTitle(), &profile);
  window.setWindowTitle(title);
  window.enableNotification();
  window.initializePart();
  window.setFocus();
  const int result = static_cast<int>(window.showModally());
  if (result) {
    profile.cdromDirectory = source.directorySource();
    profile.booksDirectory = belowSource(profile.cdromDirectory, "BOOKS");
    profile.shelvesDirectory = belowSource(profile.cdromDirectory, "SHELVES");
    profile.descriptorDirectory = source.directoryDescriptor();
    profile.internetAddrDirectory = source.directoryInternetAddress();
    profile.lastInternetAddress = AVaskDirectory(profile.internetAddrDirectory.text().word(1));
    profile.setUsingInternet(source.usingInternet());
  }
  debug_file << "setupSourceFiles() result " << result << ", source " << profile.cdromDirectory.text()
             << ", internet " << profile.usingInternet() << " " << shownAddressList(profile.lastInternetAddress.text())
             << std::endl;
  return result;
}

int setupWorkFiles(AProfileObject &profile)
{
  // The window sets the profile's work and temporary directories itself.
  AWorkWindow window(nullptr, 15000, IWindow::desktopWindow(), AWorkWindow::defaultFramingSpec(),
                     IFrameWindow::defaultStyle(), AWorkWindow::defaultTitle(), &profile);
  window.enableNotification();
  window.initializePart();
  window.setFocus();
  const int result = static_cast<int>(window.showModally());
  debug_file << "setupWorkFiles() result " << result << ", work " << profile.workDirectory.text()
             << ", temp " << profile.tempDirectory.text() << std::endl;
  return result;
}

namespace {
[[maybe_unused]] const bool sourceSetupSet = (AProfileObject::setSourceSetup(&setupSourceFiles), true);
}  // namespace

}  // namespace kvt::foundation
