/*
 * Sets up the general directory page for paths on the host. The base class is handed the getters
 * and setters of the two HFS properties together with hfsDirectory, so loading and storing are
 * left to it. What remains here is creating the controls, in members inherited from the base, and
 * arranging them.
 */
#include "librarian/asetupwindowe.h"

#include "librarian/setupnormalforms.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"

const INotificationId ASetupWindowE::nextId("ASetupWindowE::nextId");
const INotificationId ASetupWindowE::previousId("ASetupWindowE::previousId");

ASetupWindowE::ASetupWindowE(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                             IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                             const char *title)
    : ASetupDirectoryWindow(repositoryLocal, id, parent, owner, rect, style, title, nextId, previousId,
                            {&ARepositoryIntermediateSettings::haldenZUSoftcopyDirectories,
                             &ARepositoryIntermediateSettings::haldenZUShelvesDirectories,
                             &ARepositoryIntermediateSettings::setHALDENZUSoftcopyDirectories,
                             &ARepositoryIntermediateSettings::setHALDENZUShelvesDirectories,
                             kvt::librarian::hfsDirectory, false})
{
  booksLabel_ = addControl<IStaticText>(booksLabelId);
  // With horizontalScroll a long path stays on one line and can be scrolled, which suits a list
  // that holds one directory per line.
  booksList_ = addControl<IMultiLineEdit>(booksListId, IRectangle(),
                                          IMultiLineEdit::defaultStyle() | IWindow::tabStop |
                                              IMultiLineEdit::ignoreTab | IMultiLineEdit::horizontalScroll);
  booksExplanation_ = addControl<IStaticText>(booksExplanationId);
  shelvesLabel_ = addControl<IStaticText>(shelvesLabelId);
  shelvesField_ = addControl<IEntryField>(shelvesFieldId);
  shelvesExplanation_ = addControl<IStaticText>(shelvesExplanationId);
  ISetCanvas *row = createButtonRow(buttonRowId, "Finish");
  createFlyOver(flyOverId);

  // Comes after all the controls are created, since it works on the inherited members filled
  // above.
  setUpDirectoryTexts();

  // Rows 5 and 9 hold no control, so extra height becomes space between the two groups and above
  // the buttons.
  layOut({{booksLabel_, 3, 2, 3},
          {booksList_, 4, 3, 2},
          {booksExplanation_, 4, 4, 2},
          {shelvesLabel_, 3, 6, 3},
          {shelvesField_, 4, 7, 2},
          {shelvesExplanation_, 4, 8, 2},
          {row, 3, 10, 3}},
         {.column = 5, .rows = {5, 9}, .marginColumn = 7, .marginRow = 10});
  setFocus();
}
