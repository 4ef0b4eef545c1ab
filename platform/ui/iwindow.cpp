/*
 * Implements the base window: a program-side object bound to one thread, with a shared state that
 * links it to its Qt widget. Setters store what must be read back and queue the rest for the Qt
 * side; getters answer from the state, or ask the Qt side and wait. Events run on the owner thread
 * through the window's handlers, for commands also through its parents' handlers, and then reach
 * default processing. Queued work holds the state, not the window, so it can find out that the
 * window is gone. Positions count upwards from the bottom left, so y is flipped where Qt is
 * involved.
 */
#include "platform/ui/iwindow.h"

#include "platform/base/iexception.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/internal/handlerlink.h"
#include "platform/ui/internal/qtwidgets.h"
#include "platform/ui/internal/windowregistry.h"
#include "platform/ui/internal/windowstate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>
#include <atomic>

using kvt::ui::WindowState;

const IWindow::Style IWindow::visible(kvt::style::bit(0));
const IWindow::Style IWindow::disabled(kvt::style::bit(1));
const IWindow::Style IWindow::tabStop(kvt::style::bit(2));
const IWindow::Style IWindow::group(kvt::style::bit(3));
const IWindow::Style IWindow::clipChildren(kvt::style::bit(4));
const IWindow::Style IWindow::clipSiblings(kvt::style::bit(5));
const IWindow::Style IWindow::saveBits(kvt::style::bit(6));

const INotificationId IWindow::focusId("IWindow::focus");
const INotificationId IWindow::systemCommandId("IWindow::systemCommand");
const INotificationId IWindow::commandId("IWindow::command");
const INotificationId IWindow::positionId("IWindow::position");
const INotificationId IWindow::sizeId("IWindow::size");
const INotificationId IWindow::enableId("IWindow::enable");
const INotificationId IWindow::visibilityId("IWindow::visibility");
const INotificationId IWindow::deleteId("IWindow::delete");

