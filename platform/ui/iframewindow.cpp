/*
 * Implements frame windows whose methods run on suite threads while their widgets live on the Qt
 * thread. Both sides share a WindowState: fields under its mutex carry the client, modal and
 * closed flags, and posted tasks or queries reach the widget. A per-thread count of open top-level
 * frames decides when closing one ends the thread's message loop. showModally() runs a nested loop
 * that dismiss(), a close or the loss of the window ends, and system commands arrive through
 * defaultProcessing().
 */
#include "platform/ui/iframewindow.h"

#include "platform/ui/icommandevent.h"
#include "platform/ui/internal/disabledowner.h"
#include "platform/ui/internal/nestedloop.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/uihooks.h"
#include "platform/ui/internal/windowregistry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

#include <mutex>
#include <optional>

using kvt::style::bit;

// The frame styles take bits 16 to 33, one each, so they can be combined with | and tested singly
// with contains().
const IFrameWindow::Style IFrameWindow::titleBar(bit(16));
const IFrameWindow::Style IFrameWindow::systemMenu(bit(17));
const IFrameWindow::Style IFrameWindow::sizingBorder(bit(18));
const IFrameWindow::Style IFrameWindow::dialogBorder(bit(19));
const IFrameWindow::Style IFrameWindow::border(bit(20));
const IFrameWindow::Style IFrameWindow::minimizeButton(bit(21));
const IFrameWindow::Style IFrameWindow::maximizeButton(bit(22));
const IFrameWindow::Style IFrameWindow::dialogBackground(bit(23));
const IFrameWindow::Style IFrameWindow::shellPosition(bit(24));
const IFrameWindow::Style IFrameWindow::accelerator(bit(25));
const IFrameWindow::Style IFrameWindow::menuBar(bit(26));
const IFrameWindow::Style IFrameWindow::noMoveWithOwner(bit(27));
const IFrameWindow::Style IFrameWindow::animated(bit(28));
const IFrameWindow::Style IFrameWindow::alignNoAdjust(bit(29));
const IFrameWindow::Style IFrameWindow::maximized(bit(30));
const IFrameWindow::Style IFrameWindow::minimized(bit(31));
const IFrameWindow::Style IFrameWindow::hideButton(bit(32));
const IFrameWindow::Style IFrameWindow::appDBCSStatus(bit(33));

namespace {

std::mutex defaultStyleMutex;
// Must stay below the style constants: initialisation within a source file runs in order of
// definition, and this value is built from them.
IFrameWindow::Style currentDefaultStyle = IFrameWindow::titleBar | IFrameWindow::systemMenu |
                                          IFrameWindow::sizingBorder | IFrameWindow::minimizeButton |
                                          IFrameWindow::maximizeButton | IFrameWindow::shellPosition;

// Frames of this thread that are open (created, not closed, not deleted).
thread_local int openFrames = 0;

std::mutex hookMutex;
kvt::ui::ModalHook currentModalHook;

Qt::WindowFlags flagsFor(const IWindowStyle &style)
{
  // CustomizeWindowHint switches off Qt's default decorations, so a frame gets just what its style
  // names. With titleBar and systemMenu alone it has a title and a close button but no minimise or
  // maximise button.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (style.contains(IFrameWindow::titleBar))
    flags |= Qt::WindowTitleHint;
  if (style.contains(IFrameWindow::systemMenu))
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style.contains(IFrameWindow::minimizeButton))
    flags |= Qt::WindowMinimizeButtonHint;
  if (style.contains(IFrameWindow::maximizeButton))
    flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

} // namespace

namespace kvt::ui {

void setModalHook(ModalHook hook)
{
  std::lock_guard lock(hookMutex);
  currentModalHook = std::move(hook);
}

ModalHook modalHook()
{
  std::lock_guard lock(hookMutex);
  // Returns a copy, so the caller runs the hook without holding hookMutex and the hook may itself
  // call setModalHook().
  return currentModalHook;
}

} // namespace kvt::ui

