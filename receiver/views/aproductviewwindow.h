#pragma once
// AProductViewWindow: the products of the package, one line each; "View
// contents" opens a modal Shelves window of the chosen products' shelves.
#include "receiver/avaskwindow.h"

class AShelfViewWindow;

class AProductViewWindow : public AVaskWindow {
public:
  AProductViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                     const Style &style, const char *title);
  ~AProductViewWindow() override;
  static IString defaultTitle();

  IString objectLine(baseObject *object, const IString &piece) override;
  void fileMenuShowing() override;
  Boolean viewContents() override;
  void helpForWindow() override;
  void adjustFilterWindow() override;
  int sequenceNumber(baseObject *object) const override;
  void setSequenceNumber(baseObject *object, int number) override;
  virtual Boolean createContentsWindow(AVaskWindow *&window);
  // The open contents window, null when none.
  AShelfViewWindow *contentsWindow() const { return contents_; }

protected:
  bool enter(ICnrEvent &event) override;
  bool makePopUpMenu(IMenuEvent &event) override;

private:
  AShelfViewWindow *contents_ = nullptr;
};
