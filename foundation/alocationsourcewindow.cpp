/*
 * Lets the user choose a local directory or an Internet site as the place to install softcopy
 * from. The constructor builds the controls, fills them from the source object and the profile,
 * and enables the half that fits the mode; initializePart must follow, because the handlers are
 * connected there. Button clicks then reach dispatchNotificationEvent, which hands each to its own
 * method. OK runs the confirm step of the selected mode, and a refusal leaves the window open. The
 * source object and the profile change on an accepted OK; until then the choices live in the
 * controls alone.
 */
#include "foundation/alocationsourcewindow.h"

#include <initializer_list>
#include <vector>

#include "foundation/afiledialog.h"
#include "foundation/alocationsourceobject.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/filehelpers.h"
#include "foundation/sitelogon.h"
#include "foundation/sourceaddresses.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "platform/inet/interneturl.h"
#include "platform/os/paths.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/ititle.h"

namespace {

constexpr unsigned long canvasId = 32776;
constexpr unsigned long pathLimit = 256;
constexpr unsigned long okText = 10301;
constexpr unsigned long cancelText = 10306;
constexpr unsigned long helpText = 10307;
constexpr unsigned long browseText = 10325;
constexpr unsigned long pathLabelText = 10331;  // the directory field's label
constexpr unsigned long pathHintText = 10332;   // what the directory field takes

// The directory that holds the books of a source. Media mounted here often
// show the name in lower case.
bool standardDirectoryExists(const IString &path)
{
  // The name as given is tried first. A match found in another letter case is tested again,
  // because it need not be a directory.
  if (doesDirectoryExist(path, 0)) return true;
  if (auto found = kvt::os::resolveCaseInsensitive(path.str())) return doesDirectoryExist(found->string(), 0);
  return false;
}

}  // namespace

IRectangle ALocationSourceWindow::defaultFramingSpec()
{
  // Centres a 600 by 450 window: on a 1024 by 768 desktop its corner lies at 212, 159. A desktop
  // smaller than the window gives a negative corner.
  const ISize desktop = IWindow::desktopWindow()->size();
  return IRectangle(IPoint((desktop.width() - 600) / 2, (desktop.height() - 450) / 2), ISize(600, 450));
}

