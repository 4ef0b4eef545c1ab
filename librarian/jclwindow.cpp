/*
 * Builds a small form of three labelled entry fields above an OK/Cancel row and moves text between
 * those fields and a profile. The constructor creates, fills and lays out the controls, but
 * commands are handled only after initializePart, which attaches the window as its own command
 * handler through makeConnections. From then on command ends the dialog, and its OK branch is the
 * one place that writes to the profile. The destructor detaches the handlers and then frees the
 * controls itself.
 */
#include "librarian/jclwindow.h"

#include "foundation/aprofileobject.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/iinfoarea.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"

namespace {
constexpr unsigned long canvasId = 32776;
} // namespace

const INotificationId JCLWindow::readyId("JCLWindow::readyId");

IRectangle JCLWindow::defaultFramingSpec()
{
  const ISize desktop = IWindow::desktopWindow()->size();
  // Half of what the window leaves free goes to each side: on a 1920 by 1080 desktop the corner
  // lies at (660, 315).
  return IRectangle(IPoint((desktop.width() - 600) / 2, (desktop.height() - 450) / 2), ISize(600, 450));
}

// Owner comes before parent here, while IFrameWindow takes parent first. The profile is chosen
// once, at construction; it stays null when both the argument and vaskProfile are null, so each
// later use tests it.
JCLWindow::JCLWindow(IWindow *owner, IWindow *parent, unsigned long id, const IRectangle &rect,
                     const IFrameWindow::Style &style, const char *title, AProfileObject *profile)
    : IFrameWindow(id, parent, owner, rect, style, title), profile_(profile ? profile : vaskProfile)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  // Control ids are the window's id plus an offset, and command compares against the same sums: a
  // window with id 15000 has its OK button at 15008. Changing one side alone would leave the
  // buttons without effect.
  explanation_ = new IStaticText(id + explanationId, canvas_, canvas_);
  databaseBuilderLabel_ = new IStaticText(id + databaseBuilderLabelId, canvas_, canvas_);
  folvaneCatalogLabel_ = new IStaticText(id + folvaneCatalogLabelId, canvas_, canvas_);
  otherProgramsLabel_ = new IStaticText(id + otherProgramsLabelId, canvas_, canvas_);
  const auto fieldStyle = IEntryField::defaultStyle() | IWindow::tabStop;
  databaseBuilderField_ = new IEntryField(id + databaseBuilderFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  folvaneCatalogField_ = new IEntryField(id + folvaneCatalogFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  otherProgramsField_ = new IEntryField(id + otherProgramsFieldId, canvas_, canvas_, IRectangle(), fieldStyle);
  buttonCanvas_ = new ICanvas(id + buttonCanvasId, canvas_, canvas_);
  // The button canvas is 77 high; the buttons sit 20 below its top.
  okButton_ = new IPushButton(id + okId, buttonCanvas_, buttonCanvas_, IRectangle(IPoint(48, 32), ISize(71, 25)),
                              IPushButton::defaultStyle() | IPushButton::defaultButton);
  cancelButton_ = new IPushButton(id + cancelId, buttonCanvas_, buttonCanvas_, IRectangle(IPoint(143, 32), ISize(71, 25)));
  // The info area must exist before the hover help, which is given it as the place to show its
  // texts.
  infoArea_ = new IInfoArea(this, id + infoAreaId);
  hoverHelp_ = new IFlyOverHelpHandler(infoArea_);

  explanation_->setText("The Job Control Language (JCL) names for the different programs to be run remotely on "
                        "the FTP Server.");
  explanation_->enableWordWrap();
  explanation_->setMinimumSize(ISize(0, 150));
  databaseBuilderLabel_->setText("Database Builder JCL Name");
  folvaneCatalogLabel_->setText("Folvane Catalog JCL Name");
  otherProgramsLabel_->setText("Any Other Programs JCL Name");
  // Without a profile the fields start empty and OK stores nothing.
  if (profile_) {
    databaseBuilderField_->setText(profile_->databaseBuilderJCLName.text());
    folvaneCatalogField_->setText(profile_->folvaneCatalogJCLName.text());
    otherProgramsField_->setText(profile_->otherProgramsJCLName.text());
  }
  okButton_->setText("&OK");
  cancelButton_->setText("&Cancel");
  buttonCanvas_->setMinimumSize(ISize(258, 77));

  // Cells are given as column, row and then spans: the explanation covers columns 2 to 4 and rows
  // 2 to 3. Labels stand in column 2 and fields in column 4, on rows 4, 6 and 8; the rows and the
  // column between them stay empty as gaps.
  canvas_->addToCell(explanation_, 2, 2, 3, 2);
  canvas_->addToCell(databaseBuilderLabel_, 2, 4);
  canvas_->addToCell(folvaneCatalogLabel_, 2, 6);
  canvas_->addToCell(otherProgramsLabel_, 2, 8);
  canvas_->addToCell(databaseBuilderField_, 4, 4);
  canvas_->addToCell(folvaneCatalogField_, 4, 6);
  canvas_->addToCell(otherProgramsField_, 4, 8);
  canvas_->addToCell(buttonCanvas_, 2, 10);
  // The last argument makes a column or row expandable: extra width goes to columns 2 and 4, and
  // extra height to the empty row 9, so the button row keeps its height.
  canvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(9, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setRowHeight(10, IMultiCellCanvas::defaultCellHeight(), false);
  setClient(canvas_);

  hoverHelp_->setHelpText(databaseBuilderField_, "", "Database Builder JCL Name");
  hoverHelp_->setHelpText(folvaneCatalogField_, "", "Folvane Catalog JCL Name");
  hoverHelp_->setHelpText(otherProgramsField_, "", "Any Other Programs JCL Names");
}

JCLWindow::~JCLWindow()
{
  // Handlers are detached first, so no event reaches a control that is already gone. The deletes
  // then run roughly backwards through the constructor: hover help before its info area, buttons
  // before their canvas, and the main canvas last.
  ICommandHandler::stopHandlingEventsFor(this);
  hoverHelp_->stopHandlingEventsFor(this);
  delete hoverHelp_;
  delete infoArea_;
  delete cancelButton_;
  delete okButton_;
  delete buttonCanvas_;
  delete otherProgramsField_;
  delete folvaneCatalogField_;
  delete databaseBuilderField_;
  delete otherProgramsLabel_;
  delete folvaneCatalogLabel_;
  delete databaseBuilderLabel_;
  delete explanation_;
  delete canvas_;
}

JCLWindow &JCLWindow::initializePart()
{
  // Connections come before the notice, so an observer of readyId finds a window that already
  // handles its commands.
  makeConnections();
  notifyObservers(readyId);
  return *this;
}

JCLWindow &JCLWindow::makeConnections()
{
  enableNotification();
  for (IWindow *part : std::initializer_list<IWindow *>{canvas_, explanation_, databaseBuilderLabel_,
                                                         folvaneCatalogLabel_, otherProgramsLabel_,
                                                         databaseBuilderField_, folvaneCatalogField_,
                                                         otherProgramsField_, buttonCanvas_, okButton_,
                                                         cancelButton_, infoArea_})
    part->enableNotification();
  ICommandHandler::handleEventsFor(this);
  hoverHelp_->handleEventsFor(this);
  return *this;
}

bool JCLWindow::command(ICommandEvent &event)
{
  if (event.commandId() == id() + okId) {
    if (profile_) {
      // The texts are stored as typed, without a check, so an emptied field stores an empty name.
      // This happens before the dismissal, so the caller sees the new names once the dialog
      // returns.
      profile_->databaseBuilderJCLName.setText(databaseBuilderField_->text());
      profile_->folvaneCatalogJCLName.setText(folvaneCatalogField_->text());
      profile_->otherProgramsJCLName.setText(otherProgramsField_->text());
    }
    dismiss(1);
    return true;
  }
  if (event.commandId() == id() + cancelId) {
    dismiss(0);
    return true;
  }
  // Any other command is left unhandled for further handlers.
  return false;
}