namespace kvt::ui {

namespace {

// The desktop: the parent of top-level windows. It has no widget; its size
// is the primary screen's.
class DesktopWindow : public IWindow {
public:
  DesktopWindow()
  {
    windowState()->isDesktop = true;
    windowState()->hasWidget = false;
    windowState()->visibleFlag = true;
  }
};

// The close box and Escape of a frame.
void requestClose(IWindow &frame)
{
  deliverSystemCommand(frame, ICommandEvent::systemClose);
}

// Initialising this constant registers the close function when the program starts; the comma
// expression just supplies a value for it.
[[maybe_unused]] const bool closeRequestSet = (setCloseRequest(&requestClose), true);

// The handlers of one window that are still attached when their turn
// comes (a handler may detach others, or itself, while it runs).
bool runHandlers(IWindow &window, IEvent &event)
{
  auto &state = *window.windowState();
  std::vector<HandlerLink *> handlers;
  {
    std::lock_guard lock(state.mutex);
    // Handlers run from a copy and without the lock, because they may attach or detach handlers
    // themselves.
    handlers = state.handlers;
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    {
      std::lock_guard lock(state.mutex);
      // A link that has left the list may already be destroyed, so it must be looked up before it
      // is used.
      if (std::find(state.handlers.begin(), state.handlers.end(), *it) == state.handlers.end())
        continue;
    }
    if (!(*it)->isHandlerEnabled())
      continue;
    // Names the window whose handlers are being asked, which changes as the event moves up to
    // parents.
    event.setWindow(&window);
    if ((*it)->dispatchHandlerEvent(event))
      return true;
    if (!state.window.load())
      return true;  // the window went away in the handler
  }
  return false;
}

} // namespace

// Offers the event to the window's handlers and, with bubble, to those of its parents below the
// desktop. The first handler that returns true ends it. True is also returned when the window is
// deleted on the way, so callers do not go on with it.
bool dispatchEvent(IWindow &window, IEvent &event, bool bubble, bool withDefault)
{
  // Held here so that the window pointer in it can still be read after a handler deletes the
  // window.
  auto control = window.windowState();
  IWindow *current = &window;
  while (current) {
    if (runHandlers(*current, event))
      return true;
    // The starting window may be gone even when a parent's handler ran, and then neither its
    // parents nor default processing are tried.
    if (!control->window.load())
      return true;
    if (!bubble)
      break;
    current = current->parent();
    if (current && current->windowState()->isDesktop)
      break;
  }
  if (!withDefault)
    return false;
  if (IWindow *start = control->window.load()) {
    // The event may still name the last parent asked, while default processing belongs to the
    // window where it started.
    event.setWindow(start);
    return start->defaultProcessingFor(event);
  }
  return false;
}

IWindow *desktop()
{
  static IWindow *instance = new DesktopWindow;  // never destroyed
  return instance;
}

// Finds the open windows directly under the desktop that have this id, sorted by rising order, so
// that the last one is the newest.
std::vector<std::shared_ptr<WindowState>> topLevelStates(unsigned long id)
{
  IWindow *dsk = desktop();
  const std::vector<std::shared_ptr<WindowState>> states = allWindowStates();
  std::vector<std::shared_ptr<WindowState>> found;
  for (const auto &s : states) {
    if (s->id.load() != id || s->isDesktop)
      continue;
    std::lock_guard lock(s->mutex);
    if (s->window.load() && s->parent == dsk && !s->closed)
      found.push_back(s);
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
  return found;
}

// Without a parent, or with the desktop, just top-level windows are searched. Otherwise the
// descendants of the parent are searched level by level; the parent itself is not a candidate.
IWindow *findWindow(unsigned long id, const IWindow *parent)
{
  if (!parent || parent->windowState()->isDesktop) {
    // The most recent one.
    const std::vector<std::shared_ptr<WindowState>> states = topLevelStates(id);
    return states.empty() ? nullptr : states.back()->window.load();
  }
  // Breadth first: direct children before grandchildren.
  std::vector<const IWindow *> level{parent};
  while (!level.empty()) {
    std::vector<const IWindow *> next;
    for (const IWindow *w : level) {
      std::vector<IWindow *> children;
      {
        // The lock covers just the copying of the child list, so two windows are not locked at
        // once.
        std::lock_guard lock(w->windowState()->mutex);
        children = w->windowState()->children;
      }
      for (IWindow *child : children)
        if (child->id() == id)
          return child;
      next.insert(next.end(), children.begin(), children.end());
    }
    level.swap(next);
  }
  return nullptr;
}

// Observers hear of the command before the handlers do. They may delete the window, so it is
// fetched again from the state, and the event is not passed on to parents.
void deliverSystemCommand(IWindow &window, unsigned long command)
{
  auto state = window.windowState();
  window.notifyObservers(IWindow::systemCommandId, IEventData(command));
  if (IWindow *w = state->window.load()) {
    IEvent event(w, IWindow::systemCommandEvent, IEventParameter1(command));
    dispatchEvent(*w, event, false);
  }
}

// Destroys the widget and, with auto-delete, the window object too, which must then have been made
// with new. The caller must not touch the window afterwards in that case.
void closeWindow(IWindow &window)
{
  auto state = window.windowState();
  bool autoDelete;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed)
      return;
    // Set under the lock and before the widget goes, so a second or nested close returns early.
    state->closed = true;
    // Read now, because the decision to delete is made after the lock has been released.
    autoDelete = state->autoDelete;
  }
  destroyWidget(state);
  if (autoDelete)
    delete &window;
}

} // namespace kvt::ui

// ------------------------------------------------------------------ IWindow

IWindow::IWindow() : d_(std::make_shared<WindowState>())
{
  // The creating thread becomes the owner: posted and sent events run there.
  d_->owner = IThread::current().createMessageQueue();
  d_->window = this;
  kvt::ui::registerWindow(d_);
}

