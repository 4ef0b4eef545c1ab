/*
 * Connects suite windows, each owned by a suite thread, to the Qt widgets that show them. Creation
 * records flags, parent and owner in the shared WindowState on the calling thread, then posts a
 * task that makes the widget, attaches an event watch and places it. The watch turns Qt's focus,
 * mouse, menu and geometry events into tasks for the window's owner thread. Keys make a round
 * trip: the widget gets an intercepted key only after the owner thread has answered that it may.
 */
#include "platform/ui/internal/qtbridge.h"

#include "platform/base/iexception.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imouseclickevent.h"
#include "platform/ui/internal/eventids.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSplitter>

#include <algorithm>
#include <deque>
#include <mutex>

namespace kvt::ui {

// ------------------------------------------------------ widget creation

namespace {

IWindowStyle styleVisible()
{
  return IWindowStyle(kvt::style::bit(0));
}
IWindowStyle styleDisabled()
{
  return IWindowStyle(kvt::style::bit(1));
}

// The area's type decides who lays the widget out. Only a CanvasWidget uses rect; a splitter or a
// layout sets the geometry itself. With a null area, or one of no known kind, nothing is done.
void placeInParent(QWidget *widget, QWidget *area, const IRectangle &rect)
{
  if (auto *canvas = dynamic_cast<CanvasWidget *>(area))
    canvas->place(widget, rect);
  else if (dynamic_cast<CellCanvasWidget *>(area))
    widget->hide();  // shown once it has a cell
  else if (auto *splitter = qobject_cast<QSplitter *>(area))
    splitter->addWidget(widget);
  else if (area && area->layout())
    area->layout()->addWidget(widget);
}

std::mutex creationFailuresMutex;
std::vector<unsigned long> creationFailures;

// Uses up one entry, so an id listed twice fails two creations and the third goes through.
bool takeCreationFailure(unsigned long windowId)
{
  std::lock_guard lock(creationFailuresMutex);
  const auto found = std::find(creationFailures.begin(), creationFailures.end(), windowId);
  if (found == creationFailures.end()) return false;
  creationFailures.erase(found);
  return true;
}

} // namespace

void failNextCreation(unsigned long windowId)
{
  std::lock_guard lock(creationFailuresMutex);
  creationFailures.push_back(windowId);
}

void clearCreationFailures()
{
  std::lock_guard lock(creationFailuresMutex);
  creationFailures.clear();
}

void createWidget(IWindow &window, IWindow *parent, const IRectangle &rect, const IWindowStyle &style,
                  std::function<QWidget *(QWidget *parentArea)> make)
{
  // Tested before any state changes, so a creation refused here leaves no entry among the parent's
  // children.
  if (takeCreationFailure(window.id()))
    ITHROW(IResourceExhausted("The window system could not create the window."));
  auto state = window.windowState();
  IWindow *p = parent ? parent : desktop();
  bool visible = style.contains(styleVisible());
  bool enabled = !style.contains(styleDisabled());
  // Fetched on the calling thread, so that the posted task holds the owner's state and never
  // touches the owner's IWindow.
  std::shared_ptr<WindowState> ownerState;
  {
    std::lock_guard lock(state->mutex);
    state->parent = p;
    state->visibleFlag = visible;
    state->enabledFlag = enabled;
    if (state->ownerWindow)
      ownerState = state->ownerWindow->windowState();
  }
  // The child's lock was released above, so this function does not hold it while it takes the
  // parent's.
  auto parentState = p->windowState();
  if (!parentState->isDesktop) {
    std::lock_guard lock(parentState->mutex);
    parentState->children.push_back(&window);
  }
  if (!isServiceRunning())
    ITHROW(IInvalidRequest("No window service runs in this process: windows need kvt::runProgram."));

  // Captured by value, as the task may run after this call has returned and its reference
  // parameters are gone.
  post([state, parentState, ownerState, rect, visible, enabled, make = std::move(make)] {
    QWidget *area = nullptr;
    if (!parentState->isDesktop) {
      area = childArea(*parentState);
      if (!area)
        return;  // the parent is gone already
    }
    QWidget *widget = make(area);
    if (!widget)
      return;
    state->widget = widget;
    // make may have set a separate area for children; otherwise they go straight into the widget.
    if (!state->childArea)
      state->childArea = widget;
    widget->setProperty("kvtHandle", QVariant::fromValue<qulonglong>(state->handle));
    watchWidget(state, widget);
    widget->setEnabled(enabled);
    if (parentState->isDesktop) {
      if (!rect.isEmpty())
        widget->setGeometry(toQtRect(rect, parentHeight(nullptr)));
      if (visible) {
        // Must come before show(): it may change the window type, and that is done only while the
        // window is hidden.
        prepareFrameShow(*state, ownerState, false);
        widget->show();
      }
    } else if (widget->parentWidget() == area) {
      // Set before placing, because a cell canvas reads this property when the widget gets its
      // cell and shows it unless it is true.
      widget->setProperty("kvtHidden", !visible);
      placeInParent(widget, area, rect);
      // Hidden after placing, since a visible QSplitter shows a widget as it is added. A visible
      // child of a cell canvas is not shown here; it waits for its cell.
      if (!visible)
        widget->hide();
      else if (!dynamic_cast<CellCanvasWidget *>(area))
        widget->show();
    }
  });
}

// ------------------------------------------------------------- events

namespace {

// What is needed to build a key press again: Qt's own event object does not outlive the filter
// call.
struct PendingKey {
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
};

IKeyboardEvent::VirtualKey virtualKeyOf(int key, Qt::KeyboardModifiers mods)
{
  switch (key) {
  case Qt::Key_Backspace: return IKeyboardEvent::backSpace;
  case Qt::Key_Tab: return IKeyboardEvent::tab;
  case Qt::Key_Backtab: return IKeyboardEvent::backTab;
  case Qt::Key_Return: return IKeyboardEvent::newLine;
  case Qt::Key_Enter: return IKeyboardEvent::enter;
  case Qt::Key_Escape: return IKeyboardEvent::esc;
  case Qt::Key_Space: return IKeyboardEvent::space;
  case Qt::Key_PageUp: return IKeyboardEvent::pageUp;
  case Qt::Key_PageDown: return IKeyboardEvent::pageDown;
  case Qt::Key_End: return IKeyboardEvent::end;
  case Qt::Key_Home: return IKeyboardEvent::home;
  case Qt::Key_Left: return IKeyboardEvent::left;
  case Qt::Key_Up: return IKeyboardEvent::up;
  case Qt::Key_Right: return IKeyboardEvent::right;
  case Qt::Key_Down: return IKeyboardEvent::down;
  case Qt::Key_Insert: return IKeyboardEvent::insert;
  case Qt::Key_Delete: return IKeyboardEvent::deleteKey;
  default: break;
  }
  (void)mods;
  // Relies on both enumerations numbering F1 to F12 in sequence: F3 gives f1 + 2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
    return static_cast<IKeyboardEvent::VirtualKey>(IKeyboardEvent::f1 + (key - Qt::Key_F1));
  return IKeyboardEvent::none;
}

unsigned modifierBits(Qt::KeyboardModifiers mods)
{
  unsigned bits = 0;
  if (mods & Qt::ShiftModifier)
    bits |= IKeyboardEvent::shift;
  if (mods & Qt::ControlModifier)
    bits |= IKeyboardEvent::ctrl;
  if (mods & Qt::AltModifier)
    bits |= IKeyboardEvent::alt;
  return bits;
}

// Reports one widget's events to its window's owner thread.
class EventWatch : public QObject {
public:
  // The widget is the QObject parent, so Qt deletes the watch together with it.
  EventWatch(std::shared_ptr<WindowState> state, QWidget *widget)
      : QObject(widget), state_(std::move(state)), widget_(widget)
  {
  }

