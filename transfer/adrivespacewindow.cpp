/*
 * Reads the mounted drives once, while the window is built, and turns the user's pick into values
 * for the caller. scanDrives returns each drive's values with its formatted row, and the list box
 * gets the rows in the same order, so a list index is also an index into drives_. A selection
 * reaches dispatchNotificationEvent, which enables Set or shows the notice; pushButtonSet then
 * copies the drive into choice_. initializePart must run first, as it attaches the command handler
 * and starts observing the list.
 */
#include "transfer/adrivespacewindow.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "platform/os/mounttable.h"
#include "platform/os/volumelabel.h"
#include "platform/ui/ibaselistbox.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ifont.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "transfer/adrivechoice.h"

namespace {

constexpr long frameWidth = 412;
constexpr long frameHeight = 284;
constexpr std::size_t labelWidth = 11;
constexpr std::size_t figureWidth = 5;
const IColor paleGrey(192, 192, 192);

std::vector<std::string> words(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

IRectangle ADriveSpaceWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IFrameWindow::Style ADriveSpaceWindow::defaultStyle()
{
  IFrameWindow::Style style = IFrameWindow::defaultStyle();
  style &= ~(IFrameWindow::systemMenu | IFrameWindow::minimizeButton | IFrameWindow::maximizeButton);
  return style;
}

IString ADriveSpaceWindow::rowText(const IString &drive, const IString &label, long long freeMegabytes,
                                   std::size_t driveWidth)
{
  // For a width of 6, "/mnt", "DATA" and 1200 become "/mnt" with two blanks, the separating blank,
  // "DATA" with seven blanks and 1200 with one blank before it.
  std::string shownDrive = drive.str();
  if (shownDrive.size() < driveWidth) shownDrive.resize(driveWidth, ' ');
  // substr cuts a label longer than 11 characters and resize pads a shorter one, so the figure
  // starts in the same column on each row.
  std::string name = label.str().substr(0, labelWidth);
  name.resize(labelWidth, ' ');
  std::string figure = std::to_string(freeMegabytes);
  // A figure of five digits or more gets one blank and runs past its column. Without that blank it
  // would touch a full 11-character label, and parseRow would read the two as one word.
  if (figure.size() < figureWidth) figure.insert(0, figureWidth - figure.size(), ' ');
  else figure.insert(0, 1, ' ');
  return IString(shownDrive + " " + name + figure);
}

// Works from both ends of the row. "/mnt DATA DISK 1200 MB" has five words: the first is the
// directory, the fourth the figure, and the two between them give the label "DATA DISK". Runs of
// blanks inside a label shrink to one.
ADriveSpaceWindow::ParsedRow ADriveSpaceWindow::parseRow(const IString &listedLine)
{
  ParsedRow row;
  const std::vector<std::string> w = words(listedLine.str());
  if (w.empty()) return row;
  row.directory = w.front();
  if (w.size() >= 2) row.freeMegabytes = std::strtoll(w[w.size() - 2].c_str(), nullptr, 10);
  // Three words, as in "/mnt 1200 MB", mean that the drive has no label.
  if (w.size() > 3) {
    std::string label;
    for (std::size_t i = 1; i + 2 < w.size(); ++i) label += (label.empty() ? "" : " ") + w[i];
    row.label = label;
  }
  return row;
}

std::vector<ADriveSpaceWindow::Drive> ADriveSpaceWindow::scanDrives(const std::filesystem::path &byLabelDirectory)
{
  std::vector<Drive> drives;
  for (const kvt::os::MountEntry &entry : kvt::os::MountTable::drives()) {
    const auto space = kvt::os::diskSpace(entry.mountPoint);
    if (!space) continue;  // no medium, or a network disk that does not answer
    Drive drive;
    drive.directory = entry.mountPoint.string();
    drive.label = kvt::os::volumeLabel(entry, byLabelDirectory);
    // A megabyte is 1,000,000 bytes here and the division rounds down: 5,368,709,120 free bytes
    // are listed as 5368.
    drive.freeMegabytes = static_cast<long long>(space->freeBytes / 1000000u);
    drives.push_back(drive);
  }
  // Mount points differ in length: the rows pad them to the longest, so
  // labels and figures stand in columns.
  std::size_t width = 0;
  for (const Drive &drive : drives) width = std::max(width, drive.directory.length());
  for (Drive &drive : drives) drive.line = rowText(drive.directory, drive.label, drive.freeMegabytes, width);
  return drives;
}

// choice stays the caller's property and must outlive the window; only pushButtonSet writes to it.
ADriveSpaceWindow::ADriveSpaceWindow(ADriveChoice *choice, double neededMegabytes, unsigned long id,
                                     IWindow *parent, IWindow *owner, const IRectangle &framing,
                                     const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), choice_(choice), neededMegabytes_(neededMegabytes)
{
  canvas_ = new ICanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(paleGrey);
  grid_ = new IMultiCellCanvas(id + gridOffset, canvas_, canvas_, IRectangle(IPoint(12, 2), ISize(388, 247)));
  grid_->setBackgroundColor(paleGrey);

  // Mount points may be long: the list scrolls sideways to the figures.
  list_ = new IListBox(id + listOffset, grid_, grid_, IRectangle(),
                       IListBox::defaultStyle() | IListBox::horizontalScroll | IWindow::tabStop);
  list_->setFont(IFont("Courier"));
  list_->setMinimumSize(ISize(100, 40));
  grid_->addToCell(list_, 2, 2);

  total_ = new IStaticText(id + totalOffset, grid_, grid_);
  total_->setForegroundColor(IColor(0, 0, 0));
  total_->setText("Total bytes needed:  " + IString(neededMegabytes) + " MB");
  grid_->addToCell(total_, 2, 4);
  notice_ = new IStaticText(id + noticeOffset, grid_, grid_);
  notice_->setForegroundColor(IColor(0, 0, 0));
  notice_->setText("Insufficient space");
  notice_->hide();
  grid_->addToCell(notice_, 2, 6);

  buttons_ = new ISetCanvas(id + buttonsOffset, grid_, grid_);
  buttons_->setBackgroundColor(paleGrey);
  set_ = new IPushButton(id + setOffset, buttons_, buttons_, IRectangle(),
                         IPushButton::defaultStyle() | IWindow::tabStop);
  set_->setText("Set");
  // Set is enabled only by selecting a drive that passes hasRoom, so it cannot be pressed while
  // nothing is selected.
  set_->disable();
  cancel_ = new IPushButton(id + cancelOffset, buttons_, buttons_, IRectangle(),
                            IPushButton::defaultStyle() | IWindow::tabStop);
  cancel_->setText("Cancel");
  help_ = new IPushButton(id + helpOffset, buttons_, buttons_, IRectangle(),
                          IPushButton::defaultStyle() | IWindow::tabStop);
  help_->setText("Help");
  grid_->addToCell(buttons_, 2, 8);

  // Column 2 and row 2 hold the list and may expand, so the list takes the extra space; column 3
  // and row 9 are fixed margins.
  grid_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  grid_->setRowHeight(2, IMultiCellCanvas::defaultCellHeight(), true);
  grid_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), false);
  grid_->setRowHeight(9, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);

