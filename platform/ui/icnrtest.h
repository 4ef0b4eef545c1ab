#pragma once

// Test support for containers and notebooks: act on them as a user would
// (through the window system, so the owner thread's handlers run as for a
// real click) and read what their windows show. Actions queue their work
// and return; wait for their effect with kvt::uitest::waitUntil.

#include "platform/base/ipoint.h"
#include "platform/base/istring.h"

#include <functional>
#include <vector>

class ICnrCtl;
class ICnrObj;
class IContainerColumn;
class IWindow;
class INotebook;

namespace kvt::uitest {

enum KeyModifier { noModifier = 0, ctrlDown = 1, shiftDown = 2 };

// What the container's window shows now (after what is queued): the texts
// of a column (null: the icon texts) of the shown children of parent, in
// the order shown.
std::vector<IString> shownTexts(const ICnrCtl &container, const IContainerColumn *column = nullptr,
                                const ICnrObj *parent = nullptr);
// The number of shown rows under parent, and the text of one of them
// (row from 0), without reading all of them.
unsigned long shownRowCount(const ICnrCtl &container, const ICnrObj *parent = nullptr);
// The number of top-level rows the window held when it last drew a row: it
// equals shownRowCount once the rows it holds now have been drawn.
unsigned long rowsAtLastDraw(const ICnrCtl &container);
IString shownTextAt(const ICnrCtl &container, unsigned long row, const IContainerColumn *column = nullptr);
// The width of a column as the window draws it now, without the fit that a
// geometry query of the container brings first.
unsigned long shownColumnWidth(const ICnrCtl &container, const IContainerColumn *column);
bool isShownSelected(const ICnrCtl &container, const ICnrObj *object);
ICnrObj *shownCurrent(const ICnrCtl &container);
bool isShownExpanded(const ICnrCtl &container, const ICnrObj *object);

// Opens the object's children in the tree view as the user would.
void expandObject(const ICnrCtl &container, const ICnrObj *object);
void clickObject(const ICnrCtl &container, const ICnrObj *object, int modifiers = noModifier,
                 const IContainerColumn *column = nullptr);
void doubleClickObject(const ICnrCtl &container, const ICnrObj *object);
// A double click at a point of the container (lower-left origin).
void doubleClickAt(const ICnrCtl &container, const IPoint &point);
void rightClickObject(const ICnrCtl &container, const ICnrObj *object);
// A click in the trough of a details view's horizontal scroll bar, right
// of its slider (a page across), in the left part or the right.
void clickScrollBarTrough(const ICnrCtl &container, bool rightPart = false);
// Drags the right edge of a details-view column's heading by pixels.
void dragColumnEdge(const ICnrCtl &container, const IContainerColumn *column, long pixels);
// The keyboard focus moves into the container's view from elsewhere in
// its window, as a Tab does. before runs on the window system's thread just
// ahead of it, so what it changes has not reached the view yet when the
// focus arrives.
void tabIntoContainer(const ICnrCtl &container, std::function<void()> before = nullptr);
// Presses Esc in the container's open edit field.
void pressEscapeInEdit(const ICnrCtl &container);
// The container's edit field once it is open on the screen, or null when
// it does not open within the event deadline. editWindow() is there as
// soon as an edit is asked for, before the field opens; keys sent to it
// then go nowhere.
IWindow *openEditField(const ICnrCtl &container);

// Drags objects of the source onto the target (onto an object of it, or
// onto empty space) and drops them there.
void dropObjects(const ICnrCtl &source, const std::vector<ICnrObj *> &objects, const ICnrCtl &target,
                 const ICnrObj *onto = nullptr);
// From now on drop menus are answered by answer, which gets the menu's item
// texts and returns the operation chosen (IDMCnrItem bits; 0 cancels).
void answerDropMenus(std::function<unsigned(const std::vector<IString> &items)> answer);
void stopAnsweringDropMenus();

// Chooses the tab of the page at a position (1 for the first) as the user
// would.
void chooseTab(const INotebook &notebook, unsigned long position);
unsigned long shownTabPosition(const INotebook &notebook);
std::vector<IString> shownTabTexts(const INotebook &notebook);

} // namespace kvt::uitest
