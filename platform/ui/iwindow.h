#pragma once

// IWindow: the base of every window and control. A window belongs to the
// thread that created it (its owner thread): its handlers, its notifications
// and its observers run there, through that thread's message loop. Calls on
// a window may come from any thread; calls that change it are queued to the
// window system and return at once, calls that read it wait for the answer
// (values the window keeps on its own side are answered at once).
//
// Coordinates have their origin at the lower-left corner of the parent's
// area, y growing upward.

#include "platform/base/inotifier.h"
#include "platform/base/irectangle.h"
#include "platform/base/istring.h"
#include "platform/os/ithread.h"
#include "platform/ui/icolor.h"
#include "platform/ui/ievent.h"
#include "platform/ui/ifont.h"
#include "platform/ui/ipointerhandle.h"
#include "platform/ui/iwindowhandle.h"
#include "platform/ui/iwindowstyle.h"

#include <memory>
#include <vector>

namespace kvt::ui {
struct WindowState;
}

class IWindow : public INotifier {
public:
  using Style = IWindowStyle;

  // Event ids that windows understand when posted or sent.
  enum EventId : unsigned long {
    closeEvent = 0x0010,
    commandEvent = 0x0111,
    systemCommandEvent = 0x0112,
    userEvent = 0x0400,
  };

  static const Style visible;
  static const Style disabled;
  static const Style tabStop;
  static const Style group;
  static const Style clipChildren;
  static const Style clipSiblings;
  static const Style saveBits;

  // Notification ids (eventData: 1 gained / 0 lost for focus; the command
  // id for systemCommand).
  static const INotificationId focusId;
  static const INotificationId systemCommandId;
  static const INotificationId commandId;
  static const INotificationId positionId;
  static const INotificationId sizeId;
  static const INotificationId enableId;
  static const INotificationId visibilityId;
  static const INotificationId deleteId;

  IWindow(const IWindow &) = delete;
  IWindow &operator=(const IWindow &) = delete;
  ~IWindow() override;

  // Identity and family.
  unsigned long id() const;
  IWindow &setId(unsigned long id);
  IWindowHandle handle() const;
  IWindow *parent() const;
  IWindow *owner() const;
  IThreadId threadId() const;
  bool isValid() const;  // the window exists (it was not closed)
  static IWindow *windowWithHandle(IWindowHandle handle);
  // A window with this id among the parent's descendants (direct children
  // first); with the desktop as parent, the most recent top-level window.
  static IWindow *windowWithId(unsigned long id, const IWindow *parent);
  static IWindow *desktopWindow();
  // The program's top-level window that is active (holds the keyboard
  // focus); null when none of the program's frames is.
  static IWindow *activeWindow();

  // State.
  virtual IWindow &show(bool show = true);
  IWindow &hide() { return show(false); }
  bool isVisible() const;
  virtual IWindow &enable(bool enable = true);
  IWindow &disable() { return enable(false); }
  bool isEnabled() const;
  virtual IWindow &setFocus();
  bool hasFocus() const;
  virtual IString text() const;
  virtual IWindow &setText(const IString &text);

  // Looks.
  IFont font() const;
  virtual IWindow &setFont(const IFont &font);
  IWindow &setForegroundColor(const IColor &color);
  IWindow &setBackgroundColor(const IColor &color);
  IWindow &setMousePointer(const IPointerHandle &pointer);
  IPointerHandle mousePointer() const;
  static IWindow &movePointerTo(const IPoint &desktopPosition);
  IWindow &refresh();
  // Screen updates off while a window changes a lot, then on again.
  IWindow &disableUpdate();
  IWindow &enableUpdate(bool enable = true);

  // Place and size, in the parent's coordinates.
  IWindow &moveTo(const IPoint &position);
  IWindow &sizeTo(const ISize &size);
  virtual IWindow &moveSizeTo(const IRectangle &rect);
  IPoint position() const;
  ISize size() const;
  IRectangle rect() const;
  IWindow &setMinimumSize(const ISize &size);
  ISize minimumSize() const;
  static IPoint mapPoint(const IPoint &point, const IWindow *from, const IWindow *to);

  // Events to the window's handlers on its owner thread. postEvent queues
  // and returns; sendEvent waits for the result (and runs inline on the
  // owner thread).
  const IWindow &postEvent(unsigned long eventId, const IEventParameter1 &p1 = IEventParameter1(),
                           const IEventParameter2 &p2 = IEventParameter2()) const;
  IEventResult sendEvent(unsigned long eventId, const IEventParameter1 &p1 = IEventParameter1(),
                         const IEventParameter2 &p2 = IEventParameter2()) const;

  // Closes the window (a close request that its owner thread carries out).
  // A window marked to delete its object is deleted then.
  virtual IWindow &close();
  IWindow &setAutoDeleteObject(bool autoDelete = true);
  bool isAutoDeleteObject() const;

  // For the layer's own use: the state it keeps for this window, and the
  // window's default processing of an event that no handler took.
  const std::shared_ptr<kvt::ui::WindowState> &windowState() const { return d_; }
  bool defaultProcessingFor(IEvent &event);

protected:
  IWindow();

  // What a window does with an event that no handler took: true when done.
  virtual bool defaultProcessing(IEvent &event);

private:
  std::shared_ptr<kvt::ui::WindowState> d_;
};

// The window tree and the dispatch of events, for the layer's own use.
namespace kvt::ui {

// Lets the handlers of the window, then of its parents while unhandled
// (when bubble is set), see the event; then, unless withDefault is off, the
// window's own default processing. True when handled.
bool dispatchEvent(IWindow &window, IEvent &event, bool bubble, bool withDefault = true);

// The parent of top-level windows.
IWindow *desktop();
IWindow *findWindow(unsigned long id, const IWindow *parent);
// Every open top-level window with this id, oldest first; the states stay
// valid while held even when a window goes.
std::vector<std::shared_ptr<WindowState>> topLevelStates(unsigned long id);

// A system command as the frame's system menu gives it: the frame's
// observers hear of it, then its handlers get it (owner thread).
void deliverSystemCommand(IWindow &window, unsigned long command);
// Marks the window closed, takes its widget away and deletes the object
// when it is marked so (owner thread).
void closeWindow(IWindow &window);

} // namespace kvt::ui
