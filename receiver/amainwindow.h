#pragma once
// AMainWindow: the receiver's invisible controller of one pass. It builds
// the five views, has them filled from the package, shows the view that
// the profile names, switches views, hides them around a transfer,
// restarts the receiver for Open another source and Refresh, and ends the
// pass when a view is closed. It owns the views: closing or deleting it
// closes them.
#include <vector>

#include "platform/base/iobserver.h"
#include "platform/ui/iobjectwindow.h"

class AVaskWindow;
class ICnrCtl;
class IFont;

class AMainWindow : public IObjectWindow, public IObserver {
public:
  explicit AMainWindow(int *restartFlag);
  ~AMainWindow() override;

  // Builds, fills and shows the views, then connects the controller. A
  // view that cannot be created ends the program (the job's thread under
  // library management).
  virtual void buildWindows();
  virtual AMainWindow &initializePart();
  virtual void switchView(int viewNumber);
  virtual void quit();
  virtual void hide(AVaskWindow *view);
  virtual void activateView(AVaskWindow *view);
  virtual bool makeConnections();
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

  // Puts the package read by aDescriptor into the containers; under
  // library management only shelves and files, with their statuses.
  void fillContainers(ICnrCtl *products, ICnrCtl *shelves, ICnrCtl *files, ICnrCtl *tree);

  // The profile's active view, or 2 (Shelves, stored) when it is outside
  // 0 to 4.
  static int activeViewNumber();
  // The step text the fill shows: "2 of 2" or "4 of 4" by its last digit.
  static IString finalStepText(const IString &stepText);
  // The entry-field font shrunk to at most 24 pixels high: the same face
  // first, then "Courier", from one point less down to 5.
  static IFont shrunkFont(const IFont &font);

private:
  AVaskWindow *activeView() const;
  void freeTreeCopies();

  int *restartFlag_;
  // Shelves and files copied for the tree: owned by the pass.
  std::vector<class baseObject *> treeCopies_;
};