  // Returning true keeps the event from its receiver. The filter also sits on a scroll area's
  // viewport and a combo box's line edit, so watched may differ from widget_.
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    // A greyed window's handlers hear no input, as the window system gives
    // it none; what is sent to it straight is dropped here.
    if (!widget_->isEnabled() && isInput(event->type()))
      return true;
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (watched == widget_)
        reportFocus(event->type() == QEvent::FocusIn);
      break;
    case QEvent::KeyPress:
      return keyPress(static_cast<QKeyEvent *>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (state_->reportMouse)
        reportMouse(static_cast<QMouseEvent *>(event));
      break;
    case QEvent::ContextMenu:
      if (watched == widget_ && state_->reportPopUp) {
        reportPopUp(static_cast<QContextMenuEvent *>(event)->pos());
        // Consumed, so that the widget does not open a context menu of its own as well.
        return true;
      }
      break;
    case QEvent::Move:
    case QEvent::Resize:
      if (watched == widget_ && widget_->isWindow())
        reportGeometry(event->type() == QEvent::Move);
      break;
    default:
      break;
    }
    return false;
  }

  // The owner thread's answer to the oldest key it was given.
  void keyAnswered(bool passOn)
  {
    if (keys_.empty())
      return;
    // Answers carry no key id: the pairing holds only while each queued key gets exactly one
    // answer, in order.
    PendingKey key = keys_.front();
    keys_.pop_front();
    if (!passOn || !widget_)
      return;
    // sendEvent comes back through eventFilter before it returns; the flag lets the copy through
    // instead of queueing it for the owner again.
    passing_ = true;
    QKeyEvent copy(QEvent::KeyPress, key.key, key.modifiers, key.text);
    QCoreApplication::sendEvent(keyTarget(), &copy);
    passing_ = false;
  }

private:
  static bool isInput(QEvent::Type type)
  {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
    }
  }

  QWidget *keyTarget()
  {
    // In an editable combo box the typing belongs to the inner line edit.
    if (auto *combo = qobject_cast<QComboBox *>(widget_.data()); combo && combo->lineEdit())
      return combo->lineEdit();
    return widget_;
  }

