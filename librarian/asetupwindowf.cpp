/*
 * Sets up the general directory page for local directories and adds a browse button to the books
 * list and to the shelves field. The base class gets the PC getters and setters and loads and
 * stores through them. A click on a browse button is handled here: a file dialog opens, the
 * directory chosen goes into the control and is stored at once. Other notifications pass on to the
 * base class.
 */
#include "librarian/asetupwindowf.h"

#include <cstdlib>

#include "foundation/afiledialog.h"
#include "foundation/texts.h"
#include "librarian/setupnormalforms.h"
#include "platform/ui/ibutton.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long browseText = 10325;

// Where the directory dialogs start: the user's home directory.
IString homeDirectory()
{
  // HOME may be unset or set to nothing; both cases start the dialogs at the root directory.
  const char *home = std::getenv("HOME");
  return home && *home ? IString(home) : IString("/");
}
} // namespace

const INotificationId ASetupWindowF::nextId("ASetupWindowF::nextId");
const INotificationId ASetupWindowF::previousId("ASetupWindowF::previousId");

ASetupWindowF::ASetupWindowF(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ASetupDirectoryWindow(repositoryLocal, id, parent, owner, rect, style, title, nextId, previousId,
                            {&ARepositoryIntermediateSettings::pcSoftcopyDirectories,
                             &ARepositoryIntermediateSettings::pcShelvesDirectories,
                             &ARepositoryIntermediateSettings::setPCSoftcopyDirectories,
                             &ARepositoryIntermediateSettings::setPCShelvesDirectories, kvt::librarian::localDirectory,
                             true})
{
  booksLabel_ = addControl<IStaticText>(booksLabelId);
  booksList_ = addControl<IMultiLineEdit>(booksListId, IRectangle(),
                                          IMultiLineEdit::defaultStyle() | IWindow::tabStop |
                                              IMultiLineEdit::ignoreTab);
  shelvesLabel_ = addControl<IStaticText>(shelvesLabelId);
  shelvesField_ = addControl<IEntryField>(shelvesFieldId);
  booksExplanation_ = addControl<IStaticText>(booksExplanationId);
  browseBooks_ = addControl<IPushButton>(browseBooksId);
  shelvesExplanation_ = addControl<IStaticText>(shelvesExplanationId);
  browseShelves_ = addControl<IPushButton>(browseShelvesId);
  ISetCanvas *row = createButtonRow(buttonRowId, "Finish");
  createFlyOver(flyOverId);

  setUpDirectoryTexts();
  browseBooks_->setText(getResourceString(browseText));
  browseShelves_->setText(getResourceString(browseText));

  // The books list spans rows 3 to 10 so that its browse button can sit beside its top line in row
  // 3; its explanation follows in row 11.
  layOut({{booksLabel_, 3, 2, 4, 1},
          {booksList_, 4, 3, 1, 8},
          {shelvesLabel_, 3, 12, 4, 1},
          {booksExplanation_, 4, 11, 3, 1},
          {shelvesExplanation_, 4, 14, 3, 1},
          {shelvesField_, 4, 13, 1, 1},
          {browseBooks_, 6, 3, 1, 1},
          {browseShelves_, 6, 13, 1, 1},
          {row, 3, 15, 4, 1}},
         {.column = 4, .rows = {11, 14}, .marginColumn = 8, .marginRow = 15});
  setFocus();
}

void ASetupWindowF::makeConnections()
{
  // The base class connects its own controls first; without the second call, clicks on the browse
  // buttons would not arrive here.
  ASetupDirectoryWindow::makeConnections();
  observe({browseBooks_, browseShelves_});
}

IObserver &ASetupWindowF::dispatchNotificationEvent(const INotificationEvent &event)
{
  // The two browse clicks return at once and so stay hidden from the base class. Clicks on other
  // buttons, such as Next, fall through to it.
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
  // The dialog asks for a file, but only the directory it lies in is used. The focus returns to
  // the list whether or not a choice was made.
  AFileDialog dialog(AFileDialog::open, this, "Location of Book and Index files", "-.-", homeDirectory(),
                     "Any types of softcopy (*.*) | *.*|");
  if (dialog.pressedOK()) {
    IString list = booksList_->text();
    // Closes an unfinished last line before appending: "/a" plus the choice "/b" gives
    // "/a\r\n/b\r\n", provided normalForm leaves "/b" as it is. An empty list gets no line end in
    // front, which would leave a blank first line.
    if (!list.isEmpty() && !list.str().ends_with("\n") && !list.str().ends_with("\r")) list = list + "\r\n";
    booksList_->setText(list + normalForm(dialog.directory()) + "\r\n");
    // Stores the list right away instead of waiting for it to lose the focus.
    storeBooks();
  }
  booksList_->setFocus();
}

void ASetupWindowF::pushButtonBrowseCatalog()
{
  AFileDialog dialog(AFileDialog::open, this, "Location of Shelf files", "-.-", homeDirectory(),
                     "Any types of softcopy (*.BKS) | *.BKS|");
  if (dialog.pressedOK()) {
    // This field holds a single directory, so the choice replaces the old text instead of being
    // appended as in the books list. Cancelling leaves both the text and the stored value alone.
    shelvesField_->setText(dialog.directory());
    storeShelves();
  }
  shelvesField_->setFocus();
}
