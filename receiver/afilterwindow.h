#pragma once
// AFilterWindow: the modal window in which the user edits a list window's
// filter criteria. "Filter" writes every control into the criteria and
// ends with 1; Cancel and the close box end with 0 and write nothing.
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"
#include "receiver/afiltercriteria.h"

class IComboBox;
class IEntryField;
class IListBox;
class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class ISetCanvas;
class IStaticText;

class AFilterWindow : public IFrameWindow, public ICommandHandler, public IKeyboardHandler {
public:
  enum : unsigned long {
    windowId = 15000, onlyDisplayedId = 15003, allItemsId = 15004, languageLabelId = 15032, dateLabelId = 15033,
    fileTypeLabelId = 15035, fileNameLabelId = 15036, productLabelId = 15037, orderLabelId = 15038,
    titleLabelId = 15039, productId = 15040, title1Id = 15041, title2Id = 15042, orderId = 15043, fileNameId = 15044,
    orId = 15045, andId = 15046, statusId = 15047, statusLabelId = 15031, fileTypesId = 15049, languagesId = 15050,
    filterId = 15051, cancelId = 15052, beforeLabelId = 15053, patternId = 15059, helpId = 15065, canvasId = 15066,
  };
  // The after and before date fields 1-3 and their separators.
  static constexpr unsigned long afterFieldIds[3] = {15054, 15057, 15058};
  static constexpr unsigned long afterSeparatorIds[3] = {15055, 15056, 15067};
  static constexpr unsigned long beforeFieldIds[3] = {15062, 15064, 15060};
  static constexpr unsigned long beforeSeparatorIds[3] = {15063, 15061, 15068};

  // Edits `criteria` (not owned), which must outlive the window.
  AFilterWindow(AFilterCriteria *criteria, IWindow *owner, unsigned long id, IWindow *parent,
                const IRectangle &framing, const IFrameWindow::Style &style, const char *title);
  ~AFilterWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle();

  virtual AFilterWindow &initializePart();
  virtual AFilterWindow &cancel();
  virtual AFilterWindow &showHelp();
  virtual AFilterWindow &applyControls();
  virtual AFilterWindow &makeConnections();

  AFilterWindow &disableStatusGroup();
  AFilterWindow &disableTitleGroup();
  AFilterWindow &disableOrderNumberGroup();
  AFilterWindow &disableProductNumberGroup();
  AFilterWindow &disableFileNameGroup();
  AFilterWindow &disableFileTypeGroup();
  AFilterWindow &disableDateGroup();
  AFilterWindow &disableLanguageGroup();

  // The grid column of date field 1-3 (what 1-3) or separator 1-3 (what 4-6)
  // for a date order; which part (0 day, 1 month, 2 year) field 1-3 holds.
  static unsigned long dateColumn(int sequence, int what);
  static int datePart(int sequence, int field);
  // The date order with which the fields were placed.
  int dateSequence() const { return sequence_; }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool characterKey(IKeyboardEvent &event) override;

private:
  void disableControls(std::initializer_list<IWindow *> controls);
  IStaticText *label(unsigned long id, unsigned long textId);

  AFilterCriteria *criteria_;
  int sequence_ = 0;
  IMultiCellCanvas *canvas_ = nullptr;
  ISetCanvas *buttons_ = nullptr;
  IRadioButton *onlyDisplayed_ = nullptr, *allItems_ = nullptr, *and_ = nullptr, *or_ = nullptr;
  IStaticText *statusLabel_ = nullptr, *titleLabel_ = nullptr, *orderLabel_ = nullptr, *productLabel_ = nullptr,
              *fileNameLabel_ = nullptr, *fileTypeLabel_ = nullptr, *dateLabel_ = nullptr,
              *beforeLabel_ = nullptr, *pattern_ = nullptr, *languageLabel_ = nullptr;
  IComboBox *status_ = nullptr;
  IEntryField *title1_ = nullptr, *title2_ = nullptr, *order_ = nullptr, *product_ = nullptr, *fileName_ = nullptr;
  IListBox *fileTypes_ = nullptr, *languages_ = nullptr;
  IEntryField *after_[3] = {}, *before_[3] = {};
  IStaticText *afterSep_[3] = {}, *beforeSep_[3] = {};
  IPushButton *filter_ = nullptr, *cancel_ = nullptr, *help_ = nullptr;
};
