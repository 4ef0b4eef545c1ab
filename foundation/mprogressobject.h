#pragma once

// MProgressObject: the progress window of a long operation, as its caller
// drives it. The window ("TWD - Progress Window": a bar, a line of text and,
// on request, a Cancel button) lives on a thread of its own, so it is
// painted and its Cancel button answers while the caller's thread is busy.
//
// Calling order: construct; any number of updateIndicatorText,
// restartIndicator, progressCanceled and showCancelButton; then
// closeProgressWindow (the destructor closes a window left open). A typical
// caller updates before each item and, when showCancelButton() is set,
// stops when progressCanceled() is "Yes". One caller thread drives one
// object. An object whose window could not be made accepts every call and
// does nothing.

#include <memory>

#include "platform/base/istring.h"

class IThread;
class IWindow;
class mProgressIndicator;

class MProgressObject {
public:
  // maximum: the bar's end value (0 or less counts as 1). A window without
  // owner, shown in its place among the suite's windows.
  MProgressObject(double maximum, int cancelButton);
  MProgressObject(double maximum, int cancelButton, IWindow *owner);
  // noPlacement nonzero: the window keeps its default place.
  MProgressObject(double maximum, int cancelButton, int noPlacement);
  virtual ~MProgressObject();
  MProgressObject(const MProgressObject &) = delete;
  MProgressObject &operator=(const MProgressObject &) = delete;

  // Shows the text and moves the bar to value (0 to the maximum).
  void updateIndicatorText(const IString &text, int value);
  // The bar back to its start with a new maximum; the text cleared.
  void restartIndicator(int newMaximum);
  int showCancelButton() const { return cancelButton_; }
  // "Yes" once Cancel was clicked; the empty text before and without window.
  IString progressCanceled() const;
  // Closes the window and waits for its thread to end.
  void closeProgressWindow();

  int progressWndCreated() const { return windowCreated_; }
  void setProgressWndCreated(int created) { windowCreated_ = created; }
  int windowWithoutBar() const { return withoutBar_; }
  void setWindowWithoutBar(int withoutBar) { withoutBar_ = withoutBar; }

  // The window thread's body.
  void startProgressIndicator();

  // The frame while it exists (for tests and the suite's own windows).
  mProgressIndicator *window() const { return window_; }

private:
  void start(bool reportStartFailure);

  void *readyEvent_ = nullptr;
  double maximum_;
  IString text_;
  int cancelButton_;
  mProgressIndicator *window_ = nullptr;
  std::unique_ptr<IThread> thread_;
  int windowCreated_ = 0;
  int withoutBar_ = 0;
  IWindow *owner_ = nullptr;
  int noPlacement_ = 0;
  int updateFailed_ = 0;
};
