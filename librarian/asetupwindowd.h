#pragma once

// ASetupWindowD: the data-set settings of a host repository, on a notebook
// with one tab per file type (Default, Book, Bkshelf, Bklshelf). The tabs
// are loaded from the working copy at the page's first showing and keep
// the user's edits afterwards; Finish checks the three qualifiers, writes
// the tabs back and derives the definition's qualifier lists from them.

#include <array>

#include "librarian/arepositorysetupwindow.h"
#include "platform/ui/ipagehandle.h"

class AGeneralNotebookPage;
class INotebook;
class IStaticText;
class IViewPort;

class ASetupWindowD : public ARepositorySetupWindow {
public:
  enum ControlOffset : unsigned long {
    notebookId = 1,
    defaultViewPortId = 2,
    bookViewPortId = 14,
    bkshelfViewPortId = 16,
    buttonRowId = 18,
    backId = 19,
    finishId = 20,
    cancelButtonId = 21,
    helpId = 22,
    flyOverId = 23,
    headingId = 25,
    bklshelfViewPortId = 36,
  };
  static const INotificationId nextId;
  static const INotificationId previousId;

  ASetupWindowD(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent, IWindow *owner,
                const IRectangle &rect, const IFrameWindow::Style &style, const char *title);
  ~ASetupWindowD() override;

  static IRectangle defaultFramingSpec() { return ARepositorySetupWindow::defaultFramingSpec(); }
  static const char *defaultTitle() { return "Setup - Repository Definition for Halden Settings"; }
  ASetupWindowD &prepareWindow() override;

  void pushButtonNext() override;
  void setValues();
  AGeneralNotebookPage *page(fileTypeEnum type) const { return pages_[type]; }

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

private:
  bool isChanged() const;
  bool qualifierMissing(fileTypeEnum type, const char *message);

  IStaticText *heading_;
  INotebook *notebook_;
  std::array<IViewPort *, 4> viewPorts_{};
  std::array<AGeneralNotebookPage *, 4> pages_{};
  std::array<IFlyOverHelpHandler *, 4> pageHelp_{};
  bool initialLoad_ = true;
};