// source must not be null and has to stay alive as long as OK can be pressed, since the window
// keeps the pointer and writes through it. A null profile is replaced by vaskProfile; that may be
// null too, so each later use tests profile_ first.
ALocationSourceWindow::ALocationSourceWindow(ALocationSourceObject *source, IWindow *owner, unsigned long id,
                                             IWindow *parent, const IRectangle &framing,
                                             const IFrameWindow::Style &style, const char *title,
                                             AProfileObject *profile)
    : IFrameWindow(id, parent, owner, framing, style, title), source_(source),
      profile_(profile ? profile : vaskProfile), owner_(owner)
{
  title_ = new ITitle(this);
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  cdChoice_ = new IRadioButton(id + cdChoiceId, canvas_, canvas_, IRectangle(),
                               IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  pathLabel_ = new IStaticText(id + pathLabelId, canvas_, canvas_);
  pathField_ = new IEntryField(id + pathFieldId, canvas_, canvas_);
  browse_ = new IPushButton(id + browseId, canvas_, canvas_);
  pathHint_ = new IStaticText(id + pathHintId, canvas_, canvas_);
  warning_ = new IStaticText(id + warningId, canvas_, canvas_);
  createCheckBox_ = new ICheckBox(id + createCheckBoxId, canvas_, canvas_, IRectangle(),
                                  ICheckBox::defaultStyle() | IWindow::group | IWindow::tabStop);
  internetChoice_ = new IRadioButton(id + internetChoiceId, canvas_, canvas_);
  addressLabel_ = new IStaticText(id + addressLabelId, canvas_, canvas_);
  addressBox_ = new IComboBox(id + addressBoxId, canvas_, canvas_);
  buttonRow_ = new ISetCanvas(id + buttonRowId, canvas_, canvas_);
  // The three buttons are children of buttonRow_, which lays them out; only the row itself gets a
  // cell of the canvas.
  ok_ = new IPushButton(id + okId, buttonRow_, buttonRow_, IRectangle(),
                        IPushButton::defaultStyle() | IPushButton::defaultButton);
  cancel_ = new IPushButton(id + cancelId, buttonRow_, buttonRow_);
  help_ = new IPushButton(id + helpId, buttonRow_, buttonRow_);

  cdChoice_->setText("Install softcopy files from CD or hard drive");
  pathLabel_->setText(getResourceString(pathLabelText));
  pathField_->setLimit(pathLimit);
  pathField_->setText(source_->directorySource().text());
  browse_->setText(getResourceString(browseText));
  pathHint_->setText(getResourceString(pathHintText));
  warning_->setText(IString("Warning: Check this only if you are installing from the CD-ROM") +
                    " and you know the descriptor file on the CD contains errors.");
  createCheckBox_->setText("Ignore the existing descriptor file and create a new one.");
  internetChoice_->setText("Install softcopy files from the Internet");
  addressLabel_->setText("URL address of Internet site");
  ok_->setText(getResourceString(okText));
  cancel_->setText(getResourceString(cancelText));
  help_->setText(getResourceString(helpText));

  // The numbers are column, row and columns spanned. Texts and choices span columns 4 to 7, while
  // the path field keeps to column 4 to leave column 6 for the browse button.
  canvas_->addToCell(cdChoice_, 4, 4, 4);
  canvas_->addToCell(pathLabel_, 4, 6, 4);
  canvas_->addToCell(pathField_, 4, 7);
  canvas_->addToCell(browse_, 6, 7);
  canvas_->addToCell(pathHint_, 4, 8, 4);
  canvas_->addToCell(warning_, 4, 10, 4);
  canvas_->addToCell(createCheckBox_, 4, 11, 4);
  canvas_->addToCell(internetChoice_, 4, 13, 4);
  canvas_->addToCell(addressLabel_, 4, 15, 4);
  canvas_->addToCell(addressBox_, 4, 16);
  canvas_->addToCell(buttonRow_, 3, 18, 4);
  // Column 4 and the empty rows 12 and 17 take up spare space: a wider window lengthens the path
  // field and the address box, a taller one widens the gaps above the Internet half and above the
  // buttons.
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(8, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(12, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(17, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(18, IMultiCellCanvas::defaultCellHeight(), false);
  // The canvas keeps the window system's dialog background: on a fixed
  // grey the disabled controls' texts would not show.
  sizeWrappedText(pathHint_);
  sizeWrappedText(warning_);

  fillAddressBox();
  // Has to come before the mode is applied: radioButtonInternet clears the check box, so a profile
  // with both settings on opens with it off.
  if (profile_ && profile_->desFileCreate()) createCheckBox_->select();
  // The mode's method is called directly, because no notification is connected until
  // makeConnections runs.
  if (profile_ && profile_->usingInternet()) {
    internetChoice_->select();
    radioButtonInternet();
  } else {
    cdChoice_->select();
    radioButtonCDORLOCAL();
  }
  setClient(canvas_);
}

// The window owns its controls. Event handling stops first, so that no event reaches a window
// whose controls are going; then children are deleted before their parents, the buttons before
// buttonRow_ and everything on the canvas before canvas_.
ALocationSourceWindow::~ALocationSourceWindow()
{
  stopHandlingEventsFor(this);
  delete ok_;
  delete cancel_;
  delete help_;
  delete buttonRow_;
  delete addressBox_;
  delete addressLabel_;
  delete internetChoice_;
  delete createCheckBox_;
  delete warning_;
  delete pathHint_;
  delete browse_;
  delete pathField_;
  delete pathLabel_;
  delete cdChoice_;
  delete canvas_;
  delete title_;
}

// Reserves the height a wrapped text needs, measured in the control's own font at the window's
// present width less 100. In a 600 wide window a text of 3 lines with characters 16 high gets 500
// by 48. The text must be set before the call. A width of 0 or less is left alone, as the cast to
// unsigned would make a negative one huge.
void ALocationSourceWindow::sizeWrappedText(IStaticText *text)
{
  text->enableWordWrap();
  const IFont font(text);
  const long width = rect().width() - 100;
  if (width <= 0) return;
  const unsigned long lines = font.textLines(text->text(), static_cast<unsigned long>(width));
  text->setMinimumSize(ISize(width, static_cast<long>(lines * font.maxCharHeight())));
}

// The first entry is the address in use, so selecting item 0 shows the current one. Passwords are
// left out of the list, and the default address fills an empty one so that there is an item to
// select.
void ALocationSourceWindow::fillAddressBox()
{
  const auto entries = kvt::foundation::addressEntries(source_->directoryInternetAddress().text());
  for (const IString &entry : entries) addressBox_->addAsLast(kvt::foundation::withoutPassword(entry));
  if (entries.empty()) addressBox_->addAsLast(AProfileObject::defaultInternetAddress);
  addressBox_->select(0);
}

ALocationSourceWindow &ALocationSourceWindow::initializePart()
{
  makeConnections();
  return *this;
}

ALocationSourceWindow &ALocationSourceWindow::setWindowTitle(const IString &title)
{
  title_->setTitleText(title);
  return *this;
}

// A control needs two things to be heard: its notifications enabled, and this window observing it.
// A new button belongs in both lists and needs a branch in dispatchNotificationEvent.
ALocationSourceWindow &ALocationSourceWindow::makeConnections()
{
  handleEventsFor(this);
  enableNotification();
  canvas_->enableNotification();
  for (IWindow *control : std::initializer_list<IWindow *>{
           cdChoice_, pathLabel_, pathField_, browse_, pathHint_, warning_, createCheckBox_, internetChoice_,
           addressLabel_, addressBox_, buttonRow_, ok_, cancel_, help_}) {
    control->enableNotification();
  }
  for (IWindow *observed : std::initializer_list<IWindow *>{pathField_, browse_, cancel_, help_, ok_,
                                                             createCheckBox_, cdChoice_, internetChoice_, addressBox_})
    handleNotificationsFor(*observed);
  return *this;
}

IObserver &ALocationSourceWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  if (event.notificationId() == IWindow::focusId) {
    // Selects the whole path when the focus event carries 1, so that typing replaces it.
    if (from == pathField_ && event.eventData().asUnsignedLong() == 1) pathField_->selectRange();
    return *this;
  }
  if (event.notificationId() != IButton::buttonClickId) return *this;
  // The sender is recognised by its address; radio buttons report a choice with the same click id
  // as push buttons.
  if (from == browse_) pushButtonBrowseSource();
  else if (from == cdChoice_) radioButtonCDORLOCAL();
  else if (from == internetChoice_) radioButtonInternet();
  else if (from == ok_) pushButtonOK();
  else if (from == cancel_) pushButtonCancel();
  else if (from == help_) pushButtonHelp();
  return *this;
}

// Closing from the system menu counts as Cancel, so the caller gets 0 as well. True ends the
// handling of the command here; other commands are passed on with false.
bool ALocationSourceWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  pushButtonCancel();
  return true;
}

// The counterpart of radioButtonInternet: a control added to one half has to be switched in both.
// The check mark cleared there isn't restored, so going to Internet and back leaves the box empty.
void ALocationSourceWindow::radioButtonCDORLOCAL()
{
  for (IWindow *w : std::initializer_list<IWindow *>{warning_, createCheckBox_, pathLabel_, pathField_, pathHint_,
                                                      browse_})
    w->enable();
  addressLabel_->disable();
  addressBox_->disable();
}

// Clearing the check box also reaches the profile: OK in this mode stores the descriptor setting
// as off.
void ALocationSourceWindow::radioButtonInternet()
{
  addressLabel_->enable();
  addressBox_->enable();
  warning_->disable();
  // A new descriptor file is made only from a CD.
  createCheckBox_->deselect();
  for (IWindow *w : std::initializer_list<IWindow *>{createCheckBox_, pathLabel_, pathField_, pathHint_, browse_})
    w->disable();
}

void ALocationSourceWindow::pushButtonBrowseSource()
{
  AFileDialog dialog(AFileDialog::open, this, "Location of Directories Containing Files to Install", "-.-", "",
                     "Any types of softcopy (*.*) | *.*|");
  // The user picks a file, but only its directory is taken; a cancelled dialog leaves the field as
  // it was.
  if (dialog.pressedOK()) pathField_->setText(dialog.directory());
}

void ALocationSourceWindow::pushButtonHelp()
{
  callViewer(IString("KVTMGMT ") + "Identifying the Location of Bookshelves That You Want to Transfer",
             helpViewerName);
}

// Nothing has to be undone, since the source object and the profile are written on OK.
void ALocationSourceWindow::pushButtonCancel() { dismiss(0); }

void ALocationSourceWindow::pushButtonOK()
{
  const bool internet = internetChoice_->isSelected();
  // The confirm step comes first because it can refuse; the profile and the mode then keep their
  // old values.
  if (internet ? !confirmInternet() : !confirmSource()) return;
  if (profile_) profile_->setDesFileCreate(createCheckBox_->isSelected());
  source_->setUsingInternet(internet ? 1 : 0);
  dismiss(1);
}

// Takes the address from the box and stores it with the box's other entries. An empty address
// passes without a check. One typed without a scheme is tested as if it began with http, but goes
// on without that addition.
bool ALocationSourceWindow::confirmInternet()
{
  std::vector<IString> entries;
  const unsigned long count = addressBox_->count();
  for (unsigned long i = 0; i < count; ++i) entries.push_back(addressBox_->itemText(i));
  const IString current = kvt::foundation::currentAddress(addressBox_->text());
  // An address that is none is refused as typed, before its logon is split
  // off: what would be left of it could name another site or user.
  const IString fault =
      current.isEmpty() ? IString()
                        : kvt::foundation::siteAddressFault(IString(kvt::InternetUrl::withDefaultScheme(current.str(), "http")));
  if (!fault.isEmpty()) {
    // The logon is cut from the address so that the message doesn't show it. The text goes through
    // "%s" because a percent sign in an address would otherwise be read as a format.
    showErrorMessage(this, "%s",
                     ("The internet address " + IString(kvt::InternetUrl::stripCredentials(current.str())) + " " + fault)
                         .str()
                         .c_str());
    return false;
  }
  // The address is kept without its password; the password serves this
  // run's transfers.
  kvt::foundation::rememberSitePassword(current);
  source_->directoryInternetAddress().setText(kvt::foundation::addressListText(current, entries));
  return true;
}

bool ALocationSourceWindow::confirmSource()
{
  // Local paths keep their letter case: on this system it is part of the name.
  const IString path = IString::stripBlanks(pathField_->text());
  // A blank path is refused without a message, and the window stays open.
  if (path.isEmpty()) return false;
  const AVaskDirectory source(path);
  const IString standard = source.filePath("BOOKS");
  // A missing BOOKS directory is a question, not an error: Yes accepts the path as typed, and any
  // other answer returns to the window with the source unchanged.
  if (!standardDirectoryExists(standard)) {
    IMessageBox box(nullptr);
    box.setTitle(kvt::foundation::messageBoxTitle);
    const IString question =
        formatMessage("Standard softcopy directory %s not found.", standard.str().c_str()) + "\n\n" +
        "Do you want to continue?";
    if (box.show(question, IMessageBox::yesNoButton | IMessageBox::queryIcon) != IMessageBox::yes) return false;
  }
  source_->directorySource() = source;
  // The descriptor directory is emptied with each accepted path, even an unchanged one, so that
  // none from an earlier source stays with the new one.
  source_->directoryDescriptor() = AVaskDirectory();
  return true;
}
