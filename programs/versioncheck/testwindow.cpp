/*
 * Runs the version check window: one thread fetches the version text and compares levels, and if
 * the user accepts, a second one downloads the package, checks its digest, waits for the suite's
 * windows to close and starts it. Construction only builds the controls; initializePart must
 * follow, since it connects the command handler and starts the check. The check leaves its digest,
 * host and readme path under checkMutex for the later steps. What a press of OK means depends on
 * offering and waitForSuite, which the threads set and command reads.
 */
#include "programs/versioncheck/testwindow.h"

#include "foundation/afiledialog.h"
#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "platform/os/association.h"
#include "platform/os/atomicfile.h"
#include "platform/os/filemode.h"
#include "platform/os/oserror.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/windowregistration.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/ititle.h"
#include "programs/versioncheck/versiontext.h"
#include "programs/versioncheck/versiontrace.h"

#include <initializer_list>

using kvt::programs::versionTrace;

namespace {

constexpr unsigned long canvasId = 32776;
// How often the download thread looks again for the suite's windows.
constexpr long suitePollMs = 1000;
// Slice of the waits that a stop request ends.
constexpr unsigned long waitSliceMs = 200;

// Titles that count when they stand before a colon or alone.
constexpr const char *suiteWindowNames[] = {
    "VASK - Shelves View", "VASK - Process List",          "VASK - View Contents",
    "VASK - Files View",   "VASK - Tree View",             "TWD - Repository Maintenance",
    "Tomewarden Status Window", "TWD - Progress Window",   "Tomewarden"};

// Compares the whole text, case included; isSuiteWindowTitle does the cutting at the colon before
// it asks here.
bool isSuiteWindowName(const std::string &text)
{
  for (const char *name : suiteWindowNames)
    if (text == name)
      return true;
  return false;
}

// For traces and messages only: the words {"view", "a b"} become "view a b", which no longer shows
// where one argument ends. Processes are started from the vector itself.
std::string joined(const std::vector<std::string> &argv)
{
  std::string line;
  for (const std::string &word : argv) {
    if (!line.empty())
      line += ' ';
    line += word;
  }
  return line;
}

}  // namespace

const INotificationId TestWindow::readyId("TestWindow::readyId");

// The vertical position follows the desktop's height: with a height of 1080 it is 1080 - 530 =
// 550. The horizontal position and the 400 by 230 size are fixed.
IRectangle TestWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint(300, desktop.height() - 530), ISize(400, 230));
}

IFrameWindow::Style TestWindow::defaultStyle()
{
  return IFrameWindow::defaultStyle() | IFrameWindow::titleBar | IFrameWindow::systemMenu;
}

TestWindow::TestWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                       const Style &style, const char *titleText)
    : IFrameWindow(id, parent, owner, rect, style, titleText)
{
  versionTrace << "Start TestWindow Constructor" << std::endl;
  // Parents are made before their children: the canvas, then the texts and the button canvas on
  // it, then the buttons. The control ids are offsets from the window's id, and command compares
  // against the same sums.
  canvas = new IMultiCellCanvas(canvasId, this, this);
  statusText = new IStaticText(id + statusTextId, canvas, canvas);
  detailText = new IStaticText(id + detailTextId, canvas, canvas);
  buttonCanvas = new ICanvas(id + buttonCanvasId, canvas, canvas);
  // The three buttons stand 15 apart: the first ends at 7 + 64 = 71 and the second starts at 86,
  // which ends at 150 before the third at 165. A wider button needs the ones after it moved.
  okButton = new IPushButton(id + okId, buttonCanvas, buttonCanvas, IRectangle(IPoint(7, 2), ISize(64, 25)));
  cancelButton = new IPushButton(id + cancelId, buttonCanvas, buttonCanvas, IRectangle(IPoint(86, 2), ISize(64, 25)));
  viewReadmeButton =
      new IPushButton(id + viewReadmeId, buttonCanvas, buttonCanvas, IRectangle(IPoint(165, 2), ISize(102, 25)));
  title = new ITitle(this);

  statusText->setAlignment(IStaticText::topLeftWrapped);
  statusText->setMinimumSize(ISize(268, 60));
  statusText->setText("Checking the version level ...");
  detailText->setAlignment(IStaticText::topLeftWrapped);
  detailText->setMinimumSize(ISize(268, 60));
  buttonCanvas->setMinimumSize(ISize(185, 28));
  okButton->setText("&OK");
  cancelButton->setText("&Cancel");
  viewReadmeButton->setText("&View Readme");

  canvas->addToCell(statusText, 2, 3, 1, 2);
  canvas->addToCell(detailText, 2, 5, 1, 2);
  canvas->addToCell(buttonCanvas, 2, 9);
  // Column 2 and the empty row 8 are the expandable ones, so extra height goes between the texts
  // and the buttons in row 9 instead of stretching either.
  canvas->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  canvas->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), false);
  canvas->setRowHeight(8, IMultiCellCanvas::defaultCellHeight(), true);
  canvas->setRowHeight(9, IMultiCellCanvas::defaultCellHeight(), false);
  canvas->setRowHeight(10, IMultiCellCanvas::defaultCellHeight(), false);
  canvas->setBackgroundColor(IColor(192, 192, 192));
  setClient(canvas);
  // Only the status line shows at first. checkVersion reveals the detail text and the buttons that
  // fit its outcome, so there is nothing to press before a result exists.
  detailText->hide();
  for (IPushButton *button : {okButton, cancelButton, viewReadmeButton})
    button->hide();

  profile = new AProfileObject(std::vector<IString>{"kvtversw"});
  profile->readProfile();
  versionTrace << "Exit TestWindow Constructor" << std::endl;
}

