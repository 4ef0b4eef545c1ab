#pragma once

// ACopyWindow: the modal "VASK - Copy Destination Window" in which the user
// confirms the directory that receives each file type of the package before
// a copy. Row k shows the k-th file type (the first ten) with its directory
// and the copy's total size. Copy checks each destination (blanks around it
// removed: not blank, an absolute path, existing or created with its
// parents), stores it in the package's entry and ends with 0; a failed check
// shows why and keeps the window open, the rows before it stored. Cancel and
// the close box end with 1. Drive Space moves every destination to the
// drive chosen in the drive space window.

#include <vector>

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;
class processObject;

class ACopyWindow : public IFrameWindow, public ICommandHandler {
public:
  static constexpr int maxRows = 10;
  enum ControlOffset : unsigned long {
    buttonsOffset = 2, headingOffset = 3, copyOffset = 4, helpOffset = 5, cancelOffset = 6, gridOffset = 7,
    typeLabelOffset = 8,     // + k - 1
    destinationOffset = 18,  // + k - 1
    driveSpaceOffset = 28, totalLabelOffset = 29, totalValueOffset = 30,
  };
  // Destinations are local paths; a Linux path may be long.
  static constexpr unsigned long destinationLimit = 4095;

  ACopyWindow(processObject *process, unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing,
              const IFrameWindow::Style &style, const char *title);
  ~ACopyWindow() override;

  // 600 by 300, centred on the desktop; taller when the rows need it.
  static IRectangle defaultFramingSpec();
  static IString defaultTitle();

  virtual ACopyWindow &initializePart();
  virtual void pushButtonCopy();
  virtual void pushButtonHelp();
  virtual void pushButtonCancel();
  virtual void pushButtonDriveSpace();

  // The check of one destination as typed: 0 passed, 1 blank, 2 not an
  // absolute directory that exists or can be created (the message shown).
  int checkDestination(const IString &text);
  // Moves the destination to root: the longest of mountPoints that holds
  // it is replaced by root. A relative text stays as it is.
  static IString changeDrive(const IString &destination, const std::vector<IString> &mountPoints,
                             const IString &root);
  // Every row's field moved to root (the mount table's drives).
  void changeDrive(const IString &root);

  int rowCount() const { return rowCount_; }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  ACopyWindow &makeConnections();

  IMultiCellCanvas *grid_;
  ISetCanvas *buttons_;
  IPushButton *copy_;
  IPushButton *help_;
  IPushButton *cancel_;
  IPushButton *driveSpace_;
  IStaticText *heading_;
  IStaticText *totalLabel_;
  IStaticText *totalValue_;
  IStaticText *typeLabels_[maxRows];
  IEntryField *destinations_[maxRows];
  int rowCount_ = 0;
  double totalSize_ = 0;
  processObject *process_;
};