IFrameWindow::Style IFrameWindow::defaultStyle()
{
  std::lock_guard lock(defaultStyleMutex);
  return currentDefaultStyle;
}

void IFrameWindow::setDefaultStyle(const Style &style)
{
  std::lock_guard lock(defaultStyleMutex);
  currentDefaultStyle = style;
}

IFrameWindow::IFrameWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                           const Style &style, const char *title)
{
  create(id, parent, owner, rect, style, title);
}

IFrameWindow::IFrameWindow(const char *title, unsigned long id, const Style &style)
{
  create(id, nullptr, nullptr, IRectangle(), style, title);
}

void IFrameWindow::create(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                          const Style &style, const char *title)
{
  auto state = windowState();
  setId(id);
  {
    std::lock_guard lock(state->mutex);
    state->isFrame = true;
    state->ownerWindow = owner;
  }
  // Frames inside another window are not counted, so closing one of them cannot end the thread's
  // loop.
  bool topLevel = !parent || parent->windowState()->isDesktop;
  if (topLevel) {
    ++openFrames;
    // Records that this frame is in the count, so that closeFrame() and the destructor together
    // take it out only once.
    state->countedOpen = true;
  }
  IString titleText(title ? title : "");
  Qt::WindowFlags flags = flagsFor(style);
  bool sizing = style.contains(sizingBorder);
  kvt::ui::createWidget(*this, parent, rect, style, [state, titleText, flags, sizing, rect](QWidget *area) {
    auto *frame = new kvt::ui::FrameWidget(state);
    // The flags go in with the parent because setParent() without them would turn the frame into
    // an embedded child widget.
    if (area)
      frame->setParent(area, flags);
    else
      frame->setWindowFlags(flags);
    frame->setWindowTitle(kvt::ui::toQt(titleText));
    // Children created later are placed in the client area instead of directly in the frame.
    state->childArea = frame->clientArea();
    if (rect.isEmpty())
      frame->resize(400, 300);
    // Without a sizing border the given size becomes both minimum and maximum: a 300 by 200
    // rectangle stays 300 by 200.
    if (!sizing && !rect.isEmpty())
      frame->setFixedSize(static_cast<int>(rect.width()), static_cast<int>(rect.height()));
    return frame;
  });
}

IFrameWindow::~IFrameWindow()
{
  auto state = windowState();
  // openFrames is thread-local, so a deletion on another thread would lower the wrong counter.
  // Unlike closeFrame(), this does not stop the loop when the count reaches zero.
  if (state->countedOpen && state->owner.id() == IThread::current().id()) {
    state->countedOpen = false;
    --openFrames;
  }
}

IFrameWindow &IFrameWindow::setClient(IWindow *client)
{
  auto state = windowState();
  {
    std::lock_guard lock(state->mutex);
    // Stored at once, so client() returns the new window even before the Qt thread has exchanged
    // the widgets.
    state->client = client;
  }
  auto clientState = client ? client->windowState() : nullptr;
  kvt::ui::post([state, clientState] {
    auto *frame = dynamic_cast<kvt::ui::FrameWidget *>(state->widget.data());
    if (!frame)
      return;
    QWidget *old = frame->clientArea()->fill();
    QWidget *widget = clientState ? clientState->widget.data() : nullptr;
    // The former client is hidden, not deleted. Setting the same client again skips this, so it
    // does not vanish.
    if (old && old != widget)
      old->hide();
    frame->clientArea()->setFill(widget);
  });
  return *this;
}

IWindow *IFrameWindow::client() const
{
  auto state = windowState();
  std::lock_guard lock(state->mutex);
  return state->client;
}

IFrameWindow &IFrameWindow::setIcon(const IPointerHandle &icon)
{
  kvt::ui::post([state = windowState(), icon] {
    if (QWidget *w = state->widget)
      w->setWindowIcon(kvt::ui::toQIcon(icon));
  });
  return *this;
}

IFrameWindow &IFrameWindow::minimize()
{
  kvt::ui::post([state = windowState()] {
    if (QWidget *w = state->widget)
      w->showMinimized();
  });
  return *this;
}

