#include "transfer/aprogresswindow.h"

#include <algorithm>

#include "foundation/events.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "ftp/ftpuploadprogress.h"
#include "platform/os/ithread.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/iheldcalls.h"
#include "platform/ui/iprogressindicator.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "transfer/acanceltransferwindow.h"
#include "transfer/progressscale.h"

namespace {

constexpr unsigned long countFormat = 11808;    // "Transferring file %d of %d"
constexpr unsigned long completeText = 11809;   // "Transfer complete"
constexpr unsigned long sourceText = 11810;     // "Source"
constexpr unsigned long targetText = 11811;     // "Target"
constexpr unsigned long rateUnitText = 11816;   // "KB/sec"
constexpr unsigned long okText = 10301;         // "&OK"
constexpr unsigned long cancelText = 10306;     // "&Cancel"
constexpr unsigned long errorText = 12419;      // "VASK error %d."
constexpr unsigned long windowsErrorText = 12426;  // "Internal Windows error %d."
constexpr unsigned long cannotContinueText = 12420;
constexpr unsigned long timeoutText = 12427;    // "Internal timeout occurred."
constexpr unsigned long waitTimedOut = 258;

// Failures of the display thread's event operations, as the message numbers them.
constexpr unsigned long setReadyFailed = 114;
constexpr unsigned long resetDataFailed = 117;
constexpr unsigned long dataWaitFailed = 119;
// The display thread's loop ended by stopDisplay().
constexpr int displayStopped = -1;

constexpr long frameWidth = 600;
constexpr long frameHeight = 375;

std::atomic<unsigned long> dataWaitLimitSetting{AProgressWindow::defaultDataWaitLimit};

// The FTP client's uploads report to the window through this registration.
const bool uploadProgressRegistered = (kvt::ftp::setUploadProgressFunction(&AProgressWindow::reportUpload), true);

IStaticText *makeText(unsigned long id, ICanvas *canvas, long x, long y, long width, const IString &text = IString())
{
  auto *control = new IStaticText(id, canvas, canvas, IRectangle(IPoint(x, y), ISize(width, 25)));
  control->setForegroundColor(IColor(0, 0, 0));
  control->setAlignment(IStaticText::centerLeft);
  if (!text.isEmpty()) control->setText(text);
  return control;
}

}  // namespace

void AProgressWindow::reportUpload(AProgressWindow *window, double bytesSent, unsigned long rate)
{
  if (window) window->updateProgress(bytesSent, rate);
}

void AProgressWindow::setDataWaitLimit(unsigned long milliseconds) { dataWaitLimitSetting = milliseconds; }

IRectangle AProgressWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AProgressWindow::defaultStyle()
{
  return IFrameWindow::defaultStyle() | IFrameWindow::systemMenu | IFrameWindow::minimizeButton |
         IFrameWindow::maximizeButton;
}

const char *AProgressWindow::defaultTitle() { return "VASK - Transfer Progress"; }

