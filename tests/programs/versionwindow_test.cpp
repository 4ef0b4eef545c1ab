// The version check's window, driven offscreen as a user would, against the
// download location on the FTP peer.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/base/iexception.h"
#include "platform/os/digest.h"
#include "platform/os/windowregistration.h"
#include "platform/os/iprofile.h"
#include "platform/os/process.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "programs/versioncheck/testwindow.h"
#include "programs/versioncheck/versioncheckprogram.h"
#include "programstestkit.h"
#include "support/buildpaths.h"
#include "support/deadline.h"
#include "support/scopedenvironment.h"

namespace programstest {
namespace {

using kvt::uitest::waitUntil;

// Pictures land beside the test binary, whatever the working directory: the link /proc/self/exe
// resolves to the running program, and its directory is kept. read_symlink() throws if the link
// cannot be read.
std::string screenshotPath(const std::string &name)
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Installed at the given level, with the suite's windows as the test says.
class LevelClient : public AVersionInetObject {
public:
  LevelClient(AVersionStatusOwner *owner, std::string level) : AVersionInetObject(owner), level_(std::move(level)) {}
  // An empty level_ passes on the version the caller found; any other value replaces it, so the
  // comparison runs against the level the test chose and not against what the machine has
  // installed.
  void setInstalledVersion(const IString &version) override
  {
    AVersionInetObject::setInstalledVersion(level_.empty() ? version : IString(level_));
  }

private:
  std::string level_;
};

// The real window with two points opened to the tests: the level taken as installed, through
// newInetObject(), and the answer to whether the suite is running, through suiteRunning.
class WindowUnderTest : public TestWindow {
public:
  // The id 15000 is the base that part() adds its offsets to, so the two places must change
  // together.
  explicit WindowUnderTest(std::string installed = {})
      : TestWindow(15000, IWindow::desktopWindow(), nullptr, defaultFramingSpec(), defaultStyle(), defaultTitle()),
        installed_(std::move(installed))
  {
  }
  // Handling ends while this derived object is still whole, before installed_ and the base are
  // destroyed, so no command reaches a half destroyed window.
  ~WindowUnderTest() override { ICommandHandler::stopHandlingEventsFor(this); }

