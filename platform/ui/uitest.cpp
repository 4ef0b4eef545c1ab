/*
 * Lets a test act on the real widgets, read back what they show, and script the answers to message
 * boxes, file dialogs and modal runs. Actions go to the window system's thread through ui::post,
 * which does not wait when called from another thread; readings run there as queries and return a
 * result. settle() is the step between the two when a test needs its actions finished. The scripts
 * share one record behind a mutex: the test queues answers, the hooks set by enableScripts take
 * them and note what was shown, and the test reads the notes afterwards.
 */
#include "platform/ui/uitest.h"

#include "platform/ui/iframewindow.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/testhooks.h"
#include "platform/ui/internal/windowregistry.h"
#include "platform/ui/internal/uihooks.h"
#include "platform/ui/iwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSaveFile>
#include <QShortcut>
#include <QStyle>
#include <QToolTip>
#include <QWindow>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace kvt::uitest {

using namespace std::chrono_literals;

// ------------------------------------------------------------- waiting

bool waitUntil(const std::function<bool()> &cond, long timeoutMs)
{
  // The condition is tried before the clock is read, so it is tested at least once even with a
  // timeout of 0, and once more after the last sleep.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  ICurrentThread &self = IThread::current();
  for (;;) {
    if (cond())
      return true;
    if (std::chrono::steady_clock::now() > end)
      return false;
    // The caller's own messages are handled between tries, since the condition may depend on a
    // handler of this thread. Only a round that found no message sleeps, so a full queue is worked
    // off without pauses.
    if (self.processPendingMsgs() == 0)
      std::this_thread::sleep_for(1ms);
  }
}

void settle()
{
  // The wait ends after the calls this thread posted earlier have run, including those held back
  // by an IHeldCalls, because postAndWait hands them over first. processEvents then delivers the
  // events those calls left in Qt's queue. Once the service is stopped this returns at once and
  // does nothing.
  ui::postAndWait([] { QCoreApplication::processEvents(); });
}

namespace {

// Whether the caller may use the window yet. The layer lists a window from
// its base class constructor on, while its owner thread may still be
// building the rest of it; another thread takes it only once its top-level
// frame is or was shown, which a window's builder does when it is complete.
// The flags are read under the frame's mutex, so whatever the owner did
// before the show is seen here.
bool isReady(const IWindow &window)
{
  // A window's own thread builds it, so that thread may use it even half built.
  if (window.threadId() == IThread::current().id())
    return true;
  // Climbs from a control to its top-level frame, the first window that has no parent or whose
  // parent is the desktop. Each state's lock is given up before the next one is taken, so the
  // climb never holds two of them.
  const IWindow *frame = &window;
  for (;;) {
    auto state = frame->windowState();
    std::lock_guard lock(state->mutex);
    if (!state->parent || state->parent->windowState()->isDesktop)
      return state->visibleFlag || state->shownOnce || state->inModalRun;
    frame = state->parent;
  }
}

IWindow *findReady(unsigned long id, const IWindow &parent, long timeoutMs)
{
  IWindow *found = nullptr;
  bool ready = waitUntil([&] {
    // Looked up afresh at each try, so a window created during the wait is found too.
    found = IWindow::windowWithId(id, &parent);
    return found && isReady(*found);
  }, timeoutMs);
  // After a timeout found may still point to a window that is being built, so the caller gets null
  // instead.
  return ready ? found : nullptr;
}

} // namespace

IWindow *topLevel(unsigned long id, long timeoutMs)
{
  return findReady(id, *IWindow::desktopWindow(), timeoutMs);
}

IWindow *control(const IWindow &parent, unsigned long id, long timeoutMs)
{
  return findReady(id, parent, timeoutMs);
}

