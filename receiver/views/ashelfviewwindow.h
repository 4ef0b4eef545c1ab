#pragma once
// AShelfViewWindow: shelves, one line each; the main Shelves view or a
// contents window of chosen products. "View contents" opens a modal Files
// window; under library management "Edit title" edits a shelf's title in
// place: Return or Enter keeps it (and marks the shelf file for the
// transfer), Esc or a click elsewhere puts the old title back.
#include <memory>

#include "platform/ui/icnredithandler.h"
#include "platform/ui/ikeyboardhandler.h"
#include "receiver/avaskwindow.h"

class AFileViewWindow;

class AShelfViewWindow : public AVaskWindow {
public:
  // The main view.
  AShelfViewWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                   const Style &style, const char *title);
  // A contents window, centred, with a dialog frame.
  AShelfViewWindow(unsigned long id, IWindow *owner, const IString &title);
  ~AShelfViewWindow() override;
  static IString defaultTitle();

  Boolean makeConnections() override;
  void closeView() override;
  IString objectLine(baseObject *object, const IString &piece) override;
  void fileMenuShowing() override;
  void editTitle() override;
  Boolean viewContents() override;
  void helpForWindow() override;
  void adjustFilterWindow() override;
  int sequenceNumber(baseObject *object) const override;
  void setSequenceNumber(baseObject *object, int number) override;
  virtual Boolean createContentsWindow(AVaskWindow *&window);
  virtual void buildView();
  Boolean isContentsForm() const { return contentsForm_; }
  AFileViewWindow *contentsWindow() const { return contents_; }
  // Between the start of a title edit and its end.
  Boolean isEditingTitle() const { return editingTitle_; }

protected:
  bool enter(ICnrEvent &event) override;
  bool makePopUpMenu(IMenuEvent &event) override;

private:
  class EditHandler;
  class KeyHandler;
  friend class EditHandler;
  friend class KeyHandler;
  void beginEdit();
  void endEdit();
  bool editKey(unsigned long virtualKey);

  std::unique_ptr<EditHandler> editHandler_;
  std::unique_ptr<KeyHandler> keyHandler_;
  Boolean contentsForm_ = false;
  Boolean editingTitle_ = false;
  AFileViewWindow *contents_ = nullptr;
};

// The title as an edit may store it: one line, without CR, LF or other
// control characters.
IString editedTitle(const IString &text);
