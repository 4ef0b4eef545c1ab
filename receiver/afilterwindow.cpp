/*
 * Builds the dialog in which a user edits an AFilterCriteria, and moves values between its
 * controls and that object. The constructor creates the controls, loads them from the criteria and
 * places them on a grid; initializePart then attaches the command and keyboard handlers, so it has
 * to follow construction. The Filter button runs applyControls, which writes the controls back and
 * dismisses the window with 1, while Cancel, or closing the window, dismisses it with 0. The date
 * fields follow the date order in sequence_, which picks a row of layouts. The criteria are not
 * deleted here and must outlive the window.
 */
#include "receiver/afilterwindow.h"

#include <algorithm>

#include "foundation/anationallanguageobject.h"
#include "foundation/aprofileobject.h"
#include "foundation/pkgobject.h"
#include "foundation/texts.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "receiver/viewerstarter.h"

namespace {

constexpr unsigned long buttonRowId = 15065;

// Per date order: the part (0 day, 1 month, 2 year) of each field, and the
// column and span of field 1, separator 1, field 2, separator 2, field 3,
// separator 3.
struct DateLayout {
  int parts[3];
  unsigned long cells[6][2];
};
// The row number is the date order, and parts must stay the inverse of the table in filterDate:
// row 3 reads month, year, day here, and there it finds the day in field 2, counted from 0. The
// year's field spans 5 columns, the others 3.
constexpr DateLayout layouts[6] = {
    {{0, 1, 2}, {{25, 3}, {29, 2}, {31, 3}, {35, 2}, {37, 5}, {43, 2}}},
    {{0, 2, 1}, {{25, 3}, {29, 2}, {31, 5}, {37, 2}, {39, 3}, {43, 2}}},
    {{1, 0, 2}, {{25, 3}, {29, 2}, {31, 3}, {35, 2}, {37, 5}, {43, 2}}},
    {{1, 2, 0}, {{25, 3}, {29, 2}, {31, 5}, {37, 2}, {39, 3}, {43, 2}}},
    {{2, 0, 1}, {{25, 5}, {31, 2}, {33, 3}, {37, 2}, {39, 3}, {43, 2}}},
    {{2, 1, 0}, {{25, 5}, {31, 2}, {33, 3}, {37, 2}, {39, 3}, {43, 2}}},
};

IString resourceText(unsigned long id) { return getResourceString(id); }

// False as well when there is no profile. The answer picks the status label's text and the help
// topic.
bool managed() { return vaskProfile && vaskProfile->usingLibraryManagement(); }

} // namespace

