#include "platform/ui/internal/qtwidgets.h"

#include "platform/ui/internal/framelisting.h"
#include "platform/ui/internal/nestedloop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QAbstractSpinBox>
#include <QMenuBar>
#include <QWindow>

#include <algorithm>
#include <atomic>

namespace kvt::ui {

// --------------------------------------------------------------- looks

QColor toQColor(const IColor &color)
{
  return QColor(color.redMix(), color.greenMix(), color.blueMix());
}

QCursor toQCursor(const IPointerHandle &pointer)
{
  switch (pointer.isResource() ? IPointerHandle::pointingHand : pointer.asUnsigned()) {
  case IPointerHandle::text: return QCursor(Qt::IBeamCursor);
  case IPointerHandle::wait: return QCursor(Qt::WaitCursor);
  case IPointerHandle::sizeHorizontal: return QCursor(Qt::SizeHorCursor);
  case IPointerHandle::sizeVertical: return QCursor(Qt::SizeVerCursor);
  case IPointerHandle::move: return QCursor(Qt::SizeAllCursor);
  case IPointerHandle::forbidden: return QCursor(Qt::ForbiddenCursor);
  case IPointerHandle::pointingHand: return QCursor(Qt::PointingHandCursor);
  default: return QCursor(Qt::ArrowCursor);
  }
}

QIcon toQIcon(const IPointerHandle &icon)
{
  if (!icon.isValid())
    return QIcon();
  // The programs carry no image files: their icon is drawn here, a book
  // in the suite's dark blue.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setBrush(QColor(0, 0, 128));
  painter.setPen(Qt::NoPen);
  painter.drawRect(6, 4, 20, 24);
  painter.setBrush(Qt::white);
  painter.drawRect(9, 8, 14, 3);
  painter.end();
  return QIcon(pixmap);
}

// ------------------------------------------------------------ geometry

long parentHeight(QWidget *parentArea)
{
  if (parentArea)
    return parentArea->height();
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

QRect toQtRect(const IRectangle &rect, long height)
{
  auto r = rect.toTopLeft(height);
  return QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
}

IRectangle fromQtRect(const QRect &rect, long height)
{
  return IRectangle::fromTopLeft(IRectangle::TopLeft{rect.x(), rect.y(), rect.width(), rect.height()}, height);
}

// ----------------------------------------------------------- canvases

namespace {
const char *rectProperty = "kvtRect";
}

CanvasWidget::CanvasWidget(QWidget *parent) : QWidget(parent) {}

void CanvasWidget::place(QWidget *child, const IRectangle &rect)
{
  IRectangle r = rect;
  if (r.isEmpty()) {
    QSize hint = child->sizeHint();
    r = IRectangle(rect.bottomLeft(), ISize(hint.width() > 0 ? hint.width() : 80, hint.height() > 0 ? hint.height() : 24));
  }
  child->setProperty(rectProperty, QRect(static_cast<int>(r.minX()), static_cast<int>(r.minY()),
                                         static_cast<int>(r.width()), static_cast<int>(r.height())));
  child->setGeometry(toQtRect(r, height()));
}

void CanvasWidget::setFill(QWidget *child)
{
  fill_ = child;
  if (child) {
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
  }
}

void CanvasWidget::resizeEvent(QResizeEvent *event)
{
  QWidget::resizeEvent(event);
  if (fill_)
    fill_->setGeometry(rect());
  for (QObject *object : children()) {
    auto *child = qobject_cast<QWidget *>(object);
    if (!child || child == fill_)
      continue;
    QVariant v = child->property(rectProperty);
    if (!v.isValid())
      continue;
    QRect r = v.toRect();
    child->setGeometry(toQtRect(IRectangle(IPoint(r.x(), r.y()), ISize(r.width(), r.height())), height()));
  }
}

CellCanvasWidget::CellCanvasWidget(QWidget *parent) : QWidget(parent), grid_(new QGridLayout(this))
{
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(0);
}

void CellCanvasWidget::fillDefaults(int columns, int rows)
{
  // Columns and rows that the program did not size take the default cell
  // size, so an empty row still leaves its gap.
  if (static_cast<int>(columnSet_.size()) < columns)
    columnSet_.resize(static_cast<std::size_t>(columns), false);
  if (static_cast<int>(rowSet_.size()) < rows)
    rowSet_.resize(static_cast<std::size_t>(rows), false);
  for (int c = 0; c < static_cast<int>(columnSet_.size()); ++c)
    if (!columnSet_[static_cast<std::size_t>(c)])
      grid_->setColumnMinimumWidth(c, defaultCell);
  for (int r = 0; r < static_cast<int>(rowSet_.size()); ++r)
    if (!rowSet_[static_cast<std::size_t>(r)])
      grid_->setRowMinimumHeight(r, defaultCell);
}

void CellCanvasWidget::addToCell(QWidget *child, int column, int row, int columns, int rows)
{
  if (column < 1 || row < 1)
    return;
  grid_->removeWidget(child);
  grid_->addWidget(child, row - 1, column - 1, rows < 1 ? 1 : rows, columns < 1 ? 1 : columns);
  fillDefaults(column - 1 + columns, row - 1 + rows);
  alignLabels();
  if (!child->property("kvtHidden").toBool())
    child->show();
}

void CellCanvasWidget::removeFromCell(QWidget *child)
{
  grid_->removeWidget(child);
  child->hide();
  alignLabels();
}

bool CellCanvasWidget::event(QEvent *event)
{
  // Texts may have changed their wrapping since they were placed.
  if (event->type() == QEvent::LayoutRequest)
    alignLabels();
  return QWidget::event(event);
}

void CellCanvasWidget::alignLabels()
{
  // A one-line text beside a control of one line's height (an entry field,
  // a combo box, a button) takes its own height in the middle of the row,
  // where the control's text line is; elsewhere (beside a list, or alone)
  // it fills its cell as placed.
  auto isLineLabel = [](QWidget *w) {
    auto *label = qobject_cast<QLabel *>(w);
    return label && !label->wordWrap() && !(label->alignment() & Qt::AlignBottom);
  };
  std::vector<bool> rowHasControl(static_cast<std::size_t>(grid_->rowCount()), false);
  for (int i = 0; i < grid_->count(); ++i) {
    int row, column, rows, columns;
    grid_->getItemPosition(i, &row, &column, &rows, &columns);
    QWidget *w = grid_->itemAt(i)->widget();
    if (w && rows == 1 && !qobject_cast<QLabel *>(w) && w->sizePolicy().verticalPolicy() == QSizePolicy::Fixed)
      rowHasControl[static_cast<std::size_t>(row)] = true;
  }
  for (int i = 0; i < grid_->count(); ++i) {
    int row, column, rows, columns;
    grid_->getItemPosition(i, &row, &column, &rows, &columns);
    QLayoutItem *item = grid_->itemAt(i);
    QWidget *w = item->widget();
    if (!w || !qobject_cast<QLabel *>(w))
      continue;
    Qt::Alignment wanted;
    if (rows == 1 && isLineLabel(w) && rowHasControl[static_cast<std::size_t>(row)])
      wanted = Qt::AlignVCenter;
    if (item->alignment() != wanted)
      grid_->setAlignment(w, wanted);
  }
}

void CellCanvasWidget::setColumnWidth(int column, int width, bool expandable)
{
  if (column < 1)
    return;
  fillDefaults(column, 0);
  columnSet_[static_cast<std::size_t>(column - 1)] = true;
  grid_->setColumnMinimumWidth(column - 1, width);
  grid_->setColumnStretch(column - 1, expandable ? 1 : 0);
}

void CellCanvasWidget::setRowHeight(int row, int height, bool expandable)
{
  if (row < 1)
    return;
  fillDefaults(0, row);
  rowSet_[static_cast<std::size_t>(row - 1)] = true;
  grid_->setRowMinimumHeight(row - 1, height);
  grid_->setRowStretch(row - 1, expandable ? 1 : 0);
}

// --------------------------------------------------------------- frame

namespace {
std::atomic<CloseRequest> closeRequestFn{nullptr};

void closeRequest(IWindow &frame)
{
  if (CloseRequest fn = closeRequestFn.load())
    fn(frame);
}
} // namespace

void setCloseRequest(CloseRequest fn)
{
  closeRequestFn = fn;
}

FrameWidget::FrameWidget(std::shared_ptr<WindowState> state) : state_(std::move(state)), area_(new CanvasWidget(this))
{
  setCentralWidget(area_);
  setAttribute(Qt::WA_DeleteOnClose, false);
  listFrameWhileShown(this);
}

void FrameWidget::closeForGood()
{
  closing_ = true;
  hide();
  deleteLater();
}

void FrameWidget::closeEvent(QCloseEvent *event)
{
  // Closed for good, or by the window system while the layer shuts down:
  // no one is left to ask.
  if (closing_ || !isServiceRunning()) {
    event->accept();
    return;
  }
  // The close box is a system command for the frame's owner thread; the
  // window closes only when its handlers let it, and not while a box of
  // any thread waits above it.
  event->ignore();
  if (heldByBoxes())
    return;
  postToOwner(state_, [state = state_](IWindow &window) {
    if (!NestedLoop::blocks(*state))
      closeRequest(window);
  });
}

void FrameWidget::keyPressEvent(QKeyEvent *event)
{
  // Escape in a dialog (a window shown modally, or a top-level frame
  // without a menu bar) is its close box: the owner thread's handlers
  // answer it as they answer the close box (usually Cancel).
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    bool dialog, modal;
    {
      std::lock_guard lock(state_->mutex);
      modal = state_->inModalRun;
      dialog = !state_->closed && (modal || (isWindow() && !menuWidget()));
    }
    if (dialog) {
      event->accept();
      if (heldByBoxes())
        return;
      // A run that a button ended meanwhile is left alone.
      postToOwner(state_, [state = state_, modal](IWindow &window) {
        {
          std::lock_guard lock(state->mutex);
          if (state->closed || (modal && (!state->inModalRun || state->dismissed)))
            return;
        }
        if (NestedLoop::blocks(*state))
          return;
        closeRequest(window);
      });
      return;
    }
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    for (QPushButton *button : findChildren<QPushButton *>())
      if (button->property("kvtDefault").toBool() && button->isVisible() && button->isEnabled()) {
        button->click();
        event->accept();
        return;
      }
  }
  QMainWindow::keyPressEvent(event);
}

void FrameWidget::changeEvent(QEvent *event)
{
  static unsigned long lastActivation = 0;
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    activationSerial_ = ++lastActivation;
  QMainWindow::changeEvent(event);
}

// ------------------------------------------------------ boxes above frames

namespace {
// The boxes and dialogs open now, oldest first.
std::vector<QPointer<QWidget>> openBoxes;
} // namespace

class BoxHold : public QObject {
public:
  BoxHold(QWidget *box, QWidget *above, BoxGreys greys) : QObject(box), box_(box)
  {
    if (auto *frame = dynamic_cast<FrameWidget *>(above)) {
      above_ = frame;
      ++frame->boxesAbove_;
    }
    if (greys == BoxGreys::everyFrame)
      for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *frame = dynamic_cast<FrameWidget *>(top);
        if (frame && frame->isVisible())
          grey(frame);
      }
    else if (greys == BoxGreys::ownerAndItsOwners && above)
      // The owners of frames are their transient parents.
      for (QWindow *window = above->windowHandle(); window; window = window->transientParent())
        for (QWidget *top : QApplication::topLevelWidgets())
          if (auto *frame = dynamic_cast<FrameWidget *>(top); frame && frame->windowHandle() == window)
            grey(frame);
    openBoxes.push_back(box);
  }
  ~BoxHold() override { release(); }
  BoxHold(const BoxHold &) = delete;
  BoxHold &operator=(const BoxHold &) = delete;

