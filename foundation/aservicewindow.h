#pragma once

// AServiceWindow: how to report a problem to the service organisation:
// lines of the program's string table (12002..12010) and one OK button,
// shown modally; it changes nothing.

#include <vector>

#include "platform/base/inotificationevent.h"
#include "platform/ui/iframewindow.h"

class AServiceWindowConnection;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

class AServiceWindow : public IFrameWindow {
public:
  static const INotificationId readyId;
  enum ControlOffset : unsigned long { okId = 5, buttonRowId = 17 };

  AServiceWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                 const IFrameWindow::Style &style, const char *title);
  ~AServiceWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle();

  virtual AServiceWindow &initializePart();
  virtual bool makeConnections();

private:
  IMultiCellCanvas *canvas_;
  std::vector<IStaticText *> lines_;
  ISetCanvas *buttonRow_;
  IPushButton *ok_;
  AServiceWindowConnection *connection_;
};