AFilterWindow::AFilterWindow(AFilterCriteria *criteria, IWindow *owner, unsigned long id, IWindow *parent,
                             const IRectangle &framing, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, framing, style, title), criteria_(criteria)
{
  // The canvas comes first because the lambdas below and label() use canvas_ as parent and owner
  // of what they create.
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  buttons_ = new ISetCanvas(buttonRowId, canvas_, canvas_);
  // The group style marks the first button of a pair, which keeps the choice of items apart from
  // the choice between "and" and "or".
  const auto radio = [this](unsigned long rid, bool group) {
    return new IRadioButton(rid, canvas_, canvas_, IRectangle(),
                            group ? IRadioButton::defaultStyle() | IWindow::group : IRadioButton::defaultStyle());
  };
  const auto entry = [this](unsigned long eid, unsigned long limit) {
    auto *field = new IEntryField(eid, canvas_, canvas_);
    field->setLimit(limit);
    field->setMinimumSize(ISize(20, 30));
    return field;
  };
  onlyDisplayed_ = radio(onlyDisplayedId, true);
  allItems_ = radio(allItemsId, false);
  statusLabel_ = label(statusLabelId, managed() ? 10421 : 10407);
  status_ = new IComboBox(statusId, canvas_, canvas_, IRectangle(),
                          IComboBox::defaultStyle() | IComboBox::dropDownListType);
  status_->setMinimumSize(ISize(20, 30));
  titleLabel_ = label(titleLabelId, 10414);
  title1_ = entry(title1Id, 32);
  and_ = radio(andId, true);
  or_ = radio(orId, false);
  title2_ = entry(title2Id, 32);
  orderLabel_ = label(orderLabelId, 10413);
  order_ = entry(orderId, 12);
  productLabel_ = label(productLabelId, 10412);
  product_ = entry(productId, 15);
  fileNameLabel_ = label(fileNameLabelId, 10411);
  fileName_ = entry(fileNameId, 12);
  fileTypeLabel_ = label(fileTypeLabelId, 10410);
  fileTypes_ = new IListBox(fileTypesId, canvas_, canvas_, IRectangle(),
                            IListBox::defaultStyle() | IListBox::multipleSelect);
  fileTypes_->setMinimumSize(ISize(20, 30));
  dateLabel_ = label(dateLabelId, 10409);
  // The value indexes layouts, so anything outside 0-5 falls back to 0, day-month-year. filterDate
  // falls back in the same way, so the fields are read in the order in which they are shown.
  sequence_ = aNationalLanguageObject ? aNationalLanguageObject->getDateSeq() : 0;
  if (sequence_ < 0 || sequence_ > 5) sequence_ = 0;
  const DateLayout &layout = layouts[sequence_];
  // Without the national-language object the separators are "/", "/" and nothing, which gives the
  // pattern DD/MM/YYYY.
  const IString separators[3] = {
      aNationalLanguageObject ? aNationalLanguageObject->getDateSeparator1() : IString("/"),
      aNationalLanguageObject ? aNationalLanguageObject->getDateSeparator2() : IString("/"),
      aNationalLanguageObject ? aNationalLanguageObject->getDateSeparator3() : IString()};
  for (int i = 0; i < 3; ++i) {
    // Four characters for the year, two for the day or the month; the "before" row below uses the
    // same rule.
    const unsigned long limit = layout.parts[i] == 2 ? 4 : 2;
    after_[i] = entry(afterFieldIds[i], limit);
    afterSep_[i] = new IStaticText(afterSeparatorIds[i], canvas_, canvas_);
    afterSep_[i]->setText(separators[i]);
  }
  beforeLabel_ = label(beforeLabelId, 10417);
  for (int i = 0; i < 3; ++i) {
    before_[i] = entry(beforeFieldIds[i], layout.parts[i] == 2 ? 4 : 2);
    beforeSep_[i] = new IStaticText(beforeSeparatorIds[i], canvas_, canvas_);
    beforeSep_[i]->setText(separators[i]);
  }
  pattern_ = new IStaticText(patternId, canvas_, canvas_);
  IString patternText;
  static constexpr unsigned long partTexts[3] = {10419, 10418, 10420};  // DD, MM, YYYY
  // The hint is put together in field order: for order 2 the parts 1, 0, 2 pick the texts 10418,
  // 10419 and 10420, which reads MM, DD, YYYY with the separators between.
  for (int i = 0; i < 3; ++i) patternText = patternText + resourceText(partTexts[layout.parts[i]]) + separators[i];
  pattern_->setText(patternText);
  languageLabel_ = label(languageLabelId, 10408);
  languages_ = new IListBox(languagesId, canvas_, canvas_, IRectangle(),
                            IListBox::defaultStyle() | IListBox::multipleSelect);
  languages_->setMinimumSize(ISize(20, 30));
  filter_ = new IPushButton(filterId, buttons_, buttons_, IRectangle(),
                            IPushButton::defaultStyle() | IPushButton::defaultButton);
  cancel_ = new IPushButton(cancelId, buttons_, buttons_);
  help_ = new IPushButton(helpId, buttons_, buttons_);
  onlyDisplayed_->setText(resourceText(10405));
  allItems_->setText(resourceText(10406));
  and_->setText(resourceText(10416));
  or_->setText(resourceText(10415));
  filter_->setText(resourceText(10318));
  cancel_->setText(resourceText(10306));
  help_->setText(resourceText(10307));
  setClient(canvas_);

  // Load the controls from the criteria.
  const AFilterCriteria &c = *criteria_;
  onlyDisplayed_->select(c.onlyDisplayedItems());
  allItems_->select(c.allItems());
  // The list has to be filled before a choice can be looked up in it. A status of " " is the
  // default of new criteria and is replaced by the text the fill returns; this changes the
  // criteria at once, even if the user cancels later.
  if (package) {
    const IString first = package->fillTextSpinButtonChgStat(status_);
    if (c.status() == " ") criteria_->setStatus(first);
  }
  // The choice in force shows; the first when it is none of the list's.
  const unsigned long inForce = status_->locateText(criteria_->status());
  status_->select(inForce == IComboBox::notFound ? 0 : inForce);
  title1_->setText(c.titleText1());
  title2_->setText(c.titleText2());
  or_->select(c.orTitles());
  and_->select(c.andTitles());
  order_->setText(c.orderNumber());
  product_->setText(c.productNumber());
  fileName_->setText(c.fileName());
  if (package) package->fillListBoxFileType(fileTypes_);
  // Stored types are matched by their text, not by position. One that the list does not offer
  // stays unselected, and so drops out of the criteria when applyControls rebuilds them.
  for (unsigned long i = 0; i < fileTypes_->count(); ++i)
    if (std::count(c.fileTypes().begin(), c.fileTypes().end(), fileTypes_->itemText(i))) fileTypes_->select(i);
  const IString afterTexts[3] = {c.afterDate1(), c.afterDate2(), c.afterDate3()};
  const IString beforeTexts[3] = {c.beforeDate1(), c.beforeDate2(), c.beforeDate3()};
  for (int i = 0; i < 3; ++i) {
    after_[i]->setText(afterTexts[i]);
    before_[i]->setText(beforeTexts[i]);
  }
  if (package) package->fillListBoxLanguage(languages_);
  for (unsigned long i = 0; i < languages_->count(); ++i)
    if (std::count(c.languages().begin(), c.languages().end(), languages_->itemText(i))) languages_->select(i);

  // The grid.
  canvas_->addToCell(onlyDisplayed_, 2, 2, 20, 1);
  canvas_->addToCell(allItems_, 25, 2, 20, 1);
  canvas_->addToCell(statusLabel_, 2, 5, 20, 1);
  canvas_->addToCell(status_, 25, 5, 22, 2);
  canvas_->addToCell(titleLabel_, 2, 8, 20, 1);
  canvas_->addToCell(title1_, 25, 8, 22, 1);
  canvas_->addToCell(and_, 25, 9, 8, 1);
  canvas_->addToCell(or_, 32, 9, 8, 1);
  canvas_->addToCell(title2_, 25, 10, 22, 1);
  canvas_->addToCell(orderLabel_, 2, 12, 23, 1);
  canvas_->addToCell(order_, 25, 12, 14, 1);
  canvas_->addToCell(productLabel_, 2, 14, 20, 1);
  canvas_->addToCell(product_, 25, 14, 17, 1);
  canvas_->addToCell(fileNameLabel_, 2, 16, 20, 1);
  canvas_->addToCell(fileName_, 25, 16, 14, 1);
  canvas_->addToCell(fileTypeLabel_, 2, 18, 12, 1);
  canvas_->addToCell(fileTypes_, 25, 18, 18, 5);
  canvas_->addToCell(dateLabel_, 2, 24, 20, 1);
  canvas_->addToCell(beforeLabel_, 2, 26, 20, 1);
  // Both date rows share their columns, so that the fields line up, with the pattern on row 25
  // between them. Even entries of cells are fields and odd ones separators: for order 0 and i = 1,
  // the field starts at column 31 and its separator at 35.
  for (int i = 0; i < 3; ++i) {
    const auto *field = layout.cells[2 * i];
    const auto *separator = layout.cells[2 * i + 1];
    canvas_->addToCell(after_[i], field[0], 24, field[1], 1);
    canvas_->addToCell(afterSep_[i], separator[0], 24, separator[1], 1);
    canvas_->addToCell(before_[i], field[0], 26, field[1], 1);
    canvas_->addToCell(beforeSep_[i], separator[0], 26, separator[1], 1);
  }
  canvas_->addToCell(pattern_, 5, 25, 30, 1);
  canvas_->addToCell(languageLabel_, 2, 28, 20, 1);
  canvas_->addToCell(languages_, 25, 28, 12, 4);
  canvas_->addToCell(buttons_, 10, 33, 30, 1);
}

