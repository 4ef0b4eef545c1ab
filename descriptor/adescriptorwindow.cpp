// The descriptor program's window (mode 1): the paths of the new CD's
// softcopy, the package data and the descriptor's directory; OK runs the
// creation on creationThread, and the window closes when the file is
// written.

#include "descriptor/adescriptor.h"
#include "foundation/afiledialog.h"
#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/os/mounttable.h"
#include "platform/os/paths.h"
#include "platform/ui/beep.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"

// Ties a frame, its controls and two threads to one ADescriptor object. The frame forwards
// commands to the object, which keeps the control pointers in Controls and reads the fields when a
// creation starts. createFrame() has to come before makeConnections(), which attaches the
// handlers; destroyFrame() waits for the creation thread before it takes everything apart, because
// startProcessing() works on the controls from that thread. The search message has its own thread,
// so it can be shown and stopped separately from the creation.
IPointerHandle myAppIcon = IPointerHandle::fromResource(1);

namespace {

// Fixed, unlike the other control ids, which are offsets added to the window's id.
constexpr unsigned long canvasId = 32776;
// Applies to the one-line fields only; the multi-line paths field gets no limit here.
constexpr unsigned long fieldLimit = 256;

// Keys typed into the one-line fields: a double quote would end a value of
// the descriptor file early, so it never reaches them.
class QuoteKeyHandler : public IKeyboardHandler {
public:
  explicit QuoteKeyHandler(ADescriptor &descriptor) : descriptor_(descriptor) {}

protected:
  // The answer true marks the key as handled, which keeps the character out of the field.
  bool characterKey(IKeyboardEvent &event) override { return descriptor_.key(event.character()); }

private:
  ADescriptor &descriptor_;
};

// Where a chooser starts: "C:\" stands for the home directory, "D:\" for
// the first removable medium.
IString homeDirectory()
{
  // An unset HOME and an empty one both lead to the root directory.
  const char *home = std::getenv("HOME");
  return home && *home ? IString(home) : IString("/");
}

IString removableMedium()
{
  // The first match in the order of the mount table wins; without a removable or CD drive the
  // chooser starts at the root.
  for (const auto &drive : kvt::os::MountTable::drives()) {
    const auto type = kvt::os::driveType(drive);
    if (type == kvt::os::DriveType::Removable || type == kvt::os::DriveType::CdRom)
      return IString(drive.mountPoint.string());
  }
  return "/";
}

}  // namespace

// The frame of mode 1: its commands and system commands go to the object.
class ADescriptorFrame : public IFrameWindow, public ICommandHandler {
public:
  ADescriptorFrame(ADescriptor &descriptor, unsigned long id, IWindow *parent, IWindow *owner,
                   const IRectangle &rect, const IFrameWindow::Style &style, const char *title)
      : IFrameWindow(id, parent, owner, rect, style, title), descriptor_(descriptor), keys_(descriptor)
  {
  }
  // The frame is registered as its own command handler in makeConnections(), so it is detached
  // here while both of its base parts still exist.
  ~ADescriptorFrame() override { stopHandlingEventsFor(this); }
  QuoteKeyHandler &keys() { return keys_; }

protected:
  bool command(ICommandEvent &event) override
  {
    // The object's answer is dropped and false returned, so the event stays open to further
    // handling even when the object acted on it.
    descriptor_.command(event.commandId());
    return false;
  }
  // Here the answer counts: true holds back the close while a creation runs.
  bool systemCommand(ICommandEvent &event) override { return descriptor_.systemCommand(event.commandId()); }

private:
  // Only a reference: the object must outlive the frame, which it deletes itself in
  // destroyFrame().
  ADescriptor &descriptor_;
  QuoteKeyHandler keys_;
};

