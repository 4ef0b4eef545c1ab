/*
 * Counts the blocks of an upload, decides which are worth a report and passes reports to a
 * registered function. The counters belong to one UploadProgress, while the function is shared by
 * the whole process.
 */
#include "ftp/ftpuploadprogress.h"

#include <atomic>
#include <chrono>

#include "platform/os/ithread.h"

namespace kvt::ftp {

namespace {

// Atomic, so it can be set while another thread reports.
std::atomic<UploadProgressFunction> progressFunction{nullptr};

}  // namespace

UploadProgress::Report UploadProgress::blockSent(unsigned long bytes, unsigned long nowTick)
{
  total_ += bytes;
  bytesSinceRate_ += bytes;
  bool everySecond = false;
  if (blockCounter_ < 2) {
    ++blockCounter_;
  } else {
    everySecond = true;
    if (reportCounter_ >= 2) {
      // At least 1, so two calls within one tick do not divide by zero. Four blocks of 1000 bytes
      // in 20 ms give 200.
      unsigned long elapsed = nowTick > rateBase_ ? nowTick - rateBase_ : 1;
      rate_ = static_cast<unsigned long>(bytesSinceRate_ / static_cast<double>(elapsed));
      rateBase_ = nowTick;
      reportCounter_ = 1;
      bytesSinceRate_ = 0;
    } else {
      ++reportCounter_;
    }
    blockCounter_ = 1;
  }
  // The block that reaches the size (once, should the file grow meanwhile).
  const bool complete = fileBytes_ > 0 && total_ >= fileBytes_ && total_ - bytes < fileBytes_;
  const bool apart = lastReport_ == 0 || nowTick - lastReport_ >= reportInterval;
  const bool due = complete || (everySecond && apart);
  // A report held back leaves this unchanged, so the interval runs from the last one due.
  if (due) lastReport_ = nowTick;
  return {due, total_, rate_};
}

void setUploadProgressFunction(UploadProgressFunction function)
{
  progressFunction.store(function);
}

void reportUploadProgress(AProgressWindow *window, double bytesSent, unsigned long rate)
{
  // Loaded once, so the pointer tested is the one called.
  if (UploadProgressFunction function = progressFunction.load()) function(window, bytesSent, rate);
}

bool uploadStopRequested()
{
  return IThread::current().variable("StopGo") == "STOP";
}

unsigned long tickCount()
{
  using namespace std::chrono;
  return static_cast<unsigned long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace kvt::ftp
