/*
 * Builds a modal dialog over a process object, lets the user edit a log directory and a pair of
 * copy choices, and writes them back on OK. The constructor creates the controls and fills them
 * from the process, and initializePart then connects the handlers, without which no button reacts.
 * After that the process is untouched until OK has passed its directory checks. The process
 * pointer is borrowed: it must not be null and must outlive the window.
 */
#include "transfer/aprocessoptionswindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "platform/base/inotificationevent.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/isettingbutton.h"
#include "platform/ui/istatictext.h"
#include "transfer/ftpprocesstext.h"
#include "transfer/processobject.h"

namespace {

constexpr long frameWidth = 545;
constexpr long frameHeight = 362;
constexpr unsigned long titleText = 11701;
constexpr unsigned long notAbsoluteText = 11702;
constexpr unsigned long allFilesText = 11705;
constexpr unsigned long newFilesText = 11706;
constexpr unsigned long logLabelText = 11707;
constexpr unsigned long questionText = 11708;
constexpr unsigned long closingNoteText = 11710;
constexpr unsigned long okText = 10301;
constexpr unsigned long cancelText = 10306;
constexpr unsigned long helpText = 10307;

IPushButton *makeButton(unsigned long id, ISetCanvas *parent, unsigned long text)
{
  auto *button = new IPushButton(id, parent, parent, IRectangle(), IPushButton::defaultStyle() | IWindow::tabStop);
  button->setText(getResourceString(text));
  return button;
}

// The text wraps within its cell, so the callers set a minimum size to reserve the height it
// needs.
IStaticText *makeText(unsigned long id, IMultiCellCanvas *parent, unsigned long text)
{
  auto *label = new IStaticText(id, parent, parent);
  label->setAlignment(IStaticText::topLeftWrapped);
  label->setText(getResourceString(text));
  label->setForegroundColor(IColor(0, 0, 0));
  return label;
}

}  // namespace

// The origin is half of what the desktop leaves over: a desktop of 1365 by 768 gives (1365 - 545)
// / 2 = 410 and (768 - 362) / 2 = 203.
IRectangle AProcessOptionsWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style AProcessOptionsWindow::defaultStyle()
{
  return IFrameWindow::titleBar | IFrameWindow::sizingBorder;
}

IString AProcessOptionsWindow::defaultTitle() { return getResourceString(titleText); }