AFilterWindow::~AFilterWindow()
{
  // The handlers are detached while the fields still exist; the deletions follow below.
  for (IEntryField *field : after_) IKeyboardHandler::stopHandlingEventsFor(field);
  for (IEntryField *field : before_) IKeyboardHandler::stopHandlingEventsFor(field);
  ICommandHandler::stopHandlingEventsFor(this);
  // Children go before their parents: the push buttons before their row, and the row and the other
  // controls before the canvas.
  delete filter_;
  delete cancel_;
  delete help_;
  delete buttons_;
  for (IWindow *w : std::initializer_list<IWindow *>{
           onlyDisplayed_, allItems_, statusLabel_, status_, titleLabel_, title1_, and_, or_, title2_, orderLabel_,
           order_, productLabel_, product_, fileNameLabel_, fileName_, fileTypeLabel_, fileTypes_, dateLabel_,
           beforeLabel_, pattern_, languageLabel_, languages_})
    delete w;
  for (int i = 0; i < 3; ++i) {
    delete after_[i];
    delete afterSep_[i];
    delete before_[i];
    delete beforeSep_[i];
  }
  delete canvas_;
}

// The argument what runs from 1 to 6: 1-3 are the fields and 4-6 the separators, which slot maps
// to the alternating order of cells. For order 2 and what 5, slot gives 3 and the result is column
// 35. The sequence is not checked and must be 0-5.
unsigned long AFilterWindow::dateColumn(int sequence, int what)
{
  static constexpr int slot[6] = {0, 2, 4, 1, 3, 5};
  return layouts[sequence].cells[slot[what - 1]][0];
}

