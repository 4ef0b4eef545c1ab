#include "transfer/aftpdestinationwindow.h"

#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "ftp/aftpsession.h"
#include "platform/base/inotificationevent.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/isettingbutton.h"
#include "platform/ui/istatictext.h"
#include "transfer/ablocksizenotebook.h"
#include "transfer/ftpobject.h"
#include "transfer/ftpprocesstext.h"
#include "transfer/progressscale.h"

namespace {

constexpr long frameWidth = 600;
constexpr long frameHeight = 440;
constexpr unsigned long titleText = 10701;
constexpr unsigned long directoryText = 10736;

IRadioButton *makeChoice(unsigned long id, IMultiCellCanvas *parent, const IString &text, bool startsGroup)
{
  IRadioButton::Style style = IRadioButton::defaultStyle() | IWindow::tabStop;
  if (startsGroup) style |= IWindow::group;
  auto *choice = new IRadioButton(id, parent, parent, IRectangle(), style);
  choice->setText(text);
  choice->setBackgroundColor(IColor(192, 192, 192));
  return choice;
}

IStaticText *makeText(unsigned long id, IMultiCellCanvas *parent, const IString &text)
{
  auto *label = new IStaticText(id, parent, parent);
  label->setText(text);
  label->setForegroundColor(IColor(0, 0, 0));
  return label;
}

IPushButton *makeButton(unsigned long id, ISetCanvas *parent, unsigned long text, bool isDefault = false)
{
  IPushButton::Style style = IPushButton::defaultStyle() | IWindow::tabStop;
  if (isDefault) style |= IPushButton::defaultButton;
  auto *button = new IPushButton(id, parent, parent, IRectangle(), style);
  button->setText(getResourceString(text));
  return button;
}

}  // namespace

IRectangle AFtpDestinationWindow::defaultFramingSpec()
{
  return kvt::foundation::centredOnDesktop(frameWidth, frameHeight);
}

IFrameWindow::Style AFtpDestinationWindow::defaultStyle()
{
  return IFrameWindow::titleBar | IFrameWindow::sizingBorder;
}

IString AFtpDestinationWindow::defaultTitle() { return getResourceString(titleText); }

