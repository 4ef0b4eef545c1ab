/*
 * Runs the dialog that switches the profile to another work directory and, if asked, copies or
 * moves the old one's files there. Notifications arrive in dispatchNotificationEvent, which keeps
 * the overlay buttons in step with the transfer choice and calls one method for each push button.
 * pushButtonOK does the work in a fixed order: clear a leftover setup lock, create the directory,
 * let chosenTransfer pick a transfer and transfer carry it out, then store the directory in the
 * profile. A refusal or failure before that last step leaves the dialog open and the profile
 * unchanged.
 */
#include "foundation/aworkwindow.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/afiledialog.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/filehelpers.h"
#include "foundation/minitobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/workfiles.h"
#include "foundation/workfilesmove.h"
#include "platform/os/files.h"
#include "platform/os/lockfile.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/iinfoarea.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"

namespace {

constexpr unsigned long canvasId = 32776;
// The most characters the directory field accepts.
constexpr unsigned long directoryLimit = 256;
// Numbers of the push button labels in the resource strings; the radio buttons get their labels as
// plain text in the constructor.
constexpr unsigned long okText = 10301;
constexpr unsigned long cancelText = 10306;
constexpr unsigned long helpText = 10307;
constexpr unsigned long defaultText = 10324;
constexpr unsigned long browseText = 10325;

IString explanationText()
{
  // The first literal is made an IString so that each + joins texts; two plain literals cannot be
  // added.
  return IString("To allow multiple people to update your softcopy repository, ") +
         "enter the name of a shared read/write directory.  " + "Some functions are restricted if two people are " +
         "using the Tomewarden at the same time." + "\n\n" +
         "To stop using a shared directory, click on \"Default\" " + "to return to the original work directory.";
}

// The old directory holds some entry. One that exists but cannot be read
// may hold work files: the transfer finds out and says so.
bool hasEntries(const IString &directory)
{
  const auto entries = kvt::os::listDirectory(directory.str());
  return entries ? !entries->empty() : kvt::os::directoryExists(directory.str());
}

}  // namespace

IRectangle AWorkWindow::defaultFramingSpec()
{
  // Centres the 600 by 450 frame: a desktop of 1920 by 1080 gives the point (660, 315).
  const ISize desktop = IWindow::desktopWindow()->size();
  return IRectangle(IPoint((desktop.width() - 600) / 2, (desktop.height() - 450) / 2), ISize(600, 450));
}

