#include "foundation/atracewindow.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/atracequeue.h"
#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "foundation/tracelines.h"
#include "foundation/windowplacement.h"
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
// The field's own limit; the text it is given stays below it (about
// traceFieldLimit characters and a marker line).
constexpr unsigned long fieldLimit = 44000;
// Text of the line that replaces what a cut took away.
constexpr unsigned long cutMarkerText = 10722;
// Shown in the empty field, so a new window does not look broken.
constexpr unsigned long emptyNoteText = 10729;
// While texts keep arriving the field is set at most this often: setting
// it means laying out its whole text (up to 40,000 characters) again; set
// at each pause of the queue, the 20,000 lines of a 10,000-shelf catalogue
// job took 0.5-0.8 s of processor time.
constexpr unsigned long showIntervalMs = 100;
// Texts held for the field beyond this many characters are folded into
// its text at once, so a long burst does not grow them without bound.
constexpr std::size_t pendingFold = 1 << 20;

// The trace file holds what the suite's components trace (hosts, users,
// paths): it is created for its owner only.
std::FILE *openTraceFile(const IString &path)
{
  if (path.isEmpty()) return nullptr;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE *file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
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
  if (traceFile_) std::fclose(traceFile_);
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
  for (IString text; queue_->take(text);) {
    if (traceFile_) std::fwrite(text.str().data(), 1, text.length(), traceFile_);
    pending_ += text.str();
  }
  if (pending_.size() == before) return *this;
  unshown_ = true;
  if (pending_.size() > pendingFold) {
    // Cutting the texts together gives what cutting them one by one gives.
    fieldText_ = kvt::foundation::traceFieldText(fieldText_, IString(std::move(pending_)),
                                                 getResourceString(cutMarkerText));
    pending_.clear();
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
  if (!pending_.empty()) {
    fieldText_ = kvt::foundation::traceFieldText(fieldText_, IString(std::move(pending_)),
                                                 getResourceString(cutMarkerText));
    pending_.clear();
  }
  unshown_ = false;
  field_->disableUpdate();
  field_->setText(fieldText_);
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
