#pragma once

// ADirDialog: a directory chooser of the library's own, run modally by the
// constructor: a tree of the file system's roots ("/", the home directory
// and the mounted file systems that hold files) and their directories, an
// entry field and OK and Cancel. Choosing a tree entry puts its path into
// the field; OK takes the field's text when it is not empty. Directories
// are listed when their parent is opened, so a large tree costs nothing
// until the user walks into it.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/istring.h"
#include "platform/ui/icnrhandler.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"

class ICanvas;
class ICnrCtl;
class IEntryField;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;

// One directory in the chooser's tree.
class ADirDialogItem : public ICnrObj {
public:
  ADirDialogItem(const IString &shownName, const IString &path) : ICnrObj(shownName), path_(path) {}
  IString path() const { return path_; }
  // Its sub-directories were put into the tree.
  bool isFilled() const { return filled_; }
  void setFilled() { filled_ = true; }

private:
  IString path_;
  bool filled_ = false;
};

class ADirDialogFrame : public IFrameWindow,
                        public ICommandHandler,
                        public ICnrHandler,
                        public IKeyboardHandler {
public:
  enum ControlId : unsigned long {
    frameId = 20000,
    entryFieldId = 20002,
    containerId = 20003,
    okId = 20004,
    cancelId = 20005,
    buttonCanvasId = 20006,
  };

  explicit ADirDialogFrame(IWindow *owner);
  ~ADirDialogFrame() override;

  int pressedOK() const { return ok_; }
  IString chosenPath() const { return chosen_; }
  ICnrCtl *container() const { return container_; }
  // The tree's entry for a path among the entries listed so far.
  ADirDialogItem *itemFor(const IString &path) const;

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool selectedChanged(ICnrEmphasisEvent &event) override;
  bool treeExpanded(ICnrEvent &event) override;
  bool key(IKeyboardEvent &event) override;

private:
  void scanRoots();
  ADirDialogItem *addItem(const IString &shownName, const IString &path, ADirDialogItem *parent);
  void fill(ADirDialogItem *item);
  void updateOK();
  void end(bool ok);

  IWindow *owner_;
  IMultiCellCanvas *canvas_;
  IEntryField *entryField_;
  ICnrCtl *container_;
  ISetCanvas *buttonCanvas_;
  IPushButton *okButton_;
  IPushButton *cancelButton_;
  std::vector<std::unique_ptr<ADirDialogItem>> items_;
  int ok_ = 0;
  IString chosen_;
  // Tasks this frame posts to its own thread run only while it exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ADirDialog {
public:
  explicit ADirDialog(IWindow *owner);
  ~ADirDialog();
  ADirDialog(const ADirDialog &) = delete;
  ADirDialog &operator=(const ADirDialog &) = delete;

  int pressedOK() const { return ok_; }
  IString dirName() const { return dirName_; }

private:
  IString dirName_;
  int ok_ = 0;
};

namespace kvt::foundation {

// The roots of the chooser's tree: "/", the home directory, then the mount
// points of the file systems that hold files, each once, in that order.
std::vector<std::string> directoryRoots();
// The names of a directory's sub-directories, sorted; "." and ".." left
// out. Empty when it cannot be listed.
std::vector<std::string> subDirectories(const std::string &path);

}  // namespace kvt::foundation