  void release()
  {
    if (released_)
      return;
    released_ = true;
    if (above_)
      --above_->boxesAbove_;
    for (const QPointer<FrameWidget> &frame : greyed_)
      if (frame && --frame->boxesGreying_ == 0) {
        bool enabled;
        {
          std::lock_guard lock(frame->state()->mutex);
          enabled = frame->state()->enabledFlag;
        }
        frame->setEnabled(enabled);
        if (QWidget *focus = frame->focusBeforeGrey_; enabled && focus && frame->isAncestorOf(focus))
          focus->setFocus(Qt::OtherFocusReason);
        frame->focusBeforeGrey_ = nullptr;
      }
    std::erase_if(openBoxes, [this](const QPointer<QWidget> &b) { return !b || b == box_; });
    // The user answered this box while others wait: the keyboard goes to
    // the latest of them, not to the window they keep greyed or closed.
    QWidget *active = QApplication::activeWindow();
    auto *activeFrame = dynamic_cast<FrameWidget *>(active);
    if (!openBoxes.empty() &&
        (!active || active == box_ || !active->isVisible() || (activeFrame && activeFrame->heldByBoxes())))
      openBoxes.back()->activateWindow();
  }

private:
  void grey(FrameWidget *frame)
  {
    if (std::find(greyed_.begin(), greyed_.end(), frame) != greyed_.end())
      return;
    greyed_.push_back(frame);
    if (frame->boxesGreying_++ == 0) {
      // Greying a window takes the focus from its control; it goes back
      // there when the window is live again.
      frame->focusBeforeGrey_ = frame->focusWidget();
      frame->setEnabled(false);
    }
  }

