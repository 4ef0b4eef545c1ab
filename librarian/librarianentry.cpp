/*
 * Starts and ends the librarian program and holds its update reminder. mainMGMT opens the trace
 * first, so that later steps can be logged, then creates the shared globals, the profile and the
 * window before it enters the message loop. Both a failed fill of the repository list and a normal
 * end leave through closeOut, which saves the profile and frees what was made. The reminder,
 * checkInstallPrompt, works on the same profile, so it can run only between those two points.
 */
#include "librarian/librarianentry.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include "foundation/anationallanguageobject.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/filehelpers.h"
#include "foundation/installpromptwin.h"
#include "foundation/pkgobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "librarian/alibrarymainwindow.h"
#include "librarian/versioncheck.h"
#include "platform/base/iexception.h"
#include "platform/base/idate.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/ipointerhandle.h"
#include "repository/cachefill.h"
#include "resources/stringtable.h"

namespace kvt::librarian {

// Due from 60 days on, unless fewer than 20 days lie between the counts and the stored one is
// below 60. With d at 70, a stored 55 holds the prompt back (15 days), while 50 (20 days) or 60
// does not.
bool installPromptDue(unsigned long d, unsigned long s)
{
  // The casts make the subtraction wrap at 32 bits even where unsigned long has 64.
  const std::uint32_t difference = static_cast<std::uint32_t>(d) - static_cast<std::uint32_t>(s);
  return d >= 60 && !(difference < 20 && s < 60);
}

} // namespace kvt::librarian

int mainMGMT(int argc, char **argv)
{
  // The trace goes to the user's data directory, never the current one.
  const std::filesystem::path dataDirectory = kvt::os::userDataDirectory();
  // Taking an error code keeps a directory that cannot be made from throwing and ending the start.
  std::error_code noDirectory;
  std::filesystem::create_directories(dataDirectory, noDirectory);
  debug_file.open((dataDirectory / "debug.txt").string());
  debug_file << "mainMgmt() - Begin program. Version " << kvt::resourceText(10000) << std::endl;
  IApplication::current().setArgs(argc, argv);
  debug_file << "mainMGMT() - Get our icon" << std::endl;
  try {
    appIcon = IApplication::current().userResourceLibrary().loadIcon(1);
  } catch (const IException &exception) {
    // Text 12419, "VASK error %d.", with 129.
    std::string text = kvt::resourceText(12419);
    // The number is put in by hand; a text without the placeholder is shown unchanged.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, "129");
    showExceptionMessage(text.c_str(), exception);
    IApplication::current().exit(1);
  }
  iPointerWait = IPointerHandle(IPointerHandle::wait);
  aNationalLanguageObject = new ANationalLanguageObject();
  package = nullptr;
  debug_file << "mainMGMT() - create the profile" << std::endl;
  vaskProfile = new AProfileObject();
  debug_file << "mainMGMT() - read the profile" << std::endl;
  vaskProfile->readProfile();
  // Set after the read, so a stored value cannot replace it. installSoftcopy goes by this flag
  // when it decides whether to load and write the repository's catalogue.
  vaskProfile->setUsingLibraryManagement(1);
  debug_file << "mainMGMT() - create the trace window" << std::endl;
  vaskProfile->createTraceWindow();
  debug_file << "mainMGMT() - create the TWD main window" << std::endl;
  auto *window = new ALibraryMainWindow(15000, IWindow::desktopWindow(), nullptr,
                                        ALibraryMainWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                                        ALibraryMainWindow::defaultTitle().str().c_str());
  window->initializePart();
  // On failure the window is never shown, and the code from the list becomes the program's result.
  if (const int r = window->fillRepositoryList()) {
    closeOut(window);
    return r;
  }
  window->setFocus();
  window->show();
  debug_file << "mainMGMT() - start the message loop" << std::endl;
  IApplication::current().run();
  closeOut(window);
  return 0;
}

void closeOut(ALibraryMainWindow *window)
{
  debug_file << "mainMgmt()::closeOut() entry" << std::endl;
  // The cache copies stop before the texts and the package they may use
  // for a failure go, not only with the window below.
  kvt::catalog::stopCacheFills();
  // The profile is written while it still exists, and is freed last: code that runs while the
  // window is destroyed still finds vaskProfile, but package and aNationalLanguageObject are
  // already null.
  vaskProfile->writeProfile();
  delete package;
  package = nullptr;
  delete aNationalLanguageObject;
  aNationalLanguageObject = nullptr;
  delete window;
  delete vaskProfile;
  vaskProfile = nullptr;
  debug_file << "mainMgmt()::closeOut() exit" << std::endl;
}

void checkInstallPrompt()
{
  FILETIME ft;
  // Without a file date there is no age to compare, so the stored count stays as it was.
  if (getFileDate(vaskProfile->installDirectory.filePath("kvtmgmtw"), &ft) != 0) {
    debug_file << "Error convert FileTimeToSystemTime() - " << twdGetLastError() << std::endl;
    return;
  }
  // The file time comes as two 32-bit halves: a high part of 1 and a low part of 5 make
  // 4294967301.
  const kvt::os::FileTime fileTime = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const kvt::os::SystemTime fileDate = kvt::os::systemTimeFromFileTime(fileTime);
  const kvt::os::SystemTime now = kvt::os::currentSystemTime();
  // Day numbers make the difference right across month and year ends: 1 March 2023 less 28
  // February 2023 is 1.
  const unsigned long fileDays =
      IDate(static_cast<IDate::Month>(fileDate.month), fileDate.day, fileDate.year).julianDate();
  const unsigned long systemDays = IDate(static_cast<IDate::Month>(now.month), now.day, now.year).julianDate();
  const unsigned long d = static_cast<std::uint32_t>(systemDays - fileDays);
  debug_file << "fileDays - " << fileDays << std::endl;
  debug_file << "systemDays - " << systemDays << std::endl;
  debug_file << "(systemDays - fileDays) - " << d << std::endl;
  if (!kvt::librarian::installPromptDue(d, vaskProfile->installPromptDays())) {
    // The count is stored even when no prompt is due, so the next call measures from this check
    // and not from the last prompt.
    vaskProfile->setInstallPromptDays(d);
    return;
  }
  {
    InstallPromptWin prompt(15000, IWindow::desktopWindow(), nullptr, InstallPromptWin::defaultFramingSpec(),
                            IFrameWindow::defaultStyle(), InstallPromptWin::defaultTitle());
    prompt.initializePart();
    prompt.setFocus();
    // A result of 0 skips both the version check and the document, yet the new count is still
    // stored below.
    if (prompt.showModally() != 0) {
      if (prompt.autoUpdate()) kvt::librarian::startVersionCheck(nullptr);
      else callViewer(installedDocumentPath(vaskProfile->installDirectory.text(), "updatew.htm"), "");
    }
  }
  vaskProfile->setInstallPromptDays(d);
}
