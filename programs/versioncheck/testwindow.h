#pragma once

// TestWindow: the version check's window. A check thread compares the
// installed level with the published one; when a newer level is offered and
// accepted, a download thread fetches the install package, verifies its
// SHA-256 against the version text, waits until no window of the suite is
// open and, after OK, starts the package.

#include "platform/base/inotificationevent.h"
#include "platform/os/event.h"
#include "platform/os/ithread.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "programs/versioncheck/aversioninetobject.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AProfileObject;
class ICanvas;
class IMultiCellCanvas;
class IPushButton;
class IStaticText;
class ITitle;

class TestWindow : public IFrameWindow, public ICommandHandler, public AVersionStatusOwner {
public:
  static const INotificationId readyId;

  // Offsets of the parts' ids from the window id.
  enum : unsigned long { statusTextId = 1, buttonCanvasId = 2, okId = 3, detailTextId = 4, cancelId = 6, viewReadmeId = 7 };

  TestWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style,
             const char *title);
  ~TestWindow() override;

  static IRectangle defaultFramingSpec();
  static Style defaultStyle();
  static const char *defaultTitle() { return "Checking for updated TWD"; }

  // Completes the window and starts the check thread.
  virtual TestWindow &initializePart();
  virtual void checkVersion();
  virtual void downloadUpdate();
  // 1 while a window of the suite is open, else 0.
  virtual int isSuiteRunning();
  // Starts a program: argv[0] with the rest as its arguments.
  virtual void startInstall(const std::vector<std::string> &argv);

  void setStatusText(const IString &text) override;
  void setDetailText(const IString &text) override;

  // True when a window with this title belongs to the suite: the title, or
  // its part before the first colon, is one of the suite's window names.
  static bool isSuiteWindowTitle(const std::string &title);

  // Where the check keeps its copy of the version text (the readme).
  std::string readmeCopy() const;
  // 1 while the download thread waits for the suite's windows to close.
  int waitingForSuite() const { return waitForSuite; }

protected:
  bool command(ICommandEvent &event) override;
  // The download client of a worker thread.
  virtual std::unique_ptr<AVersionInetObject> newInetObject();

private:
  TestWindow &makeConnections();
  void setInetObject(AVersionInetObject *client);
  void viewReadme();
  // True when the downloaded file's digest is the version text's; the
  // file may then be run by its owner.
  bool downloadVerified(const IString &target, const std::string &digest);
  void waitToInstall(const IString &target);

  IMultiCellCanvas *canvas = nullptr;
  IStaticText *statusText = nullptr;
  IStaticText *detailText = nullptr;
  ICanvas *buttonCanvas = nullptr;
  IPushButton *okButton = nullptr;
  IPushButton *cancelButton = nullptr;
  IPushButton *viewReadmeButton = nullptr;
  ITitle *title = nullptr;
  IThread checkThread;
  IThread downloadThread;
  AVersionInetObject *inetObject = nullptr;  // under inetMutex
  std::mutex inetMutex;
  kvt::os::Event okEvent{kvt::os::Event::Reset::Manual, kvt::os::Event::Initially::Signalled};
  std::atomic<int> waitForSuite{0};
  std::atomic<bool> offering{false};
  AProfileObject *profile = nullptr;

  // What the check found, for the download.
  std::mutex checkMutex;
  std::string host_;
  std::string packageDigest_;
  std::string readme_;
};