// Holds the controls by plain pointers. destroyFrame() deletes exactly what all() lists, so a
// control added here belongs in that list too, ahead of the canvas that contains it.
struct ADescriptor::Controls {
  IMultiCellCanvas *canvas = nullptr;
  IStaticText *pathsLabel = nullptr;
  ISetCanvas *buttonCanvas = nullptr;
  IPushButton *ok = nullptr;
  IPushButton *cancel = nullptr;
  IPushButton *pathsBrowse = nullptr;
  IPushButton *help = nullptr;
  IPushButton *descriptorBrowse = nullptr;
  IPushButton *previousBrowse = nullptr;
  IMultiLineEdit *paths = nullptr;
  IEntryField *title = nullptr;
  IEntryField *number = nullptr;
  IEntryField *date = nullptr;
  IEntryField *descriptor = nullptr;
  IEntryField *previous = nullptr;
  IStaticText *packageLabel = nullptr;
  IStaticText *titleLabel = nullptr;
  IStaticText *numberLabel = nullptr;
  IStaticText *dateLabel = nullptr;
  IStaticText *descriptorLabel = nullptr;
  IStaticText *previousLabel = nullptr;
  ICheckBox *subDirectories = nullptr;

  // This list decides which fields get the length limit and the quote filter, and from which ones
  // the filter is detached again.
  std::vector<IEntryField *> entryFields() const { return {title, number, date, descriptor, previous}; }
  // In the reverse order of their making: children before their canvases.
  std::vector<IWindow *> all() const
  {
    return {subDirectories, previousLabel, descriptorLabel, dateLabel, numberLabel, titleLabel, packageLabel,
            previous, descriptor, date, number, title, paths, previousBrowse, descriptorBrowse, help,
            pathsBrowse, cancel, ok, buttonCanvas, pathsLabel, canvas};
  }
};

void ADescriptor::createFrame(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                              const Style &style, const char *title)
{
  // frame_ must be set first, since createControls() makes the canvas as its child.
  frame_ = new ADescriptorFrame(*this, id, parent, owner, rect, style, title);
  createControls(id);
}

void ADescriptor::destroyFrame()
{
  // Makes a second call, or one without a window, harmless to the null controls_ below.
  if (!frame_) return;
  // A creation that runs still uses the controls: it ends first, asked to
  // stop (a box it shows closes with its Cancel answer).
  if (creationThread_.isStarted()) creationThread_.requestStop();
  creationThread_.waitFor();
  stopSearchMessage();
  // The key handler is a member of the frame, so it leaves the fields while both the fields and
  // the frame exist.
  for (IEntryField *field : controls_->entryFields()) frame_->keys().stopHandlingEventsFor(field);
  for (IWindow *control : controls_->all()) delete control;
  delete controls_;
  controls_ = nullptr;
  delete frame_;
  // The null pointer is what command(), setBusy() and closeWindow() test before acting, and it
  // turns messageOwner() back to owner_.
  frame_ = nullptr;
}

IFrameWindow *ADescriptor::frame() const { return frame_; }

IWindow *ADescriptor::messageOwner() const { return frame_ ? static_cast<IWindow *>(frame_) : owner_; }

