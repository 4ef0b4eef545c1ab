// Controls as a program and a user see them. The windows here belong to the
// test's own thread; waitUntil runs its queue, so their handlers run there.
#include "platform/base/iexception.h"
#include "platform/base/iobserver.h"
#include "platform/os/ithread.h"
#include "platform/ui/iapplication.h"
#include "platform/ui/icheckbox.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ifiledialog.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imenuhandler.h"
#include "platform/ui/imousehandler.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/iobjectwindow.h"
#include "platform/ui/iprogressindicator.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/isetcanvas.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/itimer.h"
#include "platform/ui/ititle.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <mutex>
#include <unistd.h>
#include "platform/ui/imessagebox.h"
#include <future>
#include <memory>
#include <vector>
#include "support/deadline.h"

namespace {

using namespace kvt::uitest;

// Records notifications (id and data) of the notifiers it observes.
class Recorder : public IObserver {
public:
  // Notifications stay in the order they came, repeats included, so a test can check which came
  // first as well as how many there were. The pair does not say which window sent it.
  std::vector<std::pair<IString, unsigned long>> seen;
  // Takes each event whatever its id, so other notifications, such as one about the focus, land in
  // the list too. Tests therefore count by id and do not rely on the list's size.
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override
  {
    seen.emplace_back(event.notificationId(), event.eventData().asUnsignedLong());
    return *this;
  }
  int count(const IString &id) const
  {
    int n = 0;
    for (auto &s : seen)
      n += s.first == id;
    return n;
  }
  // Notification is switched on for the window and this recorder is attached to it. As the entries
  // don't name their sender, a test that must tell two windows apart uses a recorder for each, as
  // the radio button test does.
  void watch(IWindow &w)
  {
    w.enableNotification();
    handleNotificationsFor(w);
  }
};

// Gives each test a frame of its own, 600 by 400, already shown when the body starts. The controls
// are locals of the test body, so they are destroyed before the frame that is their parent and
// owner.
class Controls : public ::testing::Test {
protected:
  Controls() : frame(15000, nullptr, nullptr, IRectangle(50, 50, 650, 450)) { frame.show(); }
  IFrameWindow frame;
};

TEST_F(Controls, TextsAreShownAsTheyStandInUtf8OrWindows1252)
{
  struct Case {
    const char *name;
    IString given;
    IString shown;
  };
  // The shown texts are UTF-8. A lone \x93 cannot start a UTF-8 character, so it is read as
  // Windows-1252, where it is the opening quote, \xe2\x80\x9c in UTF-8. The literals are split
  // before the "e" because it is a hexadecimal digit: "\x9fe" would be read as one escape.
  const Case cases[] = {
      {"plain", "Copying...", "Copying..."},
      {"markup stays text", "<b>bold</b> & more", "<b>bold</b> & more"},
      {"UTF-8", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
      {"Windows-1252 quotes", "\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
      {"Windows-1252 letters", "Gr\xfc\xdf" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
  };
  IStaticText text(15001, &frame, &frame, IRectangle(10, 10, 300, 40));
  for (const Case &c : cases) {
    text.setText(c.given);
    // The program gets its own bytes back, not the converted ones: for "Gr\xfc\xdf" "e" the
    // control returns five bytes although the screen's text has seven in UTF-8.
    EXPECT_EQ(text.text(), c.given) << c.name << ": the program reads back what it set";
    EXPECT_EQ(shownText(text), c.shown) << c.name;
  }
}

TEST_F(Controls, TextsSetFasterThanTheScreenTakesThemEndWithTheLastShown)
{
  IStaticText text(15001, &frame, &frame, IRectangle(10, 10, 300, 40));
  IThread writer([&] {
    for (int n = 1; n <= 2000; ++n) text.setText("writer " + IString(n));
  });
  // The checks start only after the last of the 2000 sets; before that, any of the writer's texts
  // could be the current one. The wait also keeps the control alive for as long as the thread uses
  // it.
  writer.waitFor();
  EXPECT_EQ(shownText(text), "writer 2000");
  // A text set after the burst has been shown is shown in turn.
  text.setText("later");
  // There is no wait between the set and this read: the program sees its new text at once,
  // whatever the screen shows at that moment.
  EXPECT_EQ(text.text(), "later");
  EXPECT_EQ(shownText(text), "later");
}

TEST_F(Controls, EntryFieldsKeepTheirLimitAndSelectOnRequest)
{
  IEntryField port(15001, &frame, &frame, IRectangle(10, 10, 200, 40));
  port.setLimit(8);
  typeText(port, "1234567890");
  // Typed keys take effect while the queue runs, so the length is waited for. The next check then
  // tells which eight of the ten characters stayed: the first ones.
  ASSERT_TRUE(waitUntil([&] { return port.text().length() == 8; }));
  EXPECT_EQ(port.text(), "12345678");

  port.setText("ftp.example.com");  // the program sets more than the limit allows the user
  // With the limit raised to 256, the 15 characters fit and the text is set again, so the
  // selections below do not depend on what the limit of 8 did to it.
  port.setLimit(256);
  port.setText("ftp.example.com");
  port.selectRange();
  EXPECT_EQ(port.selectedText(), "ftp.example.com");
  // The arguments are a start, counted from 0, and a length: four characters, "ftp.", are skipped
  // and the next seven are "example". Were 7 an end position, only "exa" would be selected.
  port.selectRange(4, 7);
  EXPECT_EQ(port.selectedText(), "example");
}

TEST_F(Controls, MultiLineEditsUseCrLfAndHoldTheirLimit)
{
  IMultiLineEdit edit(15001, &frame, &frame, IRectangle(10, 10, 400, 200),
                      IMultiLineEdit::defaultStyle() & ~IMultiLineEdit::wordWrap);
  edit.setText("PWD\r\nCD /u/books\r\nSITE VOL=X");
  EXPECT_EQ(edit.text(), "PWD\r\nCD /u/books\r\nSITE VOL=X");
  EXPECT_EQ(edit.numberOfLines(), 3u);
  // The text is appended as it stands. No line end is added, so a caller that wants a new line
  // brings its own "\r\n" in front.
  edit.addAsLast("\r\nLIST");
  EXPECT_EQ(edit.text(), "PWD\r\nCD /u/books\r\nSITE VOL=X\r\nLIST");

  // Lowering the limit cuts text that is already there. "PWD" is 3, the line end 1 and "CD /u/" 6,
  // which makes 10.
  edit.setLimit(10);
  EXPECT_EQ(edit.text(), "PWD\r\nCD /u/") << "cut to 10 characters, a line end counting as one";
  typeText(edit, "xyz");
  // The condition is never true, so this runs the queue for the full 100 ms. Typed characters that
  // wrongly got through would have arrived by the check below, which an immediate check could
  // miss.
  waitUntil([] { return false; }, 100);
  // The length is 11 and not 10 because text() holds the line end as two characters, while the
  // limit counts it as one: 3 + 2 + 6.
  EXPECT_EQ(edit.text().length(), 11u) << "the user cannot type past the limit";
}

// A full field (the default limit, 32,767 characters) takes no more: what
// an insertion brings past the limit is left out at the insertion, with a
// note, and the text already there stays whole, its end included.
TEST_F(Controls, AnInsertionPastTheLimitOfAMultiLineEditLosesNothingTheFieldHolds)
{
  IMultiLineEdit edit(15001, &frame, &frame, IRectangle(10, 10, 400, 200));
  ASSERT_EQ(edit.limit(), 32767u);
  // A recognisable end, unlike the filler before it, so that a field which pushed out its last
  // characters to make room would fail the comparison.
  const std::string tail = "the end of the field";
  const std::string pasted(30, 'p');
  struct Case {
    const char *name;
    std::size_t room;  // characters free before the insertion
    bool paste;        // else typed
    std::string inserted;
    const char *note;
  };
  const Case cases[] = {
      {"a paste into a full field", 0, true, "", "is full: nothing was inserted"},
      {"typing into a full field", 0, false, "", "is full: nothing was inserted"},
      {"a paste with room for ten", 10, true, pasted.substr(0, 10), "the last 20 of the 30 characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Fills the field up to the wanted room. With room for ten, 32,737 filler characters and the
    // 20 of the tail make 32,757. The text has no line ends, so its length and the limit's count
    // agree.
    const std::string held = std::string(32767 - c.room - tail.size(), 'h') + tail;
    edit.setText(IString(held));
    ASSERT_EQ(edit.text().length(), held.size());
    // The insertion is made at the very start, in front of all the held text, which is where an
    // overflow would push characters out at the end.
    pressKey(edit, "Ctrl+Home");
    if (c.paste) {
      setClipboardText(IString(pasted));
      pressKey(edit, "Ctrl+V");
    } else {
      typeText(edit, "xyz");
    }
    ASSERT_TRUE(waitUntil([&] { return shownNote().indexOf(c.note) > 0; })) << shownNote();
    // The part that fitted stands in front and the held text follows unchanged. In the last case
    // 30 characters are pasted, 10 go in and the other 20 are those the note speaks of.
    EXPECT_EQ(edit.text().str(), c.inserted + held);
    if (c.room == 0) {
      EXPECT_TRUE(grabDesktop((std::filesystem::current_path() / "multiline_full.png").string()));
    }
  }
}

TEST_F(Controls, RadioGroupsAreExclusiveAndAProgramSelectionClicks)
{
  // The group style starts a new group, and the buttons made after it without that style join it.
  // So copy, move and keep are one group, noOverlay and overlay the other. The ids follow no such
  // order: 15012 belongs to the first group.
  IRadioButton copy(15008, &frame, &frame, IRectangle(10, 100, 200, 120), IRadioButton::defaultStyle() | IWindow::group);
  IRadioButton move(15009, &frame, &frame, IRectangle(10, 80, 200, 100));
  IRadioButton keep(15012, &frame, &frame, IRectangle(10, 60, 200, 80));
  IRadioButton noOverlay(15010, &frame, &frame, IRectangle(10, 40, 200, 60),
                         IRadioButton::defaultStyle() | IWindow::group);
  IRadioButton overlay(15011, &frame, &frame, IRectangle(10, 20, 200, 40));
  Recorder onKeep, onMove;
  // Watching starts before the first selection, so the counts below cover the program's selections
  // as well as the user's click.
  onKeep.watch(keep);
  onMove.watch(move);

  keep.select();
  noOverlay.select();
  ASSERT_TRUE(waitUntil([&] { return onKeep.count(IButton::buttonClickId) == 1; }));
  EXPECT_TRUE(keep.isSelected());
  EXPECT_TRUE(noOverlay.isSelected()) << "a second group keeps its own choice";

  click(move);  // the user
  ASSERT_TRUE(waitUntil([&] { return onMove.count(IButton::buttonClickId) == 1; }));
  EXPECT_TRUE(move.isSelected());
  EXPECT_FALSE(keep.isSelected());
  EXPECT_TRUE(noOverlay.isSelected());
  EXPECT_EQ(onKeep.count(IButton::buttonClickId), 1) << "being deselected is no click";

  move.select();  // no change of state: no click
  noOverlay.deselect();  // an exclusive group can be cleared by the program
  overlay.deselect();
  EXPECT_FALSE(noOverlay.isSelected());
  EXPECT_FALSE(overlay.isSelected());
  // Runs the queue for 100 ms so that a click wrongly reported for the repeated select would be
  // counted before the checks.
  waitUntil([] { return false; }, 100);
  EXPECT_EQ(onMove.count(IButton::buttonClickId), 1);
  EXPECT_EQ(onMove.count(ISettingButton::selectId), 1);
}

TEST_F(Controls, ACheckBoxReportsItsNewState)
{
  ICheckBox save(15010, &frame, &frame, IRectangle(10, 10, 200, 30));
  Recorder recorder;
  recorder.watch(save);
  click(save);
  // The click notification is the last one waited for, so by now the select that goes with it has
  // been recorded as well.
  ASSERT_TRUE(waitUntil([&] { return recorder.count(IButton::buttonClickId) == 1; }));
  // The select, with the new state, comes before the click; the focus the
  // click gives may be reported before either.
  const auto first = std::find_if(recorder.seen.begin(), recorder.seen.end(), [](const auto &s) {
    return s.first == ISettingButton::selectId || s.first == IButton::buttonClickId;
  });
  ASSERT_NE(first, recorder.seen.end());
  // The data of a select notification is the new state: 1 for selected.
  EXPECT_EQ(*first, std::make_pair(ISettingButton::selectId, 1ul));
  // A change made by the program is reported as a click too, which brings the count to 2. The
  // state is then checked twice: as the program reads it and as the window shows it.
  save.deselect();
  ASSERT_TRUE(waitUntil([&] { return recorder.count(IButton::buttonClickId) == 2; }));
  EXPECT_FALSE(save.isSelected());
  EXPECT_FALSE(isChecked(save));
}

TEST_F(Controls, ListBoxesAnswerAtOnceAndShowWhatTheProgramAdded)
{
  IListBox list(15001, &frame, &frame, IRectangle(10, 10, 300, 300));
  // Enough items that the window may still be behind when the loop ends. The count and the last
  // text are read straight after it, with no wait.
  for (int i = 0; i < 2000; ++i)
    list.addAsLast(IString("Book ") + IString(i));
  EXPECT_EQ(list.count(), 2000u);
  EXPECT_EQ(list.itemText(1999), "Book 1999");
  // Each change shifts the positions for the next. After the insertion the list starts Book 0,
  // inserted, Book 1; removing position 0 leaves inserted, Book 1; with "first" in front, Book 1
  // is at position 2, the one renamed.
  list.add(1, "inserted");
  list.remove(0);
  list.addAsFirst("first");
  list.setItemText(2, "Book 1 renamed");
  list.addAsLast("last");

  // Three items at the front, Book 2 to Book 1999 and "last" make 3 + 1998 + 1 = 2002, which
  // agrees with 2000 items, three added and one removed.
  std::vector<IString> expected{"first", "inserted", "Book 1 renamed"};
  for (int i = 2; i < 2000; ++i)
    expected.push_back(IString("Book ") + IString(i));
  expected.push_back("last");
  EXPECT_EQ(shownItems(list), expected) << "the window and the program agree on order";
  EXPECT_EQ(list.count(), expected.size());
  // With false, upper and lower case are treated alike. Book 2 now stands at position 3, so Book 5
  // is at 6. A text that is not in the list gives notFound.
  EXPECT_EQ(list.locateText("BOOK 5", false), 6u);
  EXPECT_EQ(list.locateText("nothing"), IListBox::notFound);

  Recorder recorder;
  recorder.watch(list);
  // The recorder is already watching when the program selects, so a report of this selection would
  // be counted together with the user's one below.
  list.select(3);
  EXPECT_EQ(list.selection(), 3u);
  selectItem(list, 5);
  ASSERT_TRUE(waitUntil([&] { return recorder.count(IBaseListBox::selectId) == 1; }));
  EXPECT_EQ(list.selection(), 5u);
  EXPECT_EQ(recorder.count(IBaseListBox::selectId), 1) << "only the user's selection is reported";
  doubleClickItem(list, 7);
  ASSERT_TRUE(waitUntil([&] { return recorder.count(IBaseListBox::enterId) == 1; }));
  list.removeAll();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(shownItems(list).empty());
}

TEST_F(Controls, MultipleSelectionListBoxesKeepSeveralSelections)
{
  IListBox list(15001, &frame, &frame, IRectangle(10, 10, 300, 300),
                IListBox::defaultStyle() | IListBox::multipleSelect);
  for (const char *t : {"a", "b", "c", "d"})
    list.addAsLast(t);
  list.select(1);
  list.select(3);
  // The selected positions are returned in ascending order, counted from 0.
  EXPECT_EQ(list.selections(), (std::vector<unsigned long>{1, 3}));
  EXPECT_EQ(list.numberOfSelections(), 2u);
  list.deselect(1);
  EXPECT_FALSE(list.isSelected(1));
  list.selectAll();
  EXPECT_EQ(list.numberOfSelections(), 4u);
  list.deselectAll();
  EXPECT_EQ(list.selection(), IListBox::notFound);
}

TEST_F(Controls, ComboBoxesTakeTypedTextAndChoices)
{
  IComboBox command(15012, &frame, &frame, IRectangle(10, 10, 300, 40));
  for (const char *c : {"ACCT", "CD", "CDUP", "CWD", "DIR"})
    command.addAsLast(c);
  EXPECT_EQ(command.count(), 5u);
  typeText(command, "SITE VOL=A");
  ASSERT_TRUE(waitUntil([&] { return command.text() == "SITE VOL=A"; }));
  // The typed text is none of the items, so the field has a text but no selected item.
  EXPECT_EQ(command.selection(), IComboBox::notFound);

  Recorder recorder;
  recorder.watch(command);
  // Selecting an item from the program also puts its text into the field, replacing what was
  // typed.
  command.select(1);
  EXPECT_EQ(command.text(), "CD");
  selectItem(command, 4);
  ASSERT_TRUE(waitUntil([&] { return recorder.count(IBaseComboBox::selectId) == 1; }));
  EXPECT_EQ(command.selection(), 4u);
  EXPECT_EQ(shownItems(command).size(), 5u);

  // The default type is taken out of the style before the other is put in, as a combo box has one
  // type. With this one the user can choose but not type.
  IComboBox fixed(15015, &frame, &frame, IRectangle(10, 50, 300, 80),
                  (IComboBox::defaultStyle() & ~IComboBox::dropDownType) | IComboBox::dropDownListType);
  fixed.addAsLast("- New -");
  fixed.addAsLast("- No managed repository -");
  fixed.select(1);
  EXPECT_EQ(fixed.text(), "- No managed repository -");
  EXPECT_FALSE(fixed.isEditable());
}

TEST_F(Controls, CanvasChildrenKeepTheirPlaceFromTheBottomLeft)
{
  IStaticText label(15001, &frame, &frame, IRectangle(10, 20, 110, 50));
  // settle() lets the layout finish before the rectangle is read. The second size is 100 lower: a
  // control that kept its distance from the top would then have another y, counted from the
  // bottom.
  frame.sizeTo(ISize(600, 400));
  settle();
  EXPECT_EQ(label.rect(), IRectangle(10, 20, 110, 50));
  frame.sizeTo(ISize(600, 300));
  settle();
  EXPECT_EQ(label.rect(), IRectangle(10, 20, 110, 50)) << "same distance from the bottom edge";
  EXPECT_EQ(frame.size(), ISize(600, 300));
  IRectangle desktop = IWindow::desktopWindow()->rect();
  // Positions on the desktop count from its bottom left as well. The frame is 300 high, so its
  // upper edge comes to 30 below the top of the desktop: at a height of 1080, y is 750 and the
  // upper edge is at 1050.
  frame.moveTo(IPoint(30, desktop.height() - 330));
  EXPECT_EQ(frame.position(), IPoint(30, desktop.height() - 330));
}

TEST_F(Controls, MultiCellCanvasesShowOnlyPlacedChildren)
{
  IMultiCellCanvas canvas(32776, &frame, &frame);
  frame.setClient(&canvas);
  IStaticText placed(15001, &canvas, &canvas);
  IStaticText unplaced(15002, &canvas, &canvas);
  ISetCanvas buttons(15004, &canvas, &canvas);
  // The button has no cell in the outer canvas. It is shown through its parent, the set canvas,
  // which does have one.
  IPushButton ok(15005, &buttons, &buttons);
  // A control hidden before it is placed stays hidden until shown (placed
  // first: the others show after it is laid out).
  IStaticText hidden(15006, &canvas, &canvas);
  hidden.setText("Insufficient space");
  hidden.hide();
  canvas.addToCell(&hidden, 2, 6);
  placed.setText("Host:");
  canvas.addToCell(&placed, 2, 2);
  canvas.addToCell(&buttons, 2, 4, 3);
  canvas.setColumnWidth(3, IMultiCellCanvas::defaultCell, true);
  canvas.setRowHeight(3, IMultiCellCanvas::defaultCell, true);
  EXPECT_TRUE(waitUntil([&] { return isShown(placed) && isShown(ok); }));
  // Checked only after the placed controls have appeared, so the layout has been done and this
  // control is missing because it has no cell, not because it is early.
  EXPECT_FALSE(isShown(unplaced));
  EXPECT_FALSE(isShown(hidden));
  hidden.show();
  EXPECT_TRUE(waitUntil([&] { return isShown(hidden); }));
  // The search starts at the frame and goes down two levels, through the cell canvas and the set
  // canvas, to the button.
  EXPECT_EQ(IWindow::windowWithId(15005, &frame), &ok) << "found through the canvases";
}

TEST_F(Controls, OneLineTextsBesideControlsSitOnTheirTextLine)
{
  IMultiCellCanvas canvas(32776, &frame, &frame);
  frame.setClient(&canvas);
  IStaticText hostLabel(15001, &canvas, &canvas), portLabel(15003, &canvas, &canvas);
  IStaticText note(15005, &canvas, &canvas), listLabel(15006, &canvas, &canvas);
  IEntryField host(15002, &canvas, &canvas);
  IComboBox port(15004, &canvas, &canvas);
  IListBox list(15007, &canvas, &canvas);
  hostLabel.setText("Host:");
  portLabel.setText("Port:");
  note.setText("A note alone in a tall row");
  listLabel.setText("Files:");
  // This minimum height and the row height of 60 below make the two rows taller than a line of
  // text; the last checks of the test rest on these numbers.
  list.setMinimumSize(ISize(200, 80));
  host.setText("host.example");
  port.setText("21");
  canvas.addToCell(&hostLabel, 2, 2);
  canvas.addToCell(&host, 4, 2);
  canvas.addToCell(&portLabel, 2, 4);
  canvas.addToCell(&port, 4, 4);
  canvas.addToCell(&note, 2, 6, 3);
  canvas.addToCell(&listLabel, 2, 8);
  canvas.addToCell(&list, 4, 8);
  canvas.setColumnWidth(4, 200, true);
  canvas.setRowHeight(6, 60);
  ASSERT_TRUE(waitUntil([&] { return isShown(note) && isShown(list); }));

  // The two rows pair a label with different kinds of field, an entry field and a combo box, as
  // each may place its text differently.
  const std::pair<IStaticText *, IWindow *> rows[] = {{&hostLabel, &host}, {&portLabel, &port}};
  for (const auto &[label, field] : rows) {
    SCOPED_TRACE(label->text().str());
    IRectangle text = shownTextLine(*label), line = shownTextLine(*field);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(line.isEmpty());
    // The middles of the two text lines are compared, not their edges, since the fonts' boxes may
    // differ in height. One pixel is allowed for rounding.
    EXPECT_NEAR((text.bottom() + text.top()) / 2.0, (line.bottom() + line.top()) / 2.0, 1.0);
  }
  // A text alone or beside a list keeps its whole cell, its line on top.
  EXPECT_GE(note.size().height(), 60);
  EXPECT_GE(listLabel.size().height(), 80);
}

TEST_F(Controls, PaleGreyIsTheBackgroundOfEveryWindow)
{
  // Three windows alike but for their background: none set, pale grey as
  // a colour number and as its parts, and yellow.
  struct Panel {
    // The order of the members matters: they are constructed in this order and destroyed in
    // reverse, so the frame exists before its canvas and the canvas before its field, and each
    // outlives its children.
    IFrameWindow frame;
    IMultiCellCanvas canvas;
    IEntryField field;
    Panel(unsigned long id, long x) : frame(id, nullptr, nullptr, IRectangle(x, 50, x + 300, 250)),
          canvas(id + 1, &frame, &frame), field(id + 2, &canvas, &canvas)
    {
      canvas.addToCell(&field, 2, 2);
      canvas.setColumnWidth(2, 150);
      frame.setClient(&canvas);
    }
  };
  // Each window uses three ids from the one given, and is 300 wide. Starting at 20, 340 and 660
  // they leave gaps of 20, so none covers the pixels read from another.
  Panel plain(16000, 20), grey(16010, 340), yellow(16020, 660);
  grey.frame.setBackgroundColor(IColor(192, 192, 192));
  grey.canvas.setBackgroundColor(IColor(IColor::paleGray));
  yellow.canvas.setBackgroundColor(IColor(255, 255, 0));
  for (Panel *p : {&plain, &grey, &yellow})
    p->frame.show();
  ASSERT_TRUE(waitUntil([&] { return isShown(plain.field) && isShown(grey.field) && isShown(yellow.field); }));

  const IPoint corner(3, 3);
  // A point near the right end of the empty field, 5 pixels in from its edges.
  const IPoint inField(plain.field.size().width() - 5, 5);
  // Grey is compared with the window that has no colour set, not with a fixed value, so the test
  // holds whatever background the desktop's theme gives.
  EXPECT_EQ(shownColorAt(grey.canvas, corner), shownColorAt(plain.canvas, corner));
  EXPECT_EQ(shownColorAt(grey.frame, corner), shownColorAt(plain.frame, corner));
  EXPECT_EQ(shownColorAt(grey.field, inField), shownColorAt(plain.field, inField));
  // The counterpart: a colour other than pale grey is shown as it was set. Without this check, a
  // canvas that ignored all colours would pass the ones above.
  EXPECT_EQ(shownColorAt(yellow.canvas, corner), IColor(255, 255, 0));
}

class CommandLog : public ICommandHandler {
public:
  // There is no lock: the handler adds entries on the thread that handles the window's events, so
  // other threads must have the list read there, as the object window test does with a task.
  std::vector<std::pair<unsigned long, ICommandEvent::Source>> commands;

protected:
  bool command(ICommandEvent &event) override
  {
    // Logs the id with its source, so a test can tell a menu choice from a button's click, and
    // returns true to mark the command as handled.
    commands.emplace_back(event.commandId(), event.source());
    return true;
  }
};

TEST_F(Controls, MenuItemsAreCommandsForTheFrame)
{
  CommandLog log;
  log.handleEventsFor(&frame);
  IMenuBar bar(&frame);
  bar.addSubmenu(15011, "&Setup");
  bar.addText(15013, "&Repository definition", 15011);
  bar.addText(15012, "&Delete the repository definition", 15011);
  bar.addSeparator(15011);
  bar.addText(15017, "&Location of files to install", 15011);
  bar.disableItem(15017);
  bar.checkItem(15013);
  EXPECT_TRUE(bar.isItemChecked(15013));
  EXPECT_FALSE(bar.isItemEnabled(15017));
  // The separator counts as an item: three texts and one separator.
  EXPECT_EQ(bar.numberOfItems(15011), 4u);

  chooseMenuItem(frame, 15013);
  chooseMenuItem(frame, 15017);  // disabled: nothing happens
  ASSERT_TRUE(waitUntil([&] { return log.commands.size() == 1; }));
  // Gives a command from the disabled item 50 ms to arrive. The wait above ends with the first
  // command and would not notice a second.
  waitUntil([] { return false; }, 50);
  ASSERT_EQ(log.commands.size(), 1u);
  EXPECT_EQ(log.commands[0], std::make_pair(15013ul, ICommandEvent::menu));

  // A button's click is a command of the frame too.
  IPushButton close(15009, &frame, &frame, IRectangle(10, 10, 100, 40));
  click(close);
  ASSERT_TRUE(waitUntil([&] { return log.commands.size() == 2; }));
  EXPECT_EQ(log.commands[1], std::make_pair(15009ul, ICommandEvent::pushButton));
  // The log is a local and is destroyed before the frame, so it has to be detached while both
  // still exist.
  log.stopHandlingEventsFor(&frame);
}

// A submenu opened as a click on its entry opens it, and a message box, are
// saved as PNGs when they appear, named by their texts.
TEST_F(Controls, MenusAndMessageBoxesThatAppearAreSaved)
{
  IMenuBar bar(&frame);
  bar.addSubmenu(15011, "&Setup");
  bar.addText(15013, "&Repository definition", 15011);
  bar.addText(15012, "&Delete", 15011);
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::mutex mutex;
  std::vector<std::string> seen;
  // The file's number is the list's size after the new entry, so the first picture ends in -1 and
  // the second in -2. The process id keeps test programs that run at the same time from sharing
  // names.
  grabPopUps([&](const IString &what) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(what.str());
    return (dir / ("popup-" + std::to_string(::getpid()) + "-" + std::to_string(seen.size()) + ".png")).string();
  });
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  };
  openSubmenu(frame, 15011);
  ASSERT_TRUE(waitUntil([&] { return count() == 1; }));
  closeMenus();
  resetScripts();
  enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
  // The answer is given before the box is shown, because nobody is there to press its button.
  answerMessageBox(IMessageBox::ok);
  IMessageBox box(&frame);
  box.show("Saved as it shows", IMessageBox::okButton | IMessageBox::informationIcon);
  ASSERT_TRUE(waitUntil([&] { return count() == 2; }));
  // Takes the callback away before the test ends, as it refers to the test's own locals.
  grabPopUps({});
  disableScripts();
  std::lock_guard<std::mutex> lock(mutex);
  // A menu is named by the texts of its items joined with "|", their "&" marks kept; a message box
  // by its message.
  EXPECT_EQ(seen, (std::vector<std::string>{"&Repository definition|&Delete", "Saved as it shows"}));
  for (std::size_t k = 1; k <= 2; ++k) {
    const auto png = dir / ("popup-" + std::to_string(::getpid()) + "-" + std::to_string(k) + ".png");
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    std::filesystem::remove(png);
  }
}

// Clicks on the librarian's action texts; the pop-up menu of its list box.
class ClickAndMenu : public IMouseHandler, public IMenuHandler {
public:
  std::vector<std::pair<unsigned long, IMouseClickEvent::MouseAction>> clicks;  // window id, action
  std::vector<IPoint> popUps;

protected:
  bool mouseClicked(IMouseClickEvent &event) override
  {
    if (event.mouseButton() == IMouseClickEvent::button1)
      clicks.emplace_back(event.window()->id(), event.mouseAction());
    // The press and the release are recorded but answered with false; only the complete click
    // counts as handled here.
    return event.mouseAction() == IMouseClickEvent::click;
  }
  bool makePopUpMenu(IMenuEvent &event) override
  {
    popUps.push_back(event.mousePosition());
    // The menu is made on the heap because this method returns while it is still to be used. Its
    // owner is the window that asked for it, which is how its commands get to that window and on
    // to the frame.
    auto *menu = new IPopUpMenu(event.window(), 15010);
    menu->addText(15013, "&Setup");
    menu->addText(15012, "&Delete the repository definition");
    menu->setAutoDeleteObject();
    menu->show(event.mousePosition());
    return true;
  }
};

TEST_F(Controls, MouseClicksAndPopUpMenusReachTheirHandlers)
{
  IStaticText action(15002, &frame, &frame, IRectangle(10, 200, 300, 230));
  IListBox list(15015, &frame, &frame, IRectangle(10, 10, 300, 190));
  action.setText("Maintain the repository");
  ClickAndMenu handler;
  // Both base classes have a handleEventsFor, so the call needs a cast to say which is meant. The
  // mouse part watches the text and the menu part the list box.
  static_cast<IMouseHandler &>(handler).handleEventsFor(&action);
  static_cast<IMenuHandler &>(handler).handleEventsFor(&list);
  CommandLog log;
  log.handleEventsFor(&frame);

  mouseClick(action);
  // One click of the mouse gives three events in a fixed order: down, up, then click.
  ASSERT_TRUE(waitUntil([&] { return handler.clicks.size() == 3; }));
  EXPECT_EQ(handler.clicks[0].second, IMouseClickEvent::down);
  EXPECT_EQ(handler.clicks[1].second, IMouseClickEvent::up);
  EXPECT_EQ(handler.clicks[2], std::make_pair(15002ul, IMouseClickEvent::click));

  requestPopUpMenu(list);
  ASSERT_TRUE(waitUntil([&] { return handler.popUps.size() == 1; }));
  EXPECT_GT(handler.popUps[0].y(), 0);
  chooseMenuItem(frame, 15012);
  ASSERT_TRUE(waitUntil([&] { return log.commands.size() == 1; }));
  EXPECT_EQ(log.commands[0], std::make_pair(15012ul, ICommandEvent::menu)) << "through the list box to the frame";
  // The hidden menu deletes itself through a task posted to this thread:
  // let Qt finish hiding it, then run that task before the test ends.
  settle();
  IThread::current().processPendingMsgs();

  log.stopHandlingEventsFor(&frame);
  static_cast<IMouseHandler &>(handler).stopHandlingEventsFor(&action);
  static_cast<IMenuHandler &>(handler).stopHandlingEventsFor(&list);
}

TEST_F(Controls, ObjectWindowsTakePostedCommandsOnTheirOwner)
{
  CommandLog log;
  std::promise<IObjectWindow *> made;
  IThread owner([&] {
    // The window is made on the owner thread, and its events are handled there. It lives on that
    // thread's stack, so the pointer handed out is good only until the message loop ends.
    IObjectWindow controller(0);
    log.handleEventsFor(&controller);
    // Handed out only after the log is attached, so no event posted through the pointer can come
    // before its handler.
    made.set_value(&controller);
    IThread::current().processMsgs();
    log.stopHandlingEventsFor(&controller);
  });
  IObjectWindow *controller = made.get_future().get();
  controller->postEvent(IWindow::commandEvent, IEventParameter1(1037));
  controller->postEvent(IWindow::commandEvent, IEventParameter1(1034));
  // A task queued after the two events reads the log on the owner thread.
  std::promise<std::vector<std::pair<unsigned long, ICommandEvent::Source>>> seen;
  owner.postTask([&] { seen.set_value(log.commands); });
  // get() blocks until the task has run, which also keeps the promise that the task refers to
  // alive long enough.
  auto commands = seen.get_future().get();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].first, 1037u);
  EXPECT_EQ(commands[1].first, 1034u);
  controller->sendEvent(IWindow::commandEvent, IEventParameter1(1027));
  std::promise<unsigned long> last;
  owner.postTask([&] { last.set_value(log.commands.back().first); });
  EXPECT_EQ(last.get_future().get(), 1027u);
  // Ending the loop lets the thread detach the log and destroy the window itself. The wait keeps
  // the log, made before the thread, in place until then, up to the deadline.
  owner.stopProcessingMsgs();
  owner.waitFor(kvt::test::eventDeadlineMs);
}

TEST_F(Controls, ProgressArmsMoveInPixels)
{
  IProgressIndicator bar(15001, &frame, &frame, IRectangle(10, 10, 310, 30));
  settle();
  EXPECT_EQ(bar.armPixelRange(), 300u);
  // The range of 300 comes from the width, 310 - 10. Positions count from 0, so 299 is the last
  // one.
  bar.moveArmToPixel(299);
  EXPECT_EQ(bar.armPixel(), 299u);
}

TEST_F(Controls, ProgressScaleSetsTheShaftLengthAndKeepsTickTexts)
{
  IProgressIndicator bar(15001, &frame, &frame, IRectangle(10, 10, 560, 70));
  // Eleven ticks 45 pixels apart set the shaft's length in place of the control's width: 10 * 45 =
  // 450, and counting both ends gives 451 positions.
  bar.setTicks(IProgressIndicator::scale1, 11, 45);
  // Ticks 0, 5 and 10 get the longer mark of 10, the others 6.
  for (unsigned long tick = 0; tick <= 10; ++tick) bar.setTickLength(tick, tick % 5 == 0 ? 10 : 6);
  bar.setTickText(0, "0");
  bar.setTickText(10, "26MB");
  bar.setShaftBreadth(20);
  bar.setShaftPosition(IPoint(30, 40));
  settle();
  // Ten spacings of 45 pixels: the arm's positions run from tick 0 to tick 10.
  EXPECT_EQ(bar.armPixelRange(), 451u);
  EXPECT_EQ(bar.tickText(0), "0");
  EXPECT_EQ(bar.tickText(10), "26MB");
  EXPECT_EQ(bar.tickText(5), "");
  bar.setTickText(10, "");
  EXPECT_EQ(bar.tickText(10), "");
}

TEST_F(Controls, TitlesJoinTheirParts)
{
  ITitle title(&frame, "Tomewarden Status Window");
  EXPECT_EQ(shownText(frame), "Tomewarden Status Window");
  // The view text is added after the object text with " - " between them, and the frame's title
  // changes without a further call.
  title.setViewText("Details");
  EXPECT_EQ(shownText(frame), "Tomewarden Status Window - Details");
}

TEST_F(Controls, TimersTickOnTheThreadThatStartedThem)
{
  int ticks = 0;
  IThreadId on = 0;
  // The handler changes ticks and the thread id without a lock. That works because it runs on this
  // thread, while waitUntil runs the queue.
  ITimer timer([&] {
    ++ticks;
    on = IThread::current().id();
  }, 10);
  ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(on, IThread::current().id());
  timer.stop();
  int after = ticks;
  // At 10 ms a tick, 60 ms would leave room for about six more, so a timer that had not stopped
  // would show.
  waitUntil([] { return false; }, 60);
  EXPECT_EQ(ticks, after);
}

TEST(Resources, TextsComeFromTheProgramsTable)
{
  IResourceLibrary &library = IApplication::current().userResourceLibrary();
  // An id that the table has gives its text. For one it lacks, hasString answers false and
  // loadString throws, so a program unsure of an id can ask first.
  EXPECT_EQ(library.loadString(10000), "Test 1.0");
  EXPECT_FALSE(library.hasString(1));
  EXPECT_THROW(library.loadString(1), IAccessError);
}

TEST(FileDialogs, AScriptedChoiceComesBack)
{
  // The answers are queued before any dialog is made and used in this order, one for each dialog.
  answerFileDialog("/tmp/softcopy/kvtvask.des");
  answerFileDialog("");
  IFileDialog::Settings settings;
  settings.title = "Location of Directories Containing Files to Install";
  settings.fileName = "-.-";
  IFileDialog chosen(nullptr, settings);
  EXPECT_TRUE(chosen.pressedOK());
  EXPECT_EQ(chosen.fileName(), "/tmp/softcopy/kvtvask.des");
  IFileDialog cancelled(nullptr, settings);
  EXPECT_FALSE(cancelled.pressedOK());
  // A cancelled dialog still returns the name it was given in its settings, so a program must ask
  // pressedOK() before it uses the name.
  EXPECT_EQ(cancelled.fileName(), "-.-");
  // The cancelled dialog is listed too, not only the one that was confirmed.
  EXPECT_EQ(fileDialogs().size(), 2u);
}

} // namespace