namespace {

// Looked at through the windows' states on the window system's thread, so
// a window that goes meanwhile (a progress window of the same id) is
// passed over, never touched.
IWindow *shownTopLevelWhere(unsigned long id, const IString *title, long timeoutMs)
{
  IWindow *found = nullptr;
  waitUntil(
      [&] {
        found = nullptr;
        // Several windows may carry the id. The loop does not stop at the first match, so the last
        // shown one in the list is returned.
        for (const auto &state : ui::topLevelStates(id)) {
          const bool shown = ui::query<bool>(
              [state, title] {
                QWidget *w = state->widget;
                return w && w->isVisible() && (!title || ui::widgetText(w) == *title);
              },
              false);
          // The widget tells whether the window is shown, the state's pointer whether its IWindow
          // still exists; a state that has lost its window is passed over.
          if (shown)
            if (IWindow *w = state->window.load())
              found = w;
        }
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

}  // namespace

IWindow *shownTopLevel(unsigned long id, long timeoutMs)
{
  return shownTopLevelWhere(id, nullptr, timeoutMs);
}

IWindow *shownTopLevel(unsigned long id, const IString &title, long timeoutMs)
{
  return shownTopLevelWhere(id, &title, timeoutMs);
}

// -------------------------------------------------------------- acting

namespace {

void onWidget(const IWindow &window, std::function<void(QWidget &)> fn)
{
  // The call holds the window's state, not a reference to the window, and looks for the widget
  // only when it runs. If there is no widget at that moment, the action is dropped without a
  // report.
  ui::post([state = window.windowState(), fn = std::move(fn)] {
    if (QWidget *w = state->widget)
      fn(*w);
  });
}

template <class R>
R fromWidget(const IWindow &window, std::function<R(QWidget &)> fn, R fallback = R())
{
  // The fallback is the answer for a window without a widget as well as for a query that cannot
  // run. A bool reading such as isChecked() is therefore false in both cases.
  auto state = window.windowState();
  return ui::query<R>(
      [&]() -> R {
        if (QWidget *w = state->widget)
          return fn(*w);
        return fallback;
      },
      fallback);
}

QWidget *keyTarget(QWidget &w)
{
  // An editable combo box does its text editing in a child QLineEdit, so keys go straight there.
  // Other widgets, and combo boxes without a line edit, get the keys themselves.
  if (auto *combo = qobject_cast<QComboBox *>(&w); combo && combo->lineEdit())
    return combo->lineEdit();
  return &w;
}

void sendKey(QWidget &w, int key, const QString &text)
{
  // sendEvent returns after the handlers have run and does not take ownership, so the events can
  // live on the stack, and the press is dealt with before the release and before the next
  // character.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(keyTarget(w), &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(keyTarget(w), &release);
}

int keyOf(QChar c)
{
  // Qt has one key code for both cases of a letter: 'b' and 'B' both give Key_A + 1, which is
  // Key_B. The case travels in the text of the key event. In the same way '7' gives Key_0 + 7.
  if (c.isLetter())
    return Qt::Key_A + (c.toUpper().unicode() - 'A');
  if (c.isDigit())
    return Qt::Key_0 + (c.unicode() - '0');
  if (c == ' ')
    return Qt::Key_Space;
  // For ASCII punctuation Qt's key code equals the character code.
  return c.unicode();
}

} // namespace

void click(const IWindow &button)
{
  onWidget(button, [](QWidget &w) {
    // QAbstractButton::click() does nothing on a disabled button, just as a user's click would. A
    // widget that is not a button is ignored.
    if (auto *b = qobject_cast<QAbstractButton *>(&w))
      b->click();
  });
}

void pressCloseBox(const IWindow &frame)
{
  // close() sends a close event first, so the frame's handler can still refuse, as with the real
  // close box.
  onWidget(frame, [](QWidget &w) { w.close(); });
}

void setFocus(const IWindow &window)
{
  onWidget(window, [](QWidget &w) {
    // A widget gets the keyboard only while its window is active, so the window is activated
    // before the focus is set.
    w.window()->activateWindow();
    w.setFocus(Qt::MouseFocusReason);
  });
}

void typeText(const IWindow &window, const IString &text)
{
  // Converted here and captured by value, because the call may run after the caller's string is
  // gone.
  QString t = ui::toQt(text);
  onWidget(window, [t](QWidget &w) {
    w.setFocus(Qt::OtherFocusReason);
    for (QChar c : t)
      sendKey(w, keyOf(c), QString(c));
  });
}

void typeAtFocus(const IString &text)
{
  QString t = ui::toQt(text);
  ui::post([t] {
    // The window system's pending activations first, as before a real key.
    QCoreApplication::processEvents();
    // The target is chosen once for the whole text, so a key that moves the focus does not
    // redirect the characters after it. With no focus widget the active window takes the keys;
    // without that either, the text is dropped.
    QWidget *target = QApplication::focusWidget();
    if (!target)
      target = QApplication::activeWindow();
    if (!target)
      return;
    for (QChar c : t) {
      // keyOf would give 13 for a carriage return, which is not Qt's code for the key, so "ab\r"
      // is sent as A, B and Key_Return.
      if (c == u'\r')
        sendKey(*target, Qt::Key_Return, QStringLiteral("\r"));
      else
        sendKey(*target, keyOf(c), QString(c));
    }
  });
}

void pressEnter(const IWindow &window)
{
  // The event goes directly to the widget, so it arrives whether or not the widget has the focus,
  // and the focus stays where it is.
  onWidget(window, [](QWidget &w) { sendKey(w, Qt::Key_Return, QStringLiteral("\r")); });
}

void pressEscape(const IWindow &window)
{
  onWidget(window, [](QWidget &w) { sendKey(w, Qt::Key_Escape, QStringLiteral("\x1b")); });
}

void pressKey(const IWindow &window, const IString &key)
{
  const QKeySequence sequence = QKeySequence::fromString(ui::toQt(key));
  // Without this test sequence[0] would read from an empty sequence.
  if (sequence.isEmpty())
    return;
  // Only the first combination counts: "Ctrl+K, Ctrl+C" sends Ctrl+K alone.
  const QKeyCombination combination = sequence[0];
  onWidget(window, [combination](QWidget &w) {
    w.setFocus(Qt::OtherFocusReason);
    // The event carries no text, so an edit field inserts nothing for a plain letter; typeText is
    // the way to enter characters.
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(keyTarget(w), &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(keyTarget(w), &release);
  });
}

void setClipboardText(const IString &text)
{
  QString t = ui::toQt(text);
  ui::post([t] {
    // An empty text clears the clipboard, so that it holds no text at all rather than a text of
    // length 0.
    if (t.isEmpty())
      QGuiApplication::clipboard()->clear();
    else
      QGuiApplication::clipboard()->setText(t);
  });
}

void selectItem(const IWindow &listOrCombo, unsigned long index)
{
  onWidget(listOrCombo, [index](QWidget &w) {
    if (auto *list = qobject_cast<QListWidget *>(&w)) {
      // In a multiple selection a click toggles one row and leaves the others: choosing row 2
      // twice restores the former state. An index past the end gives a null item and changes
      // nothing.
      if (list->selectionMode() == QAbstractItemView::MultiSelection) {
        if (QListWidgetItem *item = list->item(static_cast<int>(index)))
          item->setSelected(!item->isSelected());
      } else
        list->setCurrentRow(static_cast<int>(index));
    } else if (auto *combo = qobject_cast<QComboBox *>(&w)) {
      // setCurrentIndex does not emit activated, the signal Qt keeps for a choice made by the
      // user, so it is emitted by hand. It goes out even if the index was already current, as when
      // a user picks the same entry again.
      combo->setCurrentIndex(static_cast<int>(index));
      emit combo->activated(static_cast<int>(index));
    }
  });
}

void doubleClickItem(const IWindow &list, unsigned long index)
{
  onWidget(list, [index](QWidget &w) {
    if (auto *l = qobject_cast<QListWidget *>(&w)) {
      if (QListWidgetItem *item = l->item(static_cast<int>(index))) {
        // Made current first, so a handler that asks the list for its current item finds the one
        // that was activated.
        l->setCurrentItem(item);
        emit l->itemActivated(item);
      }
    }
  });
}

void chooseMenuItem(const IWindow &frame, unsigned long commandId)
{
  onWidget(frame, [commandId](QWidget &w) {
    // The frame's own actions come first. A pop-up menu need not be a child of the frame, so the
    // actions of visible top-level menus are added; otherwise its entries would not be found.
    QList<QAction *> actions = w.findChildren<QAction *>();
    for (QWidget *top : QApplication::topLevelWidgets())
      if (qobject_cast<QMenu *>(top) && top->isVisible())
        actions += top->findChildren<QAction *>();
    for (QAction *action : actions)
      if (action->property("kvtCommand").toULongLong() == commandId && action->isEnabled()) {
        // The menu goes before the command runs, because the command may open a dialog and not
        // return until that closes.
        if (auto *menu = qobject_cast<QMenu *>(action->parent()))
          menu->hide();
        action->trigger();
        // The command may have rebuilt the menus, so the remaining pointers in the list must not
        // be touched any more.
        return;
      }
  });
}

void pressAccelerator(const IWindow &frame, const IString &key)
{
  QKeySequence sequence(ui::toQt(key));
  onWidget(frame, [sequence](QWidget &w) {
    // Key events sent straight to a widget bypass Qt's shortcut handling, so the matching
    // QShortcut is looked up among the frame's children and its signal emitted. Disabled ones are
    // passed over, and only the first match fires.
    for (QShortcut *shortcut : w.findChildren<QShortcut *>())
      if (shortcut->key() == sequence && shortcut->isEnabled()) {
        emit shortcut->activated();
        return;
      }
  });
}

void mouseClick(const IWindow &window, int button)
{
  onWidget(window, [button](QWidget &w) {
    Qt::MouseButton b = button == 2 ? Qt::RightButton : button == 3 ? Qt::MiddleButton : Qt::LeftButton;
    // The click lands in the middle: a widget of 200 by 50 is hit at (100, 25).
    QPointF local(w.width() / 2.0, w.height() / 2.0);
    QPointF global = w.mapToGlobal(local);
    // The two button arguments are the one that changed and those down after the event. At the
    // press the button is in both; at the release none is down any more.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, b, b, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, b, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
  });
}

void requestPopUpMenu(const IWindow &window)
{
  onWidget(window, [](QWidget &w) {
    QPoint local(w.width() / 2, w.height() / 2);
    // Qt derives context menu events from the window system's mouse input, not from mouse events
    // sent to a widget, so a right mouseClick() does not bring one and it is sent on its own.
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, w.mapToGlobal(local));
    QCoreApplication::sendEvent(&w, &event);
  });
}

void dismissPopUpMenu()
{
  ui::post([] {
    // Only the active pop-up is closed, and only if it is a menu; the open list of a combo box
    // stays. closeMenus() takes down all visible menus instead.
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
      menu->close();
  });
}

// ------------------------------------------------------------- reading

IString shownText(const IWindow &window)
{
  return fromWidget<IString>(window, [](QWidget &w) { return ui::widgetText(&w); });
}

IString shownNote()
{
  return ui::query<IString>([] { return QToolTip::isVisible() ? ui::fromQt(QToolTip::text()) : IString(); }, IString());
}

std::vector<IString> shownItems(const IWindow &listOrCombo)
{
  return fromWidget<std::vector<IString>>(listOrCombo, [](QWidget &w) {
    // Stays empty for a widget that is neither a list nor a combo box.
    std::vector<IString> items;
    if (auto *list = qobject_cast<QListWidget *>(&w))
      for (int i = 0; i < list->count(); ++i)
        items.push_back(ui::fromQt(list->item(i)->text()));
    else if (auto *combo = qobject_cast<QComboBox *>(&w))
      for (int i = 0; i < combo->count(); ++i)
        items.push_back(ui::fromQt(combo->itemText(i)));
    return items;
  });
}

std::vector<unsigned long> shownSelection(const IWindow &list)
{
  return fromWidget<std::vector<unsigned long>>(list, [](QWidget &w) {
    std::vector<unsigned long> rows;
    if (auto *l = qobject_cast<QListWidget *>(&w))
      for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->isSelected())
          rows.push_back(static_cast<unsigned long>(i));
    return rows;
  });
}

bool isShown(const IWindow &window)
{
  return fromWidget<bool>(window, [](QWidget &w) { return w.isVisible(); });
}

bool isChecked(const IWindow &button)
{
  return fromWidget<bool>(button, [](QWidget &w) {
    auto *b = qobject_cast<QAbstractButton *>(&w);
    return b && b->isChecked();
  });
}

bool isEnabledOnScreen(const IWindow &window)
{
  return fromWidget<bool>(window, [](QWidget &w) { return w.isEnabled(); });
}

bool hasFocusOnScreen(const IWindow &window)
{
  // For an editable combo box the line edit inside is asked as well as the box itself.
  return fromWidget<bool>(window, [](QWidget &w) { return w.hasFocus() || keyTarget(w)->hasFocus(); });
}

bool frameOnScreen(const IWindow &frame)
{
  return fromWidget<bool>(frame, [](QWidget &w) {
    // Pending moves and shows are delivered first, so the geometry read below is up to date.
    QCoreApplication::processEvents();
    QScreen *screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    // The available geometry leaves out task bars and docks, while the frame geometry includes
    // title bar and borders. A frame whose title bar sticks out at the top is therefore not on
    // screen.
    return w.isVisible() && screen && screen->availableGeometry().contains(w.window()->frameGeometry());
  });
}

IWindow *shownAbove(const IWindow &frame)
{
  // The query brings back a handle, not a pointer, and the window is looked up afterwards. The
  // handle is 0 if the frame has no native window yet, has no transient parent, or lies above
  // something that is not a FrameWidget.
  IWindowHandle handle = fromWidget<IWindowHandle>(frame, [](QWidget &w) -> IWindowHandle {
    QWindow *window = w.windowHandle();
    QWindow *below = window ? window->transientParent() : nullptr;
    if (!below)
      return 0;
    // Qt knows the parent only as a QWindow, so the widget is found by comparing native windows.
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *f = dynamic_cast<ui::FrameWidget *>(top); f && f->windowHandle() == below)
        return f->state()->handle;
    return 0;
  });
  return handle ? IWindow::windowWithHandle(handle) : nullptr;
}

IRectangle shownTextLine(const IWindow &window)
{
  return fromWidget<IRectangle>(window, [](QWidget &w) {
    QCoreApplication::processEvents();
    QWidget *target = keyTarget(w);
    QRect line;
    // A label's text rectangle follows from its style, alignment and font, so it is computed. For
    // a line edit the rectangle of the text cursor stands in for the line: it gives the line's
    // height and vertical place, not the text's width.
    if (auto *label = qobject_cast<QLabel *>(target))
      line = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), int(label->alignment()),
                                          label->isEnabled(), label->text());
    else if (auto *edit = qobject_cast<QLineEdit *>(target))
      line = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (line.isEmpty())
      return IRectangle();
    // Moved to global coordinates before the conversion, which turns y over to count from the
    // bottom.
    return ui::fromQtRect(QRect(target->mapToGlobal(line.topLeft()), line.size()), ui::parentHeight(nullptr));
  });
}