// Fields count from 1 and the result is 0 for day, 1 for month, 2 for year: order 4, field 1 gives
// 2. Neither argument is checked.
int AFilterWindow::datePart(int sequence, int field) { return layouts[sequence].parts[field - 1]; }

// The caller keeps the pointer in a member, through which the destructor deletes the control.
IStaticText *AFilterWindow::label(unsigned long id, unsigned long textId)
{
  auto *t = new IStaticText(id, canvas_, canvas_);
  t->setText(resourceText(textId));
  return t;
}

IRectangle AFilterWindow::defaultFramingSpec()
{
  const IWindow *desktop = IWindow::desktopWindow();
  const ISize screen = desktop ? desktop->size() : ISize(1024, 768);
  const unsigned long W = screen.width(), H = screen.height();
  // The sizes are unsigned, so a screen of 50 or less must not have 50 taken off, or the value
  // would wrap. A screen of 1024 by 768 gives a window of 514 by 650 at position (256, 60).
  const unsigned long w = std::min(W > 50 ? W - 50 : 0, 514UL), h = std::min(H > 50 ? H - 50 : 0, 650UL);
  return IRectangle(IPoint(static_cast<long>(((W - w) >> 1) + 1), static_cast<long>(((H - h) >> 1) + 1)),
                    ISize(static_cast<long>(w), static_cast<long>(h)));
}

IFrameWindow::Style AFilterWindow::defaultStyle()
{
  return IFrameWindow::titleBar | IFrameWindow::systemMenu | IFrameWindow::dialogBorder |
         IFrameWindow::dialogBackground;
}

IString AFilterWindow::defaultTitle() { return resourceText(10401); }

// Until this has run, the buttons' commands do not reach command() and the date fields are not
// limited to digits.
AFilterWindow &AFilterWindow::initializePart() { return makeConnections(); }

AFilterWindow &AFilterWindow::makeConnections()
{
  ICommandHandler::handleEventsFor(this);
  for (IEntryField *field : after_) IKeyboardHandler::handleEventsFor(field);
  for (IEntryField *field : before_) IKeyboardHandler::handleEventsFor(field);
  return *this;
}

// What was typed stays in the controls and is not copied to the criteria. The 0 lets the caller
// tell this from the 1 of applyControls.
AFilterWindow &AFilterWindow::cancel()
{
  dismiss(0);
  return *this;
}

// The window stays open, and its controls and the criteria are left as they are.
AFilterWindow &AFilterWindow::showHelp()
{
  if (managed()) startReceiverViewer("KVTMGMT Filter Option - Making the View More Manageable", "DOROD");
  else startReceiverViewer("KVTVASK Filtering...", "DOROD");
  return *this;
}