IFrameWindow &IFrameWindow::maximize()
{
  kvt::ui::post([state = windowState()] {
    if (QWidget *w = state->widget)
      w->showMaximized();
  });
  return *this;
}

IFrameWindow &IFrameWindow::restore()
{
  kvt::ui::post([state = windowState()] {
    if (QWidget *w = state->widget)
      w->showNormal();
  });
  return *this;
}

bool IFrameWindow::isMinimized() const
{
  return kvt::ui::query<bool>([state = windowState()] { return state->widget && state->widget->isMinimized(); });
}

bool IFrameWindow::isMaximized() const
{
  return kvt::ui::query<bool>([state = windowState()] { return state->widget && state->widget->isMaximized(); });
}

IFrameWindow &IFrameWindow::beginFlashing()
{
  kvt::ui::post([state = windowState()] {
    // A duration of 0 makes the alert last until the window is activated.
    if (QWidget *w = state->widget)
      QApplication::alert(w, 0);
  });
  return *this;
}

IFrameWindow &IFrameWindow::showWithoutActivating()
{
  auto state = windowState();
  std::shared_ptr<kvt::ui::WindowState> ownerState;
  {
    std::lock_guard lock(state->mutex);
    state->visibleFlag = true;
    state->shownOnce = true;
    if (state->ownerWindow)
      ownerState = state->ownerWindow->windowState();
  }
  kvt::ui::post([state, ownerState] {
    QWidget *w = state->widget;
    if (!w)
      return;
    // Read before the show, since the show may change which window is active.
    QWidget *active = QApplication::activeWindow();
    // The native window must exist before it maps, so that the window
    // system sees its owner and the request not to activate it.
    kvt::ui::prepareFrameShow(*state, ownerState, false);
    // Asking for the id forces the native window into being; windowHandle() could return null
    // before that.
    w->winId();
    QWindow *window = w->windowHandle();
    // The attribute serves a widget's first show, the window property
    // every later one; both are taken back so that a later show()
    // activates as usual.
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setProperty("_q_showWithoutActivating", true);
    w->setVisible(true);
    window->setProperty("_q_showWithoutActivating", QVariant());
    w->setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The offscreen platform activates every window it shows; handing
    // the activation straight back keeps the same outcome there as on a
    // display. Both activations are queued in order, so no one sees the
    // new window active.
    if (active && active != w && QGuiApplication::platformName() == QLatin1String("offscreen"))
      active->activateWindow();
  });
  return *this;
}

IFrameWindow &IFrameWindow::endFlashing()
{
  return *this;  // the alert ends when the window is activated
}

unsigned long IFrameWindow::showModally()
{
  auto state = windowState();
  IWindow *ownerWindow;
  {
    std::lock_guard lock(state->mutex);
    // Clears what an earlier run left, so a frame can be shown modally again. The zero result is
    // also what a close without dismiss() returns.
    state->inModalRun = true;
    state->dismissed = false;
    state->modalResult = 0;
    ownerWindow = state->ownerWindow;
  }
  std::optional<kvt::ui::DisabledOwner> disabledOwner(std::in_place, ownerWindow);
  std::optional<kvt::ui::NestedLoop> loop(std::in_place, state.get());
  // Goes before the activation request below, which is meant for a visible window.
  show();
  kvt::ui::post([state] {
    if (QWidget *w = state->widget)
      w->activateWindow();
  });

  // Holds the shared state rather than this, because the frame may be deleted while the loop runs.
  // A null window pointer then ends the wait.
  auto ended = [state] {
    std::lock_guard lock(state->mutex);
    return state->dismissed || state->closed || !state->window.load();
  };
  // Runs before the loop and under no lock, so a hook may call dismiss(); ended() is then already
  // true when the loop is entered.
  if (auto hook = kvt::ui::modalHook())
    hook(*this);
  ICurrentThread &thread = IThread::current();
  // The second test covers a frame that was dismissed or closed just as the loop was told to stop;
  // it must not get a Close as well.
  if (!thread.processMsgsUntil(ended) && !ended()) {
    // A quit or a stop: the frame answers as to its Close command (the
    // quit stays queued for the loop around).
    if (IWindow *w = state->window.load())
      kvt::ui::deliverSystemCommand(*w, ICommandEvent::systemClose);
  }

  loop.reset();
  // The owner is released before the hide below is posted, so it can take the activation when the
  // frame disappears.
  disabledOwner.reset();
  unsigned long result;
  {
    std::lock_guard lock(state->mutex);
    state->inModalRun = false;
    // Read from the state, as the frame itself may be gone by now; from the loop onwards nothing
    // here uses this.
    result = state->modalResult;
  }
  if (IWindow *w = state->window.load()) {
    std::lock_guard lock(state->mutex);
    // A frame that was dismissed, or that refused the Close, is still open and is only hidden, so
    // it can be shown again. A closed one needs no hiding.
    if (!state->closed) {
      state->visibleFlag = false;
      kvt::ui::post([state] {
        if (QWidget *widget = state->widget)
          widget->hide();
      });
    }
    (void)w;
  }
  return result;
}