// Control ids are the window's id plus an offset, and command() subtracts the frame's id to
// recover the offset: with window id 1000 and offset 5, the button sends 1005 and the switch sees
// 5.
void ADescriptor::createControls(unsigned long id)
{
  controls_ = new Controls;
  Controls &c = *controls_;
  c.canvas = new IMultiCellCanvas(canvasId, frame_, frame_);
  c.pathsLabel = new IStaticText(id + pathsLabelId, c.canvas, c.canvas);
  c.buttonCanvas = new ISetCanvas(id + buttonCanvasId, c.canvas, c.canvas);
  // The default button answers the Enter key. The empty rectangle only fills the place before the
  // style argument, as the set canvas arranges its buttons.
  c.ok = new IPushButton(id + okId, c.buttonCanvas, c.buttonCanvas, IRectangle(),
                         IPushButton::defaultStyle() | IPushButton::defaultButton | IWindow::tabStop);
  c.cancel = new IPushButton(id + cancelId, c.buttonCanvas, c.buttonCanvas);
  c.help = new IPushButton(id + helpId, c.buttonCanvas, c.buttonCanvas);
  c.paths = new IMultiLineEdit(id + pathsFieldId, c.canvas, c.canvas);
  c.pathsBrowse = new IPushButton(id + pathsBrowseId, c.canvas, c.canvas);
  c.subDirectories = new ICheckBox(id + subDirectoriesId, c.canvas, c.canvas);
  c.previousLabel = new IStaticText(id + previousLabelId, c.canvas, c.canvas);
  c.previous = new IEntryField(id + previousFieldId, c.canvas, c.canvas);
  c.previousBrowse = new IPushButton(id + previousBrowseId, c.canvas, c.canvas);
  c.packageLabel = new IStaticText(id + packageLabelId, c.canvas, c.canvas);
  c.titleLabel = new IStaticText(id + titleLabelId, c.canvas, c.canvas);
  c.title = new IEntryField(id + titleFieldId, c.canvas, c.canvas);
  c.numberLabel = new IStaticText(id + numberLabelId, c.canvas, c.canvas);
  c.number = new IEntryField(id + numberFieldId, c.canvas, c.canvas);
  c.dateLabel = new IStaticText(id + dateLabelId, c.canvas, c.canvas);
  c.date = new IEntryField(id + dateFieldId, c.canvas, c.canvas);
  c.descriptorLabel = new IStaticText(id + descriptorLabelId, c.canvas, c.canvas);
  c.descriptor = new IEntryField(id + descriptorFieldId, c.canvas, c.canvas);
  c.descriptorBrowse = new IPushButton(id + descriptorBrowseId, c.canvas, c.canvas);

  c.pathsLabel->setText("Paths to files for the new CD");
  c.ok->setText(getResourceString(10301));
  c.cancel->setText(getResourceString(10306));
  c.help->setText(getResourceString(10307));
  for (IPushButton *browse : {c.pathsBrowse, c.descriptorBrowse, c.previousBrowse}) browse->setText("Browse..");
  c.subDirectories->setText("Search Sub-Directories");
  c.previousLabel->setText("Path to previous CD, if any");
  c.packageLabel->setText("Package Information:");
  c.titleLabel->setText("Title");
  c.numberLabel->setText("Order Number");
  c.dateLabel->setText("Date");
  c.descriptorLabel->setText("Path to store Descriptor");
  for (IEntryField *field : c.entryFields()) field->setLimit(fieldLimit);
  // The package data known so far is only a proposal; readWindowFields() later takes whatever the
  // user left in these fields.
  c.title->setText(packageName_);
  c.number->setText(packageNumber_);
  c.date->setText(packageDate_);

  // Columns: 2 labels, 4 fields (they grow with the window), 6 Browse.
  c.canvas->addToCell(c.pathsLabel, 2, 2, 3);
  // One column wide and two rows high, so the field covers rows 3 and 4. Row 4 is the one that
  // grows, which gives added window height to this field alone.
  c.canvas->addToCell(c.paths, 4, 3, 1, 2);
  c.canvas->addToCell(c.pathsBrowse, 6, 3);
  c.canvas->addToCell(c.subDirectories, 4, 5);
  c.canvas->addToCell(c.previousLabel, 2, 7);
  c.canvas->addToCell(c.previous, 4, 7);
  c.canvas->addToCell(c.previousBrowse, 6, 7);
  c.canvas->addToCell(c.packageLabel, 2, 9, 3);
  c.canvas->addToCell(c.titleLabel, 2, 10);
  c.canvas->addToCell(c.title, 4, 10);
  c.canvas->addToCell(c.numberLabel, 2, 11);
  c.canvas->addToCell(c.number, 4, 11);
  c.canvas->addToCell(c.dateLabel, 2, 12);
  c.canvas->addToCell(c.date, 4, 12);
  c.canvas->addToCell(c.descriptorLabel, 2, 14);
  c.canvas->addToCell(c.descriptor, 4, 14);
  c.canvas->addToCell(c.descriptorBrowse, 6, 14);
  c.canvas->addToCell(c.buttonCanvas, 2, 16, 5);
  c.canvas->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  // Column 7 and row 17 hold no control: the last ones used are column 6 and row 16. Their fixed
  // sizes leave a margin at the right and at the bottom.
  c.canvas->setColumnWidth(7, IMultiCellCanvas::defaultCellWidth(), false);
  c.canvas->setRowHeight(4, IMultiCellCanvas::defaultCellHeight(), true);
  c.canvas->setRowHeight(17, IMultiCellCanvas::defaultCellHeight(), false);

  frame_->setClient(c.canvas);
  frame_->setIcon(myAppIcon);
  c.paths->setFocus();
}

