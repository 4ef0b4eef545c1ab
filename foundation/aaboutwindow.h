#pragma once

// AAboutWindow: which product of the suite runs, its version (text 10000 of
// the running program) and the legal notice. Product 1 is the receiver;
// any other value the librarian. Shown modally; Close ends it.

#include "platform/base/inotificationevent.h"
#include "platform/ui/iframewindow.h"

class AAboutWindowConnection;
class IIconControl;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;
class ITitle;

class AAboutWindow : public IFrameWindow {
public:
  enum ProductName { librarian = 0, receiver = 1 };
  static const INotificationId readyId;
  enum ControlOffset : unsigned long {
    productNameId = 1,
    versionId = 2,
    noticeId = 3,
    closeId = 4,
    iconId = 5,
    spacerId = 8,
    buttonRowId = 9,
  };

  AAboutWindow(IWindow *owner, ProductName product, unsigned long id, IWindow *parent, const IRectangle &framing,
               const IFrameWindow::Style &style, const char *title);
  ~AAboutWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle() { return "temp string"; }

  virtual AAboutWindow &initializePart();
  virtual bool makeConnections();

private:
  ITitle *title_;
  IMultiCellCanvas *canvas_;
  IStaticText *productName_;
  IStaticText *version_;
  IStaticText *notice_;
  IStaticText *spacer_;
  IIconControl *leftIcon_;
  IIconControl *rightIcon_;
  ISetCanvas *buttonRow_;
  IPushButton *close_;
  AAboutWindowConnection *connection_;
};
