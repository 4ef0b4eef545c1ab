#include "transfer/aftppreparewindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "platform/base/inotificationevent.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/isplitcanvas.h"
#include "platform/ui/istatictext.h"
#include "transfer/ftpobject.h"
#include "transfer/ftpprocesstext.h"
#include "transfer/progressscale.h"

namespace {

constexpr long frameWidth = 750;
constexpr long frameHeight = 550;
constexpr unsigned long titleText = 10721;
constexpr unsigned long deletionText = 10722;
constexpr unsigned long savedText = 10728;
constexpr unsigned long refusedListText = 10735;
constexpr unsigned long messageTitleText = 12210;  // "VASK Message"

constexpr const char *suggestions[] = {"ACCT", "CD",   "CDUP", "CWD", "DIR",  "HELP", "HELP SITE", "LIST",
                                       "LS",   "MKD",  "PWD",  "RMD", "SITE", "STAT", "SYST"};

IPushButton *makeButton(unsigned long id, ISetCanvas *parent, unsigned long text)
{
  auto *button = new IPushButton(id, parent, parent, IRectangle(), IPushButton::defaultStyle() | IWindow::tabStop);
  button->setText(getResourceString(text));
  return button;
}

ISetCanvas *makeSet(unsigned long id, IWindow *parent)
{
  auto *set = new ISetCanvas(id, parent, parent);
  set->setBackgroundColor(IColor(192, 192, 192));
  return set;
}

IMultiCellCanvas *makeCells(unsigned long id, IWindow *parent, unsigned long growRow)
{
  auto *cells = new IMultiCellCanvas(id, parent, parent);
  cells->setBackgroundColor(IColor(192, 192, 192));
  cells->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  cells->setRowHeight(growRow, IMultiCellCanvas::defaultCellHeight(), true);
  cells->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), false);
  cells->setRowHeight(growRow + 1, IMultiCellCanvas::defaultCellHeight(), false);
  return cells;
}

void showPlain(const IString &text) { showErrorMessage("%s", text.str().c_str()); }

}  // namespace

IRectangle AFtpPrepareWindow::defaultFramingSpec()
{
  return kvt::foundation::centredOnDesktop(frameWidth, frameHeight);
}

IFrameWindow::Style AFtpPrepareWindow::defaultStyle() { return IFrameWindow::titleBar | IFrameWindow::sizingBorder; }

IString AFtpPrepareWindow::defaultTitle() { return getResourceString(titleText); }

