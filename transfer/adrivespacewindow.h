#pragma once

// ADriveSpaceWindow: the modal "VASK - Drive Space" window of the copy
// destination window. It lists the drives (the mount table's file systems
// that can report their free space) with their labels and free megabytes,
// says whether the selected one has room for the copy, and allows Set only
// for a drive with room. Set fills the caller's ADriveChoice and ends with
// 0; Cancel ends with 1 and leaves it as it was.

#include <filesystem>
#include <vector>

#include "platform/base/iobserver.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class ADriveChoice;
class ICanvas;
class IListBox;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

class ADriveSpaceWindow : public IFrameWindow, public ICommandHandler, public IObserver {
public:
  static constexpr unsigned long clientCanvasId = 32776;
  enum ControlOffset : unsigned long {
    gridOffset = 1, listOffset = 2, buttonsOffset = 3, setOffset = 4, cancelOffset = 5, helpOffset = 6,
    totalOffset = 7, noticeOffset = 8,
  };

  // One drive as listed.
  struct Drive {
    IString directory;  // the mount point
    IString label;
    long long freeMegabytes = 0;
    IString line;       // the text of its row, without " MB"
  };
  // A row read back from its text: the first word, the words between it
  // and the figure, the next-to-last word (the figure) of "line MB".
  struct ParsedRow {
    IString directory;
    IString label;
    long long freeMegabytes = 0;
  };

  ADriveSpaceWindow(ADriveChoice *choice, double neededMegabytes, unsigned long id, IWindow *parent,
                    IWindow *owner, const IRectangle &framing, const IFrameWindow::Style &style, const char *title);
  ~ADriveSpaceWindow() override;

  // 412 by 284, centred on the desktop.
  static IRectangle defaultFramingSpec();
  // No system menu, no minimize or maximize button.
  static IFrameWindow::Style defaultStyle();
  static const char *defaultTitle() { return "VASK - Drive Space"; }

  virtual ADriveSpaceWindow &initializePart();
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

  // The drives of the mount table (pseudo file systems left out) whose free
  // space can be read, in table order; labels from byLabelDirectory.
  static std::vector<Drive> scanDrives(const std::filesystem::path &byLabelDirectory = "/dev/disk/by-label");
  // The text of a row: the drive (padded to driveWidth), a blank, the label
  // in 11 characters (cut or padded), the figure right-justified in 5, with
  // at least one blank before it.
  static IString rowText(const IString &drive, const IString &label, long long freeMegabytes,
                         std::size_t driveWidth = 0);
  static ParsedRow parseRow(const IString &listedLine);
  // The drive has room when its free megabytes exceed the needed size.
  static bool hasRoom(long long freeMegabytes, double neededMegabytes) { return freeMegabytes > neededMegabytes; }

  const std::vector<Drive> &drives() const { return drives_; }

protected:
  bool command(ICommandEvent &event) override;

private:
  ADriveSpaceWindow &makeConnections();
  void pushButtonSet();
  void pushButtonCancel();
  void pushButtonHelp();

  ICanvas *canvas_;
  IMultiCellCanvas *grid_;
  IListBox *list_;
  ISetCanvas *buttons_;
  IPushButton *set_;
  IPushButton *cancel_;
  IPushButton *help_;
  IStaticText *total_;
  IStaticText *notice_;
  ADriveChoice *choice_;
  double neededMegabytes_;
  std::vector<Drive> drives_;
};