ADescriptor &ADescriptor::initializePart()
{
  makeConnections();
  return *this;
}

// Returns 1 in both cases, so the result does not tell whether there was a window to connect. With
// a frame, the controls must already exist.
int ADescriptor::makeConnections()
{
  if (!frame_) return 1;
  Controls &c = *controls_;
  frame_->enableNotification();
  for (IWindow *window : std::initializer_list<IWindow *>{c.canvas, c.pathsLabel, c.buttonCanvas, c.ok, c.cancel,
                                                           c.paths, c.subDirectories})
    window->enableNotification();
  frame_->handleEventsFor(frame_);
  for (IEntryField *field : c.entryFields()) frame_->keys().handleEventsFor(field);
  return 1;
}

// The controls that startProcessing() turns off and on again; using one list for both keeps a
// control from staying disabled. Cancel is among them, so it cannot be pressed during a creation.
// Needs an existing window, as controls_ is not tested.
std::vector<IWindow *> ADescriptor::inputControls() const
{
  const Controls &c = *controls_;
  return {c.ok, c.cancel, c.help, c.pathsBrowse, c.descriptorBrowse, c.previousBrowse, c.paths,
          c.subDirectories, c.title, c.number, c.date, c.descriptor, c.previous};
}

// Without a window the result is a default WindowFields. The paths and the descriptor's directory
// are not part of it: startProcessing() hands those to CreateDescFile() directly.
ADescriptor::WindowFields ADescriptor::readWindowFields() const
{
  WindowFields fields;
  if (!controls_) return fields;
  fields.title = controls_->title->text();
  fields.orderNumber = controls_->number->text();
  fields.date = controls_->date->text();
  fields.previousCD = controls_->previous->text();
  fields.searchSubDirectories = controls_->subDirectories->isSelected() ? 1 : 0;
  return fields;
}

bool ADescriptor::command(unsigned long commandId)
{
  if (!frame_) return false;
  const unsigned long base = frame_->id();
  // The subtraction is unsigned: an id below the base wraps to a very large number and ends in the
  // default case instead of matching a button.
  switch (commandId - base) {
    case okId:
      // The controls are off while a creation runs; a second OK that came
      // before they were finds the first one still busy.
      if (creationThread_.isStarted()) return true;
      // The previous run has ended by now; it is waited for before a fresh thread object takes its
      // place.
      creationThread_.waitFor();
      creationThread_ = IThread();
      creationThread_.start([this] { startProcessing(); }, true);
      return true;
    case cancelId:
      closeWindow();
      return true;
    case pathsBrowseId:
    case descriptorBrowseId:
    case previousBrowseId:
      browse(commandId - base);
      return true;
    case helpId:
      callViewer(IString("KVTMGMT ") + "Creating a Descriptor File for Your Bookshelves and Books", helpViewerName);
      return true;
    default:
      return false;
  }
}

