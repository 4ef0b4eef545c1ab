/*
 * Turns a test's requests into Qt events and calls on the widget behind a container or notebook,
 * and reads back what that widget holds. Container functions run a lambda through fromView (to
 * read) or onView (to act), and both let the view catch up first. Columns are translated by
 * modelColumn before the lambda is handed over, so the lambda carries only plain values and
 * pointers. An object that the model has no index for gives an empty result or no action.
 */
#include "platform/ui/icnrtest.h"

#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrview.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowstate.h"
#include "platform/ui/uitest.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace kvt::uitest {

namespace {

using kvt::ui::CnrView;

// What the window holds, after what a hidden view left to read.
template <class R>
R fromView(const ICnrCtl &container, std::function<R(CnrView &)> fn, R fallback = R())
{
  return kvt::ui::queryWidget<CnrView, R>(
      container,
      [fn = std::move(fn)](CnrView &view) {
        view.catchUp();
        return fn(view);
      },
      fallback);
}

void onView(const ICnrCtl &container, std::function<void(CnrView &)> fn)
{
  // The lambda owns fn, because the work may run after the caller has returned. Lambdas passed in
  // here must therefore capture by value, not by reference to the caller's locals.
  kvt::ui::withWidget<CnrView>(container, [fn = std::move(fn)](CnrView &view) {
    // Without this, an object just added by the test might have no index in the model yet, and the
    // action would silently do nothing.
    view.catchUp();
    fn(view);
  });
}

int modelColumn(const ICnrCtl &container, const IContainerColumn *column)
{
  // Model column 0 holds the icon text and the container's columns follow from 1: the third entry
  // of columns() is at distance 2 and gives 3. A column that is not in the container gives -1.
  if (!column)
    return 0;
  auto columns = container.columns();
  auto it = std::find(columns.begin(), columns.end(), column);
  return it == columns.end() ? -1 : static_cast<int>(it - columns.begin()) + 1;
}

Qt::KeyboardModifiers modifiersOf(int modifiers)
{
  Qt::KeyboardModifiers m;
  // The modifiers are bits and are tested one by one, so ctrlDown | shiftDown (3) sets both.
  if (modifiers & ctrlDown)
    m |= Qt::ControlModifier;
  if (modifiers & shiftDown)
    m |= Qt::ShiftModifier;
  return m;
}

// Sends a mouse event to the view that shows the object, at the middle of
// its first shown cell.
void mouseOn(CnrView &view, const ICnrObj *object, QEvent::Type type, Qt::MouseButton button,
             Qt::KeyboardModifiers modifiers, int column = -1)
{
  // A tree shows its objects in model column 0; otherwise the container's first column, model
  // column 1, is used.
  if (column < 0)
    column = view.isTree() ? 0 : 1;
  QModelIndex index = view.model()->indexOf(object, column);
  if (!index.isValid())
    return;
  auto *tree = view.viewFor(column);
  // visualRect answers in viewport coordinates, so the row must be scrolled into view first or the
  // point would lie outside the viewport.
  tree->scrollTo(index);
  QPoint p = tree->visualRect(index).center();
  QWidget *target = tree->viewport();
  // Qt reports the buttons held after the event: none on a release, the button itself on a press
  // or double click.
  QMouseEvent event(type, p, target->mapToGlobal(p), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), modifiers);
  // sendEvent returns only after the view has handled the event, so the event can live on the
  // stack.
  QApplication::sendEvent(target, &event);
}

} // namespace

std::vector<IString> shownTexts(const ICnrCtl &container, const IContainerColumn *column, const ICnrObj *parent)
{
  int c = modelColumn(container, column);
  return fromView<std::vector<IString>>(container, [c, parent](CnrView &view) {
    std::vector<IString> texts;
    auto *model = view.model();
    QModelIndex p = parent ? model->indexOf(parent, 0) : QModelIndex();
    // An invalid index stands for the top level, so a parent that is not shown must be caught
    // here; otherwise the top-level rows would be returned as its children.
    if (c < 0 || (parent && !p.isValid()))
      return texts;
    for (int r = 0; r < model->rowCount(p); ++r)
      texts.push_back(kvt::ui::fromQt(model->index(r, c, p).data().toString()));
    return texts;
  });
}

unsigned long shownRowCount(const ICnrCtl &container, const ICnrObj *parent)
{
  return fromView<unsigned long>(container, [parent](CnrView &view) {
    QModelIndex p = parent ? view.model()->indexOf(parent, 0) : QModelIndex();
    // As in shownTexts, an unshown parent must not be taken for the top level.
    if (parent && !p.isValid())
      return 0ul;
    return static_cast<unsigned long>(view.model()->rowCount(p));
  });
}