  // -1: the real test of the registry.
  std::atomic<int> suiteRunning{-1};
  // Any negative value falls through to the base class; 0 and above is returned as it stands, so a
  // test can open and close the suite without a real window.
  int isSuiteRunning() override { return suiteRunning < 0 ? TestWindow::isSuiteRunning() : suiteRunning.load(); }

protected:
  // The window passes itself as the status owner. While the base constructor runs, this override
  // is not yet in force and installed_ not yet built, so the client must be made later.
  std::unique_ptr<AVersionInetObject> newInetObject() override
  {
    return std::make_unique<LevelClient>(this, installed_);
  }

private:
  std::string installed_;
};

// A package that records the path it was started by.
const std::string recorderPackage = "#!/bin/sh\nprintf '%s' \"$0\" > \"$KVT_RECORD.tmp\"\nmv \"$KVT_RECORD.tmp\" \"$KVT_RECORD\"\n";

class VersionWindow : public ::testing::Test {
protected:
  void SetUp() override
  {
    kvt::programs::versionTrace.open((tmp_.path() / "version.txt").string());
    // Only the path is set here. The file appears when a started recorder renames its finished
    // output, so its absence means that nothing was started.
    record_ = tmp_.path() / "record";
    ::setenv("KVT_RECORD", record_.c_str(), 1);
    // The readme copy goes to the private temporary directory: one per test,
    // since test programs run side by side.
    if (const char *old = ::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    // The default location; a test that needs another server calls useLocation() again before
    // open().
    useLocation(site_.location());
    // Failures inside the user interface scripts become ordinary test failures that do not stop
    // the test.
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  }
  void TearDown() override
  {
    // The window goes first, while the location, the trace and TMPDIR that it may still use are in
    // place.
    window_.reset();
    IProfile("QVX").deleteElementWithKey(AVersionInetObject::locationKey, "Vaskline");
    kvt::programs::versionTrace.close();
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  static void useLocation(const std::string &location)
  {
    // An entry already there is replaced, so the last call before open() decides. TearDown()
    // removes it, or the next test program would find a server that is gone.
    IProfile("QVX").addOrReplaceElementWithKey(AVersionInetObject::locationKey, location.c_str(), "Vaskline");
  }
  // Puts both the version text and the package on the site. publish("3.6c") gives "VERSION=3.6c"
  // and one line of news, each ended by CR LF; the SHA256 line is added only when a digest is
  // given.
  void publish(const std::string &level, const std::string &digest = {}, const std::string &package = recorderPackage)
  {
    std::string text = "VERSION=" + level + "\r\nWhat is new in this level.\r\n";
    if (!digest.empty())
      text += "SHA256=" + digest + "\r\n";
    site_.put(AVersionInetObject::versionFileName, text);
    site_.put(AVersionInetObject::packageFileName, package);
  }
  // The digest function takes a path, so the bytes go through a temporary file. If it gives no
  // value the result is empty, which publish() treats as "no digest line".
  static std::string digestOf(const std::string &bytes)
  {
    kvt::test::TempDir dir;
    writeFile(dir / "f", bytes);
    return kvt::os::fileSha256(dir / "f").value_or("");
  }

  // An empty level leaves the installed version as found. The new window is built before the old
  // one is destroyed, so tests that loop reset window_ first. The reference returned is good until
  // window_ is reset or open() is called again.
  WindowUnderTest &open(const std::string &installed = {})
  {
    window_ = std::make_unique<WindowUnderTest>(installed);
    window_->initializePart();
    window_->show();
    return *window_;
  }
  // Takes the ids of TestWindow as offsets from the window's own id. The control must exist, since
  // the pointer is followed at once.
  IWindow &part(unsigned long offset) { return *kvt::uitest::control(*window_, 15000 + offset); }
  std::string shown(unsigned long offset) { return kvt::uitest::shownText(part(offset)).str(); }
  bool visible(unsigned long offset) { return kvt::uitest::isShown(part(offset)); }
  bool detailIs(const std::string &text)
  {
    // Text and visibility are tested in the same poll, because a hidden control can hold text too.
    // The result is false when the deadline passes, so callers must check it.
    return waitUntil([&] { return visible(TestWindow::detailTextId) && shown(TestWindow::detailTextId) == text; },
                     kvt::test::eventDeadlineMs);
  }
  // The check's outcome is on screen whole: the OK button is shown after the
  // detail text, and on an offer the readme button last of all.
  bool outcomeIs(const std::string &text, bool offer)
  {
    return waitUntil(
        [&] {
          // Without an offer the readme button is not looked at, so a caller that needs it hidden
          // has to test that itself.
          return visible(TestWindow::detailTextId) && shown(TestWindow::detailTextId) == text &&
                 visible(TestWindow::okId) && (!offer || visible(TestWindow::viewReadmeId));
        },
        kvt::test::eventDeadlineMs);
  }
  bool offered() { return outcomeIs("Do you want to download the updated version now ?", true); }
  void click(unsigned long offset) { kvt::uitest::click(part(offset)); }
  // The window has closed; the end of the thread's loop that closing the
  // last frame asks for is dropped, as a program that goes on would.
  bool closed()
  {
    // The answer is kept while the queue is cleared, so the messages are dropped even when the
    // wait ran out.
    const bool done = waitUntil([&] { return !kvt::uitest::isShown(*window_); }, kvt::test::eventDeadlineMs);
    kvt::uitest::settle();
    IThread::current().discardPendingMsgs();
    return done;
  }
  // Offer accepted and the file dialog answered with target.
  void download(const fs::path &target)
  {
    // A fatal assertion in a helper leaves only the helper; the test that called it goes on to its
    // next statement.
    ASSERT_TRUE(offered());
    // The answer has to be waiting before the click, because the click is what brings up the
    // dialog.
    kvt::uitest::answerFileDialog(target.c_str());
    click(TestWindow::okId);
  }
  std::string recorded()
  {
    // Existence is enough to know the file is complete: the recorder scripts write to a ".tmp"
    // name and rename it at the end, so a half written record is never read.
    if (!waitUntil([&] { return fs::exists(record_); }, kvt::test::eventDeadlineMs)) {
      // What the window said instead, if anything.
      std::string said = "(nothing started)";
      // The texts of the message boxes go into the result, so the caller's failed comparison
      // prints the reason.
      for (const auto &box : kvt::uitest::messageBoxes()) said += " [" + box.text.str() + "]";
      return said;
    }
    return readFile(record_);
  }

  // Members are destroyed in reverse order, so this directory, declared first, outlasts the site
  // and the window.
  kvt::test::TempDir tmp_;
  DownloadSite site_;
  fs::path record_;
  // Empty when TMPDIR was not set at all, so that TearDown() can tell "unset it" from "put the old
  // value back".
  std::optional<std::string> oldTmp_;
  std::unique_ptr<WindowUnderTest> window_;
};

TEST_F(VersionWindow, ComparesTheLevelsAndOffersOnlyANewerOne)
{
  struct Case {
    const char *installed;
    const char *published;
    const char *detail;
    bool offer;
    const char *png;
  };
  // The second and fourth rows show that the parts of a level are compared as numbers. As text
  // "3.10" sorts before "3.9", since '1' comes before '9', and both answers would be reversed.
  const Case cases[] = {
      {"3.5f", "3.6c", "Do you want to download the updated version now ?", true, "version-offer.png"},
      {"3.9", "3.10", "Do you want to download the updated version now ?", true, nullptr},
      {"3.5f", "3.5f", "The latest version is installed", false, "version-latest.png"},
      {"3.10", "3.9", "You already have a newer version installed", false, "version-newer.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.installed) + " / " + c.published);
    publish(c.published);
    open(c.installed);
    // Waits for the whole outcome first; the checks below look once and would otherwise race with
    // the window being filled.
    ASSERT_TRUE(outcomeIs(c.detail, c.offer));
    EXPECT_EQ(kvt::uitest::shownText(*window_).str(), "Checking for updated TWD");
    // For the second row this reads 3.10 as available and 3.9 as installed, which also proves that
    // the level given to open() reached the client.
    EXPECT_EQ(shown(TestWindow::statusTextId),
              std::string("Available Version : ") + c.published + "\r\nInstalled Version : " + c.installed);
    EXPECT_EQ(shown(TestWindow::okId), c.offer ? "&Yes" : "&OK");
    EXPECT_TRUE(visible(TestWindow::okId));
    EXPECT_EQ(visible(TestWindow::cancelId), c.offer);
    EXPECT_EQ(visible(TestWindow::viewReadmeId), c.offer);
    if (c.offer) {
      EXPECT_EQ(shown(TestWindow::cancelId), "&No");
    }
    if (c.png) {
      EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath(c.png)));
    }
    // An offer is turned down with No, so no download starts; without an offer OK is the only
    // button.
    click(c.offer ? TestWindow::cancelId : TestWindow::okId);
    EXPECT_TRUE(closed());
    window_.reset();
  }
}

TEST_F(VersionWindow, AFailedCheckOffersOnlyOK)
{
  // Port 1 of the local machine, where the test runs no server, so the connection fails without
  // touching the network.
  useLocation("ftp://127.0.0.1:1/ps/");
  open();
  ASSERT_TRUE(waitUntil([&] { return shown(TestWindow::statusTextId) == "Not able to connect to server, try later"; },
                        kvt::test::eventDeadlineMs));
  // A wait of its own, since the status text can be on screen before the button is.
  ASSERT_TRUE(waitUntil([&] { return visible(TestWindow::okId); }));
  EXPECT_FALSE(visible(TestWindow::cancelId));
  EXPECT_FALSE(visible(TestWindow::detailTextId));
  EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath("version-failed.png")));
  EXPECT_TRUE(kvt::uitest::frameOnScreen(*window_));
  click(TestWindow::okId);
  EXPECT_TRUE(closed());
}

// Escape is the window's close box, as in every dialog of the suite.
TEST_F(VersionWindow, EscapeClosesTheWindowAsItsCloseBoxDoes)
{
  // A check that fails is enough here: what matters is a window that has finished its work and
  // shows OK.
  useLocation("ftp://127.0.0.1:1/ps/");
  open();
  ASSERT_TRUE(waitUntil([&] { return visible(TestWindow::okId); }, kvt::test::eventDeadlineMs));
  kvt::uitest::pressEscape(*window_);
  EXPECT_TRUE(closed());
}

TEST_F(VersionWindow, AVerifiedPackageStartsAfterOKOnceTheSuiteIsClosed)
{
  // The save dialog starts in the user's download directory, which outlasts
  // the program; the user keeps the name offered.
  const fs::path downloads = tmp_.path() / "downloads";
  fs::create_directories(downloads);
  fs::create_directories(tmp_.path() / "config");
  // The desktop convention for user directories: user-dirs.dirs below XDG_CONFIG_HOME names the
  // download directory. The file and the variable must be in place before the save dialog is
  // opened.
  writeFile(tmp_.path() / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n");
  const kvt::test::ScopedEnvironment config("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
  // The digest is taken of the same bytes that publish() stores by default, so the verification
  // succeeds.
  publish("3.6c", digestOf(recorderPackage));
  const fs::path target = downloads / "kvttwdw.exe";
  WindowUnderTest &window = open();
  // Set before the download ends, so that the window finds the suite open and shows the two steps
  // instead of the single one.
  window.suiteRunning = 1;
  download(target);
  ASSERT_TRUE(detailIs("To install the new TWD now:\n   1) Close the TWD that is running.\n"
                       "   2) Click on OK in this window.\n"));
  EXPECT_EQ(window.text().str(), "Downloading updated TWD");
  EXPECT_EQ(shown(TestWindow::statusTextId), "File " + target.string() + " downloaded");
  EXPECT_TRUE(kvt::uitest::grab(window, screenshotPath("version-waiting.png")));
  // The records show what the dialog was asked to offer, apart from the answer the test gave: the
  // name and the starting directory.
  const auto files = kvt::uitest::fileDialogRecords();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].title.str(), "Save as file");
  EXPECT_EQ(files[0].fileName.str(), "kvttwdw.exe");
  EXPECT_EQ(files[0].initialDirectory.str(), downloads.string());

  // OK is ignored while a window of the suite is open.
  click(TestWindow::okId);
  // Lets the click be handled before looking. Without it the window would still be shown simply
  // because nothing had happened yet.
  kvt::uitest::settle();
  EXPECT_TRUE(kvt::uitest::isShown(window));
  EXPECT_EQ(window.waitingForSuite(), 1);

  // No click follows: the window has to notice by itself that the suite has closed, and then
  // change its text.
  window.suiteRunning = 0;
  ASSERT_TRUE(waitUntil([&] { return window.waitingForSuite() == 0; }, kvt::test::eventDeadlineMs));
  EXPECT_TRUE(detailIs("To install the new TWD now, click on OK.\n"));
  EXPECT_FALSE(fs::exists(record_)) << "started before OK";
  EXPECT_TRUE(kvt::uitest::grab(window, screenshotPath("version-ready.png")));
  click(TestWindow::okId);
  // The recorder writes the path it was started by, so this proves that the file saved is the one
  // that ran, by its full path.
  EXPECT_EQ(recorded(), target.string());
  EXPECT_TRUE(closed());
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type that st_mode also carries. 0700 lets the owner alone read, write
  // and run the package.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(VersionWindow, APackageThatCannotBeVerifiedIsNeitherMadeExecutableNorStarted)
{
  struct Case {
    const char *name;
    std::string digest;
  };
  // One row leaves out the SHA256 line. The other gives 64 hexadecimal digits, the right length
  // for SHA-256, but not the digest of the package published.
  const Case cases[] = {{"no digest", ""}, {"another digest", std::string(64, '0')}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    publish("3.6c", c.digest);
    // Each case has its own target, so the mode checked below cannot come from the file of the
    // case before.
    const fs::path target = tmp_.path() / (std::string(c.name) + ".exe");
    // With the suite taken as closed, nothing but the failed verification can hold the package
    // back.
    open().suiteRunning = 0;
    download(target);
    // OK is shown and Cancel hidden after the detail text.
    ASSERT_TRUE(outcomeIs("The file could not be verified and was not started.", false));
    // outcomeIs() does not look at Cancel, so its going away needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !visible(TestWindow::cancelId); }, kvt::test::eventDeadlineMs));
    EXPECT_EQ(shown(TestWindow::statusTextId), "File " + target.string() + " downloaded");
    if (c.digest.empty()) {
      EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath("version-unverified.png")));
    }
    click(TestWindow::okId);
    EXPECT_TRUE(closed());
    window_.reset();
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The file stays on disk for the user, but without an execute bit, unlike the 0700 of a
    // verified package.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(record_));
  }
}

