#pragma once

// ARepositorySetupWindow: the base of the set-up wizard's pages. Each page
// is a frame window that edits the wizard's working copy of a definition
// (not owned), stores a field's value when the field loses the focus, and
// tells its observer (the wizard controller) where to go by notifications:
// "<page class>::nextId", "<page class>::previousId" and cancelId for its
// Cancel button and for its close box.
//
// The base makes the page's canvas and the button row (Back, Next or
// Finish, Cancel, Help), owns the controls a page makes with addControl and
// lays them out from the page's table of cells, answers Help with the topic
// of the host type chosen in the wizard, asks before a catalogue is erased,
// and refuses characters that a page names for a field with a beep.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/iobserver.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"

class ARepositoryIntermediateSettings;
class ASetupCatalogEraser;
class IFlyOverHelpHandler;
class IInfoArea;
class IMultiCellCanvas;
class IPushButton;
class ISetCanvas;

class ARepositorySetupWindow : public IFrameWindow, public IObserver, public IKeyboardHandler {
public:
  enum fileTypeEnum { Default = 0, Book = 1, Bkshelf = 2, Bklshelf = 3 };
  static const INotificationId cancelId;

  // next and previous: the page's own notifications (static, outliving
  // the page).
  ARepositorySetupWindow(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                         IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style, const char *title,
                         const INotificationId &next, const INotificationId &previous);
  ~ARepositorySetupWindow() override;

  // Connects the page's notifications; the controller calls it once, after
  // the constructor.
  ARepositorySetupWindow &initializePart();
  ARepositorySetupWindow &setWindowTitle(const IString &title);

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
  // A cell of the page's canvas: column and row, and how many of each the
  // control spans.
  struct Cell {
    IWindow *control;
    unsigned long column, row, columns = 1, rows = 1;
  };
  // The canvas's spare space: the column and the rows that take it, and the
  // margin column and row that close the grid.
  struct Spare {
    unsigned long column;
    std::initializer_list<unsigned long> rows;
    unsigned long marginColumn, marginRow;
  };
  using ControlText = std::pair<IWindow *, const char *>;

  const INotificationId &nextNotification() const { return next_; }
  // A control on the canvas with the id offset past the page's id. The
  // page's own destructor calls deleteControls, so that the notifications
  // a control sends as it goes still reach the page's handlers; it lets go
  // of refused fields, deletes the controls in the reverse order of their
  // making, then the canvas.
  template <class Control, class... Args> Control *addControl(unsigned long offset, Args &&...args)
  {
    IWindow *parent = canvasWindow();
    auto *control = new Control(id() + offset, parent, parent, std::forward<Args>(args)...);
    controls_.push_back(control);
    return control;
  }
  void deleteControls();
  // Places the cells, gives the spare space and makes the canvas the
  // frame's client.
  void layOut(std::initializer_list<Cell> cells, const Spare &spare);
  void setTexts(std::initializer_list<ControlText> texts);
  // The fly-over help of each control.
  void setHelpTexts(std::initializer_list<ControlText> texts);
  // Connects the base, then each page its own controls.
  virtual void makeConnections() { connectBase(); }
  // The page observes these controls; their notifications are enabled.
  void observe(std::initializer_list<IWindow *> controls);

  // Builds the row of Back, Next (nextText), Cancel and Help with the ids
  // rowOffset and the four after it, on the page's canvas.
  ISetCanvas *createButtonRow(unsigned long rowOffset, const char *nextText);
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
  // Lets go of those fields; deleteControls calls it first.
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
  IWindow *canvasWindow() const;

  const INotificationId &next_;
  const INotificationId &previous_;
  IMultiCellCanvas *canvas_ = nullptr;
  std::vector<IWindow *> controls_;
  ASetupCatalogEraser *eraser_ = nullptr;
  ISetCanvas *buttonRow_ = nullptr;
  IInfoArea *infoArea_ = nullptr;
  IFlyOverHelpHandler *flyOver_ = nullptr;
  std::map<IWindow *, std::string> refused_;
};