IColor shownColorAt(const IWindow &window, const IPoint &point)
{
  return fromWidget<IColor>(
      window,
      [point](QWidget &w) {
        QCoreApplication::processEvents();
        QImage image = w.grab().toImage();
        // The point counts from the lower left, image rows from the top: in an image 100 high, y 0
        // is row 99 and y 99 is row 0.
        QColor c = image.pixelColor(static_cast<int>(point.x()), image.height() - 1 - static_cast<int>(point.y()));
        return IColor(static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
                      static_cast<unsigned char>(c.blue()));
      },
      IColor(0, 0, 0));
}

bool grab(const IWindow &window, const std::string &pngPath)
{
  QString path = QString::fromStdString(pngPath);
  return fromWidget<bool>(window, [path](QWidget &w) {
    QCoreApplication::processEvents();
    // Through a temporary file: a reader never finds half a picture.
    QSaveFile file(path);
    // commit() puts the temporary file in place of the path and is reached only after the picture
    // was written in full. If an earlier step fails, a file already there stays as it was.
    return file.open(QIODevice::WriteOnly) && w.grab().save(&file, "PNG") && file.commit();
  });
}

namespace {

// On the window system's thread: saves message boxes and menus as they show.
class PopUpGrabber : public QObject {
public:
  // Called on the window system's thread with the text of the pop-up; returns the file to write,
  // or an empty path for no picture.
  std::function<std::string(const IString &)> pathFor;