  // Rows must be added in the order of drives_ and the list must stay unsorted, because
  // selection() is used as an index into drives_.
  drives_ = scanDrives();
  for (const Drive &drive : drives_) list_->addAsLast(drive.line + " MB");
  setFocus();
}

ADriveSpaceWindow::~ADriveSpaceWindow()
{
  stopHandlingEventsFor(this);
  // The window observes list_, so it stops doing so before the list is deleted. Controls then go
  // before the canvases that are their parents.
  list_->disableNotification();
  stopHandlingNotificationsFor(*list_);
  delete help_;
  delete cancel_;
  delete set_;
  delete buttons_;
  delete notice_;
  delete total_;
  delete list_;
  delete grid_;
  delete canvas_;
}

ADriveSpaceWindow &ADriveSpaceWindow::initializePart() { return makeConnections(); }

ADriveSpaceWindow &ADriveSpaceWindow::makeConnections()
{
  list_->enableNotification();
  handleEventsFor(this);
  handleNotificationsFor(*list_);
  return *this;
}

IObserver &ADriveSpaceWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  if (event.notificationId() != IBaseListBox::selectId) return *this;
  const unsigned long selected = list_->selection();
  // An index outside drives_ names no listed drive, so the notice and the button stay as they are.
  if (selected >= drives_.size()) return *this;
  // A drive with exactly the needed size is refused: 500 MB free is not enough for 500.
  if (hasRoom(drives_[selected].freeMegabytes, neededMegabytes_)) {
    notice_->hide();
    set_->enable();
  } else {
    notice_->show();
    set_->disable();
  }
  return *this;
}

bool ADriveSpaceWindow::command(ICommandEvent &event)
{
  switch (event.commandId() - id()) {
    case setOffset: pushButtonSet(); return true;
    case cancelOffset: pushButtonCancel(); return true;
    case helpOffset: pushButtonHelp(); return true;
    default: return false;
  }
}

void ADriveSpaceWindow::pushButtonSet()
{
  const unsigned long selected = list_->selection();
  // With no valid row this ends like Cancel, and choice_ keeps its values.
  if (selected >= drives_.size()) {
    dismiss(1);
    return;
  }
  // The drive's own values: a mount point may hold blanks, which the
  // row's words would split.
  const Drive &drive = drives_[selected];
  // choice_ is filled before dismiss(0), because the caller reads it once the modal call has
  // returned 0.
  choice_->setDirectory(drive.directory);
  choice_->setVolumeLabel(drive.label);
  choice_->setFreeMegabytes(drive.freeMegabytes);
  dismiss(0);
}

void ADriveSpaceWindow::pushButtonCancel() { dismiss(1); }

void ADriveSpaceWindow::pushButtonHelp() { callViewer("KVTVASK Copy to another drive", "DOROD"); }
