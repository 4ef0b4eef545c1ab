#pragma once
// AFindWindow: the modal window that asks for a search text. Find copies
// the field into the AFindText and ends with 1; Close ends with 0 and
// changes nothing. It searches nothing itself.
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class AFindText;
class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

class AFindWindow : public IFrameWindow, public ICommandHandler {
public:
  enum : unsigned long { windowId = 15000, findId = 15001, closeId = 15002, buttonRowId = 15007,
                         descriptionOffset = 3, promptOffset = 4, entryOffset = 6 };

  AFindWindow(AFindText *findText, IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
              const IFrameWindow::Style &style, const char *title);
  ~AFindWindow() override;

  static IRectangle defaultFramingSpec();
  static IFrameWindow::Style defaultStyle();
  static IString defaultTitle();

  virtual AFindWindow &initializePart();
  virtual AFindWindow &pushButtonClose();
  virtual AFindWindow &pushButtonFind();
  virtual AFindWindow &makeConnections();

  IEntryField *entryField() const { return entry_; }

protected:
  bool command(ICommandEvent &event) override;

private:
  AFindText *findText_;
  IMultiCellCanvas *canvas_ = nullptr;
  ISetCanvas *buttonRow_ = nullptr;
  IEntryField *entry_ = nullptr;
  IPushButton *findButton_ = nullptr;
  IPushButton *closeButton_ = nullptr;
  IStaticText *description_ = nullptr;
  IStaticText *prompt_ = nullptr;
};
