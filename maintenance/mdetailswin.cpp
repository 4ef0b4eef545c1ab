/*
 * Turns catalogue records into label-and-value lines and shows them in a window. The free
 * functions return maps from grid row to finished text, and the order number functions read cached
 * shelf files. The window's constructor picks one of four modes, fills its map from the matching
 * function and makes one static text per entry. The map holds the finished texts, so the window
 * reads the records only while it is constructed. initializePart() has to follow construction,
 * because it connects the handler through which the Close button works.
 */
#include "maintenance/mdetailswin.h"

#include <algorithm>

#include "foundation/aleafmarkbook.h"
#include "foundation/aleafmarkshelf.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"

namespace kvt::maintenance {

namespace {

// Strips apostrophes from both ends and keeps inner ones: ''A'B' becomes A'B. The empty tests come
// first because front() and back() need a character; a value made only of apostrophes ends as an
// empty string.
IString unquoted(const IString &value)
{
  std::string text = value.str();
  while (!text.empty() && text.front() == '\'') text.erase(0, 1);
  while (!text.empty() && text.back() == '\'') text.pop_back();
  return IString(text);
}

IString line(const char *label, const IString &value) { return IString(label) + unquoted(value); }

std::size_t sizeOf(const ACatalogFileObjectsSet *set) { return set ? set->numberOfElements() : 0; }

// Dereferences repository() without a test, so a caller must first make sure that the catalogue
// has one, as both order number functions do.
IString cachePathOf(const ACatalog &catalog, const ACatalogGroupObject &shelf)
{
  return catalog.repository()->cacheDirectory().filePath(shelf.fileNameType());
}

}  // namespace

// The key is the grid row. A row left out of the map, such as 4 here, gets no control in the
// window.
std::map<int, IString> repositoryLines(const ARepository &r)
{
  return {{3, line("Host Name : ", r.ftpHost())},
          {5, line("Repository Title : ", r.title())},
          {6, line("Softcopy Directory : ", r.softcopyDirectories())},
          {7, line("Shelves Directories : ", r.shelvesDirectories())},
          {8, IString("Bookcase High Level Qualifier : ")}};
}

IString indexName(const ACatalogGroupObject &shelf)
{
  IString name = "N/A";
  auto walk = [&](const ACatalogFileObjectsSet *set, const char *suffix) {
    if (!set) return;
    ACatalogFileObjectsSet::Cursor c(*set);
    for (c.setToFirst(); c.isValid(); c.setToNext())
      if (c.element()->pcFileType() == "BKI") name = c.element()->fileName() + suffix;
  };
  walk(shelf.fileObjectsSet(), "");
  // "N/A" doubles as the mark for nothing found: the missing set is walked only while it still
  // stands, so an index that is present wins over a missing one.
  if (name == "N/A") walk(shelf.missingFileObjectsSet(), " (Missing)");
  return name;
}

std::map<int, IString> shelfLines(const ACatalogGroupObject &shelf)
{
  const std::size_t missing = sizeOf(shelf.missingFileObjectsSet());
  const IString index = indexName(shelf);
  // The index file sits in the same sets as the books, so one is taken off when an index was
  // found. With 10 files present, one of them the index, and 2 missing, the total is 12 - 1 = 11.
  // The test for books > 0 keeps the unsigned count from wrapping.
  std::size_t books = sizeOf(shelf.fileObjectsSet()) + missing;
  if (index != "N/A" && books > 0) --books;
  return {{3, line("Title : ", shelf.title())},
          {5, line("Filename : ", shelf.fileName())},
          {6, line("Host filetype : ", shelf.hostFileType())},
          {7, line("PC filetype : ", shelf.pcFileType())},
          {8, line("Name in repository : ", shelf.nameInRepository())},
          {9, IString("Total number of books : ") + IString(static_cast<unsigned long>(books))},
          {10, IString("Number of missing books : ") + IString(static_cast<unsigned long>(missing))},
          {11, line("Index name : ", index)}};
}

std::map<int, IString> fileLines(const ACatalogFileObject &file, const IString &orderNumber)
{
  return {{3, line("Title : ", file.title())},
          {4, line("Order number : ", orderNumber)},
          {5, line("Filename : ", file.fileName())},
          {6, line("Host filetype : ", file.hostFileType())},
          {7, line("PC filetype : ", file.pcFileType())},
          {8, line("Name in repository : ", file.nameInRepository())}};
}

std::map<int, IString> missingLines(const ACatalogFileObject &file, const IString &orderNumber)
{
  // Row 8 is an empty text that sets the shelf's two lines apart from the file's own.
  std::map<int, IString> lines = {{3, line("Title : ", file.title())},
                                  {4, line("Order number : ", orderNumber)},
                                  {5, line("Filename : ", file.fileName())},
                                  {6, line("Host filetype : ", file.hostFileType())},
                                  {7, line("PC filetype : ", file.pcFileType())},
                                  {8, IString()}};
  if (const ACatalogGroupObject *shelf = file.missingFromGroup()) {
    lines[9] = line("Shelf name : ", shelf->fileName());
    lines[10] = line("Shelf title : ", shelf->title());
  }
  return lines;
}

IString orderNumberOfMissing(const ACatalog &catalog, const ACatalogFileObject &file)
{
  const ACatalogGroupObject *shelf = file.missingFromGroup();
  if (!shelf || !catalog.repository()) return "Unknown";
  ALeafmarkShelf leafmarks(cachePathOf(catalog, *shelf));
  leafmarks.read();
  for (const auto &book : leafmarks.leafmarkBookSet)
    if (book && book->fileName() == file.fileName()) return book->orderNumber();
  return "Unknown";
}

IString orderNumberOf(const ACatalog &catalog, const IString &fileName)
{
  if (!catalog.groupObjectsSet() || !catalog.repository()) return "Unknown";
  ACatalogGroupObjectsSet::Cursor c(*catalog.groupObjectsSet());
  for (c.setToFirst(); c.isValid(); c.setToNext()) {
    ALeafmarkShelf leafmarks(cachePathOf(catalog, *c.element()));
    // A cached file that does not read with result 0 is passed over and the next shelf is tried.
    // The search stops at the first match, so a name that no shelf lists costs one read per shelf.
    if (leafmarks.read() != 0) continue;
    for (const auto &book : leafmarks.leafmarkBookSet)
      if (book && book->fileName() == fileName) return book->orderNumber();
  }
  return "Unknown";
}

}  // namespace kvt::maintenance

