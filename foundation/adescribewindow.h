#pragma once

// ADescribeWindow: what the current package (the global package) says of
// itself: title, order number, date, disc number and the numbers of
// products, shelves and files. A modal frame with one OK button. Mode 0
// (disc) shows "disc n of m"; another mode (the descriptor file was
// created here) shows "Unknown". Under library management the product
// line stays empty.

#include "platform/base/inotificationevent.h"
#include "platform/ui/iframewindow.h"

class ADescribeWindowConnection;
class ICanvas;
class IPushButton;
class IStaticText;

class ADescribeWindow : public IFrameWindow {
public:
  static const INotificationId readyId;

  enum ControlOffset : unsigned long {
    headingId = 1,
    titleLabelId = 2,
    orderLabelId = 3,
    dateLabelId = 4,
    discLabelId = 5,
    productsLabelId = 6,
    shelvesLabelId = 7,
    filesLabelId = 8,
    titleId = 9,
    orderId = 10,
    dateId = 11,
    discId = 12,
    productsId = 13,
    shelvesId = 14,
    filesId = 15,
    ofLabelId = 16,
    discCountId = 17,
    okId = 18,
  };

  ADescribeWindow(IWindow *owner, int descriptorCreated, unsigned long id, IWindow *parent,
                  const IRectangle &framing, const IFrameWindow::Style &style, const char *title);
  ~ADescribeWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle() { return "VASK - File Describe"; }

  virtual ADescribeWindow &initializePart();
  virtual ADescribeWindow &makeConnections();

private:
  IStaticText *label(unsigned long offset, unsigned long textId, const IRectangle &place);
  IStaticText *value(unsigned long offset, const IString &text, const IRectangle &place, int alignment);

  ICanvas *canvas_;
  IStaticText *labels_[8];
  IStaticText *values_[7];
  IStaticText *ofLabel_ = nullptr;
  IStaticText *discCount_ = nullptr;
  IPushButton *ok_;
  ADescribeWindowConnection *connection_;
  int descriptorCreated_;
};