// A null profile falls back to the global vaskProfile. That may be null as well, so each use of
// profile_ tests it first.
AWorkWindow::AWorkWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                         const IFrameWindow::Style &style, const char *title, AProfileObject *profile)
    : IFrameWindow(id, parent, owner, framing, style, title), profile_(profile ? profile : vaskProfile)
{
  debug_file << "AWorkWindow::AWorkWindow() entry" << std::endl;
  // Each control has its canvas as parent and owner and takes its id as an offset from the
  // window's id; the canvas itself has a fixed id. The destructor deletes them all, so a control
  // added here needs a delete there.
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  explanation_ = new IStaticText(id + explanationId, canvas_, canvas_);
  directoryField_ = new IEntryField(id + directoryFieldId, canvas_, canvas_);
  browse_ = new IPushButton(id + browseId, canvas_, canvas_);
  // The group style marks the first button of a set: copy_, move_ and doNotMove_ form one,
  // dontOverlay_ and overlay_ the next. Creation order therefore matters, as a radio button
  // created between them would join the set before it.
  copy_ = new IRadioButton(id + copyId, canvas_, canvas_, IRectangle(),
                           IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  move_ = new IRadioButton(id + moveId, canvas_, canvas_);
  doNotMove_ = new IRadioButton(id + doNotMoveId, canvas_, canvas_);
  dontOverlay_ = new IRadioButton(id + dontOverlayId, canvas_, canvas_, IRectangle(),
                                  IRadioButton::defaultStyle() | IWindow::group | IWindow::tabStop);
  overlay_ = new IRadioButton(id + overlayId, canvas_, canvas_);
  buttonRow_ = new ISetCanvas(id + buttonRowId, canvas_, canvas_);
  ok_ = new IPushButton(id + okId, buttonRow_, buttonRow_, IRectangle(),
                        IPushButton::defaultStyle() | IPushButton::defaultButton);
  default_ = new IPushButton(id + defaultId, buttonRow_, buttonRow_);
  cancel_ = new IPushButton(id + cancelId, buttonRow_, buttonRow_);
  help_ = new IPushButton(id + helpId, buttonRow_, buttonRow_);
  infoArea_ = new IInfoArea(this, id + infoAreaId);
  flyOver_ = new IFlyOverHelpHandler(infoArea_);

  explanation_->setText(explanationText());
  explanation_->enableWordWrap();
  directoryField_->setLimit(directoryLimit);
  // Starting from the current work directory means that OK without an edit normally ends at the
  // same-directory test and transfers nothing.
  directoryField_->setText(profile_ ? profile_->workDirectory.text() : IString());
  browse_->setText(getResourceString(browseText));
  doNotMove_->setText("Do not move or copy any files.");
  copy_->setText("Copy work files to the new directory");
  move_->setText("Move work files to the new directory");
  dontOverlay_->setText("Don't overlay existing files");
  overlay_->setText("Overlay existing files");
  ok_->setText(getResourceString(okText));
  default_->setText(getResourceString(defaultText));
  cancel_->setText(getResourceString(cancelText));
  help_->setText(getResourceString(helpText));
  // The opening choice transfers nothing, so an overlay choice has no meaning yet. The disabled
  // state is also how dispatchNotificationEvent recognises the first choice of copy or move.
  doNotMove_->select();
  dontOverlay_->disable();
  overlay_->disable();

  // The numbers are column, row and columns spanned: a span of 3 from column 2 reaches column 4,
  // so the wide controls line up with the field in column 2 and the Browse button in column 4.
  canvas_->addToCell(explanation_, 2, 2, 3);
  canvas_->addToCell(directoryField_, 2, 4);
  canvas_->addToCell(browse_, 4, 4);
  canvas_->addToCell(doNotMove_, 2, 6, 3);
  canvas_->addToCell(copy_, 2, 7, 3);
  canvas_->addToCell(move_, 2, 8, 3);
  canvas_->addToCell(dontOverlay_, 2, 10, 3);
  canvas_->addToCell(overlay_, 2, 11, 3);
  canvas_->addToCell(buttonRow_, 2, 13, 3);
  // Cells marked true take up the extra room when the window grows: column 2 with the field, row 2
  // with the explanation, and the empty rows 5 and 12.
  canvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long row : {2ul, 5ul, 12ul}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(13, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);

  flyOver_->setHelpText(doNotMove_, "", "Someone else has already put the files there");
  flyOver_->setHelpText(copy_, "", "Keep a copy of the files in the old directory");
  flyOver_->setHelpText(move_, "", "Erase all work files in the old directory");
  flyOver_->setHelpText(dontOverlay_, "", "");
  flyOver_->setHelpText(overlay_, "", "");
  debug_file << "AWorkWindow::AWorkWindow() exit" << std::endl;
}

AWorkWindow::~AWorkWindow()
{
  // Both handlers are detached before flyOver_ is deleted. After that the children go before their
  // parents: the four push buttons before buttonRow_, and everything on the canvas before canvas_.
  // infoArea_ outlives flyOver_, which was built on it.
  flyOver_->stopHandlingEventsFor(this);
  ICommandHandler::stopHandlingEventsFor(this);
  delete flyOver_;
  delete help_;
  delete cancel_;
  delete default_;
  delete ok_;
  delete buttonRow_;
  delete overlay_;
  delete dontOverlay_;
  delete doNotMove_;
  delete move_;
  delete copy_;
  delete browse_;
  delete directoryField_;
  delete explanation_;
  delete canvas_;
  delete infoArea_;
}

// The constructor attaches no handler and no observer, so the dialog reacts to its controls only
// after this call.
AWorkWindow &AWorkWindow::initializePart()
{
  makeConnections();
  return *this;
}

AWorkWindow &AWorkWindow::makeConnections()
{
  ICommandHandler::handleEventsFor(this);
  flyOver_->handleEventsFor(this);
  enableNotification();
  canvas_->enableNotification();
  infoArea_->enableNotification();
  for (IWindow *control : std::initializer_list<IWindow *>{explanation_, directoryField_, browse_, copy_, move_,
                                                            doNotMove_, dontOverlay_, overlay_, buttonRow_, ok_,
                                                            default_, cancel_, help_})
    control->enableNotification();
  // Enabling a control lets it send notifications; this list makes the window their observer. A
  // new control that should reach dispatchNotificationEvent needs an entry in both lists.
  for (IWindow *observed : std::initializer_list<IWindow *>{directoryField_, browse_, ok_, cancel_, default_, help_,
                                                             copy_, move_, doNotMove_, dontOverlay_, overlay_})
    handleNotificationsFor(*observed);
  return *this;
}

// Once pushButtonOK has set the busy pointer, every way out must clear it again, including the two
// places where transfer refuses.
AWorkWindow &AWorkWindow::setBusy(bool busy)
{
  setMousePointer(busy ? iPointerWait : IPointerHandle());
  return *this;
}

IObserver &AWorkWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  if (event.notificationId() == IWindow::focusId) {
    // Selecting the whole text when the focus event carries 1 lets typing replace the old
    // directory at once.
    if (from == directoryField_ && event.eventData().asUnsignedLong() == 1) directoryField_->selectRange();
    return *this;
  }
  if (event.notificationId() != IButton::buttonClickId) return *this;
  // The cast holds because makeConnections observes windows only; another kind of notifier must
  // not be registered without changing this line.
  debug_file << "AWorkWindow::dispatchNotificationEvent() select:  " << static_cast<const IWindow *>(from)->text()
             << std::endl;
  if (from == browse_) pushButtonBrowse();
  else if (from == ok_) pushButtonOK();
  else if (from == cancel_) pushButtonCancel();
  else if (from == default_) pushButtonDefault();
  else if (from == help_) pushButtonHelp();
  else if (from == doNotMove_) {
    // Going back to no transfer clears and disables the overlay choice, so the next copy or move
    // starts again at dontOverlay_.
    dontOverlay_->deselect();
    overlay_->deselect();
    dontOverlay_->disable();
    overlay_->disable();
  } else if (from == copy_ || from == move_) {
    // The first choice of a transfer starts without overlaying; later
    // switches keep the user's choice. The choice is set before the
    // buttons can be clicked, so a click the moment they are enabled is
    // not undone.
    if (!dontOverlay_->isEnabled()) {
      dontOverlay_->select();
      overlay_->deselect();
      dontOverlay_->enable();
      overlay_->enable();
    }
  }
  return *this;
}

