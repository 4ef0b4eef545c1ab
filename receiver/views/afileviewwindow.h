/*
 * Declares a file list window with two constructors, whose form is held in contentsForm_ and
 * reported by isContentsForm().
 */
#pragma once
// AFileViewWindow: softcopy files, one line each; the main Files view or a
// contents window of chosen shelves.
#include "receiver/avaskwindow.h"

class AFileViewWindow : public AVaskWindow {
public:
  AFileViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                  const Style &style, const char *title);
  // AShelfViewWindow uses this constructor, with itself as owner, when the user views the contents
  // of shelves.
  AFileViewWindow(unsigned long id, IWindow *owner, const IString &title);
  ~AFileViewWindow() override;
  static IString defaultTitle();

  void closeView() override;
  IString objectLine(baseObject *object, const IString &piece) override;
  void fileMenuShowing() override;
  void helpForWindow() override;
  void adjustFilterWindow() override;
  int sequenceNumber(baseObject *object) const override;
  void setSequenceNumber(baseObject *object, int number) override;
  virtual void buildView();
  Boolean isContentsForm() const { return contentsForm_; }

protected:
  bool makePopUpMenu(IMenuEvent &event) override;

private:
  // Private and without a setter, so code outside the class can read the form but not switch it.
  Boolean contentsForm_ = false;
};