AFtpPrepareWindow::AFtpPrepareWindow(ftpObject *process, IWindow *owner, unsigned long id, IWindow *parent,
                                     const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), process_(process)
{
  mainSplit_ = new ISplitCanvas(id + mainSplitOffset, this, this);
  mainSplit_->setOrientation(ISplitCanvas::horizontalSplit);
  mainSplit_->setBackgroundColor(IColor(192, 192, 192));
  upperSplit_ = new ISplitCanvas(id + upperSplitOffset, mainSplit_, mainSplit_);
  upperSplit_->setOrientation(ISplitCanvas::horizontalSplit);
  windowButtons_ = makeSet(id + windowButtonsOffset, mainSplit_);
  mainSplit_->setSplitWindowPercentage(upperSplit_, 92);
  mainSplit_->setSplitWindowPercentage(windowButtons_, 8);

  console_ = makeCells(id + consoleOffset, upperSplit_, 3);
  commandsSplit_ = new ISplitCanvas(id + commandsSplitOffset, upperSplit_, upperSplit_);
  commandsSplit_->setOrientation(ISplitCanvas::verticalSplit);
  upperSplit_->setSplitWindowPercentage(console_, 65);
  upperSplit_->setSplitWindowPercentage(commandsSplit_, 35);

  // A wrapped text without border or scroll bars, at least four lines high.
  instructions_ = new IStaticText(id + instructionsOffset, console_, console_);
  instructions_->setAlignment(IStaticText::topLeftWrapped);
  instructions_->setForegroundColor(IColor(0, 0, 0));
  const IString instructionText = getResourceString(10725) + "  " + getResourceString(10726) + "\r\n\r\n" +
                                  getResourceString(10727);
  instructions_->setText(instructionText);
  instructions_->setMinimumSize(ISize(10, 4 * IFont(instructions_).maxCharHeight() + 8));
  console_->addToCell(instructions_, 2, 2, 2, 1);
  results_ = new IMultiLineEdit(id + resultsOffset, console_, console_, IRectangle(),
                                IWindow::visible | IMultiLineEdit::readOnly | IMultiLineEdit::horizontalScroll |
                                    IMultiLineEdit::verticalScroll | IMultiLineEdit::border);
  results_->setFont(IFont("Fixedsys"));
  results_->setBackgroundColor(IColor(255, 255, 255));
  results_->setLimit(resultsLimit);
  results_->setMinimumSize(ISize(10, 8 * IFont(results_).maxCharHeight()));
  console_->addToCell(results_, 2, 3);
  clearCanvas_ = makeSet(id + clearCanvasOffset, console_);
  clear_ = makeButton(id + clearOffset, clearCanvas_, 10314);
  console_->addToCell(clearCanvas_, 4, 3);

  // The command field stays under its label; the row below takes the height.
  single_ = makeCells(id + singleCanvasOffset, commandsSplit_, 3);
  singleLabel_ = new IStaticText(id + singleLabelOffset, single_, single_);
  singleLabel_->setText(getResourceString(10723));
  singleLabel_->setForegroundColor(IColor(0, 0, 0));
  single_->addToCell(singleLabel_, 2, 1);
  command_ = new IComboBox(id + commandOffset, single_, single_, IRectangle(), IComboBox::defaultStyle());
  for (const char *suggestion : suggestions) command_->addAsLast(suggestion);
  command_->setText("");
  single_->addToCell(command_, 2, 2);
  executeCanvas_ = makeSet(id + executeCanvasOffset, single_);
  execute_ = makeButton(id + executeOffset, executeCanvas_, 10313);
  single_->addToCell(executeCanvas_, 4, 2);

  listCanvas_ = makeCells(id + listCanvasOffset, commandsSplit_, 2);
  listLabel_ = new IStaticText(id + listLabelOffset, listCanvas_, listCanvas_);
  listLabel_->setText(getResourceString(10724));
  listLabel_->setForegroundColor(IColor(0, 0, 0));
  listCanvas_->addToCell(listLabel_, 2, 1);
  list_ = new IMultiLineEdit(id + listOffset, listCanvas_, listCanvas_, IRectangle(),
                             IWindow::visible | IWindow::tabStop | IMultiLineEdit::horizontalScroll |
                                 IMultiLineEdit::verticalScroll | IMultiLineEdit::border | IMultiLineEdit::ignoreTab);
  list_->setFont(IFont("Fixedsys"));
  list_->setLimit(listLimit);
  listCanvas_->addToCell(list_, 2, 2);
  listButtons_ = makeSet(id + listButtonsOffset, listCanvas_);
  save_ = makeButton(id + saveOffset, listButtons_, 10319);
  restore_ = makeButton(id + restoreOffset, listButtons_, 10320);
  executeList_ = makeButton(id + executeListOffset, listButtons_, 10321);
  listCanvas_->addToCell(listButtons_, 4, 2);

  prev_ = makeButton(id + prevOffset, windowButtons_, 10304);
  next_ = makeButton(id + nextOffset, windowButtons_, 10312);
  cancel_ = makeButton(id + cancelOffset, windowButtons_, 10306);
  help_ = makeButton(id + helpOffset, windowButtons_, 10307);
  setClient(mainSplit_);

  command_->setFocus();
  execute_->enableDefault();
  addResults(process_->ftpMessage());
  pushButtonRestore();
}

AFtpPrepareWindow::~AFtpPrepareWindow()
{
  stopHandlingEventsFor(this);
  stopHandlingNotificationsFor(*command_);
  for (IWindow *w : std::initializer_list<IWindow *>{
           help_, cancel_, next_, prev_, executeList_, restore_, save_, listButtons_, list_, listLabel_, listCanvas_,
           execute_, executeCanvas_, command_, singleLabel_, single_, clear_, clearCanvas_, results_, instructions_,
           commandsSplit_, console_, windowButtons_, upperSplit_, mainSplit_})
    delete w;
}

AFtpPrepareWindow &AFtpPrepareWindow::initializePart() { return makeConnections(); }

AFtpPrepareWindow &AFtpPrepareWindow::makeConnections()
{
  enableNotification();
  command_->enableNotification();
  handleNotificationsFor(*command_);
  handleEventsFor(this);
  return *this;
}