bool AWorkWindow::systemCommand(ICommandEvent &event)
{
  // Closing from the system menu takes the same path as Cancel. Returning true reports the command
  // as handled, while other commands are left to the default processing.
  if (event.commandId() != ICommandEvent::systemClose) return false;
  pushButtonCancel();
  return true;
}

void AWorkWindow::pushButtonBrowse()
{
  // Only the directory of the dialog's answer is used, and it goes no further than the field until
  // OK is pressed.
  AFileDialog dialog(AFileDialog::open, this, "Location of shared directory to store work file", "-.-",
                     directoryField_->text(), "Any types of softcopy (*.*) | *.*|");
  if (dialog.pressedOK()) directoryField_->setText(dialog.directory());
}

// Fills the field only; the profile changes when OK is pressed and succeeds.
void AWorkWindow::pushButtonDefault()
{
  // The install directory is not writable here: the default work directory
  // is the per-user data directory.
  if (profile_) directoryField_->setText(profile_->bootDirectory.text());
}

void AWorkWindow::pushButtonHelp()
{
  callViewer(IString("KVTMGMT ") + "Providing Multiple Users with the Ability to Maintain Repositories",
             helpViewerName);
}

// Ends the dialog with 0, where pushButtonOK ends it with 1, so the result tells whether a
// directory was accepted.
void AWorkWindow::pushButtonCancel() { dismiss(0); }

