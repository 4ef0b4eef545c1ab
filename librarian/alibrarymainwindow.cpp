/*
 * Runs the program's main window: a list of repositories and the actions to start on the selected
 * one. The list box holds an entry for a new repository, then one per definition in list_, then
 * one for no repository, and entry numbers are converted by that order. After construction,
 * initializePart() connects the handlers; fillRepositoryList() is a separate call that reads the
 * definitions. A selection goes to enableMenuAsSelected(), which sets what is allowed, and a click
 * on an action text to mouseClicked(), which starts the work. current_ points into list_ without
 * owning anything, so it is cleared before list_ is.
 */
#include "librarian/alibrarymainwindow.h"

#include <vector>

#include "foundation/aaboutwindow.h"
#include "foundation/aprofileobject.h"
#include "foundation/aservicewindow.h"
#include "foundation/filehelpers.h"
#include "foundation/profilesetup.h"
#include "foundation/texts.h"
#include "foundation/workfilesmove.h"
#include "foundation/viewer.h"
#include "librarian/asetupcatalogeraser.h"
#include "librarian/versioncheck.h"
#include "platform/base/iexception.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/ifont.h"
#include "platform/ui/iinfoarea.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imouseclickevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/acatalog.h"
#include "repository/cachefill.h"
#include "resources/stringtable.h"

namespace {
constexpr unsigned long canvasId = 32776;
constexpr unsigned long systemClose = 0xF060;
const IString crlf = "\r\n";
using kvt::resourceText;
} // namespace

// command() turns command numbers into the last three of these notifications, and
// dispatchNotificationEvent() acts on them. The window gets them itself because makeConnections()
// makes it its own observer.
const INotificationId ALibraryMainWindow::readyId("ALibraryMainWindow::ready");
const INotificationId ALibraryMainWindow::functionCompleteId("ALibraryMainWindow::functionComplete");
const INotificationId ALibraryMainWindow::setupRepositoryCompleteId("ALibraryMainWindow::setupRepositoryComplete");
const INotificationId ALibraryMainWindow::setupRepositoryCancelId("ALibraryMainWindow::setupRepositoryCancel");

// Centres a window of 600 by 450: on a desktop of 1024 by 768 its corner is at (212, 159).
IRectangle ALibraryMainWindow::defaultFramingSpec()
{
  const ISize desktop = IWindow::desktopWindow()->size();
  return IRectangle(IPoint((desktop.width() - 600) / 2, (desktop.height() - 450) / 2), ISize(600, 450));
}

IString ALibraryMainWindow::defaultTitle() { return resourceText(12800); }

