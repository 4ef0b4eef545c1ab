/*
 * Builds the question from a destinations text and turns the user's answer into a number. The
 * constructor splits the text into list entries, sizes the explanation to its wrapped lines and
 * lays message, list and buttons out in one column. initializePart then attaches the window as its
 * own event handler, so it has to run before the window is shown for the buttons to work. Every
 * way out goes through dismiss, whose argument is the answer.
 */
#include "transfer/asoftcopydirectorylistwindow.h"

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepository.h"

namespace {

constexpr unsigned long okText = 10301;      // "&OK"
constexpr unsigned long cancelText = 10306;  // "&Cancel"
constexpr long frameWidth = 400;
constexpr long frameHeight = 280;

// Each pointer is tested before the next is followed, so a missing profile or repository counts as
// no data sets and the message speaks of directories.
bool dataSetRepository()
{
  return vaskProfile && vaskProfile->repository() && vaskProfile->repository()->hostType() == ARepository::DPX;
}

}  // namespace

IRectangle ASoftcopyDirectoryListWindow::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  // Half the space left over goes on each side: a 1920 by 1080 desktop puts the corner at 760,
  // 400.
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

const char *ASoftcopyDirectoryListWindow::defaultTitle() { return "Tomewarden - Select Softcopy Destination"; }

std::vector<IString> ASoftcopyDirectoryListWindow::destinationEntries(const IString &destinations)
{
  std::vector<IString> entries;
  const std::string &text = destinations.str();
  std::size_t start = 0;
  // For "A", CR LF, "B", CR LF, "C" the ends found are 1 and 4, giving "A" and "B"; the search
  // from 6 finds nothing and "C" is dropped. An empty line still yields an entry, which keeps list
  // positions equal to line numbers.
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    entries.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return entries;
}

IString ASoftcopyDirectoryListWindow::message(bool qualifiers)
{
  const char *plural = qualifiers ? "qualifiers" : "directories";
  const char *singular = qualifiers ? "qualifier" : "directory";
  return IString("These are the ") + plural + " for Softcopy files that you specified in Setup.  Select the " +
         singular + " to use for the files about to be transferred.";
}

ASoftcopyDirectoryListWindow::ASoftcopyDirectoryListWindow(const IString &destinations, IWindow *owner,
                                                           unsigned long id, IWindow *parent,
                                                           const IRectangle &rectangle,
                                                           const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rectangle, style, title)
{
  canvas_ = new IMultiCellCanvas(clientCanvasId, this, this);
  canvas_->setBackgroundColor(IColor(192, 192, 192));

  message_ = new IStaticText(id + messageOffset, canvas_, canvas_);
  message_->setAlignment(IStaticText::topLeftWrapped);
  message_->setForegroundColor(IColor(0, 0, 0));
  const IString text = message(dataSetRepository());
  message_->setText(text);
  // The message's row grows with the lines it needs at the frame's width.
  const long width = (rectangle.width() > 0 ? rectangle.width() : frameWidth) - 50;
  const IFont font(message_);
  // The height is lines times character height, so three lines of 16 ask for 48. The width
  // measured against is the frame's less 50, 350 for the default frame, which also stands in when
  // the rectangle has no width.
  message_->setMinimumSize(
      ISize(0, static_cast<long>(font.textLines(text, static_cast<unsigned long>(width)) * font.maxCharHeight())));
  canvas_->addToCell(message_, 3, 2);

  list_ = new IListBox(id + listOffset, canvas_, canvas_, IRectangle(),
                       IListBox::defaultStyle() | IWindow::tabStop);
  for (const IString &entry : destinationEntries(destinations)) list_->addAsLast(entry);
  // Preselecting the first entry lets OK answer 1 at once; an empty list has nothing to select.
  if (list_->count() > 0) list_->select(0);
  canvas_->addToCell(list_, 3, 4);

  buttons_ = new ISetCanvas(id + buttonsOffset, canvas_, canvas_);
  buttons_->setBackgroundColor(IColor(192, 192, 192));
  ok_ = new IPushButton(id + okOffset, buttons_, buttons_, IRectangle(),
                        IPushButton::defaultStyle() | IPushButton::defaultButton | IWindow::tabStop);
  ok_->setText(getResourceString(okText));
  cancel_ = new IPushButton(id + cancelOffset, buttons_, buttons_, IRectangle(),
                            IPushButton::defaultStyle() | IWindow::tabStop);
  cancel_->setText(getResourceString(cancelText));
  canvas_->addToCell(buttons_, 3, 6);

  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  for (unsigned long row : {2ul, 3ul, 5ul}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
  setFocus();
}

ASoftcopyDirectoryListWindow::~ASoftcopyDirectoryListWindow()
{
  // Events stop first, so no command can reach a control already deleted. The controls then go
  // before the canvases that hold them.
  stopHandlingEventsFor(this);
  delete cancel_;
  delete ok_;
  delete buttons_;
  delete list_;
  delete message_;
  delete canvas_;
}

ASoftcopyDirectoryListWindow &ASoftcopyDirectoryListWindow::initializePart() { return makeConnections(); }

ASoftcopyDirectoryListWindow &ASoftcopyDirectoryListWindow::makeConnections()
{
  enableNotification();
  for (IWindow *control : std::initializer_list<IWindow *>{canvas_, message_, list_, buttons_, ok_, cancel_})
    control->enableNotification();
  handleEventsFor(this);
  return *this;
}

bool ASoftcopyDirectoryListWindow::command(ICommandEvent &event)
{
  // Unsigned subtraction: an id below the window's own wraps to a huge offset and matches neither
  // button.
  const unsigned long offset = event.commandId() - id();
  if (offset == okOffset) {
    const unsigned long selected = list_->selection();
    // The list counts from 0 and the answer from 1, so the third entry, index 2, gives 3. With an
    // empty list no index is below the count, and OK answers 0 just as Cancel does.
    dismiss(selected < list_->count() ? selected + 1 : 0);
    return true;
  }
  if (offset == cancelOffset) {
    dismiss(0);
    return true;
  }
  return false;
}

bool ASoftcopyDirectoryListWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  dismiss(0);
  return true;
}