AWorkWindow::Transfer AWorkWindow::chosenTransfer(const IString &oldDirectory) const
{
  // An old directory that is missing or empty gives none whatever is selected, so no lock is taken
  // and no wait window appears for nothing.
  if (doNotMove_->isSelected() || !hasEntries(oldDirectory)) {
    debug_file << "Filepath=" << oldDirectory << "*.*" << std::endl;
    return none;
  }
  if (copy_->isSelected()) return dontOverlay_->isSelected() ? copyKeep : copyOverlay;
  // Reached with copy_ not selected. moveOverlay is the answer for everything left over, so this
  // relies on one of the three transfer buttons being selected.
  return (move_->isSelected() && dontOverlay_->isSelected()) ? moveKeep : moveOverlay;
}

// True means that the caller may switch to the new directory. False means that the old one stays
// in use, the user has been told why and the busy pointer is cleared. Files left behind by a move
// do not make it false.
bool AWorkWindow::transfer(Transfer kind, const IString &oldDirectory, const IString &newDirectory)
{
  const bool copying = kind == copyKeep || kind == copyOverlay;
  const int failIfExists = (kind == copyKeep || kind == moveKeep) ? 1 : 0;
  std::vector<std::string> missing, notRemoved;
  if (copying) {
    // What a copy must bring; what cannot be listed or looked at the copy
    // names itself.
    const auto files = kvt::foundation::workFilesBelow(oldDirectory, newDirectory);
    // The list above is made before the copy starts, so missingBelow later compares the new
    // directory with what the old one held at that moment.
    MInitObject wait("");
    wait.updateInitText("Copying...");
    // Each file the copy could not write is named with the reason (an older
    // read-only file in the new directory stays as it was); what is missing
    // there for another reason is named too.
    std::vector<std::string> failed;
    (void)copyDirectory(oldDirectory, newDirectory, failIfExists, &failed);
    wait.closeInitWindow();
    missing.insert(missing.end(), failed.begin(), failed.end());
    for (const std::string &absent : kvt::foundation::missingBelow(newDirectory, files)) {
      // "name" or "name (reason)": a name the copy gave already is not given twice.
      const std::size_t reason = absent.ends_with(")") ? absent.rfind(" (") : std::string::npos;
      // For "a.dat (in use)" the reason starts at 5 and the name is "a.dat"; without a reason,
      // npos keeps the whole text. The search below includes " (", so "a.dat" does not match an
      // entry for "a.dat2".
      const std::string name = absent.substr(0, reason);
      const bool named = std::any_of(failed.begin(), failed.end(),
                                     [&](const std::string &f) { return f.rfind(name + " (", 0) == 0; });
      if (!named) missing.push_back(absent);
    }
  } else {
    // Other users of the old directory wait until the move is done.
    kvt::foundation::WorkFilesMove move(oldDirectory, newDirectory, failIfExists);
    const auto locked = move.lock();
    // Any result but taken ends the move before copy() is called. Only cannotCreate is reported as
    // a lock that could not be made; the rest are put down to another user.
    if (locked != kvt::foundation::WorkFilesMove::LockResult::taken) {
      debug_file << "AWorkWindow::pushButtonOK(): lock not taken: " << move.lockName() << std::endl;
      setBusy(false);
      if (locked == kvt::foundation::WorkFilesMove::LockResult::cannotCreate)
        showErrorMessage("%s", lockRefusalMessage("", "The work files cannot be locked for the move.").str().c_str());
      else
        showErrorMessage("%s", (formatMessage("Another user is working with the work files in %s.",
                                              oldDirectory.str().c_str()) +
                                "\r\n" + "Try again when they have finished.")
                                   .str()
                                   .c_str());
      return false;
    }
    // The steps below depend on each other: removeSources() runs only when copy() and then place()
    // have succeeded, so a failure in either leaves the sources where they are.
    MInitObject wait("");
    wait.updateInitText("Moving...");
    // A move that could not take every file took none: the old directory
    // stays in use, whole.
    if (move.copy() && move.place()) move.removeSources();
    wait.closeInitWindow();
    missing = move.notArrived();
    notRemoved = move.notRemoved();
  }
  // One file that did not arrive is enough to refuse the switch, after a copy as well as after a
  // move.
  if (!missing.empty()) {
    debug_file << "AWorkWindow::pushButtonOK(): " << missing.size() << " work files did not arrive in "
               << newDirectory << std::endl;
    setBusy(false);
    showErrorMessage("%s", kvt::foundation::workFilesNotCopiedText(newDirectory, missing).str().c_str());
    return false;
  }
  if (!notRemoved.empty()) {
    // Every file arrived: the new directory is taken, and the user learns
    // which copies stay behind in the old one.
    debug_file << "AWorkWindow::pushButtonOK(): " << notRemoved.size() << " work files left in " << oldDirectory
               << std::endl;
    showErrorMessage("%s",
                     kvt::foundation::workFilesNotRemovedText(oldDirectory, newDirectory, notRemoved).str().c_str());
  }
  return true;
}

