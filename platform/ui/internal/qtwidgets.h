// The Qt side of the layer: conversions, the widget classes that carry the
// suite's window model, and what is done to a window's widget. Nothing here
// needs the IWindow object: windows are reached through their state.
// Everything here runs on the Qt thread unless it says otherwise.
#pragma once

#include "platform/base/irectangle.h"
#include "platform/base/istring.h"
#include "platform/ui/icolor.h"
#include "platform/ui/ifont.h"
#include "platform/ui/internal/qttext.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/internal/windowstate.h"
#include "platform/ui/ipointerhandle.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QGridLayout>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>

class QWindow;

#include <functional>
#include <memory>
#include <string_view>

class IWindow;

namespace kvt::ui {

// toQt and fromQt are in qttext.h, toQFont comes with IFont.
QColor toQColor(const IColor &color);
QCursor toQCursor(const IPointerHandle &pointer);
QIcon toQIcon(const IPointerHandle &icon);

// Height of the area that a window of this parent is placed in.
long parentHeight(QWidget *parentArea);
QRect toQtRect(const IRectangle &rect, long parentHeight);
IRectangle fromQtRect(const QRect &rect, long parentHeight);

// Widgets whose children sit at rectangles measured from the lower-left
// corner; they follow when the area changes its height.
class CanvasWidget : public QWidget {
public:
  explicit CanvasWidget(QWidget *parent = nullptr);
  void place(QWidget *child, const IRectangle &rect);
  // A child that fills the whole area (a frame's client).
  void setFill(QWidget *child);
  QWidget *fill() const { return fill_; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  QPointer<QWidget> fill_;
};

// A canvas of cells in columns and rows, counted from 1.
class CellCanvasWidget : public QWidget {
public:
  explicit CellCanvasWidget(QWidget *parent = nullptr);
  void addToCell(QWidget *child, int column, int row, int columns, int rows);
  void removeFromCell(QWidget *child);
  void setColumnWidth(int column, int width, bool expandable);
  void setRowHeight(int row, int height, bool expandable);
  static constexpr int defaultCell = 10;

protected:
  bool event(QEvent *event) override;

private:
  void fillDefaults(int columns, int rows);
  void alignLabels();
  QGridLayout *grid_;
  std::vector<bool> columnSet_, rowSet_;
};

// The frame: a main window whose close box becomes a system command for
// the owner thread, and whose client area is a canvas.
class FrameWidget : public QMainWindow {
public:
  explicit FrameWidget(std::shared_ptr<WindowState> state);
  CanvasWidget *clientArea() const { return area_; }
  const std::shared_ptr<WindowState> &state() const { return state_; }
  // Closing for real (the owner thread decided it).
  void closeForGood();
  // Orders the frames by when they were last the active window: higher is
  // later, 0 never (Qt thread).
  unsigned long activationSerial() const { return activationSerial_; }
  // Boxes and dialogs of any thread shown above this frame, and those
  // that grey it (a box without an owner is modal for every frame): while
  // any is open the frame refuses its close box, Alt+F4 and Escape.
  bool heldByBoxes() const { return boxesAbove_ > 0 || boxesGreying_ > 0; }
  bool greyedByBoxes() const { return boxesGreying_ > 0; }

protected:
  void closeEvent(QCloseEvent *event) override;
  // Enter that no control took presses the frame's default push button.
  void keyPressEvent(QKeyEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  std::shared_ptr<WindowState> state_;
  CanvasWidget *area_;
  bool closing_ = false;
  unsigned long activationSerial_ = 0;
  int boxesAbove_ = 0;
  int boxesGreying_ = 0;
  QPointer<QWidget> focusBeforeGrey_;
  friend class BoxHold;
};

// Showing a top-level window (Qt thread). keepAbove makes w a dialog of
// owner's top-level window to the window system: transient for it (kept
// above it and on its desktop), of dialog type, without minimise and
// maximise buttons. Nothing when owner is null or w itself.
void keepAbove(QWidget *w, QWidget *owner);
// The same for an owner window of the window system (another program's).
void keepAbove(QWidget *w, QWindow *owner);
// The owner of a dialog or box whose program named none, whatever thread
// shows it: the program's active frame, else its shown frame that was
// active last; null when it shows none.
QWidget *activeFrame();
// The owner a box or dialog is shown above: the owner's top-level window
// while it is shown, else (none named, or one that is hidden or gone) the
// program's active frame.
QWidget *boxOwner(const std::shared_ptr<WindowState> &owner);
// While box is open, the frame it is shown above refuses to close, and
// the frames it greys take no input: for a box of an owner, that owner's
// frame and the frames that own it in turn (their handlers act on what the
// box waits for); for a modal box without an owner every frame of the
// program shown now; else none. When the box ends and other boxes are
// still open, the latest of them becomes active.
enum class BoxGreys { none, ownerAndItsOwners, everyFrame };
void holdWhileOpen(QWidget *box, QWidget *above, BoxGreys greys);
// Before a top-level window that the program placed shows for the first
// time: moves it so that its frame (title bar and borders) lies on its
// screen. A window without a place is left to the window manager.
void placeOnScreen(QWidget *w);
// Where the client of that size goes so that its frame (these margins
// around it; none known yet means a title bar's room above) lies in area.
QPoint onScreenPosition(const QRect &client, QMargins frame, const QRect &area);
// After a top-level window shows: the focus goes where the user types
// first: the control the program gave the focus, else the first entry
// field, else the default push button.
void focusFirstField(QWidget *w);
// A top-level frame about to show: above its owner (the owner's window,
// else for a modal run the program's active frame), and on
// the screen at its first show.
void prepareFrameShow(WindowState &state, const std::shared_ptr<WindowState> &owner, bool modal);

// What the close box and Escape of a frame ask of its owner thread (a
// system close command to the frame, which IWindow registers).
using CloseRequest = void (*)(IWindow &frame);
void setCloseRequest(CloseRequest fn);

// The widget where a child of this window goes (Qt thread).
QWidget *childArea(WindowState &state);

// Qt thread.
IString widgetText(QWidget *widget);
void setWidgetText(QWidget *widget, const IString &text);
void placeWidget(WindowState &state, const IRectangle &rect);

// Suite side: the widget goes (a frame closes for good).
void destroyWidget(const std::shared_ptr<WindowState> &state);

} // namespace kvt::ui