  // Sees the events of the whole application, so the cheap test for the event type comes first. It
  // returns false on every path, because true would keep the event from its receiver.
  bool eventFilter(QObject *watched, QEvent *event) override
  {
    if (event->type() != QEvent::Show || !pathFor) return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !w->isWindow()) return false;
    IString what;
    if (auto *menu = qobject_cast<QMenu *>(w)) {
      // A menu is described by its entries joined with a bar: Open, a separator and Quit give
      // "Open|Quit".
      std::string items;
      for (QAction *action : menu->actions())
        if (!action->isSeparator()) items += (items.empty() ? "" : "|") + action->text().toStdString();
      what = IString(items);
    } else if (w->property("kvtMessageBox").toBool()) {
      // The box's own break points (zero-width spaces) are not its text.
      if (auto *label = w->findChild<QLabel *>("qt_msgbox_label"))
        what = IString(QString(label->text()).remove(QChar(0x200B)).toStdString());
    } else {
      return false;
    }
    const std::string path = pathFor(what);
    if (path.empty()) return false;
    // The picture is taken from inside the show event, so the size is settled here first.
    w->adjustSize();
    QSaveFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly) && w->grab().save(&file, "PNG")) file.commit();
    return false;
  }
};

PopUpGrabber *popUpGrabber = nullptr;  // window system's thread only

}  // namespace