TestWindow::~TestWindow()
{
  versionTrace << "Start TestWindow Destructor" << std::endl;
  // Both threads use the window: they end before any part goes.
  downloadThread.stop();
  checkThread.stop();
  delete profile;
  delete title;
  ICommandHandler::stopHandlingEventsFor(this);
  // Children go before the canvas they were created on: the buttons, then their canvas, then the
  // texts, and the outer canvas last.
  delete viewReadmeButton;
  delete cancelButton;
  delete okButton;
  delete buttonCanvas;
  delete detailText;
  delete statusText;
  delete canvas;
  versionTrace << "Exit TestWindow Destructor" << std::endl;
}

TestWindow &TestWindow::initializePart()
{
  makeConnections();
  // Observers hear of readiness before the check thread starts, so their notification comes ahead
  // of any result of the check.
  notifyObservers(readyId);
  // Started once the window is complete, so that the thread never meets a
  // half-built window.
  checkThread.start([this] { checkVersion(); });
  return *this;
}

TestWindow &TestWindow::makeConnections()
{
  ICommandHandler::handleEventsFor(this);
  return *this;
}

void TestWindow::setStatusText(const IString &text)
{
  statusText->setText(text);
}

void TestWindow::setDetailText(const IString &text)
{
  detailText->setText(text);
}

std::unique_ptr<AVersionInetObject> TestWindow::newInetObject()
{
  return std::make_unique<AVersionInetObject>(this);
}

// Publishes the client in use without owning it. Both threads' functions keep the client in a
// local unique_ptr and set this back to null before it is destroyed, so the pointer does not
// outlive its object.
void TestWindow::setInetObject(AVersionInetObject *client)
{
  std::lock_guard lock(inetMutex);
  inetObject = client;
}

// Gives an empty string when there is no private temporary directory. checkVersion then writes no
// copy, readme_ stays unset, and viewReadme answers with its message.
std::string TestWindow::readmeCopy() const
{
  const auto temp = kvt::os::privateTemporaryDirectory();
  return temp ? (*temp / "kvttwdw-readme.txt").string() : std::string();
}

// Body of the check thread. URLDirectConnect gets an empty target, which asks for the version
// text, and a failed fetch leaves only an OK button that closes the window.
void TestWindow::checkVersion()
{
  std::unique_ptr<AVersionInetObject> client = newInetObject();
  setInetObject(client.get());
  const std::string host = AVersionInetObject::hostOf(client->location());
  setStatusText("Connecting to " + IString(host) + " ...");
  const bool ok = client->URLDirectConnect(AVersionInetObject::versionFileName, IString());
  if (ok) {
    {
      // Kept for the download thread, which compares the package with this digest after this
      // client is gone.
      std::lock_guard lock(checkMutex);
      host_ = host;
      packageDigest_ = client->packageDigest();
    }
    // The version text is the readme; the viewer gets a local copy.
    if (const std::string copy = readmeCopy(); !copy.empty()) {
      kvt::os::AtomicFile file(copy);
      if (file.open(0600) && file.write(client->versionText()) &&
          file.commit(kvt::os::IfExists::Replace, kvt::os::AtomicFile::Sync::No)) {
        // readme_ is set only after the commit succeeded, so a path found there names a completely
        // written copy.
        std::lock_guard lock(checkMutex);
        readme_ = copy;
      }
    }
    const IString available = client->availableVersion();
    const IString installed = client->installedVersion();
    setStatusText("Available Version : " + available + "\r\nInstalled Version : " + installed);
    detailText->show();
    // The sign decides the offer: zero means equal levels, positive that the available one is
    // newer, negative that the installed one is. Only the positive case leads to a download.
    const int order = kvt::programs::compareLevels(available.str(), installed.str());
    if (order == 0) {
      setDetailText("The latest version is installed");
      okButton->setText("&OK");
      okButton->show();
    } else if (order > 0) {
      setDetailText("Do you want to download the updated version now ?");
      // Set before the Yes button appears; otherwise an early press would take the other branch of
      // command and close the window.
      offering = true;
      okButton->setText("&Yes");
      cancelButton->setText("&No");
      okButton->show();
      cancelButton->show();
      viewReadmeButton->show();
    } else {
      setDetailText("You already have a newer version installed");
      okButton->setText("&OK");
      okButton->show();
    }
  } else {
    okButton->setText("&OK");
    okButton->show();
  }
  setInetObject(nullptr);
}

