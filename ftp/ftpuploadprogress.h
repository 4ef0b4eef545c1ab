#pragma once

// Progress of an upload for the transfer progress window: reported every
// second block, with a rate in bytes per millisecond renewed every fourth
// block, so a fast transfer does not flood the window.

class AProgressWindow;

namespace kvt::ftp {

class UploadProgress {
public:
  struct Report {
    bool due = false;         // report after this block
    double bytesSent = 0;     // total so far
    unsigned long rate = 0;   // bytes per millisecond; 0 until the fourth block
  };

  explicit UploadProgress(unsigned long startTick) : rateBase_(startTick) {}

  // Called after each block that went out whole.
  Report blockSent(unsigned long bytes, unsigned long nowTick);

private:
  int blockCounter_ = 1;
  int reportCounter_ = 1;
  double total_ = 0;
  double bytesSinceRate_ = 0;
  unsigned long rate_ = 0;
  unsigned long rateBase_;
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
