#pragma once

// Progress of an upload for the transfer progress window: reported every
// second block, with a rate in bytes per millisecond renewed every fourth
// block, so a fast transfer does not flood the window. Reports also keep
// at least a frame apart, from one file to the next as well: the window
// shows at most one per frame. The block that completes a file of known
// size is always reported, so the bars show the file whole.

class AProgressWindow;

namespace kvt::ftp {

class UploadProgress {
public:
  struct Report {
    bool due = false;         // report after this block
    double bytesSent = 0;     // total so far
    unsigned long rate = 0;   // bytes per millisecond; 0 until the fourth block
  };

  // About a frame (milliseconds): reports closer together than this show
  // nothing anyone can see.
  static constexpr unsigned long reportInterval = 25;

  // lastReportTick: when the previous upload of the session last reported
  // (0: none yet); fileBytes: the size of the file, 0 when unknown.
  explicit UploadProgress(unsigned long startTick, unsigned long lastReportTick = 0, double fileBytes = 0)
      : rateBase_(startTick), lastReport_(lastReportTick), fileBytes_(fileBytes)
  {
  }

  // Called after each block that went out whole.
  Report blockSent(unsigned long bytes, unsigned long nowTick);
  // When the last report was due (the lastReportTick given when none was).
  unsigned long lastReportTick() const { return lastReport_; }

private:
  int blockCounter_ = 1;
  int reportCounter_ = 1;
  double total_ = 0;
  double bytesSinceRate_ = 0;
  unsigned long rate_ = 0;
  unsigned long rateBase_;
  unsigned long lastReport_;
  double fileBytes_;
};

// The transfer progress window's update, registered by the window's
// subsystem; without one, reports go nowhere.
using UploadProgressFunction = void (*)(AProgressWindow *window, double bytesSent, unsigned long rate);
void setUploadProgressFunction(UploadProgressFunction function);
void reportUploadProgress(AProgressWindow *window, double bytesSent, unsigned long rate);

// True when the calling thread's value "StopGo" asks the transfer to stop.
bool uploadStopRequested();

// Milliseconds of a monotonic clock.
unsigned long tickCount();

}  // namespace kvt::ftp
