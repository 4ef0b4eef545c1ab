#include "librarian/asetupwindowe.h"

#include "librarian/setupnormalforms.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long canvasId = 32776;
} // namespace

const INotificationId ASetupWindowE::nextId("ASetupWindowE::nextId");
const INotificationId ASetupWindowE::previousId("ASetupWindowE::previousId");

ASetupWindowE::ASetupWindowE(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ASetupDirectoryWindow(repositoryLocal, id, parent, owner, rect, style, title)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  booksLabel_ = new IStaticText(id + booksLabelId, canvas_, canvas_);
  booksList_ = new IMultiLineEdit(id + booksListId, canvas_, canvas_, IRectangle(),
                                  IMultiLineEdit::defaultStyle() | IWindow::tabStop | IMultiLineEdit::ignoreTab |
                                      IMultiLineEdit::horizontalScroll);
  booksExplanation_ = new IStaticText(id + booksExplanationId, canvas_, canvas_);
  shelvesLabel_ = new IStaticText(id + shelvesLabelId, canvas_, canvas_);
  shelvesField_ = new IEntryField(id + shelvesFieldId, canvas_, canvas_);
  shelvesExplanation_ = new IStaticText(id + shelvesExplanationId, canvas_, canvas_);
  ISetCanvas *row = createButtonRow(canvas_, buttonRowId, "Finish");
  createFlyOver(flyOverId);

  setUpDirectoryTexts(*booksLabel_, *shelvesLabel_, *booksExplanation_, *shelvesExplanation_);

  canvas_->addToCell(booksLabel_, 3, 2, 3);
  canvas_->addToCell(booksList_, 4, 3, 2);
  canvas_->addToCell(booksExplanation_, 4, 4, 2);
  canvas_->addToCell(shelvesLabel_, 3, 6, 3);
  canvas_->addToCell(shelvesField_, 4, 7, 2);
  canvas_->addToCell(shelvesExplanation_, 4, 8, 2);
  canvas_->addToCell(row, 3, 10, 3);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(7, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(5, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(9, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(10, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
  setFocus();
}

ASetupWindowE::~ASetupWindowE()
{
  delete shelvesExplanation_;
  delete shelvesField_;
  delete shelvesLabel_;
  delete booksExplanation_;
  delete booksList_;
  delete booksLabel_;
  delete canvas_;
}

ASetupWindowE &ASetupWindowE::initializePart()
{
  makeConnections();
  return *this;
}

ASetupWindowE &ASetupWindowE::makeConnections()
{
  connectBase();
  for (IWindow *control : std::initializer_list<IWindow *>{booksList_, shelvesField_}) {
    control->enableNotification();
    handleNotificationsFor(*control);
  }
  return *this;
}

ASetupWindowE &ASetupWindowE::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

IString ASetupWindowE::booksText() const { return repositoryLocal()->haldenZUSoftcopyDirectories(); }
IString ASetupWindowE::shelvesText() const { return repositoryLocal()->haldenZUShelvesDirectories(); }
void ASetupWindowE::setBooksText(const IString &text) { repositoryLocal()->setHALDENZUSoftcopyDirectories(text); }
void ASetupWindowE::setShelvesText(const IString &text) { repositoryLocal()->setHALDENZUShelvesDirectories(text); }
IString ASetupWindowE::normalForm(const IString &line) const { return kvt::librarian::hfsDirectory(line); }
