#pragma once

// ADescFileListWindow: the modal window in which the user picks a product
// category from a site's master descriptor. Each line after the heading is
// "path category text"; OK gives the path of the chosen category (the last
// line's path when two lines show the same text), Cancel and the window's
// close give "". Shown modally: 1 for OK, 0 for Cancel or close.

#include <memory>
#include <vector>

#include "platform/base/istring.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"

class IListBox;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;
class IStaticText;

// One category line of a master descriptor.
class ADescFileListItem {
public:
  ADescFileListItem(const IString &descriptorFile, const IString &category)
  {
    setDescriptorFile(descriptorFile);
    setCategory(category);
  }
  void setDescriptorFile(const IString &file) { descriptorFile_ = file; }
  void setCategory(const IString &category) { category_ = category; }
  IString descriptorFile() const { return descriptorFile_; }
  IString category() const { return category_; }

private:
  IString descriptorFile_;
  IString category_;
};

class ADescFileListWindow : public IFrameWindow, public ICommandHandler {
public:
  enum ControlOffset : unsigned long { textId = 1, listId = 2, buttonRowId = 3, okId = 4, cancelId = 5 };

  ADescFileListWindow(const IString &masterText, IWindow *owner, unsigned long id, IWindow *parent,
                      const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~ADescFileListWindow() override;

  // 400 x 280 centred on the desktop.
  static IRectangle defaultFramingSpec();
  static const char *defaultTitle() { return "Tomewarden - Select Product Category"; }

  virtual ADescFileListWindow &initializePart();
  ADescFileListWindow &makeConnections();
  IString selectedFile() const { return selectedFile_; }

  // The category lines of a master text: the first line is the heading,
  // empty lines are skipped, a CR before the LF stays in the category.
  static std::vector<ADescFileListItem> parseMaster(const IString &masterText);

  void ok();
  void cancel();

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;

private:
  IMultiCellCanvas *canvas_;
  IStaticText *text_;
  IListBox *list_;
  ISetCanvas *buttonRow_;
  IPushButton *okButton_;
  IPushButton *cancelButton_;
  IString selectedFile_;
  std::vector<ADescFileListItem> records_;
};
