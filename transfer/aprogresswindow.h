#pragma once

// AProgressWindow: the window that follows one transfer from its first file
// to its end: the file in transit, "Transferring file n of m", a bar for
// the current file and one for the whole transfer with size scales, the
// rate in KB/sec (FTP mode), Cancel while it runs and OK at the end.
//
// The transfer engine builds it on its window thread with its two events
// and two thread objects. The constructor starts the display thread, which
// meets the transfer thread through the events and the display thread's
// values "StopGo", "source", "target" and "size":
//   1. the display thread sets the ready event and waits for the data event;
//   2. the transfer thread waits for ready, resets it, sets the three values
//      and the data event;
//   3. the display thread shows the file and sets ready again.
// "STOP" on the display thread shows the completion and closes the window;
// "ERROR" closes it; stopDisplay() ends the display thread without the
// completion view. Cancel sets "StopGo" to "STOP" on the transfer thread,
// shows the cancel notice and sets the ready event, so a waiting transfer
// loop wakes at once. The close box does nothing.
//
// In copy mode the current-file bar and the rate are hidden. A copy
// process announces its files through a FileFeed instead of the handshake:
// the transfer thread never waits for the display, which looks at the
// latest file at most once per frame and shows it, its count (which never
// goes back) and the overall bar. Files announced through the events are
// shown the same way: those that follow each other within a frame together,
// the last one always.
// In FTP mode the uploads report their bytes through updateProgress while
// they flow; the display thread moves both bars and sets the rate to the
// latest report at most once per frame.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/base/istring.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class ACancelTransferWindow;
class ICanvas;
class IProgressIndicator;
class IPushButton;
class IStaticText;
class IThread;

class AProgressWindow : public IFrameWindow, public ICommandHandler {
public:
  // Control ids relative to the window id.
  enum ControlOffset : unsigned long {
    currentBarOffset = 1,
    sourceLabelOffset = 2,
    targetLabelOffset = 3,
    countTextOffset = 4,
    sourceTextOffset = 5,
    targetTextOffset = 6,
    cancelOffset = 7,
    okOffset = 8,
    rateTextOffset = 9,
    overallBarOffset = 10,
    rateUnitOffset = 11,
  };
  static constexpr unsigned long clientCanvasId = 32776;
  // The display thread's wait for an announcement: 10 hours.
  static constexpr unsigned long defaultDataWaitLimit = 36000000;

  // Copy mode: the files announced by the transfer thread, of which the
  // display thread takes the latest. Announcing never blocks on the display.
  class FileFeed {
  public:
    struct File {
      long count = 0;  // files announced so far, this one included
      IString source;
      IString target;
      double bytesBefore = 0;  // bytes of the files before this one
      double bytes = 0;
    };
    void clear();
    void announce(const IString &source, const IString &target, double megabytes);
    // The latest file when more than seen files have been announced.
    bool newerThan(long seen, File &latest);

  private:
    std::mutex mutex_;
    File latest_;
  };

  AProgressWindow(double totalSize, unsigned long numberOfFiles, bool copyMode, void *readyEvent, void *dataEvent,
                  IThread *displayThread, IThread *transferThread, ACancelTransferWindow *cancelWindow,
                  IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &rectangle,
                  const IFrameWindow::Style &style, const char *title, bool startDisplay = true);
  ~AProgressWindow() override;

  // Starts the display thread, when the constructor was told not to (its
  // owner publishes the window first, so the display's first ready finds
  // it published).
  void startDisplay();

  virtual AProgressWindow &initializePart();

  // 600 by 375, centred on the desktop.
  static IRectangle defaultFramingSpec();
  // The default frame style with a system menu and minimise and maximise buttons.
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle();

  // Bytes of the current file sent so far and the rate to show (0 blanks
  // it). Called on the transfer thread; shown by the display thread within
  // a frame.
  void updateProgress(double bytesDone, unsigned long rate);
  // Sets the ready event; 0, or the system error after reporting it.
  int signalReady();
  // The display thread's body.
  void displayThread();
  // Ends the display thread without the completion view: a stop request and
  // the data event. Callable from any thread while the window exists.
  void stopDisplay();