// The transfer breaks after 5000 bytes and the server holds the rest back.
TEST_F(VersionWindow, CancelDuringTheDownloadStopsItAndLeavesNoFile)
{
  // The first rule is good for one RETR only. When the client asks for the package again the
  // second rule delays the answer, so the window stands still at a known count.
  DownloadSite slow(R"({"faults": [
    {"command": "RETR", "match": "kvttwdw.exe", "drop": "data", "after_bytes": 5000, "times": 1},
    {"command": "RETR", "match": "kvttwdw.exe", "delay": 60}]})");
  slow.put(AVersionInetObject::versionFileName, "VERSION=3.6c\r\n");
  slow.put(AVersionInetObject::packageFileName, packageBytes(10240));
  useLocation(slow.location());
  const fs::path dir = tmp_.path() / "target";
  fs::create_directories(dir);
  open();
  download(dir / "kvttwdw.exe");
  // Whole KBytes are shown: 5000 / 1024 is 4.88 and gives 4, and 10240 / 1024 gives 10.
  ASSERT_TRUE(detailIs("4 KBytes of 10 KBytes transferred")) << "shown: " << shown(TestWindow::detailTextId);
  EXPECT_EQ(window_->text().str(), "Downloading updated TWD");
  EXPECT_EQ(shown(TestWindow::statusTextId), "Downloading to " + (dir / "kvttwdw.exe").string());
  EXPECT_TRUE(visible(TestWindow::cancelId));
  EXPECT_EQ(shown(TestWindow::cancelId), "&Cancel");
  EXPECT_FALSE(visible(TestWindow::okId));
  EXPECT_FALSE(visible(TestWindow::viewReadmeId));
  EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath("version-downloading.png")));
  click(TestWindow::cancelId);
  EXPECT_TRUE(closed());
  // The directory was made for this download alone, so the check also catches a partial file left
  // under another name.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(VersionWindow, AFailedDownloadSaysWhatTheServerAnswered)
{
  publish("3.6c");
  // Only the package is taken away. The version text stays, so the check succeeds and makes its
  // offer, and the failure comes in the download.
  fs::remove(site_.tools() / AVersionInetObject::packageFileName);
  open();
  download(tmp_.path() / "kvttwdw.exe");
  // The window's own sentence comes first, then the server's reply with its code, on a line of its
  // own.
  const std::string said = "The server 127.0.0.1 could not give kvttwdw.exe:\n550 /ps/products/qvxreader/tools/kvttwdw.exe is not retrievable.";
  ASSERT_TRUE(waitUntil([&] { return shown(TestWindow::statusTextId) == said; }, kvt::test::eventDeadlineMs))
      << shown(TestWindow::statusTextId);
  ASSERT_TRUE(waitUntil([&] { return visible(TestWindow::okId); }));
  EXPECT_FALSE(visible(TestWindow::cancelId));
  EXPECT_FALSE(visible(TestWindow::detailTextId));
  EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath("version-no-package.png")));
  click(TestWindow::okId);
  EXPECT_TRUE(closed());
}