void grabPopUps(std::function<std::string(const IString &)> pathFor)
{
  // Waits until the filter is in place, so a pop-up opened right after the return is caught. The
  // filter is installed once; later calls only replace pathFor, and an empty function turns the
  // pictures off.
  ui::postAndWait([pathFor = std::move(pathFor)]() mutable {
    if (!popUpGrabber) {
      popUpGrabber = new PopUpGrabber;
      QApplication::instance()->installEventFilter(popUpGrabber);
    }
    popUpGrabber->pathFor = std::move(pathFor);
  });
}

void openSubmenu(const IWindow &frame, unsigned long submenuId)
{
  onWidget(frame, [submenuId](QWidget &w) {
    for (QMenuBar *bar : w.findChildren<QMenuBar *>())
      for (QAction *action : bar->actions())
        if (action->property("kvtCommand").toULongLong() == submenuId && action->menu()) {
          // The menu opens at the lower left corner of its entry in the bar. popup() returns at
          // once, where exec() would keep this call from ending until the menu closed.
          const QRect entry = bar->actionGeometry(action);
          action->menu()->popup(bar->mapToGlobal(entry.bottomLeft()));
          return;
        }
  });
}

void closeMenus()
{
  ui::post([] {
    for (QWidget *top : QApplication::topLevelWidgets())
      if (qobject_cast<QMenu *>(top) && top->isVisible()) top->hide();
  });
}

