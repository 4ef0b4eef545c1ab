#include "librarian/asetupwindowc.h"

#include "librarian/setupnormalforms.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long canvasId = 32776;
constexpr unsigned long fieldLimit = 256;
} // namespace

const INotificationId ASetupWindowC::nextId("ASetupWindowC::nextId");
const INotificationId ASetupWindowC::previousId("ASetupWindowC::previousId");

ASetupWindowC::ASetupWindowC(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title)
{
  const auto lines = IMultiLineEdit::defaultStyle() | IWindow::tabStop | IMultiLineEdit::ignoreTab;
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  qualifiersLabel_ = new IStaticText(id + qualifiersLabelId, canvas_, canvas_);
  qualifiers_ = new IMultiLineEdit(id + qualifiersId, canvas_, canvas_, IRectangle(), lines);
  listQualifierLabel_ = new IStaticText(id + listQualifierLabelId, canvas_, canvas_);
  listQualifier_ = new IEntryField(id + listQualifierId, canvas_, canvas_, IRectangle(),
                                   IEntryField::defaultStyle() | IWindow::tabStop);
  commandsLabel_ = new IStaticText(id + commandsLabelId, canvas_, canvas_);
  commands_ = new IMultiLineEdit(id + commandsId, canvas_, canvas_, IRectangle(), lines);
  ISetCanvas *row = createButtonRow(canvas_, buttonRowId, "Finish");
  createFlyOver(flyOverId);

  qualifiersLabel_->setText("High-level qualifiers to search for softcopy:");
  listQualifierLabel_->setText("High-level qualifier to store managed bookshelf list:");
  commandsLabel_->setText("FTP commands for storing the bookshelf list:");
  listQualifier_->setLimit(fieldLimit);
  qualifiers_->setMinimumSize(ISize(0, 4 * qualifiers_->font().maxCharHeight()));
  commands_->setMinimumSize(ISize(0, 3 * commands_->font().maxCharHeight()));

  canvas_->addToCell(qualifiersLabel_, 3, 2, 3);
  canvas_->addToCell(qualifiers_, 4, 3, 2);
  canvas_->addToCell(listQualifierLabel_, 3, 5, 3);
  canvas_->addToCell(listQualifier_, 4, 6, 2);
  canvas_->addToCell(commandsLabel_, 3, 8, 3);
  canvas_->addToCell(commands_, 4, 9, 2);
  canvas_->addToCell(row, 3, 11, 3);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(7, IMultiCellCanvas::defaultCellWidth(), false);
  for (unsigned long r : {4ul, 7ul, 10ul}) canvas_->setRowHeight(r, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(11, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);
  setFocus();

  flyOver()->setHelpText(qualifiers_, "", "For example 'SOFTCOPY.QVX'.  Enter one per line.");
  flyOver()->setHelpText(listQualifier_, "", "KVTMGMT.BKLSHELF will be stored here.");
  flyOver()->setHelpText(commands_, "", "For example SITE VOL=SOFTAAA.  Enter one per line.");
}

ASetupWindowC::~ASetupWindowC()
{
  stopRefusingCharacters();
  delete commands_;
  delete commandsLabel_;
  delete listQualifier_;
  delete listQualifierLabel_;
  delete qualifiers_;
  delete qualifiersLabel_;
  delete canvas_;
}

ASetupWindowC &ASetupWindowC::initializePart()
{
  makeConnections();
  return *this;
}

ASetupWindowC &ASetupWindowC::makeConnections()
{
  connectBase();
  for (IWindow *control : std::initializer_list<IWindow *>{qualifiers_, listQualifier_, commands_}) {
    control->enableNotification();
    handleNotificationsFor(*control);
  }
  refuseCharacters(qualifiers_, " ");
  refuseCharacters(listQualifier_, " ");
  return *this;
}

ASetupWindowC &ASetupWindowC::setWindowTitle(const IString &title)
{
  setText(title);
  return *this;
}

ASetupWindowC &ASetupWindowC::prepareWindow()
{
  qualifiers_->setText(repositoryLocal()->softcopyDirectories());
  return *this;
}

IObserver &ASetupWindowC::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  // A closed page's fields lose the focus as they go: nothing to store.
  if (event.notificationId() == IWindow::focusId && !isValid()) return *this;
  if (event.notificationId() == IWindow::focusId) {
    const bool gained = event.eventData().asUnsignedLong() == 1;
    if (from == listQualifier_) {
      if (gained) listQualifier_->selectRange();
      else tidyListQualifier();
    } else if (!gained && from == qualifiers_) storeQualifiers();
    else if (!gained && from == commands_) tidyCommands();
    return *this;
  }
  dispatchCommon(event);
  return *this;
}

void ASetupWindowC::storeQualifiers()
{
  // Each field is read once: text typed between two reads would be overwritten.
  const IString current = qualifiers_->text();
  std::string text = kvt::librarian::quoteQualifiers(current).str();
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  repositoryLocal()->setSoftcopyDirectories(IString(text));
  if (current != IString(text)) qualifiers_->setText(IString(text));
}

void ASetupWindowC::tidyListQualifier()
{
  const IString current = listQualifier_->text();
  const IString tidy = kvt::librarian::quoteQualifierField(current);
  if (current != tidy) listQualifier_->setText(tidy);
}

void ASetupWindowC::tidyCommands()
{
  // Blanks inside and around a command stay: only empty lines go.
  const IString current = commands_->text();
  std::string text;
  for (const IString &line : kvt::librarian::splitLines(current)) {
    if (line.isEmpty()) continue;
    text += line.str() + "\r\n";
  }
  if (current != IString(text)) commands_->setText(IString(text));
}

void ASetupWindowC::pushButtonNext()
{
  storeQualifiers();
  notifyObservers(nextId);
}