using kvt::maintenance::DetailsMode;

IRectangle mDetailsWin::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  // Centres a 600 by 450 window: a 1024 by 768 desktop gives the origin (212, 159).
  return IRectangle(IPoint((desktop.width() - 600) / 2, (desktop.height() - 450) / 2), ISize(600, 450));
}

IFrameWindow::Style mDetailsWin::defaultStyle()
{
  return IFrameWindow::defaultStyle() & ~IFrameWindow::minimizeButton & ~IFrameWindow::maximizeButton;
}

// repositoryMode outranks pageShown. The last branch takes page 3 and also page 1 or 2 whose
// record is null, so mode_ is set on every path. Without a repository or a file to describe,
// texts_ stays empty and the window has no lines.
mDetailsWin::mDetailsWin(ACatalog *catalog, int pageShown, IWindow *owner, int repositoryMode,
                         ACatalogGroupObject *shelf, ACatalogFileObject *file, const char *title, unsigned long id,
                         IWindow *parent, const IRectangle &framing, const IFrameWindow::Style &style)
    : IFrameWindow(id, parent, owner, framing, style, title)
{
  using namespace kvt::maintenance;
  if (repositoryMode) {
    mode_ = DetailsMode::repository;
    if (catalog && catalog->repository()) texts_ = repositoryLines(*catalog->repository());
  } else if (pageShown == 1 && shelf) {
    mode_ = DetailsMode::shelf;
    texts_ = shelfLines(*shelf);
  } else if (pageShown == 2 && file) {
    mode_ = DetailsMode::file;
    texts_ = fileLines(*file, catalog ? orderNumberOf(*catalog, file->fileName()) : IString("Unknown"));
  } else {
    mode_ = DetailsMode::missing;
    if (file) texts_ = missingLines(*file, catalog ? orderNumberOfMissing(*catalog, *file) : IString("Unknown"));
  }
  canvas_ = new IMultiCellCanvas(32776, this, this);
  canvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth());
  for (int row : {1, 3, 8}) canvas_->setRowHeight(row, IMultiCellCanvas::defaultCellHeight(), true);
  unsigned long offset = 1;
  for (const auto &[row, text] : texts_) {
    const bool tall = row == 3 || row == 8 || (mode_ == DetailsMode::missing && row == 10);
    auto *control = new IStaticText(id + offset, canvas_, canvas_, IRectangle(IPoint(), ISize(560, tall ? 30 : 20)));
    control->setText(text);
    canvas_->addToCell(control, 2, row);
    lines_[row] = control;
    // Offsets 6 and 7 belong to the Close button and its canvas, so the line ids jump from 5 to 9.
    // With id 15000 and the eight lines of a shelf they are 15001 to 15005, then 15009 to 15011.
    offset = offset == 5 ? 9 : offset + 1;
  }
  // Repository details get no Close button; both pointers then stay null, which the deletes in the
  // destructor accept.
  if (mode_ != DetailsMode::repository) {
    buttonCanvas_ = new ISetCanvas(id + buttonCanvasOffset, canvas_, canvas_);
    close_ = new IPushButton(id + closeOffset, buttonCanvas_, buttonCanvas_, IRectangle(IPoint(16, 3), ISize(105, 28)),
                             IPushButton::defaultStyle() | IWindow::tabStop);
    close_->setText(getResourceString(10036));
    // The button goes below the last line of its mode: a shelf ends at row 11, a file at 8 and a
    // missing file at 10. A line added to one of the maps may need this row moved too.
    const int buttonRow = mode_ == DetailsMode::shelf ? 13 : mode_ == DetailsMode::file ? 9 : 11;
    canvas_->addToCell(buttonCanvas_, 2, buttonRow);
    canvas_->setRowHeight(buttonRow + 1, IMultiCellCanvas::defaultCellHeight());
  }
  setClient(canvas_);
}

mDetailsWin::~mDetailsWin()
{
  // The handler is disconnected before the controls go, and children are deleted before the canvas
  // that is their parent: button, button canvas, lines, main canvas.
  stopHandlingEventsFor(this);
  delete close_;
  delete buttonCanvas_;
  for (auto &[row, control] : lines_) delete control;
  delete canvas_;
}

mDetailsWin &mDetailsWin::initializePart()
{
  enableNotification();
  handleEventsFor(this);
  return *this;
}

IString mDetailsWin::lineText(int row) const
{
  const auto found = texts_.find(row);
  return found == texts_.end() ? IString() : found->second;
}

// Returning false leaves a command that is not the Close button's to other handlers. The id is
// computed as in the constructor, from the window's own id plus closeOffset.
bool mDetailsWin::command(ICommandEvent &event)
{
  if (event.commandId() != id() + closeOffset) return false;
  close();
  return true;
}
