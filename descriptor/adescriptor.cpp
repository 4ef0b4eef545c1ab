#include "descriptor/adescriptor.h"

#include <unordered_set>

#include "descriptor/descriptorformat.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/sitelogon.h"
#include "foundation/storedaddresses.h"
#include "foundation/windowlayer.h"
#include "platform/inet/internetsession.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/profilestore.h"

namespace {

// The package defaults live with the suite's settings: profile "QVX",
// application "Vaskline".
constexpr const char *profileName = "QVX";
constexpr const char *profileApplication = "Vaskline";

}  // namespace

ADescriptor::ADescriptor(int mode, IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &rect,
                         const Style &style, const char *title)
    : mode_(mode), owner_(owner)
{
  // A run of its own: a site whose logon was cancelled before is asked for again.
  kvt::foundation::beginSiteLogonRun();
  readDesProfile();
  if (mode_ == 1) createFrame(id, parent, owner, rect, style, title);
}

ADescriptor::~ADescriptor()
{
  debug_file << "ADescriptor::~ADescriptor() entry." << std::endl;
  destroyFrame();
  closeReadProgress();
  closeCreateProgress();
  if (mode_ == 0) {
    const auto settings = kvt::descriptor::profileSettings();
    // Without a temporary directory there is no file of ours to delete; the
    // text alone would name the root directory.
    if (!settings.tempDirectory.text().isEmpty()) {
      const std::filesystem::path temp = settings.tempDirectory.text().str();
      kvt::os::removeFile(temp / kvt::descriptor::descriptorFileName);
    }
    pathSet_.reset();
  }
  // The shelves this object downloaded: a later run fetches them afresh.
  {
    std::lock_guard lock(runShelvesMutex_);
    for (const std::string &shelf : runShelves_)
      if (kvt::os::removeFile(shelf)) debug_file << "File " << shelf << " deleted." << std::endl;
    runShelves_.clear();
  }
  // The objects of the last reading, in every mode: nothing outside the
  // object owns them.
  endReading();
  debug_file << "ADescriptor::~ADescriptor() exit." << std::endl;
}

IRectangle ADescriptor::defaultFramingSpec()
{
  const auto desktop = kvt::foundation::desktopSize();
  const long x = (desktop.width() - 600) / 2;
  const long y = (desktop.height() - 450) / 2;
  return IRectangle(x, y, x + 600, y + 450);
}

ADescriptor::Style ADescriptor::defaultStyle() { return IFrameWindow::defaultStyle(); }

void ADescriptor::readDesProfile()
{
  debug_file << "ADescriptor::readDesProfile() entry." << std::endl;
  kvt::foundation::clearStoredSitePasswords();
  kvt::os::ProfileStore store(profileName);
  struct Key {
    const char *name;
    IString *value;
  };
  const Key keys[] = {{"PKG_NAME", &packageName_}, {"PKG_NUM", &packageNumber_}, {"PKG_TIMESTAMP", &packageDate_}};
  for (const Key &key : keys) {
    if (!store.containsKey(profileApplication, key.name)) store.setText(profileApplication, key.name, "Unknown");
    // A store that cannot be written still gives the window its defaults.
    *key.value = store.text(profileApplication, key.name).value_or("Unknown");
  }
  debug_file << "ADescriptor::readDesProfile() exit." << std::endl;
}