// Returns true for the three ids handled here and false for others. OK has three meanings: start
// the download while offering is set, close the window when nothing is awaited, or do nothing
// while waitForSuite is 1.
bool TestWindow::command(ICommandEvent &event)
{
  const unsigned long id = event.commandId();
  if (id == this->id() + okId) {
    if (offering) {
      // A second press of Yes while the thread is started does not launch another download.
      if (!downloadThread.isStarted())
        downloadThread.start([this] { downloadUpdate(); });
    } else if (waitForSuite == 0) {
      // Wakes waitToInstall if it is waiting; the half second gives that thread time to start the
      // package before the window closes. After a plain check nobody waits on the event, and the
      // press just closes the window.
      okEvent.set();
      IThread::current().sleep(500);
      close();
    }
    return true;
  }
  if (id == this->id() + cancelId) {
    // The thread ends its client itself once it sees the stop.
    downloadThread.stop();
    close();
    return true;
  }
  if (id == this->id() + viewReadmeId) {
    viewReadme();
    return true;
  }
  return false;
}

void TestWindow::viewReadme()
{
  std::string copy;
  {
    std::lock_guard lock(checkMutex);
    copy = readme_;
  }
  // The readme is a text: the desktop's program for text files shows it.
  const auto command = copy.empty() ? std::nullopt : kvt::os::viewerCommand(copy);
  // Reached with no command both when there is no readme copy and when no viewer was found; an
  // empty command list counts as none too.
  if (!command || command->empty()) {
    showErrorMessage(this, "No program is set to open text files (%s)", ".txt");
    return;
  }
  startInstall(*command);
}

// Body of the download thread: asks for the target, fetches the package, verifies it and hands
// over to waitToInstall. Each failure ends with an OK button that closes the window, as offering
// is already false by then.
void TestWindow::downloadUpdate()
{
  IString chosen;
  {
    // The package must outlast this program, which ends as the package
    // starts: the user's download directory, not a temporary one.
    const auto downloads = kvt::os::userDownloadDirectory();
    AFileDialog dialog(AFileDialog::save, this, "Save as file", AVersionInetObject::packageFileName,
                       downloads ? IString(downloads->string()) : IString(), "All types (*.*) | *.*|");
    chosen = dialog.fileName();
    versionTrace << "aFileDialog->fileName() = " << chosen << std::endl;
    // Leaving the dialog without OK returns before anything changes: offering stays set and the
    // buttons keep their Yes and No texts.
    if (!dialog.pressedOK())
      return;
  }
  offering = false;
  title->setTitleText("Downloading updated TWD");
  setDetailText("");
  okButton->hide();
  cancelButton->setText("&Cancel");
  viewReadmeButton->hide();

  std::unique_ptr<AVersionInetObject> client = newInetObject();
  setInetObject(client.get());
  const std::string host = AVersionInetObject::hostOf(client->location());
  setStatusText("Connecting to " + IString(host) + " ...");
  const bool ok = client->URLDirectConnect(AVersionInetObject::packageFileName, chosen);
  // Digest and failure text are copied out here because the client is destroyed a few lines below,
  // before either is used.
  const std::string received = client->receivedDigest();
  const IString failure = client->failure();
  setInetObject(nullptr);
  client.reset();
  // After a stop no outcome is shown and, above all, a finished package goes no further towards
  // being started.
  if (IThread::current().isStopRequested())
    return;
  // The outcome is on screen whole once OK shows: what goes is hidden and
  // the texts set before it.
  if (!ok) {
    versionTrace << "Error connecting" << std::endl;
    cancelButton->hide();
    detailText->hide();
    // The client's own account names what failed and the server's reply.
    setStatusText(failure.isEmpty() ? "Error connecting to " + IString(host) : failure);
    okButton->setText("&OK");
    okButton->show();
    return;
  }
  versionTrace << "Downloaded successfully" << std::endl;
  setStatusText("File " + chosen + " downloaded");
  detailText->show();
  if (!downloadVerified(chosen, received)) {
    setDetailText("The file could not be verified and was not started.");
    cancelButton->hide();
    okButton->setText("&OK");
    okButton->show();
    return;
  }
  waitToInstall(chosen);
}