AFtpDestinationWindow::AFtpDestinationWindow(ftpObject *process, IWindow *owner, unsigned long id, IWindow *parent,
                                             const IRectangle &framing, const IFrameWindow::Style &style,
                                             const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), process_(process)
{
  canvas_ = new IMultiCellCanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  // Where the files go: the host's working directory as Next found it.
  directory_ = makeText(id + directoryOffset, canvas_,
                        kvt::transfer::fillText(getResourceString(directoryText), {process_->workingDirectory()}));
  // Midway in the free row above the window's buttons.
  directory_->setAlignment(IStaticText::centerLeft);
  systemLabel_ = makeText(id + systemLabelOffset, canvas_, getResourceString(10702));
  dataSets_ = makeChoice(id + dataSetsOffset, canvas_, "DPX or Halden, Sequential DataSets", true);
  tarn_ = makeChoice(id + tarnOffset, canvas_, getResourceString(10704), false);
  fileSystem_ = makeChoice(id + fileSystemOffset, canvas_, "Halden, Hierarchical FileSystem", false);
  other_ = makeChoice(id + otherOffset, canvas_, getResourceString(10705), false);
  notebookLabel_ = makeText(id + notebookLabelOffset, canvas_, getResourceString(10709));
  notebookCanvas_ = new ISetCanvas(id + notebookCanvasOffset, canvas_, canvas_);
  notebookCanvas_->setBackgroundColor(IColor(192, 192, 192));
  notebook_ = makeButton(id + notebookOffset, notebookCanvas_, 10308);
  question_ = makeText(id + questionOffset, canvas_, getResourceString(10706));
  question_->setAlignment(IStaticText::topLeftWrapped);
  yes_ = makeChoice(id + yesOffset, canvas_, getResourceString(10707), true);
  no_ = makeChoice(id + noOffset, canvas_, getResourceString(10708), false);
  buttons_ = new ISetCanvas(id + buttonsOffset, canvas_, canvas_);
  buttons_->setBackgroundColor(IColor(192, 192, 192));
  prev_ = makeButton(id + prevOffset, buttons_, 10304);
  transfer_ = makeButton(id + transferOffset, buttons_, 10305, true);
  cancel_ = makeButton(id + cancelOffset, buttons_, 10306);
  help_ = makeButton(id + helpOffset, buttons_, 10307);

  if (!process_->workingDirectory().isEmpty()) canvas_->addToCell(directory_, 3, 18, 2, 1);
  else directory_->hide();
  canvas_->addToCell(systemLabel_, 3, 3, 2, 1);
  canvas_->addToCell(dataSets_, 4, 5);
  canvas_->addToCell(fileSystem_, 4, 6);
  canvas_->addToCell(tarn_, 4, 7);
  canvas_->addToCell(other_, 4, 8);
  canvas_->addToCell(notebookLabel_, 3, 10, 2, 1);
  canvas_->addToCell(notebookCanvas_, 4, 12, 2, 1);
  canvas_->addToCell(question_, 3, 14, 2, 1);
  canvas_->addToCell(yes_, 4, 16);
  canvas_->addToCell(no_, 4, 17);
  canvas_->addToCell(buttons_, 3, 19, 2, 1);
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(6, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long row : {9ul, 13ul, 18ul}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(20, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);

  yes_->select(process_->ftpDoUpdateDsns() != 0);
  no_->select(process_->ftpDontUpdateDsns() != 0);
  AFtpSession *session = process_->ftpSession();
  const unsigned char type = session ? session->ftpHostType() : 0;
  IRadioButton *chosen = type == kvt::transfer::dataSetHost      ? dataSets_
                         : type == kvt::transfer::fileSystemHost ? fileSystem_
                         : type == kvt::transfer::tarnHost       ? tarn_
                                                                 : other_;
  chosen->select();
  enableDataSetChoices(chosen == dataSets_);
}

AFtpDestinationWindow::~AFtpDestinationWindow()
{
  stopHandlingEventsFor(this);
  for (IRadioButton *choice : {dataSets_, tarn_, fileSystem_, other_, yes_, no_}) stopHandlingNotificationsFor(*choice);
  for (IWindow *w : std::initializer_list<IWindow *>{help_, cancel_, transfer_, prev_, buttons_, no_, yes_, question_,
                                                     notebook_, notebookCanvas_, notebookLabel_, other_, fileSystem_,
                                                     tarn_, dataSets_, systemLabel_, directory_, canvas_})
    delete w;
}

AFtpDestinationWindow &AFtpDestinationWindow::initializePart() { return makeConnections(); }

AFtpDestinationWindow &AFtpDestinationWindow::makeConnections()
{
  enableNotification();
  handleEventsFor(this);
  for (IRadioButton *choice : {dataSets_, tarn_, fileSystem_, other_, yes_, no_}) {
    choice->enableNotification();
    handleNotificationsFor(*choice);
  }
  return *this;
}

void AFtpDestinationWindow::enableDataSetChoices(bool enable)
{
  for (IWindow *control : std::initializer_list<IWindow *>{notebookLabel_, notebook_, question_, yes_, no_})
    control->enable(enable);
}

bool AFtpDestinationWindow::command(ICommandEvent &event)
{
  switch (event.commandId() - id()) {
  case transferOffset: pushButtonTransfer(); return true;
  case prevOffset: dismiss(backResult); return true;
  case cancelOffset: dismiss(cancelResult); return true;
  case helpOffset: pushButtonHelp(); return true;
  case notebookOffset: pushButtonBlocksizeNotebook(); return true;
  default: return false;
  }
}

bool AFtpDestinationWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  dismiss(cancelResult);
  return true;
}

IObserver &AFtpDestinationWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  if (event.notificationId() != ISettingButton::selectId || event.eventData().asUnsignedLong() != 1) return *this;
  const INotifier *source = &event.notifier();
  if (source == dataSets_) enableDataSetChoices(true);
  else if (source == tarn_ || source == fileSystem_ || source == other_) disableDataSetChoices();
  return *this;
}

void AFtpDestinationWindow::pushButtonTransfer()
{
  unsigned char type = kvt::transfer::otherHost;
  if (dataSets_->isSelected()) type = kvt::transfer::dataSetHost;
  else if (fileSystem_->isSelected()) type = kvt::transfer::fileSystemHost;
  else if (tarn_->isSelected()) type = kvt::transfer::tarnHost;
  if (AFtpSession *session = process_->ftpSession()) session->setFtpHostType(type);
  process_->setFtpDoUpdateDsns(yes_->isSelected() ? 1 : 0);
  process_->setFtpDontUpdateDsns(no_->isSelected() ? 1 : 0);
  dismiss(transferResult);
}

void AFtpDestinationWindow::pushButtonBlocksizeNotebook()
{
  // The sizes chosen stay in the package's file types, where each file's
  // allocation reads them.
  ABlocksizeNotebook notebook(this, 15000, IWindow::desktopWindow(), ABlocksizeNotebook::defaultFramingSpec(),
                              IFrameWindow::defaultStyle(), ABlocksizeNotebook::defaultTitle());
  notebook.enableNotification();
  notebook.initializePart();
  notebook.setFocus();
  notebook.showModally();
}

void AFtpDestinationWindow::pushButtonHelp() { callViewer("KVTVASK Confirm Destination System", "DOROD"); }