IWindow::~IWindow()
{
  // Comes first, so that queued calls and lookups by handle find no window from here on.
  d_->window = nullptr;

  // Handlers that are still attached forget this window.
  std::vector<kvt::ui::HandlerLink *> handlers;
  IWindow *parent = nullptr;
  std::vector<IWindow *> children;
  {
    std::lock_guard lock(d_->mutex);
    // The lists are taken out under this window's lock, and relatives are locked later, one at a
    // time. Holding two window locks together could deadlock with a thread that takes them the
    // other way round.
    handlers.swap(d_->handlers);
    parent = d_->parent;
    children.swap(d_->children);
    d_->parent = nullptr;
  }
  for (kvt::ui::HandlerLink *h : handlers)
    h->forgetWindow(this);
  if (parent) {
    // The parent must drop its pointer to this window, or a later search through its children
    // would use a dead object.
    auto &ps = *parent->d_;
    std::lock_guard lock(ps.mutex);
    ps.children.erase(std::remove(ps.children.begin(), ps.children.end(), this), ps.children.end());
  }
  // Children are not deleted here; they live on without a parent.
  for (IWindow *child : children) {
    std::lock_guard lock(child->d_->mutex);
    child->d_->parent = nullptr;
  }
  kvt::ui::unregisterWindow(d_->handle);
  // Covers a window that is deleted without having been closed.
  kvt::ui::destroyWidget(d_);
}

unsigned long IWindow::id() const
{
  return d_->id.load();
}

IWindow &IWindow::setId(unsigned long id)
{
  d_->id = id;
  return *this;
}

IWindowHandle IWindow::handle() const
{
  return d_->handle;
}

IWindow *IWindow::parent() const
{
  std::lock_guard lock(d_->mutex);
  return d_->parent;
}

IWindow *IWindow::owner() const
{
  std::lock_guard lock(d_->mutex);
  return d_->ownerWindow;
}

IThreadId IWindow::threadId() const
{
  return d_->owner.id();
}

// Turns false on closing, which may be well before the object is deleted when auto-delete is off.
bool IWindow::isValid() const
{
  std::lock_guard lock(d_->mutex);
  return !d_->closed;
}

// Null for an unknown handle, and also for a window whose destructor has begun.
IWindow *IWindow::windowWithHandle(IWindowHandle handle)
{
  auto state = kvt::ui::stateByHandle(handle);
  return state ? state->window.load() : nullptr;
}

IWindow *IWindow::windowWithId(unsigned long id, const IWindow *parent)
{
  return kvt::ui::findWindow(id, parent);
}

IWindow *IWindow::desktopWindow()
{
  return kvt::ui::desktop();
}

IWindow *IWindow::activeWindow()
{
  // The handle, not the object, crosses threads: the object is looked up
  // on this side, where the registry knows whether it still exists.
  IWindowHandle handle = kvt::ui::query<IWindowHandle>([] {
    // An active Qt window that is not one of our frames gives handle 0, and so a null result.
    auto *frame = dynamic_cast<kvt::ui::FrameWidget *>(QApplication::activeWindow());
    return frame ? frame->state()->handle : IWindowHandle(0);
  });
  return handle ? windowWithHandle(handle) : nullptr;
}

