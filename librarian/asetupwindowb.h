#pragma once

// ASetupWindowB: the FTP logon settings of a host repository: host, user
// id, password, account, port and whether the password is saved. A field
// stores its text, untrimmed, when it loses the focus; blanks cannot be
// typed. The password is edited here only; where a saved one is kept is the
// definition's business.

#include "librarian/arepositorysetupwindow.h"

class ICheckBox;
class IEntryField;
class IStaticText;

class ASetupWindowB : public ARepositorySetupWindow {
public:
  enum ControlOffset : unsigned long {
    headingId = 1,
    hostLabelId = 2,
    useridLabelId = 3,
    passwordLabelId = 4,
    accountLabelId = 5,
    hostFieldId = 6,
    useridFieldId = 7,
    passwordFieldId = 8,
    accountFieldId = 9,
    savePasswordId = 10,
    buttonRowId = 11,
    backId = 12,
    nextButtonId = 13,
    cancelButtonId = 14,
    helpId = 15,
    flyOverId = 16,
    portLabelId = 18,
    portFieldId = 19,
  };
  static const INotificationId nextId;
  static const INotificationId previousId;
  static constexpr unsigned long portLimit = 8;

  ASetupWindowB(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent, IWindow *owner,
                const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~ASetupWindowB() override;

  static const char *defaultTitle() { return "Setup - Repository Definition for FTP Logon Settings"; }
  ASetupWindowB &prepareWindow() override;

  void pushButtonNext() override;

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  void makeConnections() override;

private:
  void storeField(const IEntryField *field);

  IStaticText *heading_;
  IStaticText *hostLabel_;
  IStaticText *useridLabel_;
  IStaticText *passwordLabel_;
  IStaticText *accountLabel_;
  IStaticText *portLabel_;
  IEntryField *hostField_;
  IEntryField *portField_;
  IEntryField *useridField_;
  IEntryField *passwordField_;
  IEntryField *accountField_;
  ICheckBox *savePassword_;
};