namespace {

bool grabShownTopLevel(const std::string &pngPath, const std::function<bool(QWidget &)> &wanted)
{
  QString path = QString::fromStdString(pngPath);
  return ui::query<bool>(
      [&] {
        QCoreApplication::processEvents();
        // The newest pop-up is the active one.
        QWidget *last = QApplication::activePopupWidget();
        // A message box is a dialog, not a pop-up in Qt's sense, so it is found by the loop, which
        // keeps the last visible match.
        if (!last || !wanted(*last)) {
          last = nullptr;
          for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && wanted(*w))
              last = w;
        }
        QSaveFile file(path);
        // With no match the chain ends before the file is opened, so nothing is written.
        return last && file.open(QIODevice::WriteOnly) && last->grab().save(&file, "PNG") && file.commit();
      },
      false);
}

}  // namespace

bool grabShownPopUpMenu(const std::string &pngPath)
{
  return grabShownTopLevel(pngPath, [](QWidget &w) { return qobject_cast<QMenu *>(&w) != nullptr; });
}

bool grabOpenMessageBox(const std::string &pngPath)
{
  return grabShownTopLevel(pngPath, [](QWidget &w) { return w.property("kvtMessageBox").toBool(); });
}

bool grabDesktop(const std::string &pngPath)
{
  QString path = QString::fromStdString(pngPath);
  return ui::query<bool>(
      [&] {
        QCoreApplication::processEvents();
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen) return false;
        // The picture is put together from the program's own windows on a plain ground, not copied
        // from the real screen, so windows of other programs do not appear. Title bars and borders
        // are missing too, as grab() draws the widget alone.
        QImage desktop(screen->geometry().size(), QImage::Format_RGB32);
        desktop.fill(QColor(0, 128, 128));
        QPainter painter(&desktop);
        for (QWidget *w : QApplication::topLevelWidgets())
          if (w->isVisible()) painter.drawPixmap(w->geometry().topLeft(), w->grab());
        // The painter must let go of the image before the image is saved.
        painter.end();
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && desktop.save(&file, "PNG") && file.commit();
      },
      false);
}

// ------------------------------------------------------------- scripts

