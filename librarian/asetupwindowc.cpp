/*
 * Collects qualifiers and FTP commands and rewrites each entry in a normal form when its control
 * loses the focus. The qualifiers alone travel to and from the working copy: prepareWindow loads
 * them and storeQualifiers writes them back, while the two tidy methods change only what their
 * controls show. Next stores the qualifiers again and notifies nextId without requiring any entry.
 */
#include "librarian/asetupwindowc.h"

#include "librarian/setupnormalforms.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

namespace {
constexpr unsigned long fieldLimit = 256;
} // namespace

const INotificationId ASetupWindowC::nextId("ASetupWindowC::nextId");
const INotificationId ASetupWindowC::previousId("ASetupWindowC::previousId");

ASetupWindowC::ASetupWindowC(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ARepositorySetupWindow(repositoryLocal, id, parent, owner, rect, style, title, nextId, previousId)
{
  // ignoreTab keeps the Tab key out of the text, so it moves to the next control instead of
  // entering a tab character.
  const auto lines = IMultiLineEdit::defaultStyle() | IWindow::tabStop | IMultiLineEdit::ignoreTab;
  qualifiersLabel_ = addControl<IStaticText>(qualifiersLabelId);
  qualifiers_ = addControl<IMultiLineEdit>(qualifiersId, IRectangle(), lines);
  listQualifierLabel_ = addControl<IStaticText>(listQualifierLabelId);
  listQualifier_ =
      addControl<IEntryField>(listQualifierId, IRectangle(), IEntryField::defaultStyle() | IWindow::tabStop);
  commandsLabel_ = addControl<IStaticText>(commandsLabelId);
  commands_ = addControl<IMultiLineEdit>(commandsId, IRectangle(), lines);
  ISetCanvas *row = createButtonRow(buttonRowId, "Finish");
  createFlyOver(flyOverId);

  setTexts({{qualifiersLabel_, "High-level qualifiers to search for softcopy:"},
            {listQualifierLabel_, "High-level qualifier to store managed bookshelf list:"},
            {commandsLabel_, "FTP commands for storing the bookshelf list:"}});
  listQualifier_->setLimit(fieldLimit);
  // A width of 0 leaves the width to the layout; the height keeps at least four lines visible, and
  // three for the commands. With characters 16 high that makes 64 and 48.
  qualifiers_->setMinimumSize(ISize(0, 4 * qualifiers_->font().maxCharHeight()));
  commands_->setMinimumSize(ISize(0, 3 * commands_->font().maxCharHeight()));

  layOut({{qualifiersLabel_, 3, 2, 3},
          {qualifiers_, 4, 3, 2},
          {listQualifierLabel_, 3, 5, 3},
          {listQualifier_, 4, 6, 2},
          {commandsLabel_, 3, 8, 3},
          {commands_, 4, 9, 2},
          {row, 3, 11, 3}},
         {.column = 5, .rows = {4, 7, 10}, .marginColumn = 7, .marginRow = 11});
  setFocus();

  setHelpTexts({{qualifiers_, "For example 'SOFTCOPY.QVX'.  Enter one per line."},
                {listQualifier_, "KVTMGMT.BKLSHELF will be stored here."},
                {commands_, "For example SITE VOL=SOFTAAA.  Enter one per line."}});
}

ASetupWindowC::~ASetupWindowC() { deleteControls(); }

void ASetupWindowC::makeConnections()
{
  connectBase();
  observe({qualifiers_, listQualifier_, commands_});
  // The commands box is left out on purpose: a command such as SITE VOL=SOFTAAA needs its blank.
  refuseCharacters(qualifiers_, " ");
  refuseCharacters(listQualifier_, " ");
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
    // Gaining the focus matters only for the single-line field, whose text is selected; the two
    // multi-line boxes act on the loss alone.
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
  // The line ends at the tail have been cut off, so text ending in "X\r\n" is stored ending in
  // "X". Line ends between qualifiers stay, and a text of line ends alone is stored as empty.
  repositoryLocal()->setSoftcopyDirectories(IString(text));
  // The box is rewritten only if the text differs, which leaves it undisturbed when it already has
  // the normal form.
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
  // Each kept line gets its own line end: the lines A, empty, B become "A\r\nB\r\n". A line
  // holding only blanks is not empty and stays. A last line without a line end gains one, so the
  // box is rewritten the first time and left alone after that.
  for (const IString &line : kvt::librarian::splitLines(current)) {
    if (line.isEmpty()) continue;
    text += line.str() + "\r\n";
  }
  if (current != IString(text)) commands_->setText(IString(text));
}

void ASetupWindowC::pushButtonNext()
{
  // The qualifiers box may still have the focus, in which case its latest text has not been stored
  // yet.
  storeQualifiers();
  notifyObservers(nextId);
}