// Builds the menu and the controls and lays them out, but connects no handlers and reads no
// repositories. Parents come before their children: the canvas before the texts, closeCanvas_
// before the button in it.
ALibraryMainWindow::ALibraryMainWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                                       const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title)
{
  menuBar_ = std::make_unique<IMenuBar>(this);
  IMenuBar &m = *menuBar_;
  m.addSubmenu(id + setupMenuId, resourceText(12806));
  m.addText(id + setupItemId, resourceText(12807), id + setupMenuId);
  m.addText(id + deleteItemId, resourceText(12812), id + setupMenuId);
  m.addText(id + sourceItemId, resourceText(12808), id + setupMenuId);
  m.addText(id + workFilesItemId, resourceText(12809), id + setupMenuId);
  m.addSubmenu(id + cacheMenuId, resourceText(12810));
  m.addText(id + eraseItemId, resourceText(12811), id + cacheMenuId);
  m.addSubmenu(id + helpMenuId, resourceText(10072));
  m.addText(id + generalHelpItemId, resourceText(10073), id + helpMenuId);
  m.addText(id + windowHelpItemId, resourceText(10074), id + helpMenuId);
  m.addSeparator(id + helpMenuId);
  m.addText(id + aboutItemId, resourceText(10075), id + helpMenuId);
  m.addText(id + problemItemId, resourceText(12805), id + helpMenuId);
  m.addText(id + updateAutoItemId, resourceText(12813), id + helpMenuId);
  m.addText(id + updateManualItemId, resourceText(12815), id + helpMenuId);

  flyOver_ = new IInfoArea(this, id + flyOverId);
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  activeLabel_ = new IStaticText(id + activeLabelId, canvas_, canvas_);
  createText_ = new IStaticText(id + createTextId, canvas_, canvas_);
  createNote_ = new IStaticText(id + createNoteId, canvas_, canvas_);
  maintainText_ = new IStaticText(id + maintainTextId, canvas_, canvas_);
  maintainNote_ = new IStaticText(id + maintainNoteId, canvas_, canvas_);
  installText_ = new IStaticText(id + installTextId, canvas_, canvas_);
  installNote_ = new IStaticText(id + installNoteId, canvas_, canvas_);
  // The group style marks the first button of a set. The second button goes without it and so
  // belongs to the same set, in which one button is selected at a time.
  cdRadio_ = new IRadioButton(id + cdRadioId, canvas_, canvas_, IRectangle(),
                              IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  internetRadio_ = new IRadioButton(id + internetRadioId, canvas_, canvas_, IRectangle(),
                                    IRadioButton::defaultStyle() | IWindow::tabStop);
  closeCanvas_ = new ISetCanvas(id + closeCanvasId, canvas_, canvas_);
  closeButton_ = new IPushButton(id + closeButtonId, closeCanvas_, closeCanvas_, IRectangle(),
                                 IPushButton::defaultStyle() | IWindow::tabStop);
  flyOverHelp_ = new IFlyOverHelpHandler(flyOver_);
  // A choice from the list: a typed text would not change the repository.
  listBox_ = new IComboBox(id + listBoxId, canvas_, canvas_, IRectangle(),
                           (IComboBox::defaultStyle() & ~IComboBox::dropDownType) | IComboBox::dropDownListType |
                               IWindow::tabStop);

  activeLabel_->setText("Active repository:");
  createText_->setText("Create or re-create the catalog of softcopy in the repository");
  createNote_->setText("Do this if the catalog does not exist or if it needs to be re-built.  This could happen "
                       "if you install softcopy without using this program.");
  maintainText_->setText("Maintain the repository");
  maintainNote_->setText("Display views of the softcopy.  Identify shelves missing books and books not in any "
                         "shelves.  Options to delete files.");
  installText_->setText("Transfer softcopy to the repository");
  cdRadio_->setText("Install softcopy files from CD or hard drive");
  internetRadio_->setText("Install softcopy files from the Internet");
  installNote_->setText("(Use \"Setup->Location of files to install\" to specify the drive or URL.)");
  closeButton_->setText(resourceText(10323));
  for (IStaticText *action : {createText_, maintainText_, installText_})
    action->setForegroundColor(IColor(0, 0, 128));
  for (IStaticText *note : {createNote_, maintainNote_}) {
    note->enableWordWrap();
    note->setAlignment(IStaticText::topLeftWrapped);
    note->setMinimumSize(ISize(300, 40));
  }
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  flyOver_->setBackgroundColor(IColor(192, 192, 192));

  canvas_->addToCell(activeLabel_, 3, 2, 3, 1);
  canvas_->addToCell(listBox_, 5, 3);
  canvas_->addToCell(createText_, 3, 5, 3, 1);
  canvas_->addToCell(createNote_, 5, 6);
  canvas_->addToCell(maintainText_, 3, 8, 3, 1);
  canvas_->addToCell(maintainNote_, 5, 9);
  canvas_->addToCell(installText_, 3, 11, 3, 1);
  canvas_->addToCell(cdRadio_, 5, 12);
  canvas_->addToCell(internetRadio_, 5, 13);
  canvas_->addToCell(installNote_, 5, 14);
  canvas_->addToCell(closeCanvas_, 3, 16, 3, 1);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(7, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long row : {4UL, 6UL, 9UL, 15UL}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(16, IMultiCellCanvas::defaultCellHeight(), false);

  selectSourceRadio();
  flyOverHelp_->setMenuHelpText(this, id + setupMenuId, "Configure program options");
  flyOverHelp_->setMenuHelpText(this, id + setupItemId,
                                "Configure location and method of accessing the softcopy repository");
  flyOverHelp_->setMenuHelpText(this, id + sourceItemId, "Specify location of softcopy files to install");
  flyOverHelp_->setMenuHelpText(this, id + workFilesItemId, "Specify location of shared files");
  flyOverHelp_->setHelpText(listBox_, "", "Right-click on this for other options");

  setClient(canvas_);
  setFocus();
  // Comes after setClient(), because it works from the positions the controls have inside the
  // window.
  adjustWindowSize();
  if (vaskProfile) listFile_ = std::make_unique<ARepositoryListFile>(vaskProfile->workDirectory);
  else listFile_ = std::make_unique<ARepositoryListFile>(AVaskDirectory(""));
}

ALibraryMainWindow::~ALibraryMainWindow()
{
  // The job and the cache fills end before the list is cleared, as the definitions and catalogs
  // they may be working on go with it.
  stopJob();
  // Shelf copies still being made for a cache stop: each cache stays as it
  // was, the next build reads those shelves, and nothing writes beside the
  // caches once the window is gone.
  kvt::catalog::stopCacheFills();
  releaseCatalogLock();
  current_ = nullptr;
  list_.clear();
  // Handlers are taken off while their controls still exist, and the controls go children first:
  // the button, closeCanvas_, then canvas_. The help handler goes before flyOver_, the info area
  // it was given.
  ICommandHandler::stopHandlingEventsFor(this);
  ICommandHandler::stopHandlingEventsFor(listBox_);
  for (IWindow *w : std::initializer_list<IWindow *>{createText_, maintainText_, installText_, listBox_})
    IMouseHandler::stopHandlingEventsFor(w);
  IMenuHandler::stopHandlingEventsFor(listBox_);
  flyOverHelp_->stopHandlingEventsFor(this);
  delete flyOverHelp_;
  delete listBox_;
  delete closeButton_;
  delete closeCanvas_;
  delete internetRadio_;
  delete cdRadio_;
  delete installNote_;
  delete installText_;
  delete maintainNote_;
  delete maintainText_;
  delete createNote_;
  delete createText_;
  delete activeLabel_;
  delete canvas_;
  delete flyOver_;
  menuBar_.reset();
}

ALibraryMainWindow &ALibraryMainWindow::initializePart()
{
  makeConnections();
  notifyObservers(INotificationEvent(readyId, *this));
  return *this;
}

// Enabling lets a control send notifications, and handleNotificationsFor() makes this window
// receive them; the action texts report their clicks through the mouse handler instead. A handler
// added here must also be stopped in the destructor.
ALibraryMainWindow &ALibraryMainWindow::makeConnections()
{
  enableNotification();
  for (IWindow *part : std::initializer_list<IWindow *>{canvas_, activeLabel_, listBox_, createText_, createNote_,
                                                         maintainText_, maintainNote_, installText_, cdRadio_,
                                                         internetRadio_, installNote_, closeCanvas_, closeButton_})
    part->enableNotification();
  for (INotifier *n : std::initializer_list<INotifier *>{closeButton_, listBox_, cdRadio_, internetRadio_, this})
    handleNotificationsFor(*n);
  ICommandHandler::handleEventsFor(this);
  ICommandHandler::handleEventsFor(listBox_);
  for (IWindow *w : std::initializer_list<IWindow *>{createText_, maintainText_, installText_, listBox_})
    IMouseHandler::handleEventsFor(w);
  IMenuHandler::handleEventsFor(listBox_);
  flyOverHelp_->handleEventsFor(this);
  return *this;
}

void ALibraryMainWindow::selectSourceRadio()
{
  if (vaskProfile && vaskProfile->usingInternet()) internetRadio_->select();
  else cdRadio_->select();
}

// With three repositories the box has five entries: 1 to 3 give list_[0] to list_[2], while 0 and
// 4 give null. The second test keeps the last entry from being taken for a repository if list_ and
// the box differ in length.
ARepository *ALibraryMainWindow::repositoryAtEntry(unsigned long index) const
{
  if (index == 0 || index == IBaseComboBox::notFound || index > list_.size()) return nullptr;
  if (index + 1 >= listBox_->count()) return nullptr;
  return list_[index - 1].get();
}

ARepository *ALibraryMainWindow::selectedRepository() const { return repositoryAtEntry(listBox_->selection()); }

int ALibraryMainWindow::isNewEntrySelected() { return listBox_->selection() == 0; }

// An empty box has to be ruled out first, since count - 1 would wrap round to the largest unsigned
// number.
int ALibraryMainWindow::isNoRepositoryEntrySelected()
{
  const unsigned long count = listBox_->count();
  return count > 0 && listBox_->selection() == count - 1;
}

void ALibraryMainWindow::clearList()
{
  current_ = nullptr;
  listBox_->removeAll();
  list_.clear();
}

// Appends to the box, so it expects an empty one, as clearList() leaves it. Returns 0 when the
// list is shown, also when there is no file or the user goes on with a damaged one; another value
// means the read was given up and the box was not completed.
int ALibraryMainWindow::fillRepositoryList()
{
  const IString file = listFile_->fileName();
  listBox_->addAsLast(newEntryText);
  if (!doesFileExist(file)) {
    vaskProfile->putTraceLine("Repository file \"" + file + "\" not found" + crlf +
                              "Continuing without any defined repositories" + crlf);
  } else {
    // Restarts the numbering, so that definitions read again do not continue from the last number
    // used.
    ARepository::resetIndexCounter(0);
    const int r = listFile_->readRepositories(list_);
    // 1 is a held set-up lock and 6 a file being changed: both end here with a message and no
    // offer to go on, unlike the faults further down.
    if (r == 1) {
      showErrorMessage(this, "%s",
                       heldLockMessage("Another user is setting up a repository." + crlf +
                                           "Try again when they have completed setup.",
                                       listFile_->setupLockName())
                           .str()
                           .c_str());
      return 1;
    }
    if (r == 6) {
      // Read in part, the list would be written back in part: nothing is
      // shown until it is whole.
      showErrorMessage(this, "%s",
                       ("The repository file " + file + " " + listFile_->beingChangedText() + "." + crlf + crlf +
                        "Try again when the change there has finished.")
                           .str()
                           .c_str());
      list_.clear();
      return r;
    }
    if (r == 0 && listFile_->version() < 3)
      showErrorMessage(this, "%s",
                       ("Warning - Additional fields have been added to the" + crlf +
                        "repository definitions for this version of the" + crlf + "Tomewarden." + crlf + crlf +
                        "Default values have been used, but you should go into" + crlf +
                        "\"Setup->Repository Definition\" to check the settings.")
                           .str()
                           .c_str());
    // The remaining faults leave the choice to the user. The result picks the message: 2 for a
    // file that cannot be opened, 4 for an invalid line, anything else for a line that is missing
    // or unreadable.
    if (r != 0) {
      const IString n(ARepositoryListFile::lineCounter());
      IString m;
      if (r == 2) m = "The repository file could not be opened - " + file + " (" + listFile_->openFailure() + ")";
      else if (r == 4) m = "Error reading " + file + crlf + "Line " + n + " is invalid.";
      else m = "The repository file " + file + " is damaged:" + crlf + "line " + n + " is missing or cannot be read.";
      m += crlf + crlf + "If you continue, use Setup->Repository definition" + crlf +
           "to re-define your repository(s).  Your repository file" + crlf +
           "will be recreated when you exit this program." + crlf;
      IMessageBox box(nullptr);
      // Cancel drops the definitions read so far. OK keeps them and calls rewriteDamagedFile(),
      // which is not reached here without the user's consent.
      if (box.show(m, IMessageBox::okCancelButton | IMessageBox::warningIcon | IMessageBox::applicationModal |
                          IMessageBox::moveable) == IMessageBox::cancel) {
        list_.clear();
        return r;
      }
      vaskProfile->putTraceLine(m);
      vaskProfile->putTraceLine("***OK, continue anyway." + crlf);
      listFile_->rewriteDamagedFile();
    }
    if (const IString failures = listFile_->cacheDirectoryFailures(); !failures.isEmpty())
      vaskProfile->putTraceLine(failures);
    // The definitions read enter the list box, also those read before a
    // fault.
    for (const auto &definition : list_) listBox_->addAsLast(definition->title());
  }
  listBox_->addAsLast(noRepositoryEntryText);
  // The repository chosen when the window last closed, else the first.
  const unsigned long chosen = vaskProfile ? entryOfIndex(vaskProfile->activeRepository()) : 0;
  // entryOfIndex() gives 0 for a stored number that is no longer in the list, and then the first
  // repository is taken. With an empty list, entry 0 is selected, the one for a new repository.
  listBox_->select(list_.empty() ? 0 : chosen != 0 ? chosen : 1);
  enableMenuAsSelected();
  return 0;
}

// Converts a definition's own number, which is what the profile keeps, to its place in the box:
// number 7 at list_[2] gives 3. The result 0 means not found and is at the same time the entry for
// a new repository.
unsigned long ALibraryMainWindow::entryOfIndex(int index) const
{
  if (index == 0) return 0;
  for (std::size_t i = 0; i < list_.size(); ++i)
    if (list_[i]->index() == index) return i + 1;
  return 0;
}

// Group 0 is create, 1 is maintain and any other number is install.
void ALibraryMainWindow::setActionGroup(int group, bool enable)
{
  // A set colour outlasts the disabling: a disabled action text is drawn grey.
  const IColor color = enable ? IColor(0, 0, 128) : IColor(128, 128, 128);
  (group == 0 ? createText_ : group == 1 ? maintainText_ : installText_)->setForegroundColor(color);
  switch (group) {
  case 0:
    createText_->enable(enable);
    createNote_->enable(enable);
    break;
  case 1:
    maintainText_->enable(enable);
    maintainNote_->enable(enable);
    break;
  default:
    for (IWindow *w : std::initializer_list<IWindow *>{installText_, installNote_, cdRadio_, internetRadio_})
      w->enable(enable);
  }
}

// Has three main cases. The entry for a new repository allows set-up alone; the one for no
// repository allows installing alone; a real repository allows everything, though maintaining
// needs an existing catalog file.
void ALibraryMainWindow::enableMenuAsSelected()
{
  const unsigned long index = listBox_->selection();
  if (index == IBaseComboBox::notFound) return;
  IMenuBar &m = *menuBar_;
  if (index == 0) {
    setActionGroup(0, false);
    setActionGroup(1, false);
    setActionGroup(2, false);
    m.disableItem(id() + deleteItemId);
    m.enableItem(id() + setupItemId);
    m.disableItem(id() + eraseItemId);
    return;
  }
  if (isNoRepositoryEntrySelected()) {
    setActionGroup(0, false);
    setActionGroup(1, false);
    setActionGroup(2, true);
    m.disableItem(id() + deleteItemId);
    m.disableItem(id() + setupItemId);
    m.disableItem(id() + eraseItemId);
    return;
  }
  current_ = repositoryAtEntry(index);
  if (current_) {
    // Kept for the next start.
    if (vaskProfile) vaskProfile->setActiveRepository(current_->index());
    setActionGroup(0, true);
    setActionGroup(1, doesFileExist(current_->catalogFilename()) != 0);
    setActionGroup(2, true);
    m.enableItem(id() + deleteItemId);
    m.enableItem(id() + setupItemId);
    m.enableItem(id() + eraseItemId);
  } else {
    setActionGroup(0, false);
    setActionGroup(1, false);
    setActionGroup(2, false);
    m.disableItem(id() + setupItemId);
  }
}

// Estimates the wrapped height from the average character width: 150 characters at 6 in a width of
// 300 give 150 * 6 / 300 + 1 = 4 lines, or 64 at a character height of 16. The existing minimum is
// never reduced, and the width counts as at least 1 to avoid dividing by zero.
void ALibraryMainWindow::adjustControlSize(IStaticText *text)
{
  const IFont font(text);
  const long w = font.avgCharWidth();
  const long h = font.maxCharHeight();
  const long width = std::max<long>(1, text->size().width());
  const long lines = static_cast<long>(text->text().length()) * w / width + 1;
  const ISize minimum = text->minimumSize();
  text->setMinimumSize(ISize(minimum.width(), std::max<long>(minimum.height(), h * lines)));
}

void ALibraryMainWindow::adjustWindowSize()
{
  try {
    const long x = closeCanvas_->position().x();
    const long cw = closeCanvas_->size().width();
    long W = size().width();
    // Makes room for the Close button's canvas with the same margin on both sides: x = 20 and a
    // width of 500 need at least 540.
    if (W <= x + cw + x) W = x + cw + x;
    long H = size().height();
    const ISize desktop = IWindow::desktopWindow()->size();
    moveSizeTo(IRectangle(IPoint((desktop.width() - W) / 2, (desktop.height() - H) / 2), ISize(W, H)));
    adjustControlSize(createNote_);
    adjustControlSize(maintainNote_);
    adjustControlSize(installNote_);
    // A negative y means the canvas reaches below the window's bottom edge, as y counts upwards.
    // The window grows by the missing amount (a height of 450 and y = -30 give 480) and the
    // position is checked again, since the layout moves with it; 20 tries bound the loop if it
    // does not settle.
    for (int tries = 0; tries < 20 && closeCanvas_->position().y() < 0; ++tries) {
      H += -closeCanvas_->position().y();
      moveSizeTo(IRectangle(IPoint((desktop.width() - W) / 2, (desktop.height() - H) / 2), ISize(W, H)));
    }
  } catch (const IException &exception) {
    showExceptionMessage("adjusting", exception);
  }
}

bool ALibraryMainWindow::command(ICommandEvent &event)
{
  // Counts the commands in progress; the destructor takes the count back on every way out, an
  // exception or an unknown command included. The count can exceed 1 when a command opens a modal
  // window and another command arrives meanwhile.
  struct Depth {
    std::atomic<int> &depth;
    explicit Depth(std::atomic<int> &d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(commandDepth_);
  const unsigned long c = event.commandId();
  // Menu commands call their method directly, while the three completion commands become
  // notifications that come back through dispatchNotificationEvent(). An unknown number returns
  // false, which reports it as not handled.
  if (c == id() + deleteItemId) deleteRepository();
  else if (c == id() + setupItemId) setupRepositoryAccess();
  else if (c == id() + eraseItemId) clearCache();
  else if (c == functionCompleteEvent) notifyObservers(INotificationEvent(functionCompleteId, *this));
  else if (c == setupCompleteEvent) notifyObservers(INotificationEvent(setupRepositoryCompleteId, *this));
  else if (c == setupCancelEvent) notifyObservers(INotificationEvent(setupRepositoryCancelId, *this));
  else if (c == id() + generalHelpItemId) showGeneralHelp();
  else if (c == id() + windowHelpItemId) showWindowHelp();
  else if (c == id() + aboutItemId) showAbout();
  else if (c == id() + problemItemId) showProblemReport();
  else if (c == id() + sourceItemId) setupSourceFiles();
  else if (c == id() + workFilesItemId) setupWorkFiles();
  else if (c == id() + updateAutoItemId) checkForUpdatesAutomatic();
  else if (c == id() + updateManualItemId) checkForUpdatesManual();
  else if (c == id() + jclNamesItemId) setupJCLNames();
  else return false;
  return true;
}

bool ALibraryMainWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != systemClose) return false;
  pushButtonCancel();
  return true;
}

// Starts the action whose text was clicked. The selected entry is looked up again here because
// enableMenuAsSelected() leaves current_ unchanged for the two entries that are not repositories.
bool ALibraryMainWindow::mouseClicked(IMouseClickEvent &event)
{
  const auto action = event.mouseAction();
  if (action != IMouseClickEvent::click && action != IMouseClickEvent::doubleClick) return false;
  IWindow *source = event.controlWindow() ? event.controlWindow() : event.window();
  if (event.mouseButton() != IMouseClickEvent::button1) return false;
  // A left click during a job is swallowed, so it cannot start a second one. Other buttons were
  // let through above, which leaves the pop-up menu to makePopUpMenu().
  if (jobRunning_) return true;
  current_ = selectedRepository();
  using kvt::librarian::JobKind;
  if (current_) {
    if (source != createText_ && source != installText_ && source != maintainText_) return false;
    vaskProfile->setRepository(current_);
    // The start methods return 0 when the work has begun, and the window hides only then; on any
    // other result it stays for another choice.
    int started = 1;
    if (source == createText_) started = createRepository(current_);
    else if (source == installText_) started = installRepository(current_);
    else started = maintainRepository(current_);
    if (started == 0) hide();
    return true;
  }
  // Without a repository, installing is the one action there is; the null pointer tells
  // installRepository() so.
  if (isNoRepositoryEntrySelected() && source == installText_ && installRepository(nullptr) == 0) hide();
  return true;
}

std::vector<unsigned long> ALibraryMainWindow::popUpMenuItems()
{
  if (isNoRepositoryEntrySelected()) return {};
  if (isNewEntrySelected()) return {id() + setupItemId};
  return {id() + setupItemId, id() + deleteItemId};
}

bool ALibraryMainWindow::makePopUpMenu(IMenuEvent &event)
{
  return event.window() == listBox_ && showListPopupMenu(event);
}

// The right button over the list box.
bool ALibraryMainWindow::showListPopupMenu(IMenuEvent &event)
{
  const std::vector<unsigned long> items = popUpMenuItems();
  if (items.empty() || jobRunning_) return false;
  auto *menu = new IPopUpMenu(listBox_, id() + popUpMenuId);
  for (unsigned long item : items)
    menu->addText(item, item == id() + setupItemId ? IString("&Setup") : IString(resourceText(12812)));
  // The menu is made to delete itself, so nothing here may delete it or use it after show().
  menu->setAutoDeleteObject();
  menu->show(event.mousePosition());
  return true;
}

IObserver &ALibraryMainWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotificationId &id = event.notificationId();
  INotifier *source = &event.notifier();
  if (id == IButton::buttonClickId) {
    if (source == closeButton_) pushButtonCancel();
    else if (source == cdRadio_) radioButtonCDORLOCAL();
    else if (source == internetRadio_) radioButtonInternet();
  } else if (id == IBaseComboBox::selectId && source == listBox_) {
    enableMenuAsSelected();
  } else if (source == this && id == functionCompleteId) {
    functionComplete();
  } else if (source == this && id == setupRepositoryCancelId) {
    setupRepositoryCancel();
  } else if (source == this && id == setupRepositoryCompleteId) {
    setupRepositoryComplete();
  }
  return *this;
}

void ALibraryMainWindow::pushButtonCancel() { close(); }

// Writes the profile only when the button is now on, so an event from a button being switched off
// cannot undo the choice of the other.
void ALibraryMainWindow::radioButtonCDORLOCAL()
{
  if (cdRadio_->isSelected() && vaskProfile) vaskProfile->setUsingInternet(0);
}

void ALibraryMainWindow::radioButtonInternet()
{
  if (internetRadio_->isSelected() && vaskProfile) vaskProfile->setUsingInternet(1);
}

void ALibraryMainWindow::showAbout()
{
  AAboutWindow about(this, AAboutWindow::librarian, id(), IWindow::desktopWindow(), AAboutWindow::defaultFramingSpec(),
                     AAboutWindow::defaultStyle(), AAboutWindow::defaultTitle());
  about.initializePart();
  about.setFocus();
  about.showModally();
}

void ALibraryMainWindow::showGeneralHelp() { callViewer("KVTMGMT ", "DOROD"); }

void ALibraryMainWindow::showWindowHelp() { callViewer("KVTMGMT How You Can Use the Tomewarden Window", "DOROD"); }

void ALibraryMainWindow::showProblemReport()
{
  const IString problem = vaskProfile->installDirectory.filePath("problem.htm");
  if (doesFileExist(problem)) {
    callViewer(problem, "");
    return;
  }
  AServiceWindow service(this, id(), IWindow::desktopWindow(), AServiceWindow::defaultFramingSpec(),
                         AServiceWindow::defaultStyle(), AServiceWindow::defaultTitle());
  service.initializePart();
  service.setFocus();
  service.showModally();
}

void ALibraryMainWindow::checkForUpdatesAutomatic() { kvt::librarian::startVersionCheck(this); }

void ALibraryMainWindow::checkForUpdatesManual()
{
  // The page lies with the documents of the install, or of the running
  // program when the suite is not installed.
  const AVaskDirectory &programs = vaskProfile->installDirectory.text().isEmpty() ? vaskProfile->runningDirectory
                                                                                   : vaskProfile->installDirectory;
  const IString page = installedDocumentPath(programs.text(), "updatew.htm");
  if (!doesFileExist(page)) {
    showErrorMessage(this, "%s", ("The update page " + page + " was not found.").str().c_str());
    return;
  }
  callViewer(page, "");
}

// A non-zero result means the source may have changed, so the radio buttons are set from the
// profile again.
void ALibraryMainWindow::setupSourceFiles()
{
  if (kvt::foundation::setupSourceFiles(*vaskProfile, "TWD Setup - Location of Files to Install") != 0)
    selectSourceRadio();
}

// The repository file is looked up in the work directory, so a new directory means a new list file
// and a full rebuild of the list; this is done even if nothing was changed. The list is cleared
// first because fillRepositoryList() appends.
void ALibraryMainWindow::setupWorkFiles()
{
  hide();
  kvt::foundation::setupWorkFiles(*vaskProfile);
  show();
  clearList();
  listFile_ = std::make_unique<ARepositoryListFile>(vaskProfile->workDirectory);
  fillRepositoryList();
}

// Replaces list_ by the definitions in fresh without losing catalogs already loaded. Definitions
// are matched by index number, so fresh must use the same numbering as list_.
void ALibraryMainWindow::adoptList(ARepositoryListFile::List &fresh, int selectIndex)
{
  for (auto &definition : fresh) {
    for (auto &old : list_) {
      if (old->index() != definition->index() || !old->catalog()) continue;
      // The catalog moves over with the date stored beside it, and the old definition lets go of
      // it, so the two do not share one when the old list is destroyed.
      definition->setCatalog(old->catalog());
      definition->setCatalogFileDate(*old->catalogFileDate());
      old->setCatalog(nullptr);
    }
    if (doesFileExist(definition->catalogFilename())) {
      definition->setCatalogValid(1);
      // Only a definition without a loaded catalog takes the file's present date; one that was
      // carried over keeps the date that came with it. If getFileDate() fails, no date is set.
      if (!definition->catalog()) {
        FILETIME date;
        if (getFileDate(definition->catalogFilename(), &date) == 0) definition->setCatalogFileDate(date);
      }
    }
  }
  // Cleared before the assignment destroys the definitions it points into.
  current_ = nullptr;
  list_ = std::move(fresh);
  refillListBox(selectIndex);
}

// Needs list_ to be up to date. A selectIndex of 0, or one not in the list, selects the entry for
// a new repository, as entryOfIndex() returns 0; enableMenuAsSelected() then sets the menus and
// actions to match.
void ALibraryMainWindow::refillListBox(int selectIndex)
{
  listBox_->removeAll();
  listBox_->addAsLast(newEntryText);
  for (const auto &definition : list_) listBox_->addAsLast(definition->title());
  listBox_->addAsLast(noRepositoryEntryText);
  listBox_->select(entryOfIndex(selectIndex));
  enableMenuAsSelected();
}