namespace {

// Holds the queues that the test fills and the hooks empty, and the records that the hooks fill
// and the test reads. The mutex guards them all, as the two sides may be on different threads. The
// test's own functions are called only after it is released, since they may use functions here
// that lock it again.
struct Scripts {
  std::mutex mutex;
  std::function<void(const std::string &)> report;
  // A response and a part that the box's text must contain; an empty part fits any text. Taken
  // strictly in order.
  std::deque<std::pair<int, IString>> boxAnswers;
  std::deque<IString> fileAnswers;
  // Keyed by frame id; each modal run of that frame uses up one action.
  std::map<unsigned long, std::deque<std::function<void(IFrameWindow &)>>> modalActions;
  // Chosen by the text of the box, not by order as the answers are.
  std::deque<std::pair<IString, std::function<void()>>> boxActions;
  // A box's serial is its index here, so between resets records are only appended.
  std::vector<MessageBoxRecord> boxes;
  std::vector<ModalRecord> modals;
  std::vector<IString> files;
  std::vector<FileDialogRecord> fileRecords;
};

Scripts &scripts()
{
  // Never deleted, so a hook on another thread can still use it while static objects are destroyed
  // at exit.
  static Scripts *instance = new Scripts;
  return *instance;
}

int escapeOf(const std::vector<int> &buttons)
{
  // The order of preference is that of this list, not of the box: yes, no, cancel gives cancel,
  // and yes, no gives no. If none of the three is there the last button is taken, and ok if there
  // are no buttons.
  for (int r : {int(IMessageBox::cancel), int(IMessageBox::no), int(IMessageBox::ignore)})
    for (int b : buttons)
      if (b == r)
        return r;
  return buttons.empty() ? IMessageBox::ok : buttons.back();
}

std::optional<int> messageBoxHook(ui::MessageBoxShown &shown)
{
  Scripts &s = scripts();
  std::string failure;
  std::function<void(const std::string &)> report;
  std::function<void()> whileShown;
  int answer;
  {
    std::lock_guard lock(s.mutex);
    report = s.report;
    // The first action whose text part fits is taken out, so it runs for one box only.
    for (auto it = s.boxActions.begin(); it != s.boxActions.end(); ++it)
      if (shown.text.includes(it->first)) {
        whileShown = std::move(it->second);
        s.boxActions.erase(it);
        break;
      }
    if (!s.boxAnswers.empty()) {
      // The front answer is used up and given even if the text does not fit; the mismatch is only
      // reported. Later answers thus stay in step with later boxes.
      auto [response, part] = s.boxAnswers.front();
      s.boxAnswers.pop_front();
      answer = response;
      shown.scripted = true;
      if (!part.isEmpty() && !shown.text.includes(part))
        failure = "message box \"" + shown.text.str() + "\" does not contain \"" + part.str() + "\"";
    } else {
      // A box nobody scripted still gets an answer, so the program goes on and the test fails with
      // a report instead of hanging.
      answer = escapeOf(shown.buttons);
      failure = "message box without a scripted answer: title \"" + shown.title.str() + "\", text \"" +
                shown.text.str() + "\"";
    }
    shown.answer = answer;
    // The size before the push is the index of the new record, 0 for the first box. The boxShown
    // hook uses it to find the record again.
    shown.serial = static_cast<int>(s.boxes.size());
    s.boxes.push_back(MessageBoxRecord{shown.title, shown.text, shown.buttons, shown.icon, answer, shown.scripted,
                                       shown.thread});
  }
  // The lock is released by now: report and whileShown belong to the test and may queue further
  // answers, which would block on a mutex this thread still held.
  if (!failure.empty() && report)
    report(failure);
  if (whileShown)
    whileShown();
  return answer;
}

std::optional<IString> fileDialogHook(ui::FileDialogShown &shown)
{
  Scripts &s = scripts();
  std::function<void(const std::string &)> report;
  std::optional<IString> answer;
  {
    std::lock_guard lock(s.mutex);
    report = s.report;
    s.files.push_back(shown.title);
    s.fileRecords.push_back(
        FileDialogRecord{shown.title, shown.fileName, shown.initialDirectory, shown.type, shown.filters});
    if (!s.fileAnswers.empty()) {
      answer = s.fileAnswers.front();
      s.fileAnswers.pop_front();
    }
  }
  if (!answer) {
    if (report)
      report("file dialog without a scripted answer: \"" + shown.title.str() + "\"");
    // An empty path is given when no answer is queued, so the returned optional holds a value in
    // either case.
    answer = IString();
  }
  return answer;
}

void modalHook(IFrameWindow &frame)
{
  Scripts &s = scripts();
  std::function<void(IFrameWindow &)> action;
  IString title = frame.text();
  {
    std::lock_guard lock(s.mutex);
    s.modals.push_back(ModalRecord{frame.id(), title, IThread::current().id()});
    auto it = s.modalActions.find(frame.id());
    // The run is recorded whether or not an action waits. With two actions queued for an id, the
    // first and second run take one each and a third goes without.
    if (it != s.modalActions.end() && !it->second.empty()) {
      action = std::move(it->second.front());
      it->second.pop_front();
    }
  }
  if (action)
    action(frame);
}

} // namespace