unsigned long rowsAtLastDraw(const ICnrCtl &container)
{
  return fromView<unsigned long>(container,
                                 [](CnrView &view) { return static_cast<unsigned long>(view.rowsAtLastPaint()); });
}

unsigned long shownColumnWidth(const ICnrCtl &container, const IContainerColumn *column)
{
  int c = modelColumn(container, column);
  return fromView<unsigned long>(container, [c](CnrView &view) {
    // Neither the icon text (0) nor an unknown column (-1) has a width to report. viewFor picks
    // the part of a split view that shows the column.
    return c < 1 ? 0ul : static_cast<unsigned long>(view.viewFor(c)->columnWidth(c));
  });
}

IString shownTextAt(const ICnrCtl &container, unsigned long row, const IContainerColumn *column)
{
  int c = modelColumn(container, column);
  return fromView<IString>(container, [c, row](CnrView &view) {
    if (c < 0)
      return IString();
    // No parent index is given, so row counts top-level rows only.
    return kvt::ui::fromQt(view.model()->index(static_cast<int>(row), c).data().toString());
  });
}

void tabIntoContainer(const ICnrCtl &container, std::function<void()> before)
{
  onView(container, [before = std::move(before)](CnrView &view) {
    // Setting the focus on a widget that has it already brings no focus-in event, so it is taken
    // away first. The order matters: before runs after the catch-up and ahead of the focus, so its
    // changes are still pending when the focus arrives.
    view.left()->clearFocus();
    if (before)
      before();
    view.left()->setFocus(Qt::TabFocusReason);
  });
}