AProgressWindow::AProgressWindow(double totalSize, unsigned long numberOfFiles, bool copyMode, void *readyEvent,
                                 void *dataEvent, IThread *displayThread, IThread *transferThread,
                                 ACancelTransferWindow *cancelWindow, IWindow *owner, unsigned long id,
                                 IWindow *parent, const IRectangle &rectangle, const IFrameWindow::Style &style,
                                 const char *title, bool startDisplay)
    : IFrameWindow(id, parent, owner, rectangle, style, title), copyMode_(copyMode),
      numberOfFiles_(static_cast<long>(numberOfFiles)), totalBytes_(kvt::transfer::bytesOf(totalSize)),
      dataWaitLimit_(dataWaitLimitSetting.load()), countFormat_(getResourceString(countFormat)), displayThread_(displayThread), transferThread_(transferThread),
      readyEvent_(readyEvent), dataEvent_(dataEvent), cancelWindow_(cancelWindow)
{
  (void)uploadProgressRegistered;
  const long width = rectangle.width() > 0 ? rectangle.width() : frameWidth;
  const IColor paleGrey(192, 192, 192);
  canvas_ = new ICanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(paleGrey);

  currentBar_ = new IProgressIndicator(id + currentBarOffset, canvas_, canvas_,
                                       IRectangle(IPoint(25, 200), ISize(width - 50, 60)));
  overallBar_ = new IProgressIndicator(id + overallBarOffset, canvas_, canvas_,
                                       IRectangle(IPoint(25, 70), ISize(width - 50, 60)));
  countText_ = makeText(id + countTextOffset, canvas_, 50, 135, 250);
  rateText_ = makeText(id + rateTextOffset, canvas_, 350, 135, 100);
  rateText_->setAlignment(IStaticText::centerRight);
  rateUnit_ = makeText(id + rateUnitOffset, canvas_, 455, 135, 95, getResourceString(rateUnitText));
  sourceLabel_ = makeText(id + sourceLabelOffset, canvas_, 50, 290, 65, getResourceString(sourceText) + ":");
  targetLabel_ = makeText(id + targetLabelOffset, canvas_, 50, 265, 65, getResourceString(targetText) + ":");
  sourceText_ = makeText(id + sourceTextOffset, canvas_, 125, 290, 453);
  targetText_ = makeText(id + targetTextOffset, canvas_, 125, 265, 453);
  cancel_ = new IPushButton(id + cancelOffset, canvas_, canvas_, IRectangle(IPoint(254, 17), ISize(81, 34)));
  cancel_->setText(getResourceString(cancelText));
  ok_ = new IPushButton(id + okOffset, canvas_, canvas_, IRectangle(IPoint(254, 17), ISize(81, 34)));
  ok_->setText(getResourceString(okText));
  ok_->hide();
  setClient(canvas_);

  for (IProgressIndicator *bar : {currentBar_, overallBar_}) bar->setTicks(IProgressIndicator::scale1, 11,
                                                                              static_cast<unsigned long>((width - 150) / 10));
  if (copyMode_) {
    currentBar_->hide();
    rateText_->hide();
    rateUnit_->hide();
  } else {
    setUpBar(*currentBar_);
  }
  setUpBar(*overallBar_);
  overallBar_->setTickText(5, kvt::transfer::halfSizeLabel(totalSize));
  overallBar_->setTickText(10, kvt::transfer::sizeLabel(totalSize));

  // Read from the overall bar, which is set up in both modes; in FTP mode
  // the two bars are alike.
  armRange_ = overallBar_->armPixelRange();
  transferThread_->setVariable("StopGo", "GO");
  if (startDisplay) this->startDisplay();
}

void AProgressWindow::startDisplay() { displayThread_->start(this, &AProgressWindow::displayThread, true); }

AProgressWindow::~AProgressWindow()
{
  stopHandlingEventsFor(this);
  delete ok_;
  delete cancel_;
  delete targetText_;
  delete sourceText_;
  delete targetLabel_;
  delete sourceLabel_;
  delete rateUnit_;
  delete rateText_;
  delete countText_;
  delete overallBar_;
  delete currentBar_;
  delete canvas_;
}

void AProgressWindow::setUpBar(IProgressIndicator &bar)
{
  bar.setBackgroundColor(IColor(192, 192, 192));
  bar.setForegroundColor(IColor(0, 0, 0));
  bar.moveArmToPixel(0);
  for (unsigned long tick = 0; tick <= 10; ++tick) bar.setTickLength(tick, tick % 5 == 0 ? 10 : 6);
  bar.setTickText(0, "0");
  bar.setShaftBreadth(20);
  bar.setShaftPosition(IPoint(30, 40));
}

AProgressWindow &AProgressWindow::initializePart() { return makeConnections(); }

AProgressWindow &AProgressWindow::makeConnections()
{
  enableNotification();
  handleEventsFor(this);
  return *this;
}

void AProgressWindow::updateProgress(double bytesDone, unsigned long rate)
{
  // Only the places are taken here; the display thread shows the latest
  // ones at most once per frame, so a run of small files does not repaint
  // the window for each of them.
  std::lock_guard lock(bytesMutex_);
  // A held-back return of the arm to 0 is older than this report.
  armResetPending_ = false;
  report_.currentPixel = kvt::transfer::barPixel(bytesDone, currentFileBytes_, armRange_);
  report_.overallPixel = kvt::transfer::barPixel(bytesDone + bytesBefore_, totalBytes_, armRange_);
  report_.rate = rate;
  report_.pending = true;
}

void AProgressWindow::reportEventFailure(unsigned long errorNumber, unsigned long systemError)
{
  const IString message = getResourceString(errorText) + "\n" + getResourceString(windowsErrorText) + "\n" +
                          getResourceString(cannotContinueText);
  showErrorMessage("%s", kvt::transfer::fillText(message, {IString(errorNumber), IString(systemError)}).str().c_str());
}

int AProgressWindow::signalReady()
{
  setEvent(readyEvent_);
  const unsigned long error = twdGetLastError();
  if (error == 0) return 0;
  transferThread_->setVariable("StopGo", "ERROR");
  reportEventFailure(setReadyFailed, error);
  return static_cast<int>(error);
}

void AProgressWindow::stopDisplay()
{
  stopRequested_ = true;
  setEvent(dataEvent_);
}

