#pragma once

// AGeneralNotebookPage: one tab of the data-set settings page (page D) of
// the set-up wizard, for one file type: the storage-management values sent
// as SITE commands before a data set of that type is stored, and per type
// the qualifiers, block size and bookshelf-list name. A field is tidied
// when it loses the focus and kept in workingSettings, a copy that page D
// writes back into repositorySettings on Finish.
//
// The base builds every control; the subclasses (Default, Book and Bkshelf,
// Bklshelf) place their own and observe them.

#include <memory>
#include <vector>

#include "librarian/arepositorysetupwindow.h"
#include "platform/base/iobserver.h"
#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/ipagehandle.h"

class ARepositoryIntermediateSettings;
class ARepositorySettings;
class IComboBox;
class IEntryField;
class IFlyOverHelpHandler;
class IMultiCellCanvas;
class IMultiLineEdit;
class INotebook;
class IStaticText;

class AGeneralNotebookPage : public IObserver, public IKeyboardHandler {
public:
  // Control ids, counted from page D's id; the same on every tab.
  enum ControlOffset : unsigned long {
    canvasId = 3,
    dataClassLabelId = 4,
    dataClassId = 5,
    mgmtClassLabelId = 6,
    mgmtClassId = 7,
    storClassLabelId = 8,
    storClassId = 9,
    unitLabelId = 10,
    unitId = 11,
    volumeLabelId = 12,
    volumeId = 13,
    commandsLabelId = 26,
    commandsId = 27,
    qualifierLabelId = 28,
    qualifiersId = 29,  // Book: one qualifier per line
    blockSizeLabelId = 30,
    blockSizeId = 31,
    bklShelfNameLabelId = 32,
    bklShelfNameId = 33,
    bklQualifierLabelId = 34,
    bklQualifierId = 35,
    qualifierId = 37,  // Bkshelf: one qualifier
  };

  AGeneralNotebookPage(IWindow *pageD, ARepositoryIntermediateSettings *repositoryLocal, unsigned long id,
                       INotebook *notebook, IWindow *viewPort, ARepositorySetupWindow::fileTypeEnum fileType,
                       const IPageHandle &pageHandle);
  ~AGeneralNotebookPage() override;
  AGeneralNotebookPage(const AGeneralNotebookPage &) = delete;
  AGeneralNotebookPage &operator=(const AGeneralNotebookPage &) = delete;

  virtual AGeneralNotebookPage &initializePart() { return *this; }
  virtual IString quoteQualifiers(IMultiLineEdit *field);
  virtual IString quoteQualifier(IEntryField *field);

  ARepositorySetupWindow::fileTypeEnum fileType() const { return fileType_; }
  const IPageHandle &pageHandle() const { return pageHandle_; }
  IWindow *canvas() const;
  void registerHelp(IFlyOverHelpHandler *help);

  // Page D's side: the settings shown, the copy edited, and the fields.
  ARepositorySettings *repositorySettings = nullptr;
  std::unique_ptr<ARepositorySettings> workingSettings;
  // Shows the values of repositorySettings; changed empties the
  // qualifiers (the definition changed its kind). Then workingSettings
  // becomes a copy of repositorySettings.
  void load(bool changed);
  // The field of the qualifier a Finish checks (null on the Default tab).
  IWindow *qualifierField() const;
  IString qualifierText() const;
  IString blockSizeText() const;
  IString bklShelfNameText() const;
  // Tidies and stores every field of the tab, as if each lost the focus.
  void storeFields();

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  bool characterKey(IKeyboardEvent &event) override;
  void observe(IWindow *control);
  // Tidies the field's text, shows it back and stores it.
  void store(IWindow *field);

  IWindow *pageD_;
  ARepositoryIntermediateSettings *repositoryLocal_;
  INotebook *notebook_;
  ARepositorySetupWindow::fileTypeEnum fileType_;
  IPageHandle pageHandle_;
  IWindow *keyField_ = nullptr;
  std::vector<IWindow *> observed_;

  IMultiCellCanvas *canvas_;
  IStaticText *dataClassLabel_;
  IEntryField *dataClass_;
  IStaticText *mgmtClassLabel_;
  IEntryField *mgmtClass_;
  IStaticText *storClassLabel_;
  IEntryField *storClass_;
  IStaticText *unitLabel_;
  IEntryField *unit_;
  IStaticText *volumeLabel_;
  IEntryField *volume_;
  IStaticText *commandsLabel_;
  IMultiLineEdit *commands_;
  IStaticText *qualifierLabel_;
  IMultiLineEdit *qualifiers_;
  IEntryField *qualifier_;
  IStaticText *blockSizeLabel_;
  IComboBox *blockSize_;
  IStaticText *bklShelfNameLabel_;
  IEntryField *bklShelfName_;
  IStaticText *bklQualifierLabel_;
  IEntryField *bklQualifier_;
};

class AGeneralNotebookPageDefault : public AGeneralNotebookPage {
public:
  using AGeneralNotebookPage::AGeneralNotebookPage;
  AGeneralNotebookPageDefault &initializePart() override;
};

class AGeneralNotebookPageBookAndShelf : public AGeneralNotebookPage {
public:
  AGeneralNotebookPageBookAndShelf(IWindow *pageD, ARepositoryIntermediateSettings *repositoryLocal,
                                   unsigned long id, INotebook *notebook, IWindow *viewPort,
                                   ARepositorySetupWindow::fileTypeEnum fileType, const IPageHandle &pageHandle);
  AGeneralNotebookPageBookAndShelf &initializePart() override;
  ARepositorySetupWindow::fileTypeEnum pageType;
};

class AGeneralNotebookPageBKlshelf : public AGeneralNotebookPage {
public:
  AGeneralNotebookPageBKlshelf(IWindow *pageD, ARepositoryIntermediateSettings *repositoryLocal,
                               unsigned long id, INotebook *notebook, IWindow *viewPort,
                               ARepositorySetupWindow::fileTypeEnum fileType, const IPageHandle &pageHandle);
  AGeneralNotebookPageBKlshelf &initializePart() override;
};