// No update site set: the window says so in words and names the setting,
// and offers only OK.
TEST_F(VersionWindow, NoUpdateSiteNamesTheSetting)
{
  // Takes back the location that SetUp() stored, before open() starts the check.
  IProfile("QVX").deleteElementWithKey(AVersionInetObject::locationKey, "Vaskline");
  open();
  ASSERT_TRUE(waitUntil([&] { return visible(TestWindow::okId); }, kvt::test::eventDeadlineMs));
  EXPECT_EQ(shown(TestWindow::statusTextId), AVersionInetObject::noLocationText());
  EXPECT_FALSE(visible(TestWindow::viewReadmeId));
  EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath("versioncheck-no-site.png")));
}

// The check itself: the server's refusal is on screen, not "Connecting".
TEST_F(VersionWindow, AFailedCheckSaysWhatTheServerAnswered)
{
  struct Case {
    const char *name;
    std::string faults;
    std::string said;
    const char *png;
  };
  // In the first row the server works but nothing was put on it, so the version text is missing.
  // In the second the reply to PASS is replaced, and the check ends at the logon.
  const Case cases[] = {
      {"no version text", "", "The server 127.0.0.1 could not give kvttwdw.txt:\n550 /ps/products/qvxreader/tools/kvttwdw.txt is not retrievable.",
       "version-no-version-text.png"},
      {"logon refused", R"({"faults": [{"command": "PASS", "reply": "530 Login incorrect."}]})",
       "The server 127.0.0.1 refused the logon:\n530 Login incorrect.", "version-logon-refused.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a server of its own, since the faults are given when it is made; the location
    // must then point to it.
    DownloadSite site(c.faults);
    useLocation(site.location());
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(TestWindow::statusTextId) == c.said; }, kvt::test::eventDeadlineMs))
        << shown(TestWindow::statusTextId);
    ASSERT_TRUE(waitUntil([&] { return visible(TestWindow::okId); }));
    EXPECT_FALSE(visible(TestWindow::cancelId));
    EXPECT_TRUE(kvt::uitest::grab(*window_, screenshotPath(c.png)));
    click(TestWindow::okId);
    EXPECT_TRUE(closed());
    window_.reset();
  }
}

