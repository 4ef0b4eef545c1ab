#pragma once

// The progress window of a long catalogue operation. Each update waits for
// the window, so a position is shown at most every 100 ms however fast the
// records go by.

#include <memory>

#include "foundation/events.h"
#include "foundation/mprogressobject.h"

class IWindow;

class CatalogProgress {
public:
  // No window unless shown is set.
  CatalogProgress(bool shown, double maximum, int cancelButton, IWindow *owner)
  {
    if (shown) window_ = std::make_unique<MProgressObject>(maximum, cancelButton, owner);
  }
  ~CatalogProgress() { close(); }
  CatalogProgress(const CatalogProgress &) = delete;
  CatalogProgress &operator=(const CatalogProgress &) = delete;

  bool isShown() const { return window_ != nullptr; }
  // Shows text and count when count is a multiple of every.
  void update(const IString &text, unsigned long count, unsigned long every)
  {
    if (!window_ || count % every != 0) return;
    const unsigned long now = getTickCount();
    if (shownOnce_ && now - lastShown_ < 100) return;
    shownOnce_ = true;
    lastShown_ = now;
    window_->updateIndicatorText(text, static_cast<int>(count));
  }
  void show(const IString &text, unsigned long count)
  {
    if (window_) window_->updateIndicatorText(text, static_cast<int>(count));
  }
  bool cancelled() const { return window_ && window_->progressCanceled() == "Yes"; }
  void close()
  {
    if (window_) window_->closeProgressWindow();
    window_.reset();
  }

private:
  std::unique_ptr<MProgressObject> window_;
  unsigned long lastShown_ = 0;
  bool shownOnce_ = false;
};