void enableScripts(std::function<void(const std::string &)> reportFailure)
{
  {
    Scripts &s = scripts();
    std::lock_guard lock(s.mutex);
    // Set before the hooks are installed, so the first box they see can already be reported.
    s.report = std::move(reportFailure);
  }
  auto hooks = std::make_shared<ui::TestHooks>();
  hooks->messageBox = messageBoxHook;
  hooks->boxShown = [](int serial, unsigned long above, int width) {
    Scripts &s = scripts();
    std::lock_guard lock(s.mutex);
    // The call comes separately from the one that made the record, and resetScripts may have
    // emptied the list in between; a serial without a record is ignored.
    if (serial >= 0 && static_cast<std::size_t>(serial) < s.boxes.size()) {
      s.boxes[static_cast<std::size_t>(serial)].shownAbove = above;
      s.boxes[static_cast<std::size_t>(serial)].shownWidth = width;
    }
  };
  hooks->fileDialog = fileDialogHook;
  ui::setTestHooks(hooks);
  ui::setModalHook(modalHook);
}

void answerBoxesWithoutWindows()
{
  // These hooks have no messageBox or fileDialog function, so the queues above are not used
  // through them. The modal hook is left as it is.
  auto hooks = std::make_shared<ui::TestHooks>();
  hooks->windowless = true;
  ui::setTestHooks(hooks);
}

void disableScripts()
{
  // Only the hooks go. Queued answers and records stay until resetScripts, so a test can still
  // read what was shown.
  ui::setTestHooks(nullptr);
  ui::setModalHook(nullptr);
}

void failWindowCreation(unsigned long windowId) { ui::failNextCreation(windowId); }

void resetScripts()
{
  ui::clearCreationFailures();
  Scripts &s = scripts();
  // The report function and the hooks are kept, so scripting stays on for the next test.
  std::lock_guard lock(s.mutex);
  s.boxAnswers.clear();
  s.fileAnswers.clear();
  s.modalActions.clear();
  s.boxActions.clear();
  s.boxes.clear();
  s.modals.clear();
  s.files.clear();
  s.fileRecords.clear();
}

std::vector<IString> openMessageBoxes()
{
  // Looks at the widgets on screen now, while messageBoxes() returns the record of the boxes the
  // hook has seen, closed ones included.
  return ui::query<std::vector<IString>>(
      [] {
        std::vector<IString> texts;
        for (QWidget *w : QApplication::topLevelWidgets())
          if (w->property("kvtMessageBox").toBool() && w->isVisible())
            if (auto *box = qobject_cast<QMessageBox *>(w))
              texts.push_back(ui::fromQt(QString(box->text()).remove(QChar(0x200B))));
        return texts;
      },
      std::vector<IString>());
}

void answerMessageBox(int response, const IString &textPart)
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  // Must be queued before the box comes up, since the hook does not wait for an answer.
  s.boxAnswers.emplace_back(response, textPart);
}

void onMessageBox(const IString &textPart, std::function<void()> whileShown)
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  // This does not answer the box; without an answerMessageBox as well, the box is reported as
  // unscripted.
  s.boxActions.emplace_back(textPart, std::move(whileShown));
}

void answerFileDialog(const IString &path)
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  s.fileAnswers.push_back(path);
}

void onModal(unsigned long frameId, std::function<void(IFrameWindow &)> action)
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  s.modalActions[frameId].push_back(std::move(action));
}

bool messageBoxShown(const IString &part)
{
  // Searches a copy, so the lock is not held during the comparison.
  for (const MessageBoxRecord &box : messageBoxes())
    if (box.text.includes(part)) return true;
  return false;
}

std::vector<MessageBoxRecord> messageBoxes()
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  // Copied while the lock is still held, so the caller gets a snapshot that later boxes do not
  // change.
  return s.boxes;
}

std::vector<ModalRecord> modalRuns()
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  return s.modals;
}

std::vector<IString> fileDialogs()
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  // Titles alone; fileDialogRecords() has the same dialogs in the same order with their details.
  return s.files;
}

} // namespace kvt::uitest

namespace kvt::uitest {

std::vector<FileDialogRecord> fileDialogRecords()
{
  Scripts &s = scripts();
  std::lock_guard lock(s.mutex);
  return s.fileRecords;
}

} // namespace kvt::uitest
