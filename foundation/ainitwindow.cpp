/*
 * Shows a start-up window with product texts, a phase line and a running clock. The constructor
 * builds the controls, notes the start time and, if it was given a thread, starts runTimer() on
 * it. That loop waits one step, reads the "timerFlag" variable of its own thread and turns the
 * number into a text, a show or a hide, then refreshes the clock. A flag of 0 or a failed step
 * ends the loop, and the window closes or hides. The destructor stops the thread before it deletes
 * the controls.
 */
#include "foundation/ainitwindow.h"

#include <charconv>

#include "foundation/anationallanguageobject.h"
#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/os/ithread.h"
#include "platform/ui/icolor.h"
#include "platform/ui/ifont.h"
#include "platform/ui/iiconcontrol.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"

namespace {

constexpr unsigned long canvasId = 32776;
constexpr long stepMilliseconds = 900;
constexpr long frameWidth = 564;
constexpr long frameHeight = 350;

IFont titleFont(unsigned long points)
{
  IFont font("Times New Roman", points);
  font.setItalic();
  return font;
}

// The flag as a number; empty text and text that is not one give 0.
long phaseOf(const IString &flag)
{
  const std::string text = IString::stripBlanks(flag).str();
  long value = 0;
  // from_chars stops quietly at the first character that does not fit, so the end is compared as
  // well: " 7 " gives 7, but "7x" gives 0. Since 0 ends the loop in runTimer(), a malformed flag
  // ends it too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

IString timeFormat()
{
  // The fixed format serves while there is no national language object.
  return aNationalLanguageObject ? aNationalLanguageObject->timeFormat() : IString("%H:%M:%S");
}

}  // namespace

IRectangle AInitWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - 300) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AInitWindow::defaultStyle()
{
  return (IFrameWindow::defaultStyle() | IFrameWindow::titleBar | IFrameWindow::sizingBorder) &
         ~(IFrameWindow::systemMenu | IFrameWindow::minimizeButton | IFrameWindow::maximizeButton);
}

const char *AInitWindow::defaultTitle()
{
  // The string is static so that the returned pointer stays valid. The text is fetched on the
  // first call only.
  static const std::string title = getResourceString(10201).str();
  return title.c_str();
}

