#pragma once

// ASoftcopyDirectoryListWindow: the modal question which of a managed
// repository's softcopy directories (or, for data sets, high-level
// qualifiers) receives the files about to be transferred. It lists one
// entry per line of the destinations text (each line ended by CR LF; text
// after the last CR LF is not listed), selects the first, and its modal
// show returns the 1-based number of the entry chosen with OK, or 0 after
// Cancel or the close box.

#include <vector>

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IListBox;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

class ASoftcopyDirectoryListWindow : public IFrameWindow, public ICommandHandler {
public:
  enum ControlOffset : unsigned long { messageOffset = 1, listOffset = 2, buttonsOffset = 3, okOffset = 4, cancelOffset = 5 };
  static constexpr unsigned long clientCanvasId = 32776;

  ASoftcopyDirectoryListWindow(const IString &destinations, IWindow *owner, unsigned long id, IWindow *parent,
                               const IRectangle &rectangle, const IFrameWindow::Style &style, const char *title);
  ~ASoftcopyDirectoryListWindow() override;

  virtual ASoftcopyDirectoryListWindow &initializePart();

  // 400 by 280, centred on the desktop.
  static IRectangle defaultFramingSpec();
  static const char *defaultTitle();

  // The entries of a destinations text: the pieces before each CR LF.
  static std::vector<IString> destinationEntries(const IString &destinations);
  // The explanation, speaking of qualifiers for a data-set repository and
  // of directories otherwise.
  static IString message(bool qualifiers);

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  ASoftcopyDirectoryListWindow &makeConnections();

  IMultiCellCanvas *canvas_;
  IStaticText *message_;
  IListBox *list_;
  ISetCanvas *buttons_;
  IPushButton *ok_;
  IPushButton *cancel_;
};