// Records the new visibility at once and leaves the widget to a queued call. The values that call
// needs are copied under the lock, so it need not read them from the window later.
IWindow &IWindow::show(bool show)
{
  std::shared_ptr<kvt::ui::WindowState> ownerState;
  bool frame, modal;
  {
    std::lock_guard lock(d_->mutex);
    d_->visibleFlag = show;
    // Stays true after the first show, even when the window is hidden again.
    d_->shownOnce = d_->shownOnce || show;
    frame = d_->isFrame;
    modal = d_->inModalRun;
    if (d_->ownerWindow)
      ownerState = d_->ownerWindow->windowState();
  }
  kvt::ui::post([state = d_, show, frame, modal, ownerState] {
    if (QWidget *w = state->widget) {
      // A canvas that lays the control out later keeps it as it was set.
      w->setProperty("kvtHidden", !show);
      // True just when a hidden top-level frame is about to appear. Showing a visible frame again
      // neither prepares it anew nor moves the focus.
      const bool window = show && frame && w->isWindow() && !w->isVisible();
      // Preparation comes before the frame is visible, and the focus is set after it.
      if (window)
        kvt::ui::prepareFrameShow(*state, ownerState, modal);
      w->setVisible(show);
      if (window)
        kvt::ui::focusFirstField(w);
      if (show && w->isWindow() && QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise();
    }
  });
  return *this;
}

// Uses the flags that show() sets at once, so the answer can be ahead of the widget. A shown child
// of a hidden parent counts as not visible.
bool IWindow::isVisible() const
{
  // The window and all its parents carry the visible flag.
  const IWindow *w = this;
  while (w && !w->d_->isDesktop) {
    std::lock_guard lock(w->d_->mutex);
    if (!w->d_->visibleFlag)
      return false;
    w = w->d_->parent;
  }
  return true;
}

IWindow &IWindow::enable(bool enable)
{
  {
    std::lock_guard lock(d_->mutex);
    // Keeps what the program asked for, even while the frame stays greyed for another reason.
    d_->enabledFlag = enable;
  }
  kvt::ui::post([state = d_, enable] {
    // A frame greyed by a box without an owner stays so until the box ends.
    if (QWidget *w = state->widget) {
      auto *frame = dynamic_cast<kvt::ui::FrameWidget *>(w);
      w->setEnabled(enable && !(frame && frame->greyedByBoxes()));
    }
  });
  return *this;
}

// Tells the window's own flag; unlike isVisible, it does not look at the parents.
bool IWindow::isEnabled() const
{
  std::lock_guard lock(d_->mutex);
  return d_->enabledFlag;
}

IWindow &IWindow::setFocus()
{
  kvt::ui::post([state = d_] {
    if (QWidget *w = state->widget) {
      // A top-level window must be active before a widget in it can receive keys.
      if (w->isWindow())
        w->activateWindow();
      w->setFocus(Qt::OtherFocusReason);
    }
  });
  return *this;
}

// Asks the Qt side and waits for the answer. Without a widget the answer is false.
bool IWindow::hasFocus() const
{
  return kvt::ui::query<bool>([&] {
    QWidget *w = d_->widget;
    if (!w)
      return false;
    QWidget *focus = QApplication::focusWidget();
    // A widget that passes its focus on to an inner one through a focus proxy counts as focused
    // too.
    return focus == w || (focus && w->focusProxy() == focus) || (w->isWindow() && w->isActiveWindow() && focus == w);
  });
}

IString IWindow::text() const
{
  return kvt::ui::query<IString>([&] { return kvt::ui::widgetText(d_->widget); });
}

IWindow &IWindow::setText(const IString &text)
{
  kvt::ui::post([state = d_, text] { kvt::ui::setWidgetText(state->widget, text); });
  return *this;
}

// A font that was not set through setFont is reported as a default IFont, not as the one the
// widget draws with.
IFont IWindow::font() const
{
  {
    std::lock_guard lock(d_->mutex);
    if (d_->fontSet)
      return d_->font;
  }
  return IFont();
}

IWindow &IWindow::setFont(const IFont &font)
{
  {
    std::lock_guard lock(d_->mutex);
    d_->font = font;
    d_->fontSet = true;
  }
  kvt::ui::post([state = d_, font] {
    if (QWidget *w = state->widget)
      w->setFont(kvt::ui::toQFont(font));
  });
  return *this;
}

IWindow &IWindow::setForegroundColor(const IColor &color)
{
  kvt::ui::post([state = d_, color] {
    if (QWidget *w = state->widget) {
      QPalette p = w->palette();
      // Three roles are set because Qt widgets differ in the one they use: labels draw with
      // WindowText, entry fields with Text and buttons with ButtonText.
      p.setColor(QPalette::WindowText, kvt::ui::toQColor(color));
      p.setColor(QPalette::Text, kvt::ui::toQColor(color));
      p.setColor(QPalette::ButtonText, kvt::ui::toQColor(color));
      w->setPalette(p);
    }
  });
  return *this;
}

IWindow &IWindow::setBackgroundColor(const IColor &color)
{
  // Pale grey is the dialog background: here the window system's own, which
  // every other window has, with fields on it keeping their own background.
  const bool dialogBackground = color == IColor(IColor::paleGray);
  kvt::ui::post([state = d_, color, dialogBackground] {
    if (QWidget *w = state->widget) {
      QPalette p = w->palette();
      if (dialogBackground) {
        // The application's palette for this kind of widget, not the widget's present one, which
        // may hold an earlier colour.
        const QPalette standard = QApplication::palette(w);
        p.setColor(QPalette::Window, standard.color(QPalette::Window));
        p.setColor(QPalette::Base, standard.color(QPalette::Base));
      } else {
        p.setColor(QPalette::Window, kvt::ui::toQColor(color));
        p.setColor(QPalette::Base, kvt::ui::toQColor(color));
      }
      w->setPalette(p);
      // A child widget does not by itself paint its Window colour, so the new background would not
      // show on a plain one.
      w->setAutoFillBackground(true);
    }
  });
  return *this;
}

IWindow &IWindow::setMousePointer(const IPointerHandle &pointer)
{
  {
    std::lock_guard lock(d_->mutex);
    d_->pointer = pointer;
  }
  kvt::ui::post([state = d_, pointer] {
    if (QWidget *w = state->widget) {
      // A pointer that is not valid removes the widget's own cursor, and the parent's shows again.
      if (pointer.isValid())
        w->setCursor(kvt::ui::toQCursor(pointer));
      else
        w->unsetCursor();
    }
  });
  return *this;
}

IPointerHandle IWindow::mousePointer() const
{
  std::lock_guard lock(d_->mutex);
  return d_->pointer;
}

// Moves the mouse for the whole desktop, not relative to this window, and so returns the desktop
// window.
IWindow &IWindow::movePointerTo(const IPoint &desktopPosition)
{
  kvt::ui::post([desktopPosition] {
    long h = kvt::ui::parentHeight(nullptr);
    // Desktop y counts from the bottom and Qt's from the top: on a screen 1080 high, y 100 becomes
    // 980.
    QCursor::setPos(static_cast<int>(desktopPosition.x()), static_cast<int>(h - desktopPosition.y()));
  });
  return *desktopWindow();
}

IWindow &IWindow::refresh()
{
  kvt::ui::post([state = d_] {
    if (QWidget *w = state->widget)
      w->update();
  });
  return *this;
}

IWindow &IWindow::disableUpdate()
{
  return enableUpdate(false);
}

IWindow &IWindow::enableUpdate(bool enable)
{
  kvt::ui::post([state = d_, enable] {
    if (QWidget *w = state->widget)
      w->setUpdatesEnabled(enable);
  });
  return *this;
}

// Reads the present size from the Qt side first, so unlike moveSizeTo this has to wait for an
// answer.
IWindow &IWindow::moveTo(const IPoint &position)
{
  return moveSizeTo(IRectangle(position, size()));
}

IWindow &IWindow::sizeTo(const ISize &size)
{
  return moveSizeTo(IRectangle(position(), size));
}

IWindow &IWindow::moveSizeTo(const IRectangle &rect)
{
  kvt::ui::post([state = d_, rect] { kvt::ui::placeWidget(*state, rect); });
  return *this;
}

IPoint IWindow::position() const
{
  return rect().bottomLeft();
}

ISize IWindow::size() const
{
  return rect().size();
}

// Measured from the bottom left of the parent's area, or of the screen for a top-level window. A
// window without a widget gives an empty rectangle.
IRectangle IWindow::rect() const
{
  // The desktop has no widget to ask, so its size comes from the screen.
  if (d_->isDesktop)
    return IRectangle(IPoint(0, 0), kvt::ui::desktopSize());
  return kvt::ui::query<IRectangle>([&] {
    QWidget *w = d_->widget;
    if (!w)
      return IRectangle();
    QWidget *area = w->isWindow() ? nullptr : w->parentWidget();
    return kvt::ui::fromQtRect(w->geometry(), kvt::ui::parentHeight(area));
  });
}

IWindow &IWindow::setMinimumSize(const ISize &size)
{
  {
    std::lock_guard lock(d_->mutex);
    d_->minimumSize = size;
  }
  kvt::ui::post([state = d_, size] {
    if (QWidget *w = state->widget)
      w->setMinimumSize(static_cast<int>(size.width()), static_cast<int>(size.height()));
  });
  return *this;
}

ISize IWindow::minimumSize() const
{
  std::lock_guard lock(d_->mutex);
  return d_->minimumSize;
}

// Goes through Qt's global coordinates; null or the desktop on either side means screen
// coordinates. Take a widget 200 high with its top left at Qt (50, 100) on a screen 1080 high:
// point (10, 20) is Qt (10, 180) inside it, (60, 280) on the screen, and so (60, 800) for the
// desktop.
IPoint IWindow::mapPoint(const IPoint &point, const IWindow *from, const IWindow *to)
{
  auto fromState = from ? from->d_ : nullptr;
  auto toState = to ? to->d_ : nullptr;
  return kvt::ui::query<IPoint>([&] {
    long screenH = kvt::ui::parentHeight(nullptr);
    auto toGlobal = [&](const std::shared_ptr<WindowState> &s, const IPoint &p) -> QPoint {
      // A window that has no widget is treated like the desktop, so its point is taken as a screen
      // position.
      if (!s || s->isDesktop || !s->widget)
        return QPoint(static_cast<int>(p.x()), static_cast<int>(screenH - p.y()));
      QWidget *w = s->widget;
      return w->mapToGlobal(QPoint(static_cast<int>(p.x()), static_cast<int>(w->height() - p.y())));
    };
    QPoint global = toGlobal(fromState, point);
    if (!toState || toState->isDesktop || !toState->widget)
      return IPoint(global.x(), screenH - global.y());
    QWidget *w = toState->widget;
    QPoint local = w->mapFromGlobal(global);
    return IPoint(local.x(), w->height() - local.y());
  });
}

// Queues the event for the owner thread and does not report its result. Command events go on to
// the parents; others stay with this window.
const IWindow &IWindow::postEvent(unsigned long eventId, const IEventParameter1 &p1, const IEventParameter2 &p2) const
{
  kvt::ui::postToOwner(d_, [eventId, p1, p2](IWindow &window) {
    IEvent event(&window, eventId, p1, p2);
    kvt::ui::dispatchEvent(window, event, eventId == commandEvent);
  });
  return *this;
}

// Runs the event on the owner thread and waits for it, so the result can be returned. If the
// window is gone by then, the result is a default one.
IEventResult IWindow::sendEvent(unsigned long eventId, const IEventParameter1 &p1, const IEventParameter2 &p2) const
{
  IEventResult result;
  auto state = d_;
  // The task refers to local variables of this call, so it has to be finished before the call
  // returns.
  state->owner.sendTask([&] {
    if (IWindow *window = state->window.load()) {
      IEvent event(window, eventId, p1, p2);
      kvt::ui::dispatchEvent(*window, event, eventId == commandEvent);
      result = event.result();
    }
  });
  return result;
}

// Posts the event instead of closing directly, so handlers can take it before default processing
// destroys the window. With auto-delete the pointer must not be relied on after this.
IWindow &IWindow::close()
{
  postEvent(IWindow::closeEvent);
  return *this;
}

IWindow &IWindow::setAutoDeleteObject(bool autoDelete)
{
  std::lock_guard lock(d_->mutex);
  d_->autoDelete = autoDelete;
  return *this;
}

bool IWindow::isAutoDeleteObject() const
{
  std::lock_guard lock(d_->mutex);
  return d_->autoDelete;
}

bool IWindow::defaultProcessingFor(IEvent &event)
{
  return defaultProcessing(event);
}

// Reached when no handler has taken the event. True means that it was dealt with here.
bool IWindow::defaultProcessing(IEvent &event)
{
  switch (event.eventId()) {
  case IWindow::closeEvent:
    // May delete this object, so nothing of it is used afterwards.
    kvt::ui::closeWindow(*this);
    return true;
  default:
    return false;
  }
}
