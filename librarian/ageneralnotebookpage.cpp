/*
 * Shows and edits the storage settings of one file type on a notebook tab. The base constructor
 * creates the controls of all the types, and the subclass constructors place those their type uses
 * above the shared rows. After construction, initializePart() must run to observe the fields, and
 * load() to fill them from repositorySettings and create workingSettings. From then on a field
 * that loses the focus goes through dispatchNotificationEvent() to store(), which puts the tidied
 * text into workingSettings; storeFields() does the same for the observed fields in one go.
 */
#include "librarian/ageneralnotebookpage.h"

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "librarian/setupnormalforms.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iflyoverhelphandler.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/istatictext.h"
#include "repository/arepositoryintermediatesettings.h"
#include "repository/arepositorysettings.h"

namespace {

constexpr unsigned long fieldLimit = 256;

const char *tabText(ARepositorySetupWindow::fileTypeEnum type)
{
  switch (type) {
  case ARepositorySetupWindow::Book: return "Book";
  case ARepositorySetupWindow::Bkshelf: return "Bkshelf";
  case ARepositorySetupWindow::Bklshelf: return "Bklshelf";
  default: return "Default";
  }
}

} // namespace

// Controls a type does not use are created too, but stay out of the canvas cells. That lets
// registerHelp(), the destructor and store() name every control without testing whether it exists.
// The canvas has to be there before the lambdas run, as it is parent and owner of each control
// they make.
AGeneralNotebookPage::AGeneralNotebookPage(IWindow *pageD, ARepositoryIntermediateSettings *repositoryLocal,
                                           unsigned long id, INotebook *notebook, IWindow *viewPort,
                                           ARepositorySetupWindow::fileTypeEnum fileType,
                                           const IPageHandle &pageHandle)
    : pageD_(pageD), repositoryLocal_(repositoryLocal), notebook_(notebook), fileType_(fileType),
      pageHandle_(pageHandle)
{
  debug_file << "AGeneralNotebookPage::AGeneralNotebookPage() entry" << std::endl;
  notebook_->setTabText(pageHandle_, tabText(fileType));
  canvas_ = new IMultiCellCanvas(id + canvasId, viewPort, viewPort, IRectangle(0, 0, 584, 440));
  auto label = [&](unsigned long offset, const char *text) {
    auto *l = new IStaticText(id + offset, canvas_, canvas_);
    l->setText(text);
    return l;
  };
  auto field = [&](unsigned long offset) {
    return new IEntryField(id + offset, canvas_, canvas_, IRectangle(),
                           IEntryField::defaultStyle() | IWindow::tabStop);
  };
  auto lines = [&](unsigned long offset) {
    return new IMultiLineEdit(id + offset, canvas_, canvas_, IRectangle(),
                              IMultiLineEdit::defaultStyle() | IWindow::tabStop | IMultiLineEdit::ignoreTab);
  };
  dataClassLabel_ = label(dataClassLabelId, "SMS data class");
  dataClass_ = field(dataClassId);
  mgmtClassLabel_ = label(mgmtClassLabelId, "SMS management class");
  mgmtClass_ = field(mgmtClassId);
  storClassLabel_ = label(storClassLabelId, "SMS storage class");
  storClass_ = field(storClassId);
  unitLabel_ = label(unitLabelId, "Unit");
  unit_ = field(unitId);
  volumeLabel_ = label(volumeLabelId, "Volume");
  volume_ = field(volumeId);
  commandsLabel_ = label(commandsLabelId, "Additional FTP commands");
  commands_ = lines(commandsId);
  qualifierLabel_ = label(qualifierLabelId, "High-level qualifier");
  qualifiers_ = lines(qualifiersId);
  qualifier_ = field(qualifierId);
  blockSizeLabel_ = label(blockSizeLabelId, "Blocksize");
  blockSize_ = new IComboBox(id + blockSizeId, canvas_, canvas_, IRectangle(),
                             IComboBox::defaultStyle() | IComboBox::dropDownListType | IWindow::tabStop);
  bklShelfNameLabel_ = label(bklShelfNameLabelId, "Bklshelf name");
  bklShelfName_ = field(bklShelfNameId);
  bklQualifierLabel_ = label(bklQualifierLabelId, "High-level qualifier");
  bklQualifier_ = field(bklQualifierId);
  for (IEntryField *f : {dataClass_, mgmtClass_, storClass_, volume_}) f->setLimit(fieldLimit);
  commands_->setMinimumSize(ISize(0, 3 * commands_->font().maxCharHeight()));
  qualifiers_->setMinimumSize(ISize(0, 3 * qualifiers_->font().maxCharHeight()));

  // Rows 7 to 17 are the same on every tab. Rows 3 and 5 stay free here for the subclass
  // constructors, so a new shared row must not use them.
  canvas_->addToCell(dataClassLabel_, 2, 7);
  canvas_->addToCell(dataClass_, 4, 7);
  canvas_->addToCell(mgmtClassLabel_, 2, 9);
  canvas_->addToCell(mgmtClass_, 4, 9);
  canvas_->addToCell(storClassLabel_, 2, 11);
  canvas_->addToCell(storClass_, 4, 11);
  canvas_->addToCell(unitLabel_, 2, 13);
  canvas_->addToCell(unit_, 4, 13);
  canvas_->addToCell(volumeLabel_, 2, 15);
  canvas_->addToCell(volume_, 4, 15);
  canvas_->addToCell(commandsLabel_, 2, 17);
  canvas_->addToCell(commands_, 4, 17);
  canvas_->setColumnWidth(4, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(18, IMultiCellCanvas::defaultCellHeight(), false);
  debug_file << "AGeneralNotebookPage::AGeneralNotebookPage() exit" << std::endl;
}

// Key handling stops first, while the field it is attached to still exists; keyField_ is null on
// the Default tab and before initializePart(). The controls go before the canvas that is their
// parent.
AGeneralNotebookPage::~AGeneralNotebookPage()
{
  if (keyField_) IKeyboardHandler::stopHandlingEventsFor(keyField_);
  delete bklQualifier_;
  delete bklQualifierLabel_;
  delete bklShelfName_;
  delete bklShelfNameLabel_;
  delete blockSize_;
  delete blockSizeLabel_;
  delete qualifier_;
  delete qualifiers_;
  delete qualifierLabel_;
  delete commands_;
  delete commandsLabel_;
  delete volume_;
  delete volumeLabel_;
  delete unit_;
  delete unitLabel_;
  delete storClass_;
  delete storClassLabel_;
  delete mgmtClass_;
  delete mgmtClassLabel_;
  delete dataClass_;
  delete dataClassLabel_;
  delete canvas_;
}

IWindow *AGeneralNotebookPage::canvas() const { return canvas_; }

// Sets the same text on a label and its field, so the help shows over either. Controls that are
// not placed on this tab are included, which works because the constructor made them all.
void AGeneralNotebookPage::registerHelp(IFlyOverHelpHandler *help)
{
  const char *commandsHelp = (fileType_ == ARepositorySetupWindow::Default || fileType_ == ARepositorySetupWindow::Book)
                                 ? "Enter complete commands, one per line."
                                 : "Enter complete commands, one per line";
  const struct {
    IWindow *label;
    IWindow *field;
    const char *text;
  } entries[] = {
      {dataClassLabel_, dataClass_, "Used in the FTP command \"SITE DATACLASS=name\""},
      {mgmtClassLabel_, mgmtClass_, "Used in the FTP command \"SITE MGMTCLASS=name\""},
      {storClassLabel_, storClass_, "Used in the FTP command \"SITE STORCLASS=name\""},
      {unitLabel_, unit_, "Used in the FTP command \"SITE UNIT=value\""},
      {volumeLabel_, volume_, "Used in the FTP command \"SITE VOLUME=value\""},
      {commandsLabel_, commands_, commandsHelp},
      {blockSizeLabel_, blockSize_, "Used in the FTP command \"SITE BLKSIZE=value\""},
      {bklShelfNameLabel_, bklShelfName_, "The managed bookshelf-list dataset for this repository"},
      {bklQualifierLabel_, bklQualifier_, "Qualifiers for the bklshelf"},
  };
  for (const auto &e : entries) {
    help->setHelpText(e.label, "", e.text);
    help->setHelpText(e.field, "", e.text);
  }
  const char *qualifierHelp = fileType_ == ARepositorySetupWindow::Book
                                  ? "Qualifiers containing books and indexes. Enter one per line."
                                  : "Qualifiers containing shelves";
  help->setHelpText(qualifierLabel_, "", qualifierHelp);
  help->setHelpText(qualifiers_, "", qualifierHelp);
  help->setHelpText(qualifier_, "", qualifierHelp);
}

// Both calls are needed: the control has to send notifications and this page has to receive them.
// The order of the calls to observe() is also the order in which storeFields() works.
void AGeneralNotebookPage::observe(IWindow *control)
{
  control->enableNotification();
  handleNotificationsFor(*control);
  observed_.push_back(control);
}

void AGeneralNotebookPage::storeFields()
{
  for (IWindow *field : observed_) store(field);
}

// The namespace is spelled out because the member has the same name and would otherwise be found
// first. Being virtual, this and quoteQualifier() let a subclass change the form that store()
// keeps.
IString AGeneralNotebookPage::quoteQualifiers(IMultiLineEdit *field)
{
  return kvt::librarian::quoteQualifiers(field->text());
}

IString AGeneralNotebookPage::quoteQualifier(IEntryField *field)
{
  return kvt::librarian::quoteQualifierField(field->text());
}

// repositorySettings must be set before the call, as it is dereferenced at once. The call may be
// repeated: each one overwrites the fields and replaces workingSettings, so edits not yet written
// back are lost.
void AGeneralNotebookPage::load(bool changed)
{
  ARepositorySettings &s = *repositorySettings;
  dataClass_->setText(s.dataClass());
  mgmtClass_->setText(s.mgmtClass());
  storClass_->setText(s.storClass());
  unit_->setText(s.unit());
  volume_->setText(s.volume());
  commands_->setText(s.siteCommands());
  if (fileType_ == ARepositorySetupWindow::Book || fileType_ == ARepositorySetupWindow::Bkshelf) {
    blockSize_->removeAll();
    for (const IString &item : kvt::librarian::blockSizeItems(fileType_)) blockSize_->addAsLast(item);
    // The default is chosen before the lookup so that there is still an item to select when
    // blockSizeItemFor() throws.
    unsigned long chosen = kvt::librarian::blockSizeDefault(fileType_);
    try {
      chosen = kvt::librarian::blockSizeItemFor(fileType_, s.blkSize());
    } catch (const IException &e) {
      // The default item stays; the set-up goes on.
      showExceptionMessage("Exception Combo Box", e);
    }
    blockSize_->select(chosen);
    // With changed set, only the field is emptied. workingSettings is copied from
    // repositorySettings below and keeps the old qualifiers until the field is stored.
    if (fileType_ == ARepositorySetupWindow::Book) qualifiers_->setText(changed ? IString() : s.HLQS());
    else qualifier_->setText(changed ? IString() : s.HLQS());
  } else if (fileType_ == ARepositorySetupWindow::Bklshelf) {
    bklQualifier_->setText(changed ? IString() : s.HLQ());
    // A name that is empty or all blanks is shown as KVTMGMT.BKLSHELF; any other name is shown as
    // it stands, since stripBlanks() serves only for the test.
    bklShelfName_->setText(IString::stripBlanks(s.bklShelfName()).isEmpty() ? IString("KVTMGMT.BKLSHELF")
                                                                           : s.bklShelfName());
  }
  workingSettings = std::make_unique<ARepositorySettings>(repositorySettings);
}

// Each type has its own qualifier control: several lines for Book, one line for Bkshelf and
// another one for Bklshelf. Callers must expect null for Default, as qualifierText() does by
// returning an empty string.
IWindow *AGeneralNotebookPage::qualifierField() const
{
  switch (fileType_) {
  case ARepositorySetupWindow::Book: return qualifiers_;
  case ARepositorySetupWindow::Bkshelf: return qualifier_;
  case ARepositorySetupWindow::Bklshelf: return bklQualifier_;
  default: return nullptr;
  }
}

IString AGeneralNotebookPage::qualifierText() const
{
  IWindow *field = qualifierField();
  return field ? field->text() : IString();
}

IString AGeneralNotebookPage::blockSizeText() const { return blockSize_->text(); }
IString AGeneralNotebookPage::bklShelfNameText() const { return bklShelfName_->text(); }

// Picks the setter by comparing the field's address with the members, so a new field needs a
// branch here as well as a call to observe(); a field without a branch is ignored. Before the
// first load() there is no copy to write to and nothing happens.
void AGeneralNotebookPage::store(IWindow *field)
{
  if (!workingSettings) return;
  ARepositorySettings &w = *workingSettings;
  using namespace kvt::librarian;
  // Writes the text back only when tidying changed it, and returns it for the setter, so the
  // screen and the copy agree. " ABC " in the unit field is shown as "ABC" and stored as "ABC".
  auto show = [field](const IString &text) {
    if (field->text() != text) field->setText(text);
    return text;
  };
  // The block size is the one value taken as it is, without show(), because it comes from a list
  // and is not typed.
  if (field == dataClass_) w.setDataClass(show(IString::stripBlanks(field->text())));
  else if (field == mgmtClass_) w.setMgmtClass(show(IString::stripBlanks(field->text())));
  else if (field == storClass_) w.setStorClass(show(IString::stripBlanks(field->text())));
  else if (field == unit_) w.setUnit(show(IString::stripBlanks(field->text())));
  else if (field == volume_) w.setVolume(show(IString::stripBlanks(field->text())));
  else if (field == commands_) w.setSiteCommands(show(commandList(field->text())));
  else if (field == qualifiers_) w.setHLQS(show(quoteQualifiers(qualifiers_)));
  else if (field == qualifier_) w.setHLQS(show(quoteQualifier(qualifier_)));
  else if (field == bklQualifier_) w.setHLQ(show(quoteQualifier(bklQualifier_)));
  else if (field == blockSize_) w.setBLKSize(blockSize_->text());
  else if (field == bklShelfName_) w.setBklShelfName(show(bklShelfName(field->text())));
}

IObserver &AGeneralNotebookPage::dispatchNotificationEvent(const INotificationEvent &event)
{
  // A closed page's fields lose the focus as they go: nothing to store.
  if (event.notificationId() != IWindow::focusId || !pageD_->isValid()) return *this;
  auto *field = static_cast<IWindow *>(dynamic_cast<IWindow *>(&event.notifier()));
  if (!field) return *this;
  // Event data of 1 means the field gained the focus; any other value is treated as a loss.
  const bool gained = event.eventData().asUnsignedLong() == 1;
  if (workingSettings)
    debug_file << "B4 AGeneralNotebookPage::dispatchNotificationEvent(): DataClass - " << workingSettings->dataClass()
               << ", " << dataClass_->text() << std::endl;
  // Losing the focus stores the field; gaining it selects the whole text of an entry field, so
  // typing replaces it. qualifier_ is stored both ways, so it is also tidied on entry and its text
  // is not selected. A list or a multi-line field that gains the focus is left alone.
  if (field == qualifier_ || !gained) store(field);
  else if (auto *entry = dynamic_cast<IEntryField *>(field)) entry->selectRange();
  if (workingSettings)
    debug_file << "After AGeneralNotebookPage::dispatchNotificationEvent: DataClass - " << workingSettings->dataClass()
               << ", " << dataClass_->text() << std::endl;
  return *this;
}

// Refuses a blank in the qualifier field with a beep. Returning true reports the key as handled;
// other keys, and keys from other controls, get false and take their normal course.
bool AGeneralNotebookPage::characterKey(IKeyboardEvent &event)
{
  if (event.controlWindow() != keyField_ || event.character() != ' ') return false;
  beepIt(1400, 100);
  return true;
}

AGeneralNotebookPageDefault &AGeneralNotebookPageDefault::initializePart()
{
  for (IWindow *f : std::initializer_list<IWindow *>{dataClass_, mgmtClass_, storClass_, unit_, volume_, commands_})
    observe(f);
  return *this;
}

AGeneralNotebookPageBookAndShelf::AGeneralNotebookPageBookAndShelf(
    IWindow *pageD, ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, INotebook *notebook,
    IWindow *viewPort, ARepositorySetupWindow::fileTypeEnum fileType, const IPageHandle &pageHandle)
    : AGeneralNotebookPage(pageD, repositoryLocal, id, notebook, viewPort, fileType, pageHandle), pageType(fileType)
{
  debug_file << "Start AGeneralNotebookPageBookAndShelf constructor" << std::endl;
  qualifierLabel_->setMinimumSize(ISize(88, 24));
  blockSizeLabel_->setMinimumSize(ISize(88, 24));
  canvas_->addToCell(qualifierLabel_, 2, 3);
  // Book takes the multi-line control, any other type the single line. The cast gives both sides
  // of the choice one type, which the conditional operator needs. initializePart() must make the
  // same choice, or the visible field would be neither observed nor guarded against blanks.
  canvas_->addToCell(pageType == ARepositorySetupWindow::Book ? static_cast<IWindow *>(qualifiers_) : qualifier_, 4, 3);
  canvas_->addToCell(blockSizeLabel_, 2, 5);
  canvas_->addToCell(blockSize_, 4, 5);
  debug_file << "Exit AGeneralNotebookPageBookAndShelf constructor" << std::endl;
}

AGeneralNotebookPageBookAndShelf &AGeneralNotebookPageBookAndShelf::initializePart()
{
  keyField_ = pageType == ARepositorySetupWindow::Book ? static_cast<IWindow *>(qualifiers_) : qualifier_;
  for (IWindow *f :
       std::initializer_list<IWindow *>{dataClass_, mgmtClass_, storClass_, unit_, volume_, commands_, keyField_,
                                        blockSize_})
    observe(f);
  IKeyboardHandler::handleEventsFor(keyField_);
  return *this;
}

AGeneralNotebookPageBKlshelf::AGeneralNotebookPageBKlshelf(IWindow *pageD,
                                                           ARepositoryIntermediateSettings *repositoryLocal,
                                                           unsigned long id, INotebook *notebook, IWindow *viewPort,
                                                           ARepositorySetupWindow::fileTypeEnum fileType,
                                                           const IPageHandle &pageHandle)
    : AGeneralNotebookPage(pageD, repositoryLocal, id, notebook, viewPort, fileType, pageHandle)
{
  debug_file << "Start AGeneralNotebookPageBKlshelf constructor" << std::endl;
  // The name and its qualifier take rows 3 and 5, the two rows the base leaves free; the qualifier
  // and block size controls of the other types stay unplaced.
  canvas_->addToCell(bklShelfNameLabel_, 2, 3);
  canvas_->addToCell(bklShelfName_, 4, 3);
  canvas_->addToCell(bklQualifierLabel_, 2, 5);
  canvas_->addToCell(bklQualifier_, 4, 5);
  debug_file << "Exit AGeneralNotebookPageBKlshelf constructor" << std::endl;
}

AGeneralNotebookPageBKlshelf &AGeneralNotebookPageBKlshelf::initializePart()
{
  // Blanks are refused in the qualifier only: the name is observed, but its keys are not handled.
  keyField_ = bklQualifier_;
  for (IWindow *f : std::initializer_list<IWindow *>{dataClass_, mgmtClass_, storClass_, unit_, volume_, commands_,
                                                      bklShelfName_, bklQualifier_})
    observe(f);
  IKeyboardHandler::handleEventsFor(keyField_);
  return *this;
}
