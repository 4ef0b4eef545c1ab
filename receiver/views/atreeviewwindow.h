/*
 * Fits a tree view into AVaskWindow by overriding the hooks for find results, the end of a fill,
 * line texts, menus, help and a record's sequence number, so code holding an AVaskWindow pointer
 * reaches them by virtual dispatch; scrollToFirst is a new virtual.
 */
#pragma once
// ATreeViewWindow: the package as a tree of products, their shelves and
// the shelves' files.
#include "receiver/avaskwindow.h"

class ATreeViewWindow : public AVaskWindow {
public:
  ATreeViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                  const Style &style, const char *title);
  ~ATreeViewWindow() override;
  static IString defaultTitle();

  Boolean showFindMatch(const IString &text, baseObject *object) override;
  int finishFill(Boolean flag) override;
  IString objectLine(baseObject *object, const IString &piece) override;
  void fileMenuShowing() override;
  void helpForWindow() override;
  int sequenceNumber(baseObject *object) const override;
  void setSequenceNumber(baseObject *object, int number) override;
  virtual void scrollToFirst();

protected:
  bool makePopUpMenu(IMenuEvent &event) override;
};