AFtpPrepareWindow &AFtpPrepareWindow::addResults(const IString &text)
{
  disableUpdate();
  results_->setText(
      kvt::transfer::appendResults(results_->text(), text, getResourceString(deletionText), resultsKept));
  enableUpdate();
  const IString shown = results_->text();
  unsigned long lines = results_->numberOfLines();
  // A last line without characters is not counted.
  if (lines > 0 && !shown.isEmpty() && shown[shown.length() - 1] == '\n') --lines;
  const unsigned long visible = results_->visibleLines();
  results_->setTop(lines > visible ? lines - visible : 0);
  return *this;
}

bool AFtpPrepareWindow::command(ICommandEvent &event)
{
  switch (event.commandId() - id()) {
  case executeOffset: pushButtonExecute(); return true;
  case executeListOffset: pushButtonExecuteList(); return true;
  case clearOffset: pushButtonClear(); return true;
  case saveOffset: pushButtonSave(); return true;
  case restoreOffset: pushButtonRestore(); return true;
  case prevOffset: dismiss(backResult); return true;
  case nextOffset: pushButtonNext(); return true;
  case cancelOffset: dismiss(cancelResult); return true;
  case helpOffset: pushButtonHelp(); return true;
  default: return false;
  }
}

bool AFtpPrepareWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  dismiss(cancelResult);
  return true;
}

void AFtpPrepareWindow::afterExecute(int digit)
{
  if (digit == 9) dismiss(cancelResult);
  addResults(process_->ftpMessage());
  clear_->enable();
  command_->setFocus();
  setMousePointer(IPointerHandle());
}

void AFtpPrepareWindow::pushButtonExecute()
{
  setMousePointer(iPointerWait);
  afterExecute(process_->issueCommand(command_->text(), 0, 1));
}

void AFtpPrepareWindow::pushButtonExecuteList()
{
  setMousePointer(iPointerWait);
  afterExecute(process_->issueCommandList(list_->text()));
}

void AFtpPrepareWindow::pushButtonClear()
{
  results_->setText("");
  clear_->disable();
}

void AFtpPrepareWindow::pushButtonSave()
{
  if (vaskProfile) vaskProfile->setFtpCommands(list_->text());
  IMessageBox box(this);
  box.setTitle(" ");
  box.show(getResourceString(savedText), IMessageBox::okButton | IMessageBox::informationIcon);
}

void AFtpPrepareWindow::pushButtonRestore()
{
  if (vaskProfile) list_->setText(vaskProfile->ftpCommands());
}

void AFtpPrepareWindow::pushButtonNext()
{
  if (process_->queryWorkingDirectory() != 2) {
    showPlain("Error querying the working directory.  Timeout?\n\nProcessing cannot continue.\n"
              "Error messages follow.\n\n" +
              process_->ftpMessage());
    return;
  }
  if (!process_->refusedListCommands().empty() && !goOnAfterRefusals()) return;
  process_->setFtpMessage(results_->text());
  dismiss(nextResult);
}

bool AFtpPrepareWindow::goOnAfterRefusals()
{
  IString refused;
  for (const IString &commandAndReply : process_->refusedListCommands()) refused += commandAndReply;
  // A reply without a directory in quotes: the reply itself tells what the host said.
  const IString directory = !process_->workingDirectory().isEmpty() ? process_->workingDirectory()
                            : process_->pwdRefused() ? IString("the logon directory (the host refused PWD)")
                                                     : process_->ftpMessage();
  IMessageBox box(this);
  box.setTitle(getResourceString(messageTitleText));
  const IString question = kvt::transfer::fillText(getResourceString(refusedListText), {refused, directory});
  if (box.show(question, IMessageBox::yesNoButton | IMessageBox::warningIcon | IMessageBox::moveable) !=
      IMessageBox::yes)
    return false;
  // Asked once: going back to this window later does not ask again.
  process_->acceptRefusedListCommands();
  return true;
}

void AFtpPrepareWindow::pushButtonHelp() { callViewer("KVTVASK Preparing for the Transfer", "DOROD"); }

IObserver &AFtpPrepareWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  // Enter in the command field sends the command.
  if (event.notificationId() == IWindow::focusId && &event.notifier() == command_)
    execute_->enableDefault(event.eventData().asUnsignedLong() == 1);
  return *this;
}
