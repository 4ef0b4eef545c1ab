#pragma once

// AInitWindow: the receiver's start-up window: product, version, notice,
// an elapsed-time clock and the start-up phase. The program builds it on
// the thread that owns it and hands in a thread object, which the window
// starts on runTimer. Start-up code steers it only through that thread's
// per-thread value "timerFlag" (a decimal number):
//   0, empty or not a number  the timer ends: the window closes under
//                             library management, else it hides
//   7                         the clock restarts; "Reading..."; shown
//   2, 3, 4, 5, 8             the phase texts 10210..10213, 10215
//   6                         hidden (the timer goes on)
//   other numbers             only the clock moves
// The value is read every 900 ms and stays in force until it is changed.
// The window's destructor stops and joins the timer thread.

#include <atomic>
#include <functional>

#include "platform/base/itime.h"
#include "platform/ui/iframewindow.h"

class IIconControl;
class IMultiCellCanvas;
class IStaticText;
class IThread;

class AInitWindow : public IFrameWindow {
public:
  // How the timer waits and reads the time; tests put their own in.
  struct Timing {
    // Waits one step (900 ms); false when the thread was asked to stop.
    std::function<bool()> step;
    std::function<ITime()> now;
  };

  enum ControlOffset : unsigned long {
    productNameId = 1,
    versionId = 2,
    noticeId = 3,
    iconId = 4,
    blankLineId = 7,
    phaseTextId = 8,
    elapsedTimeId = 9,
  };

  AInitWindow(IThread **threads, unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing,
              const IFrameWindow::Style &style, const char *title, Timing timing = Timing());
  ~AInitWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle();

  virtual AInitWindow &initializePart();
  virtual void runTimer();
  virtual void updateTimer();
  virtual AInitWindow &makeConnections();

  // The last elapsed time shown.
  ITime elapsed() const { return ITime(elapsedSeconds_.load()); }

private:
  void sizeNotice();

  IMultiCellCanvas *canvas_;
  IStaticText *productName_;
  IStaticText *version_;
  IStaticText *notice_;
  IIconControl *leftIcon_;
  IIconControl *rightIcon_;
  IStaticText *blankLine_;
  IStaticText *phaseText_;
  IStaticText *elapsedTime_;
  ITime startTime_{0ul};
  std::atomic<unsigned long> elapsedSeconds_{0};
  IThread **threads_;
  Timing timing_;
};
