#pragma once

// JCLWindow: edits the three names of the job-control members that the
// suite keeps in its profile for programs run remotely on an FTP server.
// Shown modally: OK (1) stores the names as the profile's directory values
// (in memory; the profile writes its store when the program ends); Cancel
// (0) and the close box change nothing.

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class AProfileObject;
class ICanvas;
class IEntryField;
class IFlyOverHelpHandler;
class IInfoArea;
class IMultiCellCanvas;
class IPushButton;
class IStaticText;

class JCLWindow : public IFrameWindow, public ICommandHandler {
public:
  enum ControlOffset : unsigned long {
    databaseBuilderLabelId = 1,
    folvaneCatalogLabelId = 2,
    otherProgramsLabelId = 3,
    databaseBuilderFieldId = 4,
    folvaneCatalogFieldId = 5,
    otherProgramsFieldId = 6,
    buttonCanvasId = 7,
    okId = 8,
    cancelId = 9,
    infoAreaId = 10,
    explanationId = 12,
  };
  static const INotificationId readyId;

  // The names are those of profile (vaskProfile when null).
  JCLWindow(IWindow *owner, IWindow *parent, unsigned long id, const IRectangle &rect,
            const IFrameWindow::Style &style, const char *title, AProfileObject *profile = nullptr);
  ~JCLWindow() override;

  static IRectangle defaultFramingSpec();
  static const char *defaultTitle() { return "JCL Names"; }
  virtual JCLWindow &initializePart();
  JCLWindow &makeConnections();

protected:
  bool command(ICommandEvent &event) override;

private:
  AProfileObject *profile_;
  IMultiCellCanvas *canvas_;
  IStaticText *explanation_;
  IStaticText *databaseBuilderLabel_;
  IStaticText *folvaneCatalogLabel_;
  IStaticText *otherProgramsLabel_;
  IEntryField *databaseBuilderField_;
  IEntryField *folvaneCatalogField_;
  IEntryField *otherProgramsField_;
  ICanvas *buttonCanvas_;
  IPushButton *okButton_;
  IPushButton *cancelButton_;
  IInfoArea *infoArea_;
  IFlyOverHelpHandler *hoverHelp_;
};
