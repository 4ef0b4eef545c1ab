/*
 * Shows where each package entry will be copied and hands the user's answer back through the
 * package and the modal result. The constructor fills the rows from the global package; Copy walks
 * the same set in the same order, so row and entry are paired by position alone and the set must
 * not change while the window is open. Drive Space rewrites only the field texts, which are stored
 * when Copy is pressed. initializePart must run before the window is used, since it attaches the
 * command handler.
 */
#include "transfer/acopywindow.h"

#include <cstring>
#include <memory>

#include "foundation/filehelpers.h"
#include "foundation/pkgobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "foundation/windowlayer.h"
#include "platform/os/mounttable.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "transfer/adrivechoice.h"
#include "transfer/adrivespacewindow.h"
#include "transfer/processobject.h"

namespace {

constexpr unsigned long titleText = 12211;       // "VASK - Copy Destination Window"
constexpr unsigned long headingText = 12212;     // "Specify a destination for each file Type below:"
constexpr unsigned long blankText = 12213;       // "Destination path cannot be blank."
constexpr unsigned long totalText = 12214;       // "Total bytes needed:"
constexpr unsigned long copyText = 10316;        // "C&opy"
constexpr unsigned long helpText = 10315;        // "&Help"
constexpr unsigned long cancelText = 10306;      // "&Cancel"
constexpr unsigned long driveSpaceText = 10322;  // "&Drive Space"
constexpr long frameWidth = 600;
constexpr long frameHeight = 300;
const IColor paleGrey(192, 192, 192);
const IColor black(0, 0, 0);

// A path's components below prefix, or none when prefix does not hold it.
std::optional<std::string> below(const std::string &path, const std::string &prefix)
{
  // The root mount holds every absolute path, and only the slash is dropped: "/home/pkg" gives
  // "home/pkg". substr(1) needs a non-empty path, which changeDrive ensures before it calls.
  if (prefix == "/") return path.substr(1);
  if (path == prefix) return std::string();
  // The character after the prefix must be a slash, so "/mnt/usb" holds "/mnt/usb/pkg" (giving
  // "pkg") but not "/mnt/usb2/pkg".
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/')
    return path.substr(prefix.size() + 1);
  return std::nullopt;
}

}  // namespace

IRectangle ACopyWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IString ACopyWindow::defaultTitle() { return getResourceString(titleText); }

