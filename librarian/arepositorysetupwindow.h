#pragma once

// ARepositorySetupWindow: the base of the set-up wizard's pages. Each page
// is a frame window that edits the wizard's working copy of a definition
// (not owned), stores a field's value when the field loses the focus, and
// tells its observer (the wizard controller) where to go by notifications:
// "<page class>::nextId", "<page class>::previousId" and cancelId for its
// Cancel button and for its close box.
//
// The base builds the button row (Back, Next or Finish, Cancel, Help),
// answers Help with the topic of the host type chosen in the wizard, asks
// before a catalogue is erased, and refuses characters that a page names
// for a field with a beep.

#include <map>
#include <string>

#include "platform/base/iobserver.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"

class ARepositoryIntermediateSettings;
class ASetupCatalogEraser;
class IFlyOverHelpHandler;
class IInfoArea;
class IPushButton;
class ISetCanvas;

class ARepositorySetupWindow : public IFrameWindow, public IObserver, public IKeyboardHandler {
public:
  enum fileTypeEnum { Default = 0, Book = 1, Bkshelf = 2, Bklshelf = 3 };
  static const INotificationId cancelId;

  ARepositorySetupWindow(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                         IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style,
                         const char *title);
  ~ARepositorySetupWindow() override;

  // 600 x 450, centred on the desktop.
  static IRectangle defaultFramingSpec();

  // Loads the page's controls from the working copy; the controller calls
  // it each time it shows the page.
  virtual ARepositorySetupWindow &prepareWindow() { return *this; }

  ARepositoryIntermediateSettings *repositoryLocal() const { return repositoryLocal_; }
  // The catalogue that a finished set-up erases; without one the working
  // copy's own catalogue file is asked about and no lock is taken.
  void setCatalogEraser(ASetupCatalogEraser *eraser) { eraser_ = eraser; }

  void pushButtonHelp();
  // True when the wizard may go on: the catalogue is valid, or there is
  // none, or the user agreed to its erase (and its lock is now held).
  bool queryEraseCatalog();

  virtual void pushButtonNext() = 0;
  virtual void pushButtonPrevious();
  virtual void pushButtonCancel();

protected:
  // The page's own notification ids.
  virtual const INotificationId &nextNotification() const = 0;
  virtual const INotificationId &previousNotification() const = 0;

  // Builds the row of Back, Next (nextText), Cancel and Help with the ids
  // rowOffset and the four after it, in the canvas.
  ISetCanvas *createButtonRow(IWindow *canvas, unsigned long rowOffset, const char *nextText);
  // The fly-over text part at the frame's foot with its handler.
  void createFlyOver(unsigned long offset);
  IFlyOverHelpHandler *flyOver() const { return flyOver_; }
  // The page observes itself and its buttons; notifications are enabled.
  void connectBase();
  // The close box, the system menu's Close and the four buttons; true when
  // the event was one of them.
  bool dispatchCommon(const INotificationEvent &event);
  // Typed characters of chars are refused in field, with a beep.
  void refuseCharacters(IWindow *field, const char *chars);
  // Lets go of those fields; a page calls it before it deletes them.
  void stopRefusingCharacters();
  bool characterKey(IKeyboardEvent &event) override;

  // Shows message over the page and puts the focus into field.
  void refuse(const char *message, IWindow *field);

  IPushButton *backButton_ = nullptr;
  IPushButton *nextButton_ = nullptr;
  IPushButton *cancelButton_ = nullptr;
  IPushButton *helpButton_ = nullptr;

private:
  ARepositoryIntermediateSettings *repositoryLocal_;
  ASetupCatalogEraser *eraser_ = nullptr;
  ISetCanvas *buttonRow_ = nullptr;
  IInfoArea *infoArea_ = nullptr;
  IFlyOverHelpHandler *flyOver_ = nullptr;
  std::map<IWindow *, std::string> refused_;
};
