#include "foundation/atracewindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/atracequeue.h"
#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "foundation/tracelines.h"
#include "foundation/windowplacement.h"
#include "platform/os/fileprimitives.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/ititle.h"

namespace {

constexpr unsigned long canvasId = 32776;
// The field's own limit; the trace it shows stays below it (about
// traceFieldLimit characters and a marker line).
constexpr unsigned long fieldLimit = 44000;
// Text of the line that replaces what a cut took away.
constexpr unsigned long cutMarkerText = 10722;
// Shown in the empty field, so a new window does not look broken.
constexpr unsigned long emptyNoteText = 10729;
// While texts keep arriving the field is updated at most this often: each
// update lays out the lines added and scrolls; made at each pause of the
// queue, the 20,000 lines of a 10,000-shelf catalogue job took 0.5-0.8 s
// of processor time.
constexpr unsigned long showIntervalMs = 100;
// Texts held for the field beyond this many characters are cut to what
// the field keeps at once, so a long burst does not grow them without
// bound.
constexpr std::size_t pendingFold = 1 << 20;

// The trace file holds what the suite's components trace (hosts, users,
// paths): it is created for its owner only. The previous run's trace is
// kept as the older file, so a restart after a failure does not lose it;
// an empty trace does not push out an older one. -1 without a file.
int openTraceFile(const IString &path)
{
  if (path.isEmpty()) return -1;
  struct stat st {};
  if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    (void)std::rename(path, kvt::foundation::olderTracePath(path));
  return kvt::os::prim::retry(
      [&] { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600); });
}

}  // namespace

IRectangle ATraceWindow::defaultFramingSpec()
{
  // 30 pixels from the desktop's left and top edges.
  const long height = IWindow::desktopWindow()->size().height();
  return IRectangle(IPoint(30, height - 414), ISize(512, 384));
}

IFrameWindow::Style ATraceWindow::defaultStyle() { return IFrameWindow::defaultStyle(); }

ATraceWindow::ATraceWindow(ATraceQueue *queue, const IString &traceFilePath, IWindow *owner, unsigned long id,
                           IWindow *parent, const IRectangle &rect, const IFrameWindow::Style &style,
                           const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title), queue_(queue)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  field_ = new IMultiLineEdit(id + 1, canvas_, canvas_, IRectangle(),
                              IMultiLineEdit::defaultStyle() | IMultiLineEdit::readOnly |
                                  IMultiLineEdit::verticalScroll | IMultiLineEdit::horizontalScroll);
  buttonCanvas_ = new ISetCanvas(id + 2, canvas_, canvas_);
  pushButton_ = new IPushButton(id + 4, buttonCanvas_, buttonCanvas_);
  title_ = new ITitle(this, kvt::foundation::traceWindowTitle);

  canvas_->addToCell(field_, 2, 2);
  canvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setRowHeight(2, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(3, IMultiCellCanvas::defaultCellHeight(), false);

  field_->setFont(IFont("Fixedsys"));
  field_->setLimit(fieldLimit);
  field_->setEmptyNote(getResourceString(emptyNoteText));

  setIcon(appIcon);
  setClient(canvas_);
  setFocus();

  registration_ = std::make_unique<kvt::foundation::StatusWindowRegistration>(this, kvt::foundation::traceWindowTitle);
  traceFile_ = openTraceFile(traceFilePath);
}

ATraceWindow::~ATraceWindow()
{
  debug_file << "ATraceWindow::~ATraceWindow() entry" << std::endl;
  showTimer_.stop();
  registration_.reset();
  stopHandlingNotificationsFor(*pushButton_);
  stopHandlingNotificationsFor(*this);
  stopHandlingEventsFor(this);
  delete title_;
  delete pushButton_;
  delete buttonCanvas_;
  delete field_;
  delete canvas_;
  if (traceFile_ >= 0) kvt::os::prim::closeDescriptor(traceFile_);
  debug_file << "ATraceWindow::~ATraceWindow() exit" << std::endl;
}

ATraceWindow &ATraceWindow::initializePart()
{
  makeConnections();
  return *this;
}

ATraceWindow &ATraceWindow::makeConnections()
{
  handleEventsFor(this);
  enableNotification();
  canvas_->enableNotification();
  field_->enableNotification();
  buttonCanvas_->enableNotification();
  pushButton_->enableNotification();
  handleNotificationsFor(*pushButton_);
  handleNotificationsFor(*this);
  return *this;
}

ATraceWindow &ATraceWindow::putLineIntoWindow()
{
  // One message takes every text queued by then (a text that finds the
  // queue empty posts the next one).
  const std::size_t before = pending_.size();
  for (IString text; queue_->take(text);) pending_ += text.str();
  if (pending_.size() == before) return *this;
  // The texts reach the file before the field, unbuffered: a user who
  // reads the file while the program runs, or after it was killed, finds
  // every line the window has shown. A failed write drops the texts from
  // the file only.
  if (traceFile_ >= 0) (void)kvt::os::prim::writeAll(traceFile_, pending_.data() + before, pending_.size() - before);
  unshown_ = true;
  if (pending_.size() > pendingFold) {
    // The field keeps only the trace's last traceFieldLimit + 1
    // characters, so older pending texts would be cut anyway.
    // The cut does not split a UTF-8 sequence, which would make the field
    // read the whole text as Windows-1252.
    std::size_t cut = pending_.size() - (kvt::foundation::traceFieldLimit + 1);
    while (cut < pending_.size() && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80) ++cut;
    pending_.erase(0, cut);
    pendingCut_ = true;
  }
  if (!showTimer_.isStarted()) {
    showField();
    showTimer_.start([this] { onShowTick(); }, showIntervalMs);
  }
  return *this;
}

void ATraceWindow::onShowTick()
{
  if (!unshown_) {
    showTimer_.stop();
    return;
  }
  showField();
}

void ATraceWindow::showField()
{
  unshown_ = false;
  field_->disableUpdate();
  // Only the new texts are added (and the lines cut above them dropped):
  // setting the whole text laid out up to 44,000 characters again at
  // every tick while a job traced.
  if (!pending_.empty() || pendingCut_) {
    // Texts cut already are shown below the marker whatever their length.
    field_->addKeepingTail(IString(std::move(pending_)), pendingCut_ ? 0 : kvt::foundation::traceFieldLimit,
                           kvt::foundation::traceFieldLimit + 1, getResourceString(cutMarkerText));
    pending_.clear();
    pendingCut_ = false;
  }
  const unsigned long lines = field_->numberOfLines();
  const unsigned long visible = field_->visibleLines();
  field_->setTop(lines > visible ? lines - visible : 0);
  field_->enableUpdate();
}

ATraceWindow &ATraceWindow::pushButtonClose()
{
  minimize();
  return *this;
}

ATraceWindow &ATraceWindow::restoreAndActivate()
{
  restore();
  show();
  setFocus();
  return *this;
}

IObserver &ATraceWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  if (&event.notifier() == pushButton_ && event.notificationId() == IButton::buttonClickId) pushButtonClose();
  return *this;
}

bool ATraceWindow::systemCommand(ICommandEvent &event)
{
  // Closing would lose the trace: the window is minimised instead and
  // lives until the trace thread ends.
  if (event.commandId() == ICommandEvent::systemClose) {
    pushButtonClose();
    return true;
  }
  return false;
}