ACopyWindow::ACopyWindow(processObject *process, unsigned long id, IWindow *parent, IWindow *owner,
                         const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), process_(process)
{
  setIcon(appIcon);
  grid_ = new IMultiCellCanvas(id + gridOffset, this, this);
  grid_->setBackgroundColor(paleGrey);
  heading_ = new IStaticText(id + headingOffset, grid_, grid_);
  heading_->setForegroundColor(black);
  heading_->setText(getResourceString(headingText));
  grid_->addToCell(heading_, 2, 2, 50, 1);
  // All ten pairs are created whatever the package holds, so the destructor can delete every slot;
  // only those with an entry are placed in the grid below.
  for (int k = 0; k < maxRows; ++k) {
    typeLabels_[k] = new IStaticText(id + typeLabelOffset + k, grid_, grid_);
    typeLabels_[k]->setForegroundColor(black);
    destinations_[k] = new IEntryField(id + destinationOffset + k, grid_, grid_, IRectangle(),
                                       IEntryField::defaultStyle() | IWindow::tabStop);
    destinations_[k]->setLimit(destinationLimit);
  }
  totalLabel_ = new IStaticText(id + totalLabelOffset, grid_, grid_);
  totalLabel_->setForegroundColor(black);
  totalLabel_->setText(getResourceString(totalText));
  totalValue_ = new IStaticText(id + totalValueOffset, grid_, grid_);
  totalValue_->setForegroundColor(black);

  buttons_ = new ISetCanvas(id + buttonsOffset, grid_, grid_);
  buttons_->setBackgroundColor(paleGrey);
  auto button = [&](unsigned long offset, unsigned long text, bool isDefault) {
    auto *b = new IPushButton(id + offset, buttons_, buttons_, IRectangle(),
                              IPushButton::defaultStyle() | IWindow::tabStop |
                                  (isDefault ? IPushButton::defaultButton : IPushButton::Style()));
    b->setText(getResourceString(text));
    return b;
  };
  copy_ = button(copyOffset, copyText, true);
  cancel_ = button(cancelOffset, cancelText, false);
  help_ = button(helpOffset, helpText, false);
  driveSpace_ = button(driveSpaceOffset, driveSpaceText, false);

  totalSize_ = process_ ? process_->totalSize() : 0.0;
  totalValue_->setText(IString(totalSize_) + "MB");
  if (package) {
    for (const associatedItems &entry : package->itemSet) {
      // k counts from 1 and runs on past maxRows, so rowCount_ is the number of entries, not of
      // rows shown. Entry 1 lands on grid row 6 and entry 10 on row 24.
      const int k = ++rowCount_;
      if (k > maxRows) continue;
      typeLabels_[k - 1]->setText(entry.getItem());
      destinations_[k - 1]->setText(entry.getPath());
      grid_->addToCell(typeLabels_[k - 1], 2, 2 * k + 4, 10, 1);
      grid_->addToCell(destinations_[k - 1], 12, 2 * k + 4, 45, 1);
    }
  }
  // Three entries end on grid row 10, which puts the total on row 12 and the buttons on row 14.
  const unsigned long shown = static_cast<unsigned long>(std::min(rowCount_, maxRows));
  grid_->addToCell(totalLabel_, 2, 2 * shown + 6, 20, 1);
  grid_->addToCell(totalValue_, 25, 2 * shown + 6, 20, 1);
  grid_->addToCell(buttons_, 5, 2 * shown + 8, 55, 1);
  setClient(grid_);

  // Without a scrolling viewport the frame grows to show every row.
  const ISize needed = grid_->minimumSize();
  const ISize now = framing.size();
  // The frame has to be 40 higher than the grid. A grid of 330 in a frame of 300 makes the height
  // grow by 70 to 370 while the corner's y falls by 70, so y plus height stays the same.
  if (needed.height() + 40 > now.height())
    moveSizeTo(IRectangle(IPoint(framing.left(), framing.bottom() - (needed.height() + 40 - now.height())),
                          ISize(now.width(), needed.height() + 40)));
  setFocus();
}

ACopyWindow::~ACopyWindow()
{
  // Detached first, so that no command reaches a window whose controls are being deleted. The
  // buttons go before buttons_, and everything else before grid_, their parent.
  stopHandlingEventsFor(this);
  delete driveSpace_;
  delete help_;
  delete cancel_;
  delete copy_;
  delete buttons_;
  delete totalValue_;
  delete totalLabel_;
  for (int k = 0; k < maxRows; ++k) {
    delete destinations_[k];
    delete typeLabels_[k];
  }
  delete heading_;
  delete grid_;
}

ACopyWindow &ACopyWindow::initializePart() { return makeConnections(); }

ACopyWindow &ACopyWindow::makeConnections()
{
  handleEventsFor(this);
  enableNotification();
  for (IWindow *control : std::initializer_list<IWindow *>{grid_, buttons_, copy_, help_, cancel_, driveSpace_})
    control->enableNotification();
  return *this;
}

bool ACopyWindow::command(ICommandEvent &event)
{
  // Control ids are the window id plus an offset. An id below the window's own wraps round to a
  // huge unsigned value and falls to default.
  switch (event.commandId() - id()) {
    case copyOffset: pushButtonCopy(); return true;
    case helpOffset: pushButtonHelp(); return true;
    case cancelOffset: pushButtonCancel(); return true;
    case driveSpaceOffset: pushButtonDriveSpace(); return true;
    default: return false;
  }
}

bool ACopyWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  pushButtonCancel();
  return true;
}