AInitWindow::AInitWindow(IThread **threads, unsigned long id, IWindow *parent, IWindow *owner,
                         const IRectangle &framing, const IFrameWindow::Style &style, const char *title,
                         Timing timing)
    : IFrameWindow(id, parent, owner, framing, style, title), threads_(threads), timing_(std::move(timing))
{
  // A caller can supply its own step and clock; these defaults fill in what was left empty. The
  // step's result tells runTimer() whether to go on.
  if (!timing_.step) timing_.step = [] { return IThread::current().sleep(stepMilliseconds); };
  if (!timing_.now) timing_.now = [] { return ITime::now(); };

  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  productName_ = new IStaticText(id + productNameId, canvas_, canvas_);
  version_ = new IStaticText(id + versionId, canvas_, canvas_);
  notice_ = new IStaticText(id + noticeId, canvas_, canvas_);
  leftIcon_ = new IIconControl(id + iconId, canvas_, canvas_, appIcon);
  rightIcon_ = new IIconControl(id + iconId, canvas_, canvas_, appIcon);
  blankLine_ = new IStaticText(id + blankLineId, canvas_, canvas_);
  phaseText_ = new IStaticText(id + phaseTextId, canvas_, canvas_);
  elapsedTime_ = new IStaticText(id + elapsedTimeId, canvas_, canvas_);

  productName_->setFont(titleFont(18));
  productName_->setForegroundColor(IColor(IColor::black));
  productName_->setAlignment(IStaticText::centerCenter);
  productName_->setText(getResourceString(10102));
  blankLine_->setFont(titleFont(14));
  blankLine_->setForegroundColor(IColor(IColor::black));
  blankLine_->setAlignment(IStaticText::centerCenter);
  version_->setForegroundColor(IColor(IColor::black));
  version_->setAlignment(IStaticText::centerCenter);
  version_->setText(getResourceString(10104) + " " + ourVersion());
  elapsedTime_->setForegroundColor(IColor(IColor::black));
  // Shows a zero time until the loop makes its first update.
  elapsedTime_->setText(ITime(0ul).asString(timeFormat()));
  phaseText_->setText(getResourceString(10214));
  notice_->setAlignment(IStaticText::topLeftWrapped);
  notice_->setText(getResourceString(10105) + " " + getResourceString(10108) + " " + getResourceString(10109));

  setFocus();
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  setClient(canvas_);
  // Needs the notice's text, which was set above, to work out the height.
  sizeNotice();
  canvas_->addToCell(leftIcon_, 3, 2);
  canvas_->addToCell(rightIcon_, 7, 2);
  canvas_->addToCell(productName_, 5, 2, 2);
  canvas_->addToCell(blankLine_, 5, 3, 2);
  canvas_->addToCell(version_, 5, 4, 2);
  canvas_->addToCell(elapsedTime_, 3, 6, 2);
  canvas_->addToCell(phaseText_, 6, 6);
  canvas_->addToCell(notice_, 3, 8, 5);
  canvas_->setColumnWidth(6, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(9, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(5, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(9, IMultiCellCanvas::defaultCellHeight(), false);

  // The start time is set before the thread starts, because updateTimer() subtracts it on that
  // thread. The thread starts last, when all the controls it uses exist.
  startTime_ = timing_.now();
  if (threads_ && threads_[0]) threads_[0]->start(this, &AInitWindow::runTimer, true);
}

AInitWindow::~AInitWindow()
{
  // The timer thread uses the controls: it ends before they go.
  if (threads_ && threads_[0] && threads_[0]->isStarted()) threads_[0]->stop();
  delete elapsedTime_;
  delete phaseText_;
  delete blankLine_;
  delete rightIcon_;
  delete leftIcon_;
  delete notice_;
  delete version_;
  delete productName_;
  delete canvas_;
}

void AInitWindow::sizeNotice()
{
  const IFont font(notice_);
  // The wrapping width is the frame's width less 50, so the default 564 gives 514. A notice of 3
  // lines with characters 16 high would then get a minimum height of 48. The test below keeps a
  // negative width from turning into a huge unsigned one.
  const long width = rect().width() - 50;
  if (width <= 0) return;
  const unsigned long lines = font.textLines(notice_->text(), static_cast<unsigned long>(width));
  notice_->setMinimumSize(ISize(0, static_cast<long>(lines * font.maxCharHeight())));
}

AInitWindow &AInitWindow::initializePart()
{
  makeConnections();
  return *this;
}

AInitWindow &AInitWindow::makeConnections()
{
  canvas_->enableNotification();
  enableNotification();
  return *this;
}

void AInitWindow::runTimer()
{
  setMousePointer(iPointerWait);
  // The wait comes before the flag is read, so with the default step a new phase can take about
  // 900 ms to show.
  while (timing_.step()) {
    const long phase = phaseOf(IThread::current().variable("timerFlag"));
    if (phase == 0) break;
    switch (phase) {
    case 7:
      // Phase 7 restarts the clock and brings the window up; phase 2 shows the same text but lets
      // the clock run on.
      startTime_ = timing_.now();
      phaseText_->setText(getResourceString(10210));
      show();
      setFocus();
      break;
    case 2: phaseText_->setText(getResourceString(10210)); break;
    case 3: phaseText_->setText(getResourceString(10211)); break;
    case 4: phaseText_->setText(getResourceString(10212)); break;
    case 5: phaseText_->setText(getResourceString(10213)); break;
    case 8: phaseText_->setText(getResourceString(10215)); break;
    // Only hides the window. The loop goes on, so a later 7 can show it again.
    case 6: hide(); break;
    // An unknown number keeps the old text, and the clock still advances.
    default: break;
    }
    updateTimer();
  }
  setMousePointer(IPointerHandle());
  // Reached however the loop ended. Only a profile under library management closes the window;
  // without a profile it is just hidden.
  if (vaskProfile && vaskProfile->usingLibraryManagement()) close();
  else hide();
}

void AInitWindow::updateTimer()
{
  // The time is taken afresh as a difference rather than by adding up steps, so uneven waits do
  // not build up an error. A start at 10:00:00 and a clock at 10:01:05 give 65 seconds.
  const ITime elapsed = timing_.now() - startTime_;
  elapsedSeconds_ = elapsed.asSeconds();
  elapsedTime_->setText(elapsed.asString(timeFormat()));
}