IFrameWindow &IFrameWindow::dismiss(unsigned long result)
{
  auto state = windowState();
  {
    std::lock_guard lock(state->mutex);
    // Set under the same lock as dismissed, so the loop cannot see the end without its value:
    // dismiss(2) makes showModally() return 2.
    state->modalResult = result;
    state->dismissed = true;
    state->visibleFlag = false;
  }
  kvt::ui::post([state] {
    if (QWidget *widget = state->widget)
      widget->hide();
  });
  // Wakes the modal loop when the call came from another thread.
  state->owner.postTask([] {});
  return *this;
}

bool IFrameWindow::isShownModally() const
{
  auto state = windowState();
  std::lock_guard lock(state->mutex);
  return state->inModalRun;
}

unsigned long IFrameWindow::result() const
{
  auto state = windowState();
  std::lock_guard lock(state->mutex);
  return state->modalResult;
}

IRectangle IFrameWindow::clientRect() const
{
  return kvt::ui::query<IRectangle>([state = windowState()] {
    auto *frame = dynamic_cast<kvt::ui::FrameWidget *>(state->widget.data());
    if (!frame)
      return IRectangle();
    QRect r = frame->clientArea()->geometry();
    // Qt measures from the top, so the frame's height is needed to turn the rectangle into
    // lower-left coordinates.
    return kvt::ui::fromQtRect(r, frame->height());
  });
}

void IFrameWindow::closeFrame()
{
  auto state = windowState();
  bool quit = false;
  {
    std::lock_guard lock(state->mutex);
    // A repeated close stops here and cannot lower the count twice.
    if (state->closed)
      return;
    if (state->countedOpen && state->owner.id() == IThread::current().id()) {
      state->countedOpen = false;
      // The decrement stands first so that it happens during a modal run too. With two frames
      // open, the first close gives 1 and no quit; the second gives 0 and quits, unless it is
      // shown modally, where the nested loop ends through the closed state.
      quit = --openFrames == 0 && !state->inModalRun;
    }
  }
  kvt::ui::closeWindow(*this);  // may delete this object
  // Uses only the local flag and the current thread, since the object may no longer exist.
  if (quit)
    IThread::current().stopProcessingMsgs();
}

bool IFrameWindow::defaultProcessing(IEvent &event)
{
  if (event.eventId() == IWindow::closeEvent) {
    closeFrame();
    return true;
  }
  if (event.eventId() == IWindow::systemCommandEvent) {
    switch (event.parameter1().asUnsignedLong()) {
    case ICommandEvent::systemClose:
      closeFrame();
      return true;
    case ICommandEvent::systemMinimize:
      minimize();
      return true;
    case ICommandEvent::systemMaximize:
      maximize();
      return true;
    case ICommandEvent::systemRestore:
      restore();
      return true;
    default:
      // Other system commands are reported as not handled and do not reach the base class.
      return false;
    }
  }
  return IWindow::defaultProcessing(event);
}