  // What the FTP client's uploads report through (registered with it when
  // the library loads): window->updateProgress(bytesSent, rate).
  static void reportUpload(AProgressWindow *window, double bytesSent, unsigned long rate);

  // The limit of the display thread's wait for the data event in windows
  // built from now on (tests shorten it).
  static void setDataWaitLimit(unsigned long milliseconds);

  // Copy mode: the feed the display thread reads once per frame; it must
  // outlive the display thread.
  void setFileFeed(FileFeed *feed) { feed_ = feed; }

  // About a frame: the display's look at the feed, and the least time
  // between two showings of the file texts.
  static constexpr std::chrono::milliseconds textInterval{25};
  // How many times the file texts were shown so far.
  unsigned long textUpdates() const { return textUpdates_.load(std::memory_order_relaxed); }
  // How many times an upload report moved the bars so far.
  unsigned long reportUpdates() const { return reportUpdates_.load(std::memory_order_relaxed); }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  AProgressWindow &makeConnections();
  void setUpBar(IProgressIndicator &bar);
  void showFile(const IString &source, const IString &target, const IString &size);
  void showCompletion();
  // Shows what is held back (the latest report, then the texts) when a
  // frame has passed since the last showing.
  void showHeldBack();
  // Shows the held-back source, target and count of the last file, and in
  // FTP mode its scale and the reset of the current-file bar.
  void showTexts();
  // FTP mode: moves the bars and sets the rate as the latest report asks;
  // false when there was none since the last showing.
  bool showReport();
  void showTickTexts();
  // Copy mode: holds back the feed's latest file if it is new; true then.
  bool takeFeed();
  int waitForData();
  int waitForDataPolling();
  void reportEventFailure(unsigned long errorNumber, unsigned long systemError);

  ICanvas *canvas_;
  IProgressIndicator *currentBar_;
  IProgressIndicator *overallBar_;
  IStaticText *sourceLabel_;
  IStaticText *targetLabel_;
  IStaticText *countText_;
  IStaticText *rateUnit_;
  IStaticText *sourceText_;
  IStaticText *rateText_;
  IStaticText *targetText_;
  IPushButton *cancel_;
  IPushButton *ok_;

  const bool copyMode_;
  const long numberOfFiles_;
  long filesShown_ = 0;  // display thread only
  // Display thread only: the texts of the last file while held back.
  using Clock = std::chrono::steady_clock;
  bool textsPending_ = false;
  IString pendingSource_;
  IString pendingTarget_;
  unsigned long pendingPixel_ = 0;  // copy mode: the overall bar's place
  IString pendingSize_;             // FTP mode: the file's size text
  IString shownHalf_, shownWhole_;  // FTP mode: the current-file bar's labels
  std::atomic<unsigned long> textUpdates_{0};
  std::atomic<unsigned long> reportUpdates_{0};
  // When the held-back texts or a report were last shown.
  Clock::time_point lastTexts_{};
  IString shownRate_;  // FTP mode: the rate text as last set
  // Written by the display thread and by updateProgress on the transfer
  // thread.
  std::mutex bytesMutex_;
  double currentFileBytes_ = 0;
  // FTP mode: the current-file bar's arm is still to go back to 0 for the
  // file held back.
  bool armResetPending_ = false;
  // FTP mode: the latest upload report, as the places of the two arms
  // when it came, until the display thread shows it.
  struct Report {
    bool pending = false;
    unsigned long currentPixel = 0;
    unsigned long overallPixel = 0;
    unsigned long rate = 0;
  };
  Report report_;
  double bytesBefore_ = 0;
  const double totalBytes_;
  unsigned long armRange_ = 0;
  const unsigned long dataWaitLimit_;
  const IString countFormat_;  // "Transferring file %d of %d"

  IThread *displayThread_;
  IThread *transferThread_;
  void *readyEvent_;
  void *dataEvent_;
  ACancelTransferWindow *cancelWindow_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<FileFeed *> feed_{nullptr};
};