  void reportFocus(bool gained)
  {
    postToOwner(state_, [gained](IWindow &window) {
      IEvent event(&window, gained ? eventSetFocus : eventKillFocus);
      dispatchEvent(window, event, false);
      if (window.windowState()->window.load())
        window.notifyObservers(IWindow::focusId, IEventData(gained ? 1 : 0));
    });
  }

  bool keyPress(QKeyEvent *event)
  {
    if (passing_ || !state_->interceptKeys)
      return false;
    // Queued before the task is posted, so the answer finds it at the front once earlier keys are
    // answered.
    keys_.push_back(PendingKey{event->key(), event->modifiers(), event->text()});
    QString text = event->text();
    // Stays 0 unless the key gives one character from 32 to 255. Ctrl+A yields text of code 1 and
    // so sends 0; Return yields code 13, also below 32, and gets its character from the branch
    // below.
    char character = 0;
    if (text.size() == 1 && text[0].unicode() < 256 && text[0].unicode() >= 32)
      character = static_cast<char>(text[0].unicode());
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
      character = '\r';
    unsigned long packed = IKeyboardEvent::pack(character, virtualKeyOf(event->key(), event->modifiers()),
                                                modifierBits(event->modifiers()));
    // The tasks capture the state and not this watch, which may be deleted with its widget before
    // they run.
    auto state = state_;
    state->owner.postTask([state, packed] {
      bool passOn = false;
      if (IWindow *window = state->window.load()) {
        IEvent key(window, eventChar, IEventParameter1(packed));
        passOn = !dispatchEvent(*window, key, true, false);
      }
      // Posted even when the window is gone; the key is then dropped, but the queue still moves
      // on.
      post([state, passOn] {
        if (auto *watch = dynamic_cast<EventWatch *>(state->watch.data()))
          watch->keyAnswered(passOn);
      });
    });
    return true;
  }

  void reportMouse(QMouseEvent *event)
  {
    // Buttons other than right and middle, side buttons included, count as button1.
    IMouseClickEvent::MouseButton button = event->button() == Qt::RightButton    ? IMouseClickEvent::button2
                                           : event->button() == Qt::MiddleButton ? IMouseClickEvent::button3
                                                                                 : IMouseClickEvent::button1;
    // Taken from the global position because the event may come from the viewport, whose origin
    // can differ from the widget's.
    QPoint p = widget_->mapFromGlobal(event->globalPosition().toPoint());
    // The suite counts y from the bottom: in a widget 100 high, a press at y 30 is reported at 70.
    unsigned long position = IMouseClickEvent::packPosition(p.x(), widget_->height() - p.y());
    std::vector<IMouseClickEvent::MouseAction> actions;
    if (event->type() == QEvent::MouseButtonPress) {
      actions.push_back(IMouseClickEvent::down);
      pressed_ = event->button();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      actions.push_back(IMouseClickEvent::up);
      // A click needs the same button as the last press and a release inside the widget. It
      // follows the up action.
      if (pressed_ == event->button() && widget_->rect().contains(p))
        actions.push_back(IMouseClickEvent::click);
      // Cleared, so the release that ends a double click reports only up: the double click itself
      // does not set pressed_.
      pressed_ = Qt::NoButton;
    } else {
      actions.push_back(IMouseClickEvent::doubleClick);
    }
    for (auto action : actions) {
      unsigned long packed = IMouseClickEvent::packButton(button, action);
      postToOwner(state_, [packed, position](IWindow &window) {
        IEvent click(&window, eventMouseClick, IEventParameter1(packed), IEventParameter2(position));
        dispatchEvent(window, click, false);
      });
    }
  }

  void reportPopUp(QPoint p)
  {
    unsigned long position = IMouseClickEvent::packPosition(p.x(), widget_->height() - p.y());
    postToOwner(state_, [position](IWindow &window) {
      IEvent event(&window, eventContextMenu, IEventParameter1(), IEventParameter2(position));
      dispatchEvent(window, event, true);
    });
  }

  void reportGeometry(bool moved)
  {
    postToOwner(state_, [moved](IWindow &window) {
      window.notifyObservers(moved ? IWindow::positionId : IWindow::sizeId);
    });
  }

  std::shared_ptr<WindowState> state_;
  QPointer<QWidget> widget_;
  // Keys awaiting an answer, oldest first. Used on the Qt thread only, hence without a lock.
  std::deque<PendingKey> keys_;
  bool passing_ = false;
  Qt::MouseButton pressed_ = Qt::NoButton;
};

} // namespace

void watchWidget(const std::shared_ptr<WindowState> &state, QWidget *widget)
{
  auto *watch = new EventWatch(state, widget);
  state->watch = watch;
  widget->installEventFilter(watch);
  if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
    area->viewport()->installEventFilter(watch);
  // Covers only a line edit that exists now, so make must have set the combo box editable already.
  if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->lineEdit())
    combo->lineEdit()->installEventFilter(watch);
}


} // namespace kvt::ui