// The starting values serve the paths button; the other two buttons replace what differs. A
// cancelled dialog leaves the fields as they were.
void ADescriptor::browse(unsigned long offset)
{
  IString title = "Location of Softcopy Files";
  IString directory = homeDirectory();
  IString filter = "Any types of softcopy (*.*) | *.*|";
  // Staying null means the multi-line paths field, where the choice is appended; a one-line field
  // has its text replaced.
  IEntryField *target = nullptr;
  if (offset == descriptorBrowseId) {
    title = "Location of Descriptor File";
    filter = "Descriptor File Type (*.des) | *.des|";
    target = controls_->descriptor;
  } else if (offset == previousBrowseId) {
    title = "Select drive";
    directory = removableMedium();
    filter = "All File Type (*.*) | *.*|";
    target = controls_->previous;
  }
  AFileDialog dialog(AFileDialog::open, frame_, title, "-.-", directory, filter);
  if (!dialog.pressedOK()) return;
  // The directory without its final separator, as the fields keep paths.
  IString chosen = dialog.directory();
  // Positions in IString start at 1: "/cd/books/" has 10 characters, and subString(1, 9) gives
  // "/cd/books". The length test keeps the root "/" from becoming empty.
  if (chosen.length() > 1 && chosen.str().back() == '/') chosen = chosen.subString(1, chosen.length() - 1);
  if (target) {
    target->setText(chosen);
    return;
  }
  const IString paths = controls_->paths->text();
  // Keeps one path on each line: "/a" becomes "/a", line break, "/b", while a text that is empty
  // or already ends in a line break gets no extra one.
  const bool newLine = !paths.isEmpty() && paths.str().back() != '\n';
  controls_->paths->setText(paths + (newLine ? "\n" : "") + chosen);
}

// Returning true uses up the close request, so the window stays open while the creation thread
// works with its controls. Other system commands, and a close when nothing runs, take their normal
// course.
bool ADescriptor::systemCommand(unsigned long commandId)
{
  if (commandId != ICommandEvent::systemClose || !creationThread_.isStarted()) return false;
  showErrorMessage("%s", "Descriptor file creation process is still in progress ...");
  return true;
}

// True means the character is used up; the beep tells the user why nothing appeared in the field.
bool ADescriptor::key(char character)
{
  if (character != '"') return false;
  kvt::beep(1400, 100);
  return true;
}

// A default-made pointer handle takes the wait pointer away again.
void ADescriptor::setBusy(int on)
{
  if (frame_) frame_->setMousePointer(on ? IPointerHandle(IPointerHandle::wait) : IPointerHandle());
}

void ADescriptor::closeWindow()
{
  if (frame_) frame_->close();
}

// The body of creationThread_: it locks the input, runs the creation and then either closes the
// window or opens it for another try.
void ADescriptor::startProcessing()
{
  debug_file << "ADescriptor::startProcessing() entry" << std::endl;
  for (IWindow *control : inputControls()) control->disable();
  setBusy(1);
  // Both texts are read before the long call, with the controls already disabled, so typing cannot
  // change them midway.
  const IString descriptor = controls_->descriptor->text();
  const IString paths = controls_->paths->text();
  const int result = CreateDescFile(descriptor, paths);
  setBusy(0);
  debug_file << "ADescriptor::startProcessing() Returned from CreateDescFile(): retCode=" << result << std::endl;
  // Nonzero is success and closes the window with its controls still off. Zero keeps the window
  // and the user's entries, so that OK can be pressed again.
  if (result != 0) {
    closeWindow();
  } else {
    for (IWindow *control : inputControls()) control->enable();
    // An early OK cannot collide with this clearing: command() refuses to start a creation until
    // this thread has ended.
    freeSearchResults();
  }
  debug_file << "ADescriptor::startProcessing() exit" << std::endl;
}

void ADescriptor::freeSearchResults()
{
  descriptorLines_.clear();
  writtenBooks_.clear();
  previousCDNames_.clear();
  // Back to null, not just emptied; DirectoriesOnDrive() makes a new list when it next needs one.
  pathSet_.reset();
  foundByName_.clear();
  // An empty list makes localDirectory() read the mount table again, so a disk connected between
  // two tries is found.
  networkDrives_.clear();
}

void ADescriptor::startSearchMessage()
{
  // Ends an earlier message first, so that messageThread_ never stands for two boxes at once.
  stopSearchMessage();
  messageThread_ = IThread();
  messageThread_.start([this] { showSearchMessage(); }, true);
}

// Also called when no message may be showing, from startSearchMessage() and destroyFrame(), so it
// must stay usable on an idle thread.
void ADescriptor::stopSearchMessage()
{
  // The stop ends the message box's loop, and the box with it.
  messageThread_.stop();
}
