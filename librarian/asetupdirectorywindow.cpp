/*
 * Edits the book directories and the shelves directory of a repository and checks them before the
 * wizard goes on. Text moves from the controls through normalForm into the working copy when a
 * field loses the focus, and again on Next. Which accessors and which normal form are used comes
 * from directories_, so the same code serves different pages. The derived page has to make the
 * controls before setUpDirectoryTexts, makeConnections or prepareWindow runs.
 */
#include "librarian/asetupdirectorywindow.h"

#include "librarian/setupexplanations.h"
#include "librarian/setupnormalforms.h"
#include "foundation/windowlayer.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"
#include "repository/pcdirectory.h"

namespace {
constexpr unsigned long directoryLimit = 256;
} // namespace

ASetupDirectoryWindow::ASetupDirectoryWindow(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id,
                                             IWindow *parent, IWindow *owner, const IRectangle &rect,
                                             const IFrameWindow::Style &style, const char *title,
                                             const INotificationId &next, const INotificationId &previous,
                                             const Directories &directories)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title, next, previous),
      directories_(directories)
{
}

ASetupDirectoryWindow::~ASetupDirectoryWindow() { deleteControls(); }

void ASetupDirectoryWindow::makeConnections()
{
  // The controls are passed by their present pointer values, so they must already exist; the
  // base's own connections come first.
  connectBase();
  observe({booksList_, shelvesField_});
}

// These four accessors call through the member pointers in directories_, and the rest of the class
// reaches the page's pair of directories by them alone.
IString ASetupDirectoryWindow::booksText() const { return (repositoryLocal()->*directories_.books)(); }
IString ASetupDirectoryWindow::shelvesText() const { return (repositoryLocal()->*directories_.shelves)(); }
void ASetupDirectoryWindow::setBooksText(const IString &text) { (repositoryLocal()->*directories_.setBooks)(text); }
void ASetupDirectoryWindow::setShelvesText(const IString &text)
{
  (repositoryLocal()->*directories_.setShelves)(text);
}

void ASetupDirectoryWindow::setUpDirectoryTexts()
{
  booksLabel_->setText("Directories containing books and indexes:");
  shelvesLabel_->setText("Directory containing shelves:");
  booksExplanation_->setText(kvt::librarian::booksExplanation);
  booksExplanation_->enableWordWrap();
  booksExplanation_->setMinimumSize(ISize(0, 50));
  shelvesExplanation_->setText(kvt::librarian::shelvesExplanation);
  shelvesExplanation_->enableWordWrap();
  shelvesExplanation_->setMinimumSize(ISize(0, 50));
  shelvesField_->setLimit(directoryLimit);
  // Room for four lines of the tallest character: a height of 16 gives a minimum of 64.
  booksList_->setMinimumSize(ISize(0, 4 * booksList_->font().maxCharHeight()));
}

ASetupDirectoryWindow &ASetupDirectoryWindow::prepareWindow()
{
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  // The same object is read in two ways: local gives the wizard's edited values, stored gives
  // those of the ARepository base. The comparison depends on the base reference not answering with
  // the edited ones.
  const ARepository &stored = local;
  // Directories entered for another host type or access method are dropped before the controls are
  // loaded; a new repository keeps its texts.
  if ((local.hostType() != stored.hostType() || local.accessMethod() != stored.accessMethod()) &&
      !local.isNewRepository()) {
    setShelvesText("");
    setBooksText("");
  }
  booksList_->setText(booksText());
  shelvesField_->setText(shelvesText());
  return *this;
}

IObserver &ASetupDirectoryWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotifier *from = &event.notifier();
  // A closed page's fields lose the focus as they go: nothing to store.
  if (event.notificationId() == IWindow::focusId && !isValid()) return *this;
  if (event.notificationId() == IWindow::focusId && (from == booksList_ || from == shelvesField_)) {
    // The event data is 1 when the focus arrives; other values count as leaving, which is when the
    // text is stored.
    const bool gained = event.eventData().asUnsignedLong() == 1;
    if (from == shelvesField_) {
      if (gained) shelvesField_->selectRange();
      else storeShelves();
    } else if (!gained) storeBooks();
    return *this;
  }
  dispatchCommon(event);
  return *this;
}

// Rebuilds the list line by line: empty lines are dropped and each kept line ends in a line break.
// With X, an empty line and Y, the result is the normal form of X, a break, the normal form of Y
// and a break.
void ASetupDirectoryWindow::storeBooks()
{
  // One read: text typed between two reads would be overwritten.
  const IString current = booksList_->text();
  std::string text;
  for (const IString &line : kvt::librarian::splitLines(current)) {
    if (line.isEmpty()) continue;
    text += normalForm(line).str();
    text += "\r\n";
  }
  // The control is rewritten only when the text changed, so a list already in normal form is left
  // undisturbed.
  if (current != IString(text)) booksList_->setText(IString(text));
  setBooksText(IString(text));
}

void ASetupDirectoryWindow::storeShelves()
{
  const IString text = shelvesField_->text();
  // An emptied field leaves the last value in the working copy. pushButtonNext therefore tests the
  // field, not the stored value.
  if (text.isEmpty()) return;
  const IString normal = normalForm(text);
  if (normal != text) shelvesField_->setText(normal);
  setShelvesText(normal);
}

bool ASetupDirectoryWindow::offerToCreateDirectories()
{
  // Reads the working copy, so both stores must have run before; the shelves directory is checked
  // as one more line of the list.
  std::vector<IString> lines = directoryLines(booksText());
  lines.push_back(shelvesText());
  const std::vector<IString> missing = missingPcDirectories(lines);
  if (missing.empty()) return true;
  // No goes on: a share that is not mounted now may be there for the
  // transfers, which ask again.
  IMessageBox box(this);
  box.setTitle(kvt::foundation::messageBoxTitle);
  const IMessageBox::Response answer =
      box.show(createDirectoriesQuestion(missing),
               IMessageBox::yesNoButton | IMessageBox::queryIcon | IMessageBox::applicationModal | IMessageBox::moveable);
  if (answer != IMessageBox::yes) return true;
  const IString failure = createPcDirectories(missing);
  if (failure.isEmpty()) return true;
  // The focus goes to the book list whichever directory failed.
  refuse(failure.str().c_str(), booksList_);
  return false;
}

void ASetupDirectoryWindow::pushButtonNext()
{
  // Stores both fields here, so that Next does not depend on a loss of focus having been reported
  // first.
  storeBooks();
  storeShelves();
  if (IString::stripBlanks(booksList_->text()).isEmpty()) {
    refuse("Please enter a directory for the books", booksList_);
    return;
  }
  if (IString::stripBlanks(shelvesField_->text()).isEmpty()) {
    refuse("Please enter a directory for the shelves", shelvesField_);
    return;
  }
  ARepositoryIntermediateSettings &local = *repositoryLocal();
  // Must come before queryEraseCatalog, which decides by this flag whether the user has to be
  // asked.
  if (shelvesText() != local.shelvesDirectories() || booksText() != local.softcopyDirectories())
    local.setCatalogValid(0);
  if (!queryEraseCatalog()) return;
  if (directories_.local && !offerToCreateDirectories()) return;
  notifyObservers(nextNotification());
}