AProcessOptionsWindow::AProcessOptionsWindow(processObject *process, IWindow *owner, bool newItems, unsigned long id,
                                             IWindow *parent, const IRectangle &framing,
                                             const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), process_(process)
{
  canvas_ = new IMultiCellCanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(IColor(IColor::paleGray));

  logLabel_ = makeText(id + logLabelOffset, canvas_, logLabelText);
  logLabel_->setMinimumSize(ISize(10, 20));
  logDirectory_ = new IEntryField(id + logDirectoryOffset, canvas_, canvas_, IRectangle(),
                                  IEntryField::defaultStyle() | IWindow::tabStop);
  // Without a profile the field keeps its default font.
  if (vaskProfile) logDirectory_->setFont(vaskProfile->entryFieldFont());
  // The limit is raised before the text goes in, so that a long default directory is held against
  // 1024 characters and not against the field's own default.
  logDirectory_->setLimit(logDirectoryLimit);
  logDirectory_->setText(process_->defaultLogDirectory());
  question_ = makeText(id + questionOffset, canvas_, questionText);
  question_->setMinimumSize(ISize(10, 60));
  newFiles_ = new IRadioButton(id + newFilesOffset, canvas_, canvas_, IRectangle(),
                               IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  newFiles_->setText(getResourceString(newFilesText));
  allFiles_ = new IRadioButton(id + allFilesOffset, canvas_, canvas_, IRectangle(),
                               IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  allFiles_->setText(getResourceString(allFilesText));
  for (IRadioButton *choice : {newFiles_, allFiles_}) choice->setBackgroundColor(IColor(IColor::paleGray));
  closingNote_ = makeText(id + closingNoteOffset, canvas_, closingNoteText);
  closingNote_->setMinimumSize(ISize(10, 20));

  buttons_ = new ISetCanvas(id + buttonRowOffset, canvas_, canvas_);
  buttons_->setBackgroundColor(IColor(IColor::paleGray));
  ok_ = makeButton(id + okOffset, buttons_, okText);
  ok_->enableDefault();
  cancel_ = makeButton(id + cancelOffset, buttons_, cancelText);
  help_ = makeButton(id + helpOffset, buttons_, helpText);

  // The numbers are first column, first row, columns spanned and rows spanned. The question covers
  // columns 2 to 56 and so takes in column 54, which grows with the window; the entry field ends
  // at column 51 and keeps its width.
  canvas_->addToCell(logLabel_, 2, 4, 30, 1);
  canvas_->addToCell(logDirectory_, 2, 6, 50, 1);
  canvas_->addToCell(question_, 2, 10, 55, 1);
  canvas_->addToCell(newFiles_, 8, 13, 20, 1);
  canvas_->addToCell(allFiles_, 8, 14, 20, 1);
  canvas_->addToCell(closingNote_, 2, 16, 30, 1);
  canvas_->addToCell(buttons_, 10, 18, 30, 1);
  canvas_->setColumnWidth(54, 0, true);
  setClient(canvas_);

  // The flags are shown as they stand. Notifications are not connected yet, so selecting one
  // button here does not clear the other, and two flags of 0 leave both unselected.
  allFiles_->select(process_->copyAll() != 0);
  newFiles_->select(process_->copyChanged() != 0);
  // Nothing chosen is new: the question about new items is not asked.
  if (!newItems)
    for (IWindow *control : std::initializer_list<IWindow *>{allFiles_, newFiles_, question_, closingNote_}) {
      // Hidden buttons keep their selection, so OK still writes the flags the process came with,
      // as 1 or 0.
      control->disable();
      control->hide();
    }
}

// The handlers are detached first, so that no event reaches a window whose controls are going.
// Children are deleted before their parents: the push buttons before their row, the canvas last.
AProcessOptionsWindow::~AProcessOptionsWindow()
{
  stopHandlingEventsFor(this);
  for (IRadioButton *choice : {allFiles_, newFiles_}) stopHandlingNotificationsFor(*choice);
  delete ok_;
  delete cancel_;
  delete help_;
  delete buttons_;
  delete closingNote_;
  delete allFiles_;
  delete newFiles_;
  delete question_;
  delete logDirectory_;
  delete logLabel_;
  delete canvas_;
}

AProcessOptionsWindow &AProcessOptionsWindow::initializePart() { return makeConnections(); }

// A radio button must both send notifications and have this window as its observer; with either
// missing, both choices could be selected together.
AProcessOptionsWindow &AProcessOptionsWindow::makeConnections()
{
  enableNotification();
  for (IWindow *control : std::initializer_list<IWindow *>{canvas_, ok_, cancel_, allFiles_, newFiles_})
    control->enableNotification();
  handleEventsFor(this);
  for (IRadioButton *choice : {allFiles_, newFiles_}) handleNotificationsFor(*choice);
  return *this;
}

// Control ids are the window's id plus an offset, so the subtraction gives the offset back: in a
// window with id 500, command 501 is OK. False leaves other commands unhandled.
bool AProcessOptionsWindow::command(ICommandEvent &event)
{
  switch (event.commandId() - id()) {
  case okOffset: pushButtonOk(); return true;
  case cancelOffset: pushButtonCancel(); return true;
  case helpOffset: pushButtonHelp(); return true;
  default: return false;
  }
}

// The close box takes the same path as Cancel, so the modal loop ends with result 0.
bool AProcessOptionsWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  pushButtonCancel();
  return true;
}

// Only a report with the value 1, a button being selected, has an effect. Without that test,
// clearing one button could clear the other in turn.
IObserver &AProcessOptionsWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  // The two choices are groups of their own; the window keeps them exclusive.
  if (event.notificationId() == ISettingButton::selectId && event.eventData().asUnsignedLong() == 1) {
    if (&event.notifier() == allFiles_) newFiles_->deselect();
    else if (&event.notifier() == newFiles_) allFiles_->deselect();
  }
  return *this;
}

void AProcessOptionsWindow::pushButtonCancel() { dismiss(0); }

void AProcessOptionsWindow::pushButtonHelp() { callViewer("KVTVASK Selecting a process option", "DOROD"); }

// Both checks come before the first setter, so a refused directory leaves the process unchanged
// and the window open for another try.
void AProcessOptionsWindow::pushButtonOk()
{
  const std::optional<IString> directory = kvt::transfer::normalizedLogDirectory(logDirectory_->text());
  if (!directory) {
    showErrorMessage("%s", getResourceString(notAbsoluteText).str().c_str());
    return;
  }
  // Any answer but Yes counts as failure, and directoryFailureText words the message from that
  // answer.
  if (const Existence made = ensureDirectory(*directory); made != Existence::Yes) {
    // The message is passed as an argument of "%s", because a path may contain percent signs that
    // would otherwise be read as format directives.
    showErrorMessage("%s", directoryFailureText(*directory, made).str().c_str());
    return;
  }
  process_->setCopyAll(allFiles_->isSelected() ? 1 : 0);
  process_->setCopyChanged(newFiles_->isSelected() ? 1 : 0);
  process_->setLogDirectory(*directory);
  dismiss(1);
}