// The version text is the readme: the program that opens text files shows
// a local copy of it, and the offer stays.
TEST_F(VersionWindow, ViewReadmeShowsACopyOfTheVersionText)
{
  const fs::path desktop = tmp_.path() / "desktop";
  for (const char *dir : {"bin", "config", "data/mime", "data/applications"})
    fs::create_directories(desktop / dir);
  // Writes each argument followed by a zero byte, so the test can tell where one ends, even with
  // blanks in a path.
  writeFile(desktop / "bin/kvtrecorder",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$KVT_RECORD.tmp\"\n"
            "mv \"$KVT_RECORD.tmp\" \"$KVT_RECORD\"\n");
  fs::permissions(desktop / "bin/kvtrecorder", fs::perms::owner_all);
  // Each line holds a weight, a type and a file name pattern; ".txt" leads to text/plain and from
  // there to the text program.
  writeFile(desktop / "data/mime/globs2", "50:text/html:*.htm\n50:text/plain:*.txt\n");
  // A second program for another type. If the readme were opened as a page, the record would begin
  // with "--page" and the test would fail.
  writeFile(desktop / "data/applications/kvthtml.desktop",
            "[Desktop Entry]\nType=Application\nName=Browser\nExec=kvtrecorder --page %u\n");
  writeFile(desktop / "data/applications/kvttext.desktop",
            "[Desktop Entry]\nType=Application\nName=Text\nExec=kvtrecorder --text %f\n");
  writeFile(desktop / "config/mimeapps.list",
            "[Default Applications]\ntext/html=kvthtml.desktop\ntext/plain=kvttext.desktop\n");
  // Kept to be put back below. The new PATH still ends in /usr/bin:/bin because the recorder needs
  // mv, and the system wide directories point to one that was not made, so programs installed on
  // the machine play no part.
  const std::string oldPath = ::getenv("PATH"), oldData = ::getenv("XDG_DATA_HOME");
  ::setenv("PATH", ((desktop / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (desktop / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (desktop / "config").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (desktop / "none").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (desktop / "none").c_str(), 1);

  publish("3.6c");
  open();
  ASSERT_TRUE(offered());
  click(TestWindow::viewReadmeId);
  // Waits for the record before PATH is put back, since the program is looked up and run with the
  // private settings.
  const std::string args = recorded();
  ::setenv("PATH", oldPath.c_str(), 1);
  ::setenv("XDG_DATA_HOME", oldData.c_str(), 1);
  // The zero bytes are built as strings of length 1, because a literal would end at the first one.
  // The exact match also shows that no further argument was passed.
  EXPECT_EQ(args, "--text" + std::string(1, '\0') + window_->readmeCopy() + std::string(1, '\0'));
  EXPECT_EQ(readFile(window_->readmeCopy()), "VERSION=3.6c\r\nWhat is new in this level.\r\n");
  EXPECT_EQ(shown(TestWindow::okId), "&Yes");
  EXPECT_TRUE(visible(TestWindow::viewReadmeId));
  click(TestWindow::cancelId);
  EXPECT_TRUE(closed());
}

TEST(SuiteWindows, TitlesThatCount)
{
  struct Case {
    const char *title;
    bool counts;
  };
  // The name must match whole and in case, either alone or up to a colon: "Tomewarden: x" counts,
  // "VASK - Shelves View 2" does not although it starts with a known name, and a title that begins
  // with the colon has no name before it.
  const Case cases[] = {
      {"VASK - Shelves View: CD 1", true},
      {"TWD - Repository Maintenance: Site", true},
      {"TWD - Repository Maintenance", true},
      {"VASK - Shelves View", true},
      {"Tomewarden", true},
      {"Tomewarden Status Window", true},
      {"TWD - Progress Window", true},
      {"Tomewarden: x", true},
      {"tomewarden", false},
      {"VASK - Shelves View 2", false},
      {"Checking for updated TWD", false},
      {"", false},
      {": VASK - Files View", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TestWindow::isSuiteWindowTitle(c.title), c.counts) << c.title;
}

TEST(SuiteWindows, TheWindowsOfAnotherProcessAreSeen)
{
  kvt::programs::versionTrace.close();
  // suiteRunning stays at -1, so the calls below ask the real registry of open windows.
  WindowUnderTest window;
  EXPECT_EQ(window.isSuiteRunning(), 0);
  struct Case {
    std::vector<std::string> titles;
    int running;
  };
  // In each row the last title decides the result; the editor's title shows that other windows are
  // passed over.
  const Case cases[] = {
      {{"Some editor", "VASK - Shelves View 2"}, 0},
      {{"Some editor", "VASK - Files View: shelf A"}, 1},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv{kvt::test::windowHolder};
    argv.insert(argv.end(), c.titles.begin(), c.titles.end());
    const auto pid = kvt::os::startDetached(argv);
    ASSERT_TRUE(pid.has_value());
    // Waits until the other process has listed its window. Otherwise the expected 0 of the first
    // row could only mean that the process was not ready.
    EXPECT_TRUE(waitUntil([&] {
      const auto open = kvt::os::WindowRegistration::openWindowTitles();
      return std::find(open.begin(), open.end(), c.titles.back()) != open.end();
    }));
    EXPECT_EQ(window.isSuiteRunning(), c.running) << c.titles.back();
    ::kill(*pid, SIGTERM);
    // The entry of the ended process must be gone before the next case, or its window would be
    // counted there.
    EXPECT_TRUE(waitUntil([&] { return window.isSuiteRunning() == 0; }));
  }
}

// "--owner=" names the window the check's window stays above: only a
// shown window of the suite (in the registry of open windows) is taken;
// any other value is refused with a sentence and exit status 2, before
// any window is made.
TEST(VersionProgram, AnOwnerThatIsNoOpenWindowOfTheSuiteIsRefused)
{
  kvt::test::TempDir dir;
  fs::create_directories(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  // A runtime directory for this test alone, set before the window is registered. The program
  // started below receives it too, since run() copies the environment.
  const kvt::test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (dir / "run").string());
  // A window of the suite as a shown frame lists itself.
  const kvt::os::WindowRegistration shown("VASK - Shelves View", 0x4a00006);
  ASSERT_TRUE(shown.isRegistered());
  // The id is accepted in hexadecimal and in decimal: 0x4a is 74, 74 * 1048576 + 6 = 77594630. The
  // id one higher is well formed but not registered, so it gets a different sentence from values
  // that are no id.
  const struct {
    const char *name;
    const char *owner;
    const char *refusal;  // the start of the sentence; "" when taken
  } cases[] = {
      {"a shown window of the suite", "0x4a00006", ""},
      {"the same id in decimal", "77594630", ""},
      {"a window no program of the suite shows", "0x4a00007", "--owner=0x4a00007 names no open window of the suite."},
      {"the root window", "0x1e6", "--owner=0x1e6 names no open window of the suite."},
      {"no number", "window", "--owner=window is no window id"},
      {"a sign", "-5", "--owner=-5 is no window id"},
      {"zero", "0", "--owner=0 is no window id"},
      {"empty", "", "--owner= is no window id"},
  };
  for (const auto &c : cases) {
    const std::string refusal = kvt::programs::ownerRefusal(c.owner);
    // An accepted owner needs a comparison of its own: the test for a beginning, below, succeeds
    // with an empty string whatever the refusal says.
    if (*c.refusal == '\0')
      EXPECT_EQ(refusal, "") << c.name;
    else
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << refusal;
  }

  // The program itself: a refused owner ends it with the sentence; a taken
  // one lets it go on to its window (here: no display, status 1).
  const auto run = [&](const std::string &owner, std::string &error) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      // The names are compared with their "=", so a variable that merely begins with the same
      // letters is kept. Without these three the program cannot reach a display of the machine.
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    std::vector<char *> envp;
    // Filled only once env is complete: the pointers lead into its strings and would go stale if
    // the vector grew.
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Named strings, because argv needs writable characters that live until the program has been
    // spawned.
    std::string program = kvt::test::versionProgram, option = "--owner=" + owner;
    char *argv[] = {program.data(), option.data(), nullptr};
    const fs::path errors = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The file is emptied at each run, so the second run does not show the sentence of the first.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn() returns the error number itself. -1 means that there is no exit status, here
    // as for a program ended by a signal.
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read only after waitpid(), when the program has written all it will.
    error = readFile(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string error;
  EXPECT_EQ(run("0x4a00007", error), 2);
  EXPECT_EQ(error, "kvtversw: --owner=0x4a00007 names no open window of the suite. Start the check from a window "
                   "of the suite, or without --owner.\n");
  // Status 1 instead of 2, with the display named as the reason, shows that the program got past
  // the owner check.
  EXPECT_EQ(run("0x4a00006", error), 1);
  EXPECT_NE(error.find("needs a display"), std::string::npos) << error;
}

TEST(VersionProgram, APackageThatCannotBeStartedIsReported)
{
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  kvt::test::TempDir dir;
  writeFile(dir / "not-runnable", "data");
  struct Case {
    std::string program;
    std::string message;
  };
  // A file that is missing is reported as error 2, one that exists but has no execute bit as error
  // 5; the path follows the message in both.
  const Case cases[] = {
      {(dir / "missing").string(), "Error 2 starting install program. - " + (dir / "missing").string()},
      {(dir / "not-runnable").string(), "Error 5 starting install program. - " + (dir / "not-runnable").string()},
  };
  WindowUnderTest window;
  for (const Case &c : cases) {
    // Drops the boxes recorded in the case before, so that the count of one below holds. The new
    // answer must be given after this and before startInstall().
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(IMessageBox::ok);
    window.startInstall({c.program});
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.str(), c.message);
    EXPECT_EQ(boxes[0].title.str(), "TWD/VASK Message");
  }
}

TEST(VersionProgram, CancelAfterAFailedBuildEndsTheProgramWithItsTrace)
{
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Error Starting Version Window");
  // The boxes are answered in this order: OK to the heading, then Cancel to the text of the
  // exception, which ends the program.
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "no window today");
  int built = 0;
  EXPECT_EQ(kvt::programs::versionCheckProgram([&]() -> std::unique_ptr<TestWindow> {
              ++built;
              throw IException("no window today");
            }),
            0);
  // Cancel must not lead to another attempt, so the factory is called once.
  EXPECT_EQ(built, 1);
  const std::string trace = readFile(kvt::programs::versionTracePath());
  // The end line is there although no window was ever made: the program leaves through its normal
  // end and the trace is complete.
  EXPECT_EQ(trace, "Start main()\nEnd main()\n");
}

} // namespace
} // namespace programstest
