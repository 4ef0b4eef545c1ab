#pragma once

// ASetupWindowA: the wizard's first page: the repository's title, how it is
// reached (FTP to a host, or copy commands to a drive) and its host type.
// The title names the catalogue file and cache directory, so characters a
// file name cannot hold are refused as they are typed.

#include "librarian/arepositorysetupwindow.h"

class IEntryField;
class IRadioButton;
class IStaticText;

class ASetupWindowA : public ARepositorySetupWindow {
public:
  enum ControlOffset : unsigned long {
    accessLabelId = 1,
    ftpId = 2,
    localId = 3,
    hostLabelId = 4,
    zuId = 5,
    dpxId = 6,
    tarnId = 7,
    unixId = 8,
    pcId = 9,
    buttonRowId = 10,
    backId = 11,
    nextButtonId = 12,
    cancelButtonId = 13,
    helpId = 14,
    flyOverId = 15,
    titleLabelId = 17,
    titleFieldId = 18,
  };
  static const INotificationId nextId;
  static const INotificationId previousId;
  // Characters refused in the title.
  static constexpr const char *refusedTitleCharacters = "\\/:*?\"<>|";

  ASetupWindowA(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent, IWindow *owner,
                const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~ASetupWindowA() override;

  static const char *defaultTitle() { return "Setup - Repository Definition for Accessing a Repository"; }
  ASetupWindowA &prepareWindow() override;

  void pushButtonNext() override;
  void radioButtonFTP();
  void radioButtonLOCAL();
  void radioButtonZU();
  void radioButtonDPX();
  void radioButtonTarn();
  void radioButtonUNIX();
  void radioButtonPC();

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  void makeConnections() override;

private:
  void storeTitle();
  void setWizardHostType(int type);

  IStaticText *titleLabel_;
  IEntryField *titleField_;
  IStaticText *accessLabel_;
  IRadioButton *ftp_;
  IRadioButton *local_;
  IStaticText *hostLabel_;
  IRadioButton *zu_;
  IRadioButton *dpx_;
  IRadioButton *pc_;
  IRadioButton *tarn_;
  IRadioButton *unix_;
};