int AProgressWindow::waitForData()
{
  const unsigned long outcome = waitForDataPolling();
  if (outcome == 0) return 0;
  // The transfer thread learns of the failure first, so that it does not
  // wait for a display that has gone while the message is up.
  transferThread_->setVariable("StopGo", "ERROR");
  setEvent(readyEvent_);
  if (outcome == waitTimedOut)
    showErrorMessage("%s", getResourceString(timeoutText).str().c_str());
  else
    reportEventFailure(dataWaitFailed, outcome);
  return static_cast<int>(dataWaitFailed);
}

int AProgressWindow::waitForDataPolling()
{
  // Once a frame the latest file of the feed, the latest upload report and
  // texts held back are shown; the limit counts from the last file that
  // came.
  auto since = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    const long long spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    if (spent >= static_cast<long long>(dataWaitLimit_)) return static_cast<int>(waitTimedOut);
    unsigned long step = dataWaitLimit_ - static_cast<unsigned long>(std::max(0ll, spent));
    // Once a frame at least: the feed (copy mode) or the upload reports
    // (FTP mode) are looked at; held-back texts wake it when due.
    step = std::min<unsigned long>(step, textInterval.count());
    if (textsPending_) {
      const long long due =
          std::chrono::ceil<std::chrono::milliseconds>(lastTexts_ + textInterval - now).count();
      step = std::min<unsigned long>(step, static_cast<unsigned long>(std::max(1ll, due)));
    }
    // In FTP mode the transfer loop waits for this thread's ready after
    // each file, and takes a thread without signs of life for stuck: the
    // looks once a frame while the announcement does not come are none.
    if (copyMode_ ? waitEvent(dataEvent_, step) : pollEvent(dataEvent_, step)) return 0;
    if (const unsigned long outcome = twdGetLastError(); outcome != waitTimedOut) return static_cast<int>(outcome);
    if (takeFeed()) since = Clock::now();
    showHeldBack();
  }
}

bool AProgressWindow::takeFeed()
{
  FileFeed *feed = feed_.load();
  FileFeed::File latest;
  if (!feed || !feed->newerThan(filesShown_, latest)) return false;
  filesShown_ = latest.count;
  {
    std::lock_guard lock(bytesMutex_);
    bytesBefore_ = latest.bytesBefore;
    currentFileBytes_ = latest.bytes;
  }
  pendingPixel_ = kvt::transfer::barPixel(latest.bytesBefore, totalBytes_, armRange_);
  pendingSource_ = latest.source;
  pendingTarget_ = latest.target;
  textsPending_ = true;
  return true;
}

void AProgressWindow::FileFeed::clear()
{
  std::lock_guard lock(mutex_);
  latest_ = File();
}

void AProgressWindow::FileFeed::announce(const IString &source, const IString &target, double megabytes)
{
  const double bytes = kvt::transfer::bytesOf(megabytes);
  std::lock_guard lock(mutex_);
  latest_.bytesBefore += latest_.bytes;
  latest_.bytes = bytes;
  ++latest_.count;
  latest_.source = source;
  latest_.target = target;
}

bool AProgressWindow::FileFeed::newerThan(long seen, File &latest)
{
  std::lock_guard lock(mutex_);
  if (latest_.count <= seen) return false;
  latest = latest_;
  return true;
}

void AProgressWindow::displayThread()
{
  int rc = 0;
  while (rc == 0) {
    rc = signalReady();
    if (rc == 0) rc = waitForData();
    if (rc == 0) {
      const IString stopGo = IThread::current().variable("StopGo");
      if (stopRequested_) rc = displayStopped;
      else if (stopGo == "STOP") rc = 1;
      else if (stopGo == "ERROR") rc = 2;
    }
    if (rc == 1) {
      IHeldCalls held;
      // Copy mode: the stop comes after the last file, which the display
      // may not have looked at yet; the completion follows at once.
      if (copyMode_) filesShown_ = std::max(filesShown_, numberOfFiles_);
      showFile(" ", " ", " ");
      // A stop before the last file counts as a file: show it all the same.
      if (!copyMode_) showReport();
      if (textsPending_) showTexts();
      ok_->show();
      cancel_->hide();
    }
    if (rc == 0) {
      resetEvent(dataEvent_);
      if (const unsigned long error = twdGetLastError(); error != 0) {
        transferThread_->setVariable("StopGo", "ERROR");
        setEvent(readyEvent_);
        reportEventFailure(resetDataFailed, error);
        rc = static_cast<int>(error);
      }
    }
    if (rc == 0) {
      const ICurrentThread &self = IThread::current();
      showFile(self.variable("source"), self.variable("target"), self.variable("size"));
    }
  }
  if (rc == 1) cancelWindow_->close();
  close();
}