// Disabled groups are copied too, since their enable flags, which are not touched here, decide
// whether a filter pass looks at them.
AFilterWindow &AFilterWindow::applyControls()
{
  AFilterCriteria &c = *criteria_;
  c.setOnlyDisplayedItems(onlyDisplayed_->isSelected()).setAllItems(allItems_->isSelected());
  c.setStatus(status_->text());
  c.setTitleText1(title1_->text()).setOrTitles(or_->isSelected()).setAndTitles(and_->isSelected());
  c.setTitleText2(title2_->text());
  c.setOrderNumber(order_->text()).setProductNumber(product_->text()).setFileName(fileName_->text());
  // addFileType only appends, so the old choices must go first, or types the user has deselected
  // would remain. The languages below are handled alike.
  c.removeAllFileTypes();
  for (unsigned long i : fileTypes_->selections()) c.addFileType(fileTypes_->itemText(i));
  // The dates are stored as typed, in field order and unchecked; filterDate corrects the day and
  // month when a filter is built. It needs the same date order as this window, because the
  // criteria do not record it.
  c.setAfterDate(after_[0]->text(), after_[1]->text(), after_[2]->text());
  c.setBeforeDate(before_[0]->text(), before_[1]->text(), before_[2]->text());
  c.removeAllLanguages();
  for (unsigned long i : languages_->selections()) c.addLanguage(languages_->itemText(i));
  dismiss(1);
  return *this;
}

void AFilterWindow::disableControls(std::initializer_list<IWindow *> controls)
{
  for (IWindow *w : controls) w->disable();
}

// This and the methods like it grey out a group and clear its flag together, so that a control the
// user cannot change has no effect on the filter. The flag goes straight to the criteria and
// therefore stays cleared after Cancel.
AFilterWindow &AFilterWindow::disableStatusGroup()
{
  disableControls({statusLabel_, status_});
  criteria_->enableStatus(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableTitleGroup()
{
  disableControls({titleLabel_, title1_, or_, and_, title2_});
  criteria_->enableTitle(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableOrderNumberGroup()
{
  disableControls({orderLabel_, order_});
  criteria_->enableOrderNumber(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableProductNumberGroup()
{
  disableControls({productLabel_, product_});
  criteria_->enableProductNumber(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableFileNameGroup()
{
  disableControls({fileNameLabel_, fileName_});
  criteria_->enableFileName(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableFileTypeGroup()
{
  disableControls({fileTypeLabel_, fileTypes_});
  criteria_->enableFileType(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableDateGroup()
{
  // Both limits share one flag, so the "after" and "before" rows and the pattern are disabled
  // together.
  disableControls({dateLabel_, beforeLabel_, pattern_});
  for (int i = 0; i < 3; ++i) disableControls({after_[i], afterSep_[i], before_[i], beforeSep_[i]});
  criteria_->enableDate(0);
  return *this;
}
AFilterWindow &AFilterWindow::disableLanguageGroup()
{
  disableControls({languageLabel_, languages_});
  criteria_->enableLanguage(0);
  return *this;
}

bool AFilterWindow::command(ICommandEvent &event)
{
  // True marks the command as handled; for ids other than the three buttons, false leaves it to
  // others.
  switch (event.commandId()) {
    case filterId: applyControls(); return true;
    case cancelId: cancel(); return true;
    case helpId: showHelp(); return true;
    default: return false;
  }
}

bool AFilterWindow::systemCommand(ICommandEvent &event)
{
  // Closing from the system menu or title bar counts as Cancel, so the window is dismissed with 0
  // on this path too. Other system commands keep their usual handling.
  if (event.commandId() != ICommandEvent::systemClose) return false;
  cancel();
  return true;
}

// Only digits reach the date fields.
bool AFilterWindow::characterKey(IKeyboardEvent &event)
{
  const char c = event.character();
  // True means handled, which keeps the character from the field: "/" is swallowed, while "7"
  // gives false and is entered. The handler is attached to the six date fields alone, so the other
  // entry fields take any text.
  return !(c >= '0' && c <= '9');
}