// The gate before installation: true only if the version text gave a digest, the received one
// equals it exactly, and the file could be made executable. Execute permission comes last, so a
// package that does not match is never given it here.
bool TestWindow::downloadVerified(const IString &target, const std::string &digest)
{
  std::string expected;
  {
    std::lock_guard lock(checkMutex);
    expected = packageDigest_;
  }
  if (expected.empty()) {
    versionTrace << "no digest in the version text: the package is not started" << std::endl;
    return false;
  }
  if (digest != expected) {
    versionTrace << "the package does not match the version text's digest" << std::endl;
    return false;
  }
  if (!kvt::os::allowOwnerToRun(target.str())) {
    versionTrace << "cannot make the package executable, error " << kvt::os::lastError() << std::endl;
    return false;
  }
  return true;
}

// Runs on the download thread in two stages: first until no suite window is open, then until OK is
// pressed. A stop request ends either stage without starting the package.
void TestWindow::waitToInstall(const IString &target)
{
  const ICurrentThread &self = IThread::current();
  // Armed before OK is shown, so that no press of OK is lost.
  okEvent.reset();
  if (isSuiteRunning() == 1) {
    // Set before OK is shown. While it is 1, command swallows presses of OK, so the package cannot
    // be started with the suite still open.
    waitForSuite = 1;
    setDetailText(IString("To install the new TWD now:\n") + "   1) Close the TWD that is running.\n" +
                  "   2) Click on OK in this window.\n");
  } else {
    setDetailText("To install the new TWD now, click on OK.\n");
  }
  okButton->setText("&OK");
  cancelButton->setText("&Cancel");
  okButton->show();
  cancelButton->show();
  if (waitForSuite == 1) {
    while (waitForSuite == 1) {
      // sleep reports false when the wait was cut short by a stop. Otherwise the titles are looked
      // up again after each second, and the first lookup that finds none ends the loop.
      if (!self.sleep(suitePollMs))
        return;
      waitForSuite = isSuiteRunning();
    }
    setDetailText("To install the new TWD now, click on OK.\n");
  }
  // Waiting in slices of 200 ms lets a stop be noticed within about that time, though no one sets
  // the event.
  while (okEvent.wait(waitSliceMs) != kvt::os::Event::Signalled)
    if (self.isStopRequested())
      return;
  startInstall({target.str()});
}

// A title counts whole or by the part before its first colon: "VASK - Tree View: C" matches
// through "VASK - Tree View". Without a colon, find gives npos and substr returns the full title.
// An empty title never counts.
bool TestWindow::isSuiteWindowTitle(const std::string &title)
{
  if (title.empty())
    return false;
  return isSuiteWindowName(title) || isSuiteWindowName(title.substr(0, title.find(':')));
}

// Returns 1 or 0 rather than a bool because the result is stored straight into waitForSuite.
int TestWindow::isSuiteRunning()
{
  for (const std::string &title : kvt::os::WindowRegistration::openWindowTitles())
    if (isSuiteWindowTitle(title))
      return 1;
  return 0;
}

// Starts both the package and the readme viewer. The words are passed on separately, so a path
// with spaces stays one argument; failures are shown to the user and not returned.
void TestWindow::startInstall(const std::vector<std::string> &argv)
{
  const std::string commandLine = joined(argv);
  versionTrace << "TestWindow::startInstall() - aProgName=" << commandLine << std::endl;
  if (kvt::os::startDetached(argv))
    return;
  // Read directly after the failed start, before another call can replace it. Zero means no system
  // error was recorded, so the message leaves the number out.
  const unsigned long error = kvt::os::lastError();
  if (error == 0)
    showErrorMessage("%s", ("Could not start version check program - " + commandLine).c_str());
  else
    showErrorMessage("%s", ("Error " + std::to_string(error) + " starting install program. - " + commandLine).c_str());
}
