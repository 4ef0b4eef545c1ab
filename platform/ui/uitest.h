#pragma once

// Test support of the window layer: find windows by id, act on them as a
// user would (through the window system, so the owner thread's handlers run
// as they would for a real click), read what they show, take screenshots,
// and answer message boxes, file dialogs and modal windows from a script.
//
// The actions queue their work and return; the handlers run later on the
// window's owner thread. A test waits for their effect with waitUntil.

#include "platform/base/irectangle.h"
#include "platform/base/istring.h"
#include "platform/ui/icolor.h"
#include "platform/os/ithread.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class IFrameWindow;
class IWindow;

namespace kvt::uitest {

// How long a test waits for something that is bound to happen: reached only
// when it does not (a fault), never by a slow or loaded machine.
inline constexpr long eventDeadlineMs = 120000;

// Waits until cond holds, running the calling thread's queue meanwhile so
// that the handlers of its own windows run; false at the deadline.
bool waitUntil(const std::function<bool()> &cond, long timeoutMs = eventDeadlineMs);
// Waits until the window system has done everything queued so far.
void settle();

// Windows by id, waiting for them to appear: a top-level window (the most
// recent one with that id) and a control among a window's descendants.
// A window another thread owns appears once its frame is or was shown, so
// that it is not taken while that thread still builds it; whether a window
// exists at all is IWindow::windowWithId's answer.
IWindow *topLevel(unsigned long id, long timeoutMs = eventDeadlineMs);
IWindow *control(const IWindow &parent, unsigned long id, long timeoutMs = eventDeadlineMs);
// The top-level window with this id that is shown on the screen, when
// several share the id (pages of a wizard); null when none is by then.
IWindow *shownTopLevel(unsigned long id, long timeoutMs = eventDeadlineMs);
// The same, among those with this title (windows of one program that share
// an id).
IWindow *shownTopLevel(unsigned long id, const IString &title, long timeoutMs = eventDeadlineMs);

// Acting as the user.
void click(const IWindow &button);
void pressCloseBox(const IWindow &frame);
void setFocus(const IWindow &window);
void typeText(const IWindow &window, const IString &text);
void pressEnter(const IWindow &window);
// Typing with no window named: the keys go where the keyboard focus is on
// the screen (the focus control of the active window); "\r" is Enter.
void typeAtFocus(const IString &text);
// Escape pressed on the window; on a control it travels up to the frame
// when the control has no use for it, as a real key does.
void pressEscape(const IWindow &window);
// A key with modifiers ("Ctrl+V") pressed on the window, as the keyboard
// sends it to the focused control.
void pressKey(const IWindow &window, const IString &key);
// What the clipboard holds from now on; an empty text empties it.
void setClipboardText(const IString &text);
void selectItem(const IWindow &listOrCombo, unsigned long index);
void doubleClickItem(const IWindow &list, unsigned long index);
// A menu item of the frame's menu bar, or of a pop-up menu that is shown.
void chooseMenuItem(const IWindow &frame, unsigned long commandId);
// Presses an accelerator key of the frame ("F3", "Ctrl+K"), as the window
// system does when the frame is active; nothing when the frame has none.
void pressAccelerator(const IWindow &frame, const IString &key);
// A mouse click (button 1 left, 2 right) in the middle of the window.
void mouseClick(const IWindow &window, int button = 1);
// The user asks for the window's pop-up menu (right click or menu key).
void requestPopUpMenu(const IWindow &window);
// The user closes the pop-up menu on the screen (Escape); nothing when none.
void dismissPopUpMenu();

// What the screen shows.
IString shownText(const IWindow &window);
// The note (tool tip) on the screen now; empty when none is shown.
IString shownNote();
std::vector<IString> shownItems(const IWindow &listOrCombo);
std::vector<unsigned long> shownSelection(const IWindow &list);
bool isShown(const IWindow &window);
bool isChecked(const IWindow &button);
bool isEnabledOnScreen(const IWindow &window);
bool hasFocusOnScreen(const IWindow &window);
// The frame that the window system keeps this frame above (its owner on
// the screen); null when none.
IWindow *shownAbove(const IWindow &frame);
// Whether the frame, title bar and borders included, lies on its screen.
bool frameOnScreen(const IWindow &frame);
// Where the window's line of text is drawn (a static text's text, an
// entry field's or editable combo box's line), in desktop coordinates from
// the lower-left corner; empty for other windows.
IRectangle shownTextLine(const IWindow &window);
// The colour drawn at a point of the window (from its lower-left corner).
IColor shownColorAt(const IWindow &window, const IPoint &point);
// A PNG of the window as drawn now.
bool grab(const IWindow &window, const std::string &pngPath);
// Pictures of what pops up: from now on each message box and each menu (a
// pop-up menu, a submenu of a menu bar) is saved as it is drawn when it
// appears, as a PNG at the path that pathFor gives for it: for a box its
// text, for a menu its item texts joined by "|"; "" saves none. An empty
// function ends it. Scripted boxes appear too, for a moment.
void grabPopUps(std::function<std::string(const IString &)> pathFor);
// Opens a submenu of the frame's menu bar below its entry, as a click on
// the entry does; closeMenus() closes every menu shown.
void openSubmenu(const IWindow &frame, unsigned long submenuId);
void closeMenus();
// Saves the pop-up menu or message box on the screen now (the last shown);
// false when there is none.
bool grabShownPopUpMenu(const std::string &pngPath);
bool grabOpenMessageBox(const std::string &pngPath);
// The desktop as a user sees it now: every shown top-level window drawn at
// its place, those listed later over those before.
bool grabDesktop(const std::string &pngPath);

// Scripts. While enabled, every message box and file dialog takes the next
// scripted answer; one that has none is reported through reportFailure
// (the test fails) and answered at once with its Escape answer, so a test
// never hangs on a dialog.
void enableScripts(std::function<void(const std::string &)> reportFailure);
void disableScripts();
// For programs that run no window system (the fuzzing harnesses): every
// message box returns its Escape answer at once; nothing is shown or
// recorded. disableScripts ends it.
void answerBoxesWithoutWindows();
// Clears answers, actions and records.
void resetScripts();

// The next message box is answered with response (an IMessageBox::Response);
// with a textPart it must contain that text.
void answerMessageBox(int response, const IString &textPart = IString());
// The next message box holding textPart runs whileShown on the thread that
// shows it, once its scripted answer is taken and before it returns it:
// what the user does in other windows while that box is open.
void onMessageBox(const IString &textPart, std::function<void()> whileShown);
// The next file dialog ends with this path chosen ("" presses Cancel).
void answerFileDialog(const IString &path);
// The next modal run of a frame with this id runs action on the frame's
// owner thread (it may set fields and click; it usually dismisses).
void onModal(unsigned long frameId, std::function<void(IFrameWindow &)> action);
// The next window made with this id fails to be made: its constructor
// throws the window system's refusal (IResourceExhausted).
void failWindowCreation(unsigned long windowId);

struct MessageBoxRecord {
  IString title;
  IString text;
  std::vector<int> buttons;
  int icon = 0;  // 0 none, 1 information, 2 warning, 3 error, 4 query
  int answer = 0;
  bool scripted = false;
  IThreadId thread = 0;
  // As the box was on the screen: the handle of the frame the window
  // system keeps it above (0 for none) and its width in pixels.
  unsigned long shownAbove = 0;
  int shownWidth = 0;
};
struct ModalRecord {
  unsigned long id = 0;
  IString title;
  IThreadId thread = 0;
};
std::vector<MessageBoxRecord> messageBoxes();
// Whether a box whose text holds part has been shown (and, when scripted,
// answered) since the scripts were last reset.
bool messageBoxShown(const IString &part);
// The texts of the message boxes on the screen now (shown without a
// script, they stay until answered or their thread ends the wait).
std::vector<IString> openMessageBoxes();
std::vector<ModalRecord> modalRuns();
std::vector<IString> fileDialogs();  // their titles
// What each file dialog was asked to show.
struct FileDialogRecord {
  IString title;
  IString fileName;
  IString initialDirectory;
  int type = 0;  // IFileDialog::Type
  std::vector<std::pair<IString, IString>> filters;
};
std::vector<FileDialogRecord> fileDialogRecords();

} // namespace kvt::uitest
