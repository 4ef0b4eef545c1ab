#pragma once

// ABlocksizeNotebook: the modal "DPX Blocksize Notebook". One page per file
// type of the package (the first ten, in the package's order) shows the
// type's block size in an editable drop-down list of suggested values and
// its record format and length. Close (and the close box) stores every
// page's block size in the package, refusing an empty one with a message
// (the pages before it are stored by then); Cancel stores nothing.

#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/inotebook.h"

class ICanvas;
class IComboBox;
class IPushButton;
class IStaticText;

class ABlocksizePage {
public:
  ABlocksizePage(IString fileType, IString recordFormat, IString recordLength, IString blocksize,
                 INotebook *notebook);
  virtual ~ABlocksizePage();
  ABlocksizePage(const ABlocksizePage &) = delete;
  ABlocksizePage &operator=(const ABlocksizePage &) = delete;

  virtual void addVariableChoices(IComboBox *list);
  virtual void addFixedChoices(IComboBox *list);

  IString name() const { return name_; }
  IComboBox *blocksizeList() const { return blocksizeList_; }
  IStaticText *formatText() const { return formatText_; }
  IStaticText *lengthText() const { return lengthText_; }
  IPageHandle pageHandle() const { return page_; }

private:
  IString name_;
  INotebook *notebook_;
  IPageHandle page_;
  ICanvas *canvas_;
  IStaticText *blocksizeLabel_;
  IComboBox *blocksizeList_;
  IStaticText *formatLabel_;
  IStaticText *lengthLabel_;
  IStaticText *formatText_;
  IStaticText *lengthText_;
};

class ABlocksizeNotebook : public IFrameWindow, public ICommandHandler {
public:
  static constexpr int maxPages = 10;
  static constexpr unsigned long notebookId = 32776;
  enum ControlOffset : unsigned long { cancelOffset = 8, closeOffset = 9, canvasOffset = 100 };

  ABlocksizeNotebook(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &rectangle,
                     const IFrameWindow::Style &style, const char *title);
  ~ABlocksizeNotebook() override;

  // 560 by 435, centred on the desktop.
  static IRectangle defaultFramingSpec();
  static IString defaultTitle();

  virtual ABlocksizeNotebook &initializePart();
  // Close's check and store; true when the window was dismissed.
  virtual bool storeBlocksizes();

  // Page k (1 to 10); null beyond the package's file types.
  ABlocksizePage *page(int k) const { return k >= 1 && k <= maxPages ? pages_[k - 1] : nullptr; }
  INotebook *notebook() const { return notebook_; }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  ABlocksizeNotebook &makeConnections();

  ICanvas *canvas_;
  INotebook *notebook_;
  ABlocksizePage *pages_[maxPages] = {};
  IPushButton *cancel_;
  IPushButton *close_;
};