void AWorkWindow::pushButtonOK()
{
  debug_file << "AWorkWindow::pushButtonOK() entry" << std::endl;
  // Blanks are stripped first, so a field holding only blanks counts as empty and OK does nothing.
  const IString field = IString::stripBlanks(directoryField_->text());
  if (field.isEmpty() || !profile_) return;
  // Both texts end in a slash, so a file name can be appended directly: "/srv/work" and
  // "/srv/work/" in the field both give "/srv/work/".
  const IString oldDirectory = profile_->workDirectory.textWithSlash();
  const IString newDirectory = AVaskDirectory(field).textWithSlash();

  const IString lockName = newDirectory + kvt::foundation::setupLockFileName;
  debug_file << "AWorkWindow::pushButtonOK(): lockFileName=" << lockName << std::endl;
  if (doesFileExist(lockName)) {
    // Removes a leftover; a lock that someone holds stays.
    kvt::os::LockFile notHeld;
    // notHeld is a default LockFile because this window has taken no lock itself. A result other
    // than 0 stops here, before anything has been created or moved.
    const unsigned long rc = fileUnLock(lockName, notHeld);
    if (rc != 0) {
      debug_file << "AWorkWindow::pushButtonOK(): Error unlocking repository file:" << lockName << std::endl;
      debug_file << "rc=" << rc << std::endl;
      showErrorMessage("%s", (IString("Another user is setting up a repository.") + "\r\n" +
                              "Try again when they have completed setup.\r\n\r\n" + lockHolderText(lockName))
                                 .str()
                                 .c_str());
      return;
    }
  }

  // Must come before the transfer, which would otherwise have the same files as source and target.
  // Choosing the current directory counts as success, with the profile left as it is.
  if (kvt::foundation::isSameDirectory(oldDirectory, newDirectory)) {
    dismiss(1);
    return;
  }

  setBusy(true);
  // The directory must exist before the transfer fills it. Any answer but Yes counts as failure,
  // and directoryFailureText words it.
  if (const Existence made = ensureDirectory(newDirectory); made != Existence::Yes) {
    setBusy(false);
    showErrorMessage("%s", directoryFailureText(newDirectory, made).str().c_str());
    return;
  }

  const Transfer kind = chosenTransfer(oldDirectory);
  // No message or pointer change is needed here, since transfer has done both; the profile still
  // names the old directory.
  if (kind != none && !transfer(kind, oldDirectory, newDirectory)) return;

  // The profile changes only now, when the files have arrived, so a failed transfer never leaves
  // it naming an incomplete directory.
  profile_->workDirectory.setText(field);
  // Needs the directory stored just before: with "/srv/work" this gives "/srv/work/TEMP".
  const IString temp = profile_->workDirectory.filePath("TEMP");
  // A failure here does not undo the switch: setTemporaryPlace is not called, and the message
  // names the temporary directory that stays in use.
  if (const Existence made = ensureDirectory(temp); made == Existence::Yes)
    profile_->setTemporaryPlace(AVaskDirectory(temp));
  else
    showErrorMessage("%s", ("The work directory was changed, but not its temporary directory:\r\n" +
                            directoryFailureText(temp, made) + "\r\nTemporary files go to " +
                            profile_->tempDirectory.text() + ".")
                               .str()
                               .c_str());

  setBusy(false);
  dismiss(1);
  debug_file << "AWorkWindow::pushButtonOK() exit" << std::endl;
}
