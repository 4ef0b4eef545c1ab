/*
 * Supplies what the wizard's pages have in common: the canvas, the row of four buttons, fly-over
 * help, the erase question and the refusal of typed characters. A page creates its button row and
 * help first, then places and labels its controls, and connectBase subscribes it to its own events
 * and the buttons. dispatchCommon turns clicks and the close box into pushButton calls, and these
 * tell the observing wizard which way to go without naming a page. The working copy and the eraser
 * are borrowed, not owned.
 */
#include "librarian/arepositorysetupwindow.h"

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "librarian/asetupcatalogeraser.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/iinfoarea.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {

constexpr unsigned long pageCanvasId = 32776;
constexpr unsigned long cancelText = 10306;
constexpr unsigned long helpText = 10307;

} // namespace

const INotificationId ARepositorySetupWindow::cancelId("ARepositorySetupWindow::cancelId");

// The next and previous ids come from the concrete page, so the shared button code can send a
// notification the wizard recognises as that page's. Only the canvas is made here, since it is the
// parent of the button row.
ARepositorySetupWindow::ARepositorySetupWindow(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id,
                                               IWindow *parent, IWindow *owner, const IRectangle &rect,
                                               const IFrameWindow::Style &style, const char *title,
                                               const INotificationId &next, const INotificationId &previous)
    : IFrameWindow(id, parent, owner, rect, style, title), repositoryLocal_(repositoryLocal), next_(next),
      previous_(previous)
{
  canvas_ = new IMultiCellCanvas(pageCanvasId, this, this);
}

// The help handler is detached from the window and deleted before the info area it was built on,
// and the buttons go before their row. A page that never called createFlyOver has a null flyOver_,
// hence the check.
ARepositorySetupWindow::~ARepositorySetupWindow()
{
  deleteControls();
  if (flyOver_) flyOver_->stopHandlingEventsFor(this);
  delete flyOver_;
  delete helpButton_;
  delete cancelButton_;
  delete nextButton_;
  delete backButton_;
  delete buttonRow_;
  delete infoArea_;
}

IWindow *ARepositorySetupWindow::canvasWindow() const { return canvas_; }

// The refused characters are dropped first because refused_ is keyed by pointers to fields that
// are about to be deleted. Controls then go in the reverse of their order in the list, and the
// canvas last. A second call finds empty lists and a null canvas and does nothing, so a page may
// call this before the base destructor does.
void ARepositorySetupWindow::deleteControls()
{
  stopRefusingCharacters();
  while (!controls_.empty()) {
    delete controls_.back();
    controls_.pop_back();
  }
  delete canvas_;
  canvas_ = nullptr;
}

ARepositorySetupWindow &ARepositorySetupWindow::initializePart()
{
  makeConnections();
  return *this;
}

ARepositorySetupWindow &ARepositorySetupWindow::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

