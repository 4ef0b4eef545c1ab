/*
 * Turns a master descriptor text into a list of categories and gives back the path behind the one
 * the user picks. The constructor builds the controls, parses the text into records_ and fills the
 * list from it. Events arrive only after initializePart() has connected the handler. From then on
 * the buttons and the window's close lead to ok() or cancel(), which set selectedFile_ and dismiss
 * the window with 1 or 0.
 */
#include "descriptor/adescfilelistwindow.h"

#include "foundation/texts.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ifont.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"

namespace {

constexpr unsigned long canvasId = 32776;

}  // namespace

IRectangle ADescFileListWindow::defaultFramingSpec()
{
  // On a 1024 x 768 desktop the corner is at (312, 244); a desktop smaller than the window gives
  // negative coordinates.
  const ISize desktop = IWindow::desktopWindow()->size();
  return IRectangle(IPoint((desktop.width() - 400) / 2, (desktop.height() - 280) / 2), ISize(400, 280));
}

std::vector<ADescFileListItem> ADescFileListWindow::parseMaster(const IString &masterText)
{
  std::vector<ADescFileListItem> items;
  const std::string &text = masterText.str();
  // Starting at the first LF skips the heading; a text without any LF gives an empty list.
  std::size_t start = text.find('\n');
  while (start != std::string::npos && start < text.size()) {
    ++start;
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // After the last line this is npos, which ends the loop.
    start = end;
    // A CR LF text would otherwise carry the CR into the category, or into the path of a one-word
    // line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::size_t firstEnd = line.find(' ', first);
    const std::string path = line.substr(first, firstEnd == std::string::npos ? std::string::npos : firstEnd - first);
    // The category runs to the line's end, inner spaces included: "a/b.des  Math books" gives the
    // path "a/b.des" and the category "Math books".
    const std::size_t second = firstEnd == std::string::npos ? std::string::npos : line.find_first_not_of(' ', firstEnd);
    // A line of one word shows its path: it has no category text of its own.
    const std::string category = second == std::string::npos ? path : line.substr(second);
    items.emplace_back(IString(path), IString(category));
  }
  return items;
}

ADescFileListWindow::ADescFileListWindow(const IString &masterText, IWindow *owner, unsigned long id,
                                         IWindow *parent, const IRectangle &rect, const IFrameWindow::Style &style,
                                         const char *title)
    : IFrameWindow(id, parent, owner, rect, style, title)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  text_ = new IStaticText(id + textId, canvas_, canvas_);
  list_ = new IListBox(id + listId, canvas_, canvas_, IRectangle(), IListBox::defaultStyle() | IWindow::tabStop);
  buttonRow_ = new ISetCanvas(id + buttonRowId, canvas_, canvas_);
  okButton_ = new IPushButton(id + okId, buttonRow_, buttonRow_, IRectangle(),
                              IPushButton::defaultStyle() | IPushButton::defaultButton | IWindow::tabStop);
  cancelButton_ = new IPushButton(id + cancelId, buttonRow_, buttonRow_, IRectangle(),
                                  IPushButton::defaultStyle() | IWindow::tabStop);

  canvas_->setBackgroundColor(IColor(192, 192, 192));
  canvas_->addToCell(text_, 3, 2);
  canvas_->addToCell(list_, 3, 4);
  canvas_->addToCell(buttonRow_, 3, 6);
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long row = 2; row <= 5; ++row) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), false);

  text_->setText("Select a product category.  These match the QVX Bindlepak CD's");
  text_->enableWordWrap();
  const IFont font(text_);
  // Measured from the rect passed in, less 50: 400 gives 350. A width of zero or less skips the
  // measuring, since the cast to unsigned would make a negative one huge.
  const long width = rect.width() - 50;
  if (width > 0) {
    const unsigned long lines = font.textLines(text_->text(), static_cast<unsigned long>(width));
    // Three wrapped lines of height 16 reserve 48.
    text_->setMinimumSize(ISize(0, static_cast<long>(lines * font.maxCharHeight())));
  }
  okButton_->setText(getResourceString(10301));
  cancelButton_->setText(getResourceString(10306));

  records_ = parseMaster(masterText);
  for (const ADescFileListItem &item : records_) list_->addAsLast(item.category());
  // Preselecting the first category lets OK work without a click.
  if (list_->count() > 0) list_->select(0);

  setClient(canvas_);
  setFocus();
}

ADescFileListWindow::~ADescFileListWindow()
{
  // Events stop before the controls go; these are then deleted in reverse order of creation,
  // children before the canvas that holds them.
  stopHandlingEventsFor(this);
  delete cancelButton_;
  delete okButton_;
  delete buttonRow_;
  delete list_;
  delete text_;
  delete canvas_;
}

ADescFileListWindow &ADescFileListWindow::initializePart()
{
  makeConnections();
  return *this;
}

ADescFileListWindow &ADescFileListWindow::makeConnections()
{
  enableNotification();
  for (IWindow *control : {static_cast<IWindow *>(canvas_), static_cast<IWindow *>(text_),
                           static_cast<IWindow *>(list_), static_cast<IWindow *>(buttonRow_),
                           static_cast<IWindow *>(okButton_), static_cast<IWindow *>(cancelButton_)})
    control->enableNotification();
  handleEventsFor(this);
  return *this;
}

bool ADescFileListWindow::command(ICommandEvent &event)
{
  const unsigned long base = id();
  // Control ids count from the window's own id, as in the constructor; other commands return
  // false, as not handled here.
  if (event.commandId() == base + okId) ok();
  else if (event.commandId() == base + cancelId) cancel();
  else return false;
  return true;
}

bool ADescFileListWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  cancel();
  return true;
}

void ADescFileListWindow::ok()
{
  // With nothing selected, as in an empty list, the window still ends with 1 and selectedFile_
  // stays as it was.
  const unsigned long selected = list_->selection();
  if (selected != IListBox::notFound) {
    const IString chosen = list_->itemText(selected);
    // The record is found by its text, not its list position, and the loop runs on after a match,
    // so the last equal text decides.
    for (const ADescFileListItem &item : records_)
      if (item.category() == chosen) selectedFile_ = item.descriptorFile();
  }
  dismiss(1);
}

void ADescFileListWindow::cancel()
{
  selectedFile_ = "";
  dismiss(0);
}
