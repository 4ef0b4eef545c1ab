#include "librarian/asetupwindowf.h"

#include <cstdlib>

#include "foundation/afiledialog.h"
#include "foundation/texts.h"
#include "librarian/setupnormalforms.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long canvasId = 32776;
constexpr unsigned long browseText = 10325;

// Where the directory dialogs start: the user's home directory.
IString homeDirectory()
{
  const char *home = std::getenv("HOME");
  return home && *home ? IString(home) : IString("/");
}
} // namespace

const INotificationId ASetupWindowF::nextId("ASetupWindowF::nextId");
const INotificationId ASetupWindowF::previousId("ASetupWindowF::previousId");

ASetupWindowF::ASetupWindowF(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ASetupDirectoryWindow(repositoryLocal, id, parent, owner, rect, style, title)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  booksLabel_ = new IStaticText(id + booksLabelId, canvas_, canvas_);
  booksList_ = new IMultiLineEdit(id + booksListId, canvas_, canvas_, IRectangle(),
                                  IMultiLineEdit::defaultStyle() | IWindow::tabStop | IMultiLineEdit::ignoreTab);
  shelvesLabel_ = new IStaticText(id + shelvesLabelId, canvas_, canvas_);
  shelvesField_ = new IEntryField(id + shelvesFieldId, canvas_, canvas_);
  booksExplanation_ = new IStaticText(id + booksExplanationId, canvas_, canvas_);
  browseBooks_ = new IPushButton(id + browseBooksId, canvas_, canvas_);
  shelvesExplanation_ = new IStaticText(id + shelvesExplanationId, canvas_, canvas_);
  browseShelves_ = new IPushButton(id + browseShelvesId, canvas_, canvas_);
  ISetCanvas *row = createButtonRow(canvas_, buttonRowId, "Finish");
  createFlyOver(flyOverId);

  setUpDirectoryTexts(*booksLabel_, *shelvesLabel_, *booksExplanation_, *shelvesExplanation_);
  browseBooks_->setText(getResourceString(browseText));
  browseShelves_->setText(getResourceString(browseText));

  canvas_->addToCell(booksLabel_, 3, 2, 4, 1);
  canvas_->addToCell(booksList_, 4, 3, 1, 8);
  canvas_->addToCell(shelvesLabel_, 3, 12, 4, 1);
  canvas_->addToCell(booksExplanation_, 4, 11, 3, 1);
  canvas_->addToCell(shelvesExplanation_, 4, 14, 3, 1);
  canvas_->addToCell(shelvesField_, 4, 13, 1, 1);
  canvas_->addToCell(browseBooks_, 6, 3, 1, 1);
  canvas_->addToCell(browseShelves_, 6, 13, 1, 1);
  canvas_->addToCell(row, 3, 15, 4, 1);
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(8, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(11, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(14, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(15, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
  setFocus();
}

ASetupWindowF::~ASetupWindowF()
{
  delete browseShelves_;
  delete shelvesExplanation_;
  delete browseBooks_;
  delete booksExplanation_;
  delete shelvesField_;
  delete shelvesLabel_;
  delete booksList_;
  delete booksLabel_;
  delete canvas_;
}

ASetupWindowF &ASetupWindowF::initializePart()
{
  makeConnections();
  return *this;
}

ASetupWindowF &ASetupWindowF::makeConnections()
{
  connectBase();
  for (IWindow *control : std::initializer_list<IWindow *>{booksList_, shelvesField_, browseBooks_, browseShelves_}) {
    control->enableNotification();
    handleNotificationsFor(*control);
  }
  return *this;
}

ASetupWindowF &ASetupWindowF::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

IObserver &ASetupWindowF::dispatchNotificationEvent(const INotificationEvent &event)
{
  if (event.notificationId() == IButton::buttonClickId) {
    if (&event.notifier() == browseBooks_) {
      pushButtonBrowseSoftcopy();
      return *this;
    }
    if (&event.notifier() == browseShelves_) {
      pushButtonBrowseCatalog();
      return *this;
    }
  }
  return ASetupDirectoryWindow::dispatchNotificationEvent(event);
}

void ASetupWindowF::pushButtonBrowseSoftcopy()
{
  AFileDialog dialog(AFileDialog::open, this, "Location of Book and Index files", "-.-", homeDirectory(),
                     "Any types of softcopy (*.*) | *.*|");
  if (dialog.pressedOK()) {
    IString list = booksList_->text();
    if (!list.isEmpty() && !list.str().ends_with("\n") && !list.str().ends_with("\r")) list = list + "\r\n";
    booksList_->setText(list + normalForm(dialog.directory()) + "\r\n");
    storeBooks();
  }
  booksList_->setFocus();
}

void ASetupWindowF::pushButtonBrowseCatalog()
{
  AFileDialog dialog(AFileDialog::open, this, "Location of Shelf files", "-.-", homeDirectory(),
                     "Any types of softcopy (*.BKS) | *.BKS|");
  if (dialog.pressedOK()) {
    shelvesField_->setText(dialog.directory());
    storeShelves();
  }
  shelvesField_->setFocus();
}

IString ASetupWindowF::booksText() const { return repositoryLocal()->pcSoftcopyDirectories(); }
IString ASetupWindowF::shelvesText() const { return repositoryLocal()->pcShelvesDirectories(); }
void ASetupWindowF::setBooksText(const IString &text) { repositoryLocal()->setPCSoftcopyDirectories(text); }
void ASetupWindowF::setShelvesText(const IString &text) { repositoryLocal()->setPCShelvesDirectories(text); }
IString ASetupWindowF::normalForm(const IString &line) const { return kvt::librarian::localDirectory(line); }
