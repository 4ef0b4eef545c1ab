// The small windows the suite shows modally, each opened where the suite
// opens it: every one closes with its own button and with Escape, and one
// whose button is the default button also with Return. A window that is not
// closed keeps its caller (and the window it blocks) waiting: the worker
// never returns.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/aworkwindow.h"
#include "foundation/alocationsourcewindow.h"
#include "foundation/installpromptwin.h"
#include "foundation/profilesetup.h"
#include "foundation/windowtestsupport.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/librarianentry.h"
#include "maintenance/maintenancewindows.h"
#include "platform/ui/uitest.h"
#include "repository/repositorytestsupport.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long frameId = 15000;

// Beside the test program, in the build tree.
std::string modalPicture(const char *name)
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

enum class Way { button, escape, enter };

struct ModalCase {
  const char *name;
  IString title;                  // the title the window is found by
  unsigned long buttonOffset;     // its own closing button
  bool buttonIsDefault;           // Return presses it
  std::function<void()> open;     // runs on a suite thread; returns when the window has ended
  const char *png = nullptr;      // a picture of the window as shown
};

class ModalWindows : public ::testing::Test {
protected:
  ModalWindows()
  {
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    // The update reminder is due: the librarian program is 100 days old.
    const fs::path install = profile_.base() / "install";
    fs::create_directories(install);
    std::ofstream(install / "kvtmgmtw") << "";
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 100);
    const time_t seconds = std::chrono::system_clock::to_time_t(old);
    const struct utimbuf times{seconds, seconds};
    utime((install / "kvtmgmtw").c_str(), &times);
    profile_.profile().installDirectory = AVaskDirectory(install.string());
    profile_.profile().setInstallPromptDays(0);
  }
  ~ModalWindows() override { kvt::uitest::disableScripts(); }

  // Opens the window on a suite thread, closes it the given way and
  // reports whether its caller got control back.
  void closeBy(const ModalCase &c, Way way)
  {
    SCOPED_TRACE(std::string(c.name) + (way == Way::button ? " by its button" : way == Way::escape ? " by Escape" : " by Return"));
    Worker worker(c.open);
    IWindow *frame = kvt::uitest::shownTopLevel(frameId, c.title);
    ASSERT_NE(frame, nullptr);
    IWindow *button = kvt::uitest::control(*frame, frameId + c.buttonOffset);
    ASSERT_NE(button, nullptr);
    if (way == Way::button && c.png) {
      EXPECT_TRUE(kvt::uitest::grab(*frame, modalPicture(c.png)));
    }
    switch (way) {
    case Way::button: kvt::uitest::click(*button); break;
    case Way::escape: kvt::uitest::pressEscape(*button); break;
    case Way::enter: kvt::uitest::pressEnter(*frame); break;
    }
    if (!worker.join()) {
      ADD_FAILURE() << "the window stayed open";
      // The close box still closes it, so that the worker ends.
      kvt::uitest::pressCloseBox(*frame);
      EXPECT_TRUE(worker.join());
    }
  }

  kvt::test::RepositoryProfile profile_;
};

TEST_F(ModalWindows, EachClosesWithItsButtonAndWithEscape)
{
  // The librarian's Help windows, from its main window.
  const auto fromLibrarian = [](void (ALibraryMainWindow::*show)()) {
    return [show] {
      ALibraryMainWindow window(frameId, IWindow::desktopWindow(), nullptr, ALibraryMainWindow::defaultFramingSpec(),
                                IFrameWindow::defaultStyle(), ALibraryMainWindow::defaultTitle().str().c_str());
      window.initializePart();
      (window.*show)();
    };
  };
  const ModalCase cases[] = {
      {"librarian About", "TWD - Help About", AAboutWindow::closeId, true, fromLibrarian(&ALibraryMainWindow::showAbout),
       "librarian_about.png"},
      {"librarian Reporting a problem", AServiceWindow::defaultTitle(), AServiceWindow::okId, true,
       fromLibrarian(&ALibraryMainWindow::showProblemReport), "librarian_problem_report.png"},
      {"notebook About", "TWD - Help About", AAboutWindow::closeId, true,
       [] { kvt::maintenance::showAboutWindow(nullptr); }},
      {"notebook Service", AServiceWindow::defaultTitle(), AServiceWindow::okId, true,
       [] { kvt::maintenance::showServiceWindow(nullptr); }},
      {"update reminder", InstallPromptWin::defaultTitle(), InstallPromptWin::cancelId, false,
       [] { checkInstallPrompt(); }},
      {"source location", "Location of files", ALocationSourceWindow::cancelId, false,
       [] { kvt::foundation::setupSourceFiles(*vaskProfile, "Location of files"); }},
      {"work files", AWorkWindow::defaultTitle(), AWorkWindow::cancelId, false,
       [] { kvt::foundation::setupWorkFiles(*vaskProfile); }},
  };
  for (const ModalCase &c : cases) {
    closeBy(c, Way::button);
    closeBy(c, Way::escape);
    if (c.buttonIsDefault) closeBy(c, Way::enter);
  }
}

// Escape is the close box of a window shown modally: a window that answers
// its close box as Cancel answers Escape so too.
TEST_F(ModalWindows, EscapeOnTheUpdateReminderIsCancel)
{
  ModalCase reminder{"update reminder", InstallPromptWin::defaultTitle(), InstallPromptWin::cancelId, false,
                     [] { checkInstallPrompt(); }};
  closeBy(reminder, Way::escape);
  // OK would have started the version check, which is not there: its
  // failure would be a message box.
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_EQ(vaskProfile->installPromptDays(), 100u);
}

} // namespace
