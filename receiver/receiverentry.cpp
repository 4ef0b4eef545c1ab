#include "receiver/receiverentry.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "descriptor/adescriptor.h"
#include "foundation/anationallanguageobject.h"
#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/pkgobject.h"
#include "foundation/profilesetup.h"
#include "foundation/sourceaddresses.h"
#include "foundation/storedaddresses.h"
#include "foundation/texts.h"
#include "ftp/aftplogonwindow.h"
#include "platform/base/iexception.h"
#include "platform/ui/iapplication.h"
#include "receiver/amainwindow.h"
#include "receiver/savelines.h"
#include "transfer/adescriptorpointer.h"

namespace {

pkgObject *emptyPackage() { return new pkgObject(" ", " ", " ", "0", "0", "0", "0", "0"); }

ADescriptor *newDescriptor()
{
  return new ADescriptor(0, nullptr, 15000, IWindow::desktopWindow(), ADescriptor::defaultFramingSpec(),
                         ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
}

// The descriptor owns the pass's products, shelves and files and frees
// them with itself.
void deleteDescriptor()
{
  delete aDescriptor;
  aDescriptor = nullptr;
}

} // namespace

int mainVASK(int, char **)
{
  int restart = 1;
  try {
    appIcon = IApplication::current().userResourceLibrary().loadIcon(1);
  } catch (const IException &exception) {
    showExceptionMessage(kvt::receiver::vaskErrorText(129).str().c_str(), exception);
    IApplication::current().exit(1);
  }
  auto language = std::make_unique<ANationalLanguageObject>();
  aNationalLanguageObject = language.get();
  // A site's password that is not known is asked for in the logon window.
  kvt::ftp::installSiteLogonWindow();
  // The settings of a pass that the store refused: the next pass goes on
  // with them, as the refusal's box says, not with what the store holds.
  std::map<std::string, std::string> unstored;
  while (restart) {
    restart = 0;
    auto profile = std::make_unique<AProfileObject>();
    vaskProfile = profile.get();
    vaskProfile->readProfile(std::exchange(unstored, {}));
    // No medium known, or the address known cannot be used: the user names
    // one, or the run ends.
    const IString startAddress = vaskProfile->lastInternetAddress.text();
    const bool addressDropped = kvt::foundation::leaveOutUnusableStartAddress(*vaskProfile);
    if (addressDropped)
      showErrorMessage("The internet address %s %s.\n\nThe address is left out of the list of addresses; choose "
                       "where the files to install come from.",
                       kvt::foundation::withoutPassword(startAddress).str().c_str(),
                       kvt::foundation::siteAddressFault(startAddress).str().c_str());
    if ((addressDropped || (!vaskProfile->usingInternet() && vaskProfile->cdromDirectory.text().isEmpty())) &&
        !kvt::foundation::setupSourceFiles(*vaskProfile, "VASK - Specify location of files to install")) {
      vaskProfile = nullptr;
      profile.reset();
      aNationalLanguageObject = nullptr;
      language.reset();
      IApplication::current().exit(0);
    }
    delete package;
    package = emptyPackage();
    aDescriptor = newDescriptor();
    if (aDescriptor->processDF(package) != 0) {
      deleteDescriptor();
      // Nothing to show: the run ends as failed, the profile unwritten.
      vaskProfile = nullptr;
      profile.reset();
      aNationalLanguageObject = nullptr;
      language.reset();
      IApplication::current().exit(1);
    }
    {
      AMainWindow controller(&restart);
      controller.buildWindows();
      IApplication::current().run();
    }
    deleteDescriptor();
    if (!vaskProfile->writeProfile() && restart) unstored = vaskProfile->settingTexts();
    vaskProfile = nullptr;
  }
  aNationalLanguageObject = nullptr;
  return 0;
}

int mainLibraryManagement(ARepository *)
{
  // The descriptor goes on every way out, also when the thread is ended
  // from inside (the application's exit unwinds it).
  struct DescriptorGuard {
    ~DescriptorGuard() { deleteDescriptor(); }
  } descriptorGuard;
  // A site's password that is not known is asked for in the logon window.
  kvt::ftp::installSiteLogonWindow();
  int restart = 1;
  while (restart) {
    restart = 0;
    delete package;
    package = emptyPackage();
    int result = 0;
    try {
      deleteDescriptor();
      aDescriptor = newDescriptor();
      result = aDescriptor->processDF(package);
    } catch (const IException &exception) {
      showExceptionMessage("error reading descriptor file", exception);
      IApplication::current().exit(1);
    }
    if (result != 0) {
      deleteDescriptor();
      break;
    }
    std::unique_ptr<AMainWindow> controller;
    try {
      controller = std::make_unique<AMainWindow>(&restart);
      controller->buildWindows();
    } catch (const IException &exception) {
      showExceptionMessage("error creating AMainWindow", exception);
      IApplication::current().exit(1);
    }
    IApplication::current().run();
    controller.reset();
    deleteDescriptor();
  }
  return 0;
}