  QPointer<QWidget> box_;
  QPointer<FrameWidget> above_;
  std::vector<QPointer<FrameWidget>> greyed_;
  bool released_ = false;
};

QWidget *boxOwner(const std::shared_ptr<WindowState> &owner)
{
  QWidget *top = owner && owner->widget ? owner->widget->window() : nullptr;
  // A hidden owner (a list unmapped during a job) would take the box off
  // the screen with it.
  if (top && top->isVisible())
    return top;
  return activeFrame();
}

void holdWhileOpen(QWidget *box, QWidget *above, BoxGreys greys)
{
  auto *hold = new BoxHold(box, above, greys);
  // Ended as it is answered; at the latest as it goes.
  if (auto *dialog = qobject_cast<QDialog *>(box))
    QObject::connect(dialog, &QDialog::finished, hold, [hold] { hold->release(); });
}

// ------------------------------------------------------ showing frames

void keepAbove(QWidget *w, QWidget *owner)
{
  if (!w || !owner || owner == w || !owner->isWindow())
    return;
  // Both native windows must exist before w maps, so that the window
  // system sees the owner from the start.
  owner->winId();
  keepAbove(w, owner->windowHandle());
}

void keepAbove(QWidget *w, QWindow *owner)
{
  if (!w || !owner)
    return;
  // X11 window managers read WM_TRANSIENT_FOR, which Qt writes only for
  // dialog types; a shown window keeps its type (a new one would unmap it).
  if (w->windowType() == Qt::Window && !w->isVisible()) {
    Qt::WindowFlags flags = w->windowFlags();
    flags &= ~(Qt::WindowType_Mask | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The new type recreates the native window; a placed window keeps its
    // client area where the program put it.
    const QRect placed = w->geometry();
    const bool moved = w->testAttribute(Qt::WA_Moved);
    w->setWindowFlags(flags | Qt::Dialog);
    if (moved)
      w->setGeometry(placed);
  }
  w->winId();
  if (QWindow *window = w->windowHandle())
    window->setTransientParent(owner);
}

QWidget *activeFrame()
{
  // Any thread's frame: a box from a job thread greys and belongs to the
  // window the user works in, whichever thread made that window.
  if (auto *active = dynamic_cast<FrameWidget *>(QApplication::activeWindow()))
    return active;
  // No window of the program is active (another program's is, or a box
  // is): the one the user last worked in.
  FrameWidget *latest = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets()) {
    auto *frame = dynamic_cast<FrameWidget *>(top);
    if (!frame || !frame->isVisible())
      continue;
    if (!latest || frame->activationSerial() >= latest->activationSerial())
      latest = frame;
  }
  return latest;
}