// Strips its own copy, so a caller that stores the path must strip the text again, as
// pushButtonCopy does. A check that passes may have changed the disk, because a missing directory
// is created here.
int ACopyWindow::checkDestination(const IString &text)
{
  IString path = text;
  path.strip();
  if (path.isEmpty()) {
    showErrorMessage("%s", getResourceString(blankText).str().c_str());
    return 1;
  }
  if (path.str().front() != '/') {
    const IString message = "Directory cannot be created - " + path + ": not a full path (one beginning with /).";
    // The path is passed as an argument because a "%" typed by the user must not be read as a
    // format.
    showErrorMessage("%s", message.str().c_str());
    return 2;
  }
  // An existing directory whose test fails (EIO, EACCES, ESTALE) is told
  // as such, not as one that cannot be made.
  if (const Existence made = ensureDirectory(path); made != Existence::Yes) {
    showErrorMessage("%s", directoryFailureText(path, made).str().c_str());
    return 2;
  }
  return 0;
}

void ACopyWindow::pushButtonCopy()
{
  if (package) {
    ISet<associatedItems>::Cursor cursor(package->itemSet);
    int k = 1;
    for (cursor.setToFirst(); cursor.isValid() && k <= maxRows; cursor.setToNext(), ++k) {
      const IString text = destinations_[k - 1]->text();
      // Leaves at the first bad row, before later rows are checked or their directories created.
      // Rows stored so far are written again at the next try.
      if (checkDestination(text) != 0) return;
      IString path = text;
      path.strip();
      package->itemSet.elementAt(cursor).setCopyPath(path);
    }
  }
  dismiss(0);
}

void ACopyWindow::pushButtonHelp() { callViewer("KVTVASK Copy to another drive", "DOROD"); }

void ACopyWindow::pushButtonCancel() { dismiss(1); }

void ACopyWindow::pushButtonDriveSpace()
{
  // The window keeps a bare pointer to choice, so choice is created first and outlives it; the
  // block destroys the window before the answer is used.
  auto choice = std::make_unique<ADriveChoice>();
  unsigned long result = 1;
  {
    ADriveSpaceWindow window(choice.get(), totalSize_, id(), IWindow::desktopWindow(), nullptr,
                             ADriveSpaceWindow::defaultFramingSpec(), ADriveSpaceWindow::defaultStyle(),
                             ADriveSpaceWindow::defaultTitle());
    window.enableNotification();
    window.initializePart();
    window.setFocus();
    result = window.showModally();
  }
  if (result == 0) changeDrive(choice->directory().text());
}

// With mount points "/" and "/home" and root "/mnt/usb", "/home/pkg/docs" lies below both. "/home"
// is longer and wins, rest is "pkg/docs" and the result is "/mnt/usb/pkg/docs".
IString ACopyWindow::changeDrive(const IString &destination, const std::vector<IString> &mountPoints,
                                 const IString &root)
{
  const std::string path = destination.str();
  if (path.empty() || path.front() != '/') return destination;
  const IString *best = nullptr;
  std::string rest;
  for (const IString &mount : mountPoints) {
    auto tail = below(path, mount.str());
    if (tail && (!best || mount.length() > best->length())) {
      best = &mount;
      rest = *tail;
    }
  }
  if (!best) return destination;
  std::string moved = root.str();
  // A slash is added only when root does not end in one, so root "/" gives "/pkg/docs". A
  // destination that is itself a mount point has an empty rest and becomes root alone.
  if (!rest.empty()) moved += (moved.empty() || moved.back() != '/' ? "/" : "") + rest;
  return moved;
}

void ACopyWindow::changeDrive(const IString &root)
{
  // The mount table is read once for all rows. The move starts from the texts as they stand now,
  // so the user's edits are kept and a second drive choice works on the result of the first.
  std::vector<IString> mountPoints;
  for (const kvt::os::MountEntry &entry : kvt::os::MountTable::drives())
    mountPoints.emplace_back(entry.mountPoint.string());
  const int shown = std::min(rowCount_, maxRows);
  for (int k = 0; k < shown; ++k)
    destinations_[k]->setText(changeDrive(destinations_[k]->text(), mountPoints, root));
}