void AProgressWindow::showFile(const IString &source, const IString &target, const IString &size)
{
  ++filesShown_;
  if (filesShown_ > numberOfFiles_) {
    // The completion replaces whatever was held back, but for the last
    // file's scale.
    if (!copyMode_ && textsPending_) showTickTexts();
    textsPending_ = false;
    {
      // The completion puts both arms at the end; nothing held back moves
      // them afterwards.
      std::lock_guard lock(bytesMutex_);
      armResetPending_ = false;
      report_.pending = false;
    }
    showCompletion();
    sourceText_->setText(source);
    targetText_->setText(target);
  } else {
    double before;
    {
      std::lock_guard lock(bytesMutex_);
      bytesBefore_ += currentFileBytes_;
      currentFileBytes_ = kvt::transfer::bytesOf(kvt::transfer::megabytesOfText(size));
      before = bytesBefore_;
      if (!copyMode_) armResetPending_ = true;
    }
    if (copyMode_) pendingPixel_ = kvt::transfer::barPixel(before, totalBytes_, armRange_);
    else pendingSize_ = size;
    pendingSource_ = source;
    pendingTarget_ = target;
    textsPending_ = true;
    // Files may follow each other faster than anyone reads them: their
    // texts, and the bar that belongs to them, are shown at most once per
    // interval, the last file's always.
    showHeldBack();
  }
}

void AProgressWindow::showHeldBack()
{
  if (Clock::now() - lastTexts_ < textInterval) return;
  // The texts and the bars of one showing wake the Qt thread once.
  IHeldCalls held;
  // The report first: a return of the arm to 0 held back for a newer file
  // comes after it.
  const bool moved = !copyMode_ && showReport();
  if (textsPending_) showTexts();
  else if (moved) lastTexts_ = Clock::now();
}

bool AProgressWindow::showReport()
{
  Report report;
  {
    std::lock_guard lock(bytesMutex_);
    if (!report_.pending) return false;
    report = report_;
    report_.pending = false;
  }
  const IString rate = report.rate == 0 ? IString() : IString(report.rate);
  if (rate != shownRate_) rateText_->setText(shownRate_ = rate);
  currentBar_->moveArmToPixel(report.currentPixel);
  overallBar_->moveArmToPixel(report.overallPixel);
  reportUpdates_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void AProgressWindow::showTexts()
{
  // The count last: once it shows a file, the rest of that file is set.
  // Files that are small beside the total often leave the arm where it is.
  if (copyMode_ && overallBar_->armPixel() != pendingPixel_) overallBar_->moveArmToPixel(pendingPixel_);
  if (!copyMode_) {
    showTickTexts();
    // Bytes of the file may have moved the arm already.
    std::lock_guard lock(bytesMutex_);
    if (armResetPending_) {
      currentBar_->moveArmToPixel(0);
      // A report not yet shown is of the file before.
      report_.currentPixel = 0;
    }
    armResetPending_ = false;
  }
  sourceText_->setText(pendingSource_);
  targetText_->setText(pendingTarget_);
  countText_->setText(kvt::transfer::fillText(countFormat_, {IString(filesShown_), IString(numberOfFiles_)}));
  textsPending_ = false;
  lastTexts_ = Clock::now();
  textUpdates_.fetch_add(1, std::memory_order_relaxed);
}

void AProgressWindow::showTickTexts()
{
  // Files of one size share their labels.
  const IString half = kvt::transfer::halfSizeLabelOfText(pendingSize_);
  const IString whole = kvt::transfer::sizeLabelOfText(pendingSize_);
  if (half != shownHalf_) currentBar_->setTickText(5, shownHalf_ = half);
  if (whole != shownWhole_) currentBar_->setTickText(10, shownWhole_ = whole);
}

void AProgressWindow::showCompletion()
{
  cancel_->disable();
  countText_->setText(getResourceString(completeText));
  rateText_->hide();
  rateUnit_->hide();
  const unsigned long last = armRange_ > 0 ? armRange_ - 1 : 0;
  currentBar_->moveArmToPixel(last);
  overallBar_->moveArmToPixel(last);
}

bool AProgressWindow::command(ICommandEvent &event)
{
  const unsigned long offset = event.commandId() - id();
  if (offset == cancelOffset) {
    cancelWindow_->show();
    cancelWindow_->setFocus();
    transferThread_->setVariable("StopGo", "STOP");
    signalReady();
    return true;
  }
  if (offset == okOffset) {
    cancelWindow_->close();
    close();
    return true;
  }
  return false;
}

bool AProgressWindow::systemCommand(ICommandEvent &event)
{
  // Only OK, the display thread and the engine close the window.
  return event.commandId() == ICommandEvent::systemClose;
}