void placeOnScreen(QWidget *w)
{
  if (!w->testAttribute(Qt::WA_Moved))
    return;
  w->winId();
  QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect client = w->geometry();
  const QRect frame = w->frameGeometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
  const QPoint at = onScreenPosition(client, margins, screen->availableGeometry());
  if (at != client.topLeft())
    w->setGeometry(QRect(at, client.size()));
}

QPoint onScreenPosition(const QRect &client, QMargins frame, const QRect &area)
{
  // Before the window manager has framed the window its frame is unknown:
  // room for a title bar is kept above the client (32 px: the title bars
  // of common desktop themes are 24 to 37 px high).
  if (frame.isNull())
    frame = QMargins(0, 32, 0, 0);
  int x = client.x();
  int y = client.y();
  // The right and bottom edges first, so that a window larger than the
  // screen keeps its title bar and left edge on it.
  x = std::min(x, area.right() + 1 - frame.right() - client.width());
  y = std::min(y, area.bottom() + 1 - frame.bottom() - client.height());
  x = std::max(x, area.left() + frame.left());
  y = std::max(y, area.top() + frame.top());
  return QPoint(x, y);
}

namespace {

bool takesFocus(QWidget *c, QWidget *window)
{
  return c && c != window && window->isAncestorOf(c) && c->isVisibleTo(window) && c->isEnabled() &&
         (c->focusPolicy() & Qt::TabFocus);
}

bool takesTyping(QWidget *c)
{
  if (auto *edit = qobject_cast<QLineEdit *>(c))
    return !edit->isReadOnly() && !qobject_cast<QComboBox *>(edit->parentWidget());
  if (auto *combo = qobject_cast<QComboBox *>(c))
    return combo->isEditable();
  if (auto *text = qobject_cast<QPlainTextEdit *>(c))
    return !text->isReadOnly();
  return qobject_cast<QAbstractSpinBox *>(c) != nullptr;
}

} // namespace

