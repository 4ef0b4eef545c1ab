#pragma once

// AWorkWindow: lets the user choose the librarian's work directory, where
// several people may share the repository list, catalogues and locks, and
// copy or move the work files there from the old one. A modal frame: OK
// (1) switches the profile's work and temp directories in memory once the
// files have arrived; Cancel (0) changes nothing. A lock file held in the
// new directory (someone is setting up a repository there) blocks the
// change.

#include "platform/base/iobserver.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class AProfileObject;
class IEntryField;
class IFlyOverHelpHandler;
class IInfoArea;
class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class ISetCanvas;
class IStaticText;

class AWorkWindow : public IFrameWindow, public ICommandHandler, public IObserver {
public:
  // Control ids, counted from the window's id.
  enum ControlOffset : unsigned long {
    explanationId = 1,
    directoryFieldId = 2,
    browseId = 3,
    buttonRowId = 4,
    okId = 5,
    cancelId = 6,
    defaultId = 7,
    copyId = 8,
    moveId = 9,
    dontOverlayId = 10,
    overlayId = 11,
    doNotMoveId = 12,
    infoAreaId = 15,
    helpId = 17,
  };

  // The directories are those of profile (vaskProfile when null).
  AWorkWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
              const IFrameWindow::Style &style, const char *title, AProfileObject *profile = nullptr);
  ~AWorkWindow() override;

  static IRectangle defaultFramingSpec();
  static const char *defaultTitle() { return "TWD Setup - Sharing Work Files"; }

  virtual AWorkWindow &initializePart();
  virtual AWorkWindow &setBusy(bool busy);
  AWorkWindow &makeConnections();

  void pushButtonBrowse();
  void pushButtonOK();
  void pushButtonCancel();
  void pushButtonDefault();
  void pushButtonHelp();

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  enum Transfer { none = 0, copyKeep = 1, copyOverlay = 2, moveKeep = 3, moveOverlay = 4 };
  Transfer chosenTransfer(const IString &oldDirectory) const;
  bool transfer(Transfer kind, const IString &oldDirectory, const IString &newDirectory);

  AProfileObject *profile_;
  IMultiCellCanvas *canvas_;
  IStaticText *explanation_;
  IEntryField *directoryField_;
  IPushButton *browse_;
  IRadioButton *copy_;
  IRadioButton *move_;
  IRadioButton *doNotMove_;
  IRadioButton *dontOverlay_;
  IRadioButton *overlay_;
  ISetCanvas *buttonRow_;
  IPushButton *ok_;
  IPushButton *default_;
  IPushButton *cancel_;
  IPushButton *help_;
  IInfoArea *infoArea_;
  IFlyOverHelpHandler *flyOver_;
};
