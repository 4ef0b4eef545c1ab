// A sample medium with its descriptor in a test directory of its own, the
// run's profile pointing at it, and a pass of the receiver built on the
// test's thread (the descriptor read, the controller and its views).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/baseobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "foundation/pkgobject.h"
#include "platform/ui/uitest.h"
#include "receiver/amainwindow.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"
#include "tools/kvtmedium.h"
#include "transfer/adescriptorpointer.h"

namespace receivertest {

namespace fs = std::filesystem;

using kvt::test::ScopedEnvironment;

inline std::string screenshotPath(const std::string &name)
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

class ReceiverTest : public ::testing::Test {
protected:
  ReceiverTest()
      : profiles_("KVT_PROFILE_DIR", (dir_.path() / "profiles").string()),
        data_("XDG_DATA_HOME", (dir_.path() / "data").string()), home_("HOME", (dir_.path() / "home").string())
  {
    kvt::testtools::MediumOptions options;
    options.shelves = 3;
    options.books = 6;
    options.sharedBooks = 1;
    medium = kvt::testtools::makeMedium(cd(), options);
    kvt::testtools::writeDescriptor(medium, 2);
    fs::create_directories(work());
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  ~ReceiverTest() override
  {
    endPass();
    vaskProfile = nullptr;
  }

  fs::path cd() const { return dir_.path() / "cd"; }
  fs::path work() const { return dir_.path() / "work"; }

  // The run's profile: the sample medium as the source.
  AProfileObject &makeProfile()
  {
    profile = std::make_unique<AProfileObject>(std::vector<IString>{"prog"});
    profile->readProfile();
    profile->cdromDirectory = AVaskDirectory(cd().string());
    profile->descriptorDirectory = AVaskDirectory(cd().string());
    profile->workDirectory = AVaskDirectory(work().string());
    vaskProfile = profile.get();
    return *profile;
  }

  // Reads the descriptor and builds the views as a pass does; beforeViews
  // runs between the two.
  void startPass(const std::function<void()> &beforeViews = {})
  {
    if (!profile) makeProfile();
    packageObject = std::make_unique<pkgObject>(" ", " ", " ", "0", "0", "0", "0", "0");
    package = packageObject.get();
    descriptor = std::make_unique<ADescriptor>(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(),
                                               ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
    aDescriptor = descriptor.get();
    ASSERT_EQ(descriptor->processDF(package), 0);
    if (beforeViews) beforeViews();
    controller = std::make_unique<AMainWindow>(&restart);
    controller->buildWindows();
  }

  void endPass()
  {
    controller.reset();
    descriptor.reset();
    aDescriptor = nullptr;
    package = nullptr;
    packageObject.reset();
  }

  kvt::test::TempDir dir_;
  ScopedEnvironment profiles_, data_, home_;
  kvt::testtools::Medium medium;
  std::unique_ptr<AProfileObject> profile;
  std::unique_ptr<pkgObject> packageObject;
  std::unique_ptr<ADescriptor> descriptor;
  std::unique_ptr<AMainWindow> controller;
  int restart = 0;
};

} // namespace receivertest