void focusFirstField(QWidget *w)
{
  QWidget *target = w->focusWidget();
  if (target && target->focusProxy())
    target = target->focusProxy();
  if (!takesFocus(target, w)) {
    target = nullptr;
    QWidget *defaultButton = nullptr;
    for (QWidget *c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain()) {
      if (!takesFocus(c, w))
        continue;
      if (takesTyping(c)) {
        target = c;
        break;
      }
      if (!defaultButton && c->property("kvtDefault").toBool())
        defaultButton = c;
    }
    if (!target)
      target = defaultButton;
  }
  if (target)
    target->setFocus(Qt::ActiveWindowFocusReason);
}

void prepareFrameShow(WindowState &state, const std::shared_ptr<WindowState> &owner, bool modal)
{
  QWidget *w = state.widget;
  if (!w || !w->isWindow())
    return;
  QWidget *ownerTop = owner && owner->widget ? owner->widget->window() : nullptr;
  if (!ownerTop && modal)
    ownerTop = activeFrame();
  keepAbove(w, ownerTop);
  if (!w->property("kvtPlaced").toBool()) {
    w->setProperty("kvtPlaced", true);
    placeOnScreen(w);
  }
}

QWidget *childArea(WindowState &state)
{
  return state.childArea ? state.childArea.data() : state.widget.data();
}

// ------------------------------------------------------ a window's widget

IString widgetText(QWidget *widget)
{
  if (!widget)
    return IString();
  if (auto *w = qobject_cast<QLabel *>(widget))
    return fromQt(w->text());
  if (auto *w = qobject_cast<QLineEdit *>(widget))
    return fromQt(w->text());
  if (auto *w = qobject_cast<QAbstractButton *>(widget))
    return fromQt(w->text());
  if (auto *w = qobject_cast<QPlainTextEdit *>(widget))
    return fromQt(w->toPlainText());
  if (auto *w = qobject_cast<QComboBox *>(widget))
    return fromQt(w->currentText());
  if (widget->isWindow())
    return fromQt(widget->windowTitle());
  return IString();
}

void setWidgetText(QWidget *widget, const IString &text)
{
  if (!widget)
    return;
  QString t = toQt(text);
  if (auto *w = qobject_cast<QLabel *>(widget))
    w->setText(t);
  else if (auto *w = qobject_cast<QLineEdit *>(widget))
    w->setText(t);
  else if (auto *w = qobject_cast<QAbstractButton *>(widget))
    w->setText(t);
  else if (auto *w = qobject_cast<QPlainTextEdit *>(widget))
    w->setPlainText(t);
  else if (auto *w = qobject_cast<QComboBox *>(widget)) {
    if (w->isEditable())
      w->setEditText(t);
  } else if (widget->isWindow())
    widget->setWindowTitle(t);
}

void placeWidget(WindowState &state, const IRectangle &rect)
{
  QWidget *w = state.widget;
  if (!w)
    return;
  if (w->isWindow()) {
    w->setGeometry(toQtRect(rect, parentHeight(nullptr)));
    // A window the program places keeps its frame on the screen; one not
    // shown yet is checked when it shows.
    if (w->isVisible())
      placeOnScreen(w);
    return;
  }
  if (auto *canvas = dynamic_cast<CanvasWidget *>(w->parentWidget()))
    canvas->place(w, rect);
  else
    w->resize(static_cast<int>(rect.width()), static_cast<int>(rect.height()));
}

void destroyWidget(const std::shared_ptr<WindowState> &state)
{
  post([state] {
    QWidget *w = state->widget;
    state->widget = nullptr;
    if (!w)
      return;
    if (auto *frame = dynamic_cast<FrameWidget *>(w))
      frame->closeForGood();
    else {
      w->hide();
      w->deleteLater();
    }
  });
}

} // namespace kvt::ui