void dragColumnEdge(const ICnrCtl &container, const IContainerColumn *column, long pixels)
{
  int c = modelColumn(container, column);
  onView(container, [c, pixels](CnrView &view) {
    if (c < 1)
      return;
    QHeaderView *header = view.viewFor(c)->header();
    QWidget *target = header->viewport();
    // The press lands on the last pixel inside the section, where the header takes hold of its
    // right edge: a section at 100 that is 80 wide is pressed at 179.
    QPoint from(header->sectionViewportPosition(c) + header->sectionSize(c) - 1, header->height() / 2);
    QPoint to = from + QPoint(static_cast<int>(pixels), 0);
    auto send = [target](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
      QMouseEvent event(type, p, target->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The header sizes the section by the distance from the press, so one move covers the whole
    // drag. Negative pixels move the edge left.
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  });
}

void clickScrollBarTrough(const ICnrCtl &container, bool rightPart)
{
  onView(container, [rightPart](CnrView &view) {
    QScrollBar *bar = (rightPart ? view.right() : view.left())->horizontalScrollBar();
    // QScrollBar keeps its own initStyleOption protected, so the option is filled by hand. Its
    // values must match the bar's state, or the style would compute a trough other than the one
    // the bar tests clicks against.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    const QRect page = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, bar);
    // No trough is left after the slider when it stands at the end, and then there is nothing to
    // click.
    if (page.isEmpty())
      return;
    const QPoint at = page.center();
    auto send = [bar, at](QEvent::Type type, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    // The release also stops the repeated paging that a held press starts.
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  });
}

bool isShownSelected(const ICnrCtl &container, const ICnrObj *object)
{
  return fromView<bool>(container, [object](CnrView &view) {
    QModelIndex index = view.model()->indexOf(object, 0);
    // The views select whole rows, so the index in column 0 answers for the row.
    return index.isValid() && view.left()->selectionModel()->isSelected(index);
  });
}

ICnrObj *shownCurrent(const ICnrCtl &container)
{
  // The return type is spelled out because the two results, a pointer and nullptr, would not
  // deduce to one type.
  return fromView<ICnrObj *>(container, [](CnrView &view) -> ICnrObj * {
    auto *node = view.model()->nodeOf(view.left()->selectionModel()->currentIndex());
    return node ? node->key : nullptr;
  });
}

bool isShownExpanded(const ICnrCtl &container, const ICnrObj *object)
{
  return fromView<bool>(container, [object](CnrView &view) {
    QModelIndex index = view.model()->indexOf(object, 0);
    return index.isValid() && view.left()->isExpanded(index);
  });
}

void expandObject(const ICnrCtl &container, const ICnrObj *object)
{
  onView(container, [object](CnrView &view) {
    QModelIndex index = view.model()->indexOf(object, 0);
    if (index.isValid())
      view.left()->expand(index);
  });
}

void clickObject(const ICnrCtl &container, const ICnrObj *object, int modifiers, const IContainerColumn *column)
{
  // Without a column, -1 lets mouseOn take the first shown cell; modelColumn would answer 0, the
  // icon text, for null.
  const int c = column ? modelColumn(container, column) : -1;
  onView(container, [object, modifiers, c](CnrView &view) {
    Qt::KeyboardModifiers m = modifiersOf(modifiers);
    mouseOn(view, object, QEvent::MouseButtonPress, Qt::LeftButton, m, c);
    // The cell is looked up again for each event, since handling the press may have moved or
    // removed the row.
    mouseOn(view, object, QEvent::MouseButtonRelease, Qt::LeftButton, m, c);
  });
}

void doubleClickObject(const ICnrCtl &container, const ICnrObj *object)
{
  onView(container, [object](CnrView &view) {
    // This is the sequence Qt delivers for a real double click, so the first click's effects on
    // selection and current row come before the double click.
    mouseOn(view, object, QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier);
    mouseOn(view, object, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier);
    mouseOn(view, object, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::NoModifier);
    mouseOn(view, object, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier);
  });
}

void doubleClickAt(const ICnrCtl &container, const IPoint &point)
{
  onView(container, [point](CnrView &view) {
    // IPoint counts y from the bottom and Qt from the top: in a view 200 high, y 30 becomes 170.
    QPoint p(static_cast<int>(point.x()), view.height() - static_cast<int>(point.y()));
    auto *tree = view.left();
    QPoint local = tree->viewport()->mapFrom(&view, p);
    QMouseEvent event(QEvent::MouseButtonDblClick, local, tree->viewport()->mapToGlobal(local), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &event);
  });
}

void rightClickObject(const ICnrCtl &container, const ICnrObj *object)
{
  onView(container, [object](CnrView &view) {
    int column = view.isTree() ? 0 : 1;
    QModelIndex index = view.model()->indexOf(object, column);
    if (!index.isValid())
      return;
    auto *tree = view.viewFor(column);
    // The signal is emitted directly, with the position in viewport coordinates as Qt gives it for
    // a scroll area.
    emit tree->customContextMenuRequested(tree->visualRect(index).center());
  });
}

void pressEscapeInEdit(const ICnrCtl &container)
{
  IWindow *field = container.editWindow();
  if (!field)
    return;
  kvt::ui::withWidget<QWidget>(*field, [](QWidget &w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
  });
}

IWindow *openEditField(const ICnrCtl &container)
{
  IWindow *field = nullptr;
  waitUntil([&] {
    field = container.editWindow();
    return field && isShown(*field);
  });
  // The wait may have ended without success, leaving a field that exists but is not shown, so both
  // conditions are tested again.
  return field && isShown(*field) ? field : nullptr;
}

void dropObjects(const ICnrCtl &source, const std::vector<ICnrObj *> &objects, const ICnrCtl &target,
                 const ICnrObj *onto)
{
  unsigned long handle = source.handle();
  onView(target, [handle, objects, onto](CnrView &view) {
    QPoint global = view.mapToGlobal(view.rect().center());
    // Enters where CnrTreeView::dropEvent ends, without a drag or its payload. The position is the
    // middle of the view, whatever onto is.
    view.dropArrived(handle, objects, const_cast<ICnrObj *>(onto), global);
  });
}

void answerDropMenus(std::function<unsigned(const std::vector<IString> &items)> answer)
{
  // The function is kept beyond this call, so whatever it captures by reference must live until
  // stopAnsweringDropMenus.
  kvt::ui::setDropMenuAnswers(std::move(answer));
}

void stopAnsweringDropMenus()
{
  kvt::ui::setDropMenuAnswers(nullptr);
}

void chooseTab(const INotebook &notebook, unsigned long position)
{
  kvt::ui::withWidget<QTabWidget>(notebook, [position](QTabWidget &tabs) {
    // Positions count from 1 and tab indexes from 0; position 0 is ignored rather than turned into
    // -1.
    if (position >= 1)
      tabs.tabBar()->setCurrentIndex(static_cast<int>(position) - 1);
  });
}

unsigned long shownTabPosition(const INotebook &notebook)
{
  // With no tabs currentIndex is -1, so the position is 0.
  return kvt::ui::queryWidget<QTabWidget, unsigned long>(
      notebook, [](QTabWidget &tabs) { return static_cast<unsigned long>(tabs.currentIndex() + 1); });
}

std::vector<IString> shownTabTexts(const INotebook &notebook)
{
  return kvt::ui::queryWidget<QTabWidget, std::vector<IString>>(notebook, [](QTabWidget &tabs) {
    std::vector<IString> texts;
    // The text at index i belongs to position i + 1 of chooseTab.
    for (int i = 0; i < tabs.count(); ++i)
      texts.push_back(kvt::ui::fromQt(tabs.tabText(i)));
    return texts;
  });
}

} // namespace kvt::uitest
