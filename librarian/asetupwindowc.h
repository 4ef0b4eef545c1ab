#pragma once

// ASetupWindowC: the high-level qualifiers of a data-set repository, the
// qualifier of its managed bookshelf list and the commands for storing that
// list. The wizard does not show it (the data-set settings page took its
// place); only its qualifiers reach the working copy.

#include "librarian/arepositorysetupwindow.h"

class IEntryField;
class IMultiLineEdit;
class IStaticText;

class ASetupWindowC : public ARepositorySetupWindow {
public:
  enum ControlOffset : unsigned long {
    qualifiersLabelId = 1,
    qualifiersId = 2,
    listQualifierLabelId = 3,
    listQualifierId = 4,
    commandsLabelId = 5,
    commandsId = 6,
    buttonRowId = 7,
    backId = 8,
    finishId = 9,
    cancelButtonId = 10,
    helpId = 11,
    flyOverId = 16,
  };
  static const INotificationId nextId;
  static const INotificationId previousId;

  ASetupWindowC(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent, IWindow *owner,
                const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~ASetupWindowC() override;

  static const char *defaultTitle() { return "Setup - Repository Definition 3"; }
  ASetupWindowC &prepareWindow() override;

  void pushButtonNext() override;

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  void makeConnections() override;

private:
  void storeQualifiers();
  void tidyListQualifier();
  void tidyCommands();

  IStaticText *qualifiersLabel_;
  IMultiLineEdit *qualifiers_;
  IStaticText *listQualifierLabel_;
  IEntryField *listQualifier_;
  IStaticText *commandsLabel_;
  IMultiLineEdit *commands_;
};