// The spare column and rows are marked expandable and absorb extra space when the window grows;
// the margin column and row keep their default size.
void ARepositorySetupWindow::layOut(std::initializer_list<Cell> cells, const Spare &spare)
{
  for (const Cell &cell : cells) canvas_->addToCell(cell.control, cell.column, cell.row, cell.columns, cell.rows);
  canvas_->setColumnWidth(spare.column, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(spare.marginColumn, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long row : spare.rows) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(spare.marginRow, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
}

void ARepositorySetupWindow::setTexts(std::initializer_list<ControlText> texts)
{
  for (const auto &[control, text] : texts) control->setText(text);
}

// Needs createFlyOver to have run, as the handler is used without a check.
void ARepositorySetupWindow::setHelpTexts(std::initializer_list<ControlText> texts)
{
  for (const auto &[control, text] : texts) flyOver_->setHelpText(control, "", text);
}

// Both calls are needed: the first makes the control send notifications, the second makes this
// page receive them.
void ARepositorySetupWindow::observe(std::initializer_list<IWindow *> controls)
{
  for (IWindow *control : controls) {
    control->enableNotification();
    handleNotificationsFor(*control);
  }
}

// Centres a 600 by 450 window: on a 1920 by 1080 desktop its corner is at (1920 - 600) / 2 = 660
// and (1080 - 450) / 2 = 315.
IRectangle ARepositorySetupWindow::defaultFramingSpec()
{
  const ISize desktop = IWindow::desktopWindow()->size();
  return IRectangle(IPoint((desktop.width() - 600) / 2, (desktop.height() - 450) / 2), ISize(600, 450));
}

// Uses five consecutive ids from the page id plus rowOffset, which a page's other controls must
// avoid. With page id 15000 and offset 100 the row is 15100 and Back, Next, Cancel and Help are
// 15101 to 15104. The row is only returned; putting it into a canvas cell is left to the caller.
ISetCanvas *ARepositorySetupWindow::createButtonRow(unsigned long rowOffset, const char *nextText)
{
  buttonRow_ = new ISetCanvas(id() + rowOffset, canvas_, canvas_);
  backButton_ = new IPushButton(id() + rowOffset + 1, buttonRow_, buttonRow_);
  nextButton_ = new IPushButton(id() + rowOffset + 2, buttonRow_, buttonRow_);
  cancelButton_ = new IPushButton(id() + rowOffset + 3, buttonRow_, buttonRow_);
  helpButton_ = new IPushButton(id() + rowOffset + 4, buttonRow_, buttonRow_);
  backButton_->setText("<Back");
  nextButton_->setText(nextText);
  nextButton_->enableDefault();  // Enter goes on (Next>) or ends (Finish)
  cancelButton_->setText(getResourceString(cancelText));
  helpButton_->setText(getResourceString(helpText));
  return buttonRow_;
}

void ARepositorySetupWindow::createFlyOver(unsigned long offset)
{
  infoArea_ = new IInfoArea(this, id() + offset);
  flyOver_ = new IFlyOverHelpHandler(infoArea_);
}

// Requires createButtonRow first, since all four buttons are dereferenced; fly-over help is
// optional. The page observes itself to hear of its own close box.
void ARepositorySetupWindow::connectBase()
{
  enableNotification();
  handleNotificationsFor(*this);
  if (flyOver_) flyOver_->handleEventsFor(this);
  for (IPushButton *button : {backButton_, nextButton_, cancelButton_, helpButton_}) {
    button->enableNotification();
    handleNotificationsFor(*button);
  }
}

// Returns true when the event is dealt with and false when the page should look at it itself, as
// for a click on one of its own buttons.
bool ARepositorySetupWindow::dispatchCommon(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  if (event.notificationId() == IWindow::systemCommandId) {
    if (from != static_cast<const INotifier *>(this)) return false;
    if (event.eventData().asUnsignedLong() == ICommandEvent::systemClose) pushButtonCancel();
    // Other system commands of this window also count as dealt with, though nothing is done for
    // them.
    return true;
  }
  if (event.notificationId() != IButton::buttonClickId) return false;
  if (from == backButton_) pushButtonPrevious();
  else if (from == nextButton_) pushButtonNext();
  else if (from == cancelButton_) pushButtonCancel();
  else if (from == helpButton_) pushButtonHelp();
  else return false;
  return true;
}

// Reports only the direction; which page follows is the wizard's decision.
void ARepositorySetupWindow::pushButtonPrevious() { notifyObservers(previous_); }

void ARepositorySetupWindow::pushButtonCancel() { notifyObservers(cancelId); }

// The topic follows the host type currently in the working copy, so it changes with the user's
// choice. For a host type without a topic no viewer opens.
void ARepositorySetupWindow::pushButtonHelp()
{
  const char *topic = nullptr;
  switch (repositoryLocal_->hostType()) {
  case ARepository::HaldenQuellix: topic = "Defining an Halden Quellix Host Repository"; break;
  case ARepository::DPX: topic = "Defining a Host Repository"; break;
  case ARepository::PC: topic = "Setting Up a PC/LAN Repository"; break;
  default: return;
  }
  callViewer(IString("KVTMGMT ") + topic, helpViewerName);
}

// Tells whether the page may go on; nothing is erased here. It asks only if the edits made the
// catalogue invalid and a catalogue exists. With an eraser, OK alone is not enough: its lock must
// be obtained too, and a failure there keeps the user on the page. Without one, existence is
// judged by the working copy's file name and OK suffices.
bool ARepositorySetupWindow::queryEraseCatalog()
{
  if (repositoryLocal_->catalogValid()) return true;
  if (eraser_ ? !eraser_->catalogExists() : !doesFileExist(repositoryLocal_->catalogFilename())) return true;
  // A held lock means the question was already answered, for example before the user went back a
  // page, so it is not put again.
  if (eraser_ && eraser_->isLocked()) return true;
  IMessageBox box(this);
  box.setTitle("TWD - Setup Repository Query");
  const IMessageBox::Response answer =
      box.show(IString("The repository definition has changed significantly.\r\n") +
                   "If you continue, the catalog file will be deleted, and\r\n" +
                   "then you should re-create the catalog.",
               IMessageBox::okCancelButton | IMessageBox::queryIcon | IMessageBox::applicationModal |
                   IMessageBox::moveable);
  if (answer != IMessageBox::ok) return false;
  return !eraser_ || eraser_->lockForErase(this);
}

// The first call for a field wins: after "*?" a second call with "<" changes nothing, and the
// keyboard handler is attached just once.
void ARepositorySetupWindow::refuseCharacters(IWindow *field, const char *chars)
{
  if (refused_.emplace(field, chars).second) IKeyboardHandler::handleEventsFor(field);
}

void ARepositorySetupWindow::stopRefusingCharacters()
{
  for (auto &[field, chars] : refused_) IKeyboardHandler::stopHandlingEventsFor(field);
  refused_.clear();
}

// Returning true swallows the key, so the character never reaches the field; false lets it
// through. The window that got the key selects the set: with "*?" registered for it, "*" beeps and
// "a" is entered.
bool ARepositorySetupWindow::characterKey(IKeyboardEvent &event)
{
  const auto it = refused_.find(event.controlWindow());
  if (it == refused_.end() || it->second.find(event.character()) == std::string::npos) return false;
  beepIt(1400, 100);
  return true;
}

// The focus is set after the message, so that the user continues in the field to be corrected.
void ARepositorySetupWindow::refuse(const char *message, IWindow *field)
{
  showErrorMessage(this, "%s", message);
  field->setFocus();
}
