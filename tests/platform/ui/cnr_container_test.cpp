// The container control in real windows (offscreen): details and tree
// views, sorting, filtering, finding, selecting as the user does, editing
// in place, objects shared by containers, drops between containers, and
// containers filled and sorted by suite threads.
#include "platform/os/ithread.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnredithandler.h"
#include "platform/ui/icnrhandler.h"
#include "platform/ui/icnrmenuhandler.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/idmcnritem.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ifont.h"
#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/uitest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>
#include "support/deadline.h"

namespace {

using namespace kvt::uitest;

// A record as the suite's objects are: texts behind accessors, the title
// also being the icon text.
class Book : public ICnrObj {
public:
  // The title goes through setTitle instead of the initializer list, so that the icon text is set
  // together with it from the start.
  Book(const IString &title, const IString &name, double size) : name_(name), size_(size) { setTitle(title); }
  IString title() const { return title_; }
  // The title column also stores its edits through this method, which is why an edit in place
  // changes the icon text as well as the title.
  void setTitle(const IString &title)
  {
    title_ = title;
    setIconText(title);
  }
  IString name() const { return name_; }
  // The size in hundredths, cut to a whole number and not rounded: 1.5 gives "150" and 0.25 gives
  // "25", but 0.29 would give "28", because 0.29 * 100 comes out just under 29 in a double.
  IString sizeText() const { return IString(static_cast<long>(size_ * 100)); }
  double size() const { return size_; }
  // The copy constructor takes the two change counters along, so a copy starts with the counts of
  // its original and not at zero.
  ICnrObj *objectCopy() override { return new Book(*this); }

  // Counts selecting and deselecting alike, as the handler ignores its Boolean, and is not reset
  // between uses. A test therefore compares it with a count taken earlier, not with a fixed
  // number.
  int selectedChanges = 0;
  int cursoredChanges = 0;
  void handleSelectedChange(ICnrCtl *, Boolean) override { ++selectedChanges; }
  void handleCursoredChange(ICnrCtl *, Boolean) override { ++cursoredChanges; }

private:
  IString title_;
  IString name_;
  double size_;
};

// Ordered by name, then by size, largest first.
class ByNameThenSize : public ICnrCtl::CompareFn {
public:
  // Gives -1 if the first object comes first, 1 if the second does, 0 if they tie. "delta" (A2,
  // 0.25) precedes "Charlie" (B1, 3.0) by name alone; "foxtrot" (A2, 4.0) precedes "bravo" (A2,
  // 2.0) because their names tie and the larger size wins.
  int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *) const override
  {
    // The cast is unchecked: a container sorted with this compare must hold nothing but Books.
    auto *a = static_cast<Book *>(first);
    auto *b = static_cast<Book *>(second);
    IString na = IString::upperCase(a->name()), nb = IString::upperCase(b->name());
    if (na.str() != nb.str())
      return na.str() < nb.str() ? -1 : 1;
    return a->size() > b->size() ? -1 : a->size() < b->size() ? 1 : 0;
  }
};

class SizeAtLeast : public ICnrCtl::FilterFn {
public:
  explicit SizeAtLeast(double min) : min_(min) {}
  // The limit itself belongs: with a minimum of 1.0, "Golf" of size 1.0 stays visible while
  // "hotel" of 0.75 is hidden.
  Boolean isMemberOf(ICnrObj *object, ICnrCtl *) const override { return static_cast<Book *>(object)->size() >= min_; }

private:
  double min_;
};

// Passing this to filter() is how a test lifts an earlier filter: each object is judged again and
// accepted.
class AcceptAll : public ICnrCtl::FilterFn {
public:
  Boolean isMemberOf(ICnrObj *, ICnrCtl *) const override { return true; }
};

// Selects or deselects every shown object, as the suite's select-all does.
class SelectShown : public ICnrCtl::ApplyFn {
public:
  SelectShown(ICnrCtl &container, bool select) : container_(container), select_(select) {}
  Boolean apply(ICnrObj *object) override
  {
    // Hidden objects are passed over, so they keep whatever selection they had before the filter
    // hid them.
    if (!container_.isFiltered(object))
      container_.setSelected(object, select_);
    return true;
  }

private:
  ICnrCtl &container_;
  bool select_;
};

// Records what the container's handlers hear.
class Recorder : public ICnrHandler, public ICnrMenuHandler {
public:
  // One list holds both kinds of emphasis in the order they arrive: selection is true for a
  // selection change and false for a cursor change, while on tells whether the emphasis was gained
  // or lost.
  struct Emphasis {
    ICnrObj *object;
    bool selection;
    bool on;
  };
  // Holds one entry for each enter event, with a null pointer for an enter on empty space, so its
  // size equals enterEvents.
  std::vector<ICnrObj *> enters;
  int enterEvents = 0;
  std::vector<Emphasis> emphasis;
  std::vector<ICnrObj *> popUps;
  std::vector<ICnrObj *> expanded;

protected:
  bool treeExpanded(ICnrEvent &event) override
  {
    expanded.push_back(event.object());
    return true;
  }
  bool enter(ICnrEvent &event) override
  {
    ++enterEvents;
    enters.push_back(event.object());
    // The event is recorded in both cases, but true is returned just for an enter that hit an
    // object.
    return event.object() != nullptr;
  }
  bool selectedChanged(ICnrEmphasisEvent &event) override
  {
    emphasis.push_back({event.object(), true, event.acquired()});
    return false;
  }
  bool cursoredChanged(ICnrEmphasisEvent &event) override
  {
    emphasis.push_back({event.object(), false, event.acquired()});
    return false;
  }
  bool makePopUpMenu(IMenuEvent &event) override
  {
    // The menu event itself is not asked for an object; objectUnderMouse works it out from the
    // event.
    popUps.push_back(objectUnderMouse(event));
    return true;
  }
};

// The three arrays are parallel: index 1 is "delta" in file "A2" with size 0.25. Two titles, at 0
// and 4, contain "abc" in different case, which the text search relies on. Many expected lists
// below depend on this order.
const char *const titles[] = {"The ABC Guide", "delta", "Charlie", "bravo", "Echo abc",
                              "foxtrot", "Golf", "hotel", "India", "juliet"};
// Three names shared by ten books, so that a sort by name leaves ties to settle: A2 stands at 1,
// 3, 5 and 8, B1 at 0, 2 and 7, C3 at 4, 6 and 9.
const char *const fileNames[] = {"B1", "A2", "B1", "A2", "C3", "A2", "C3", "B1", "A2", "C3"};
// No two sizes are equal, so a sort by size has exactly one right result, and so has a sort by
// name and then size.
const double sizes[] = {1.5, 0.25, 3.0, 2.0, 0.5, 4.0, 1.0, 0.75, 2.5, 0.1};

// A frame whose client is a container with three columns, ready to be filled. The container takes
// the frame's id plus 4, so tests must space their ids further apart than that. The title column
// has a store function and can be made writeable; the other two have none.
class Window : public IFrameWindow {
public:
  explicit Window(unsigned long id, const IRectangle &rect = IRectangle(100, 100, 700, 420))
      : IFrameWindow(id, nullptr, nullptr, rect),
        container(id + 4, this, this, IRectangle(),
                  (ICnrCtl::defaultStyle() | ICnrCtl::extendedSelection) & ~ICnrCtl::singleSelection),
        title(IContainerColumn::textOf(&Book::title), IContainerColumn::storeWith(&Book::setTitle), "Title"),
        name(IContainerColumn::textOf(&Book::name), "Filename"),
        size(IContainerColumn::textOf(&Book::sizeText), "Size", IContainerColumn::DataStyle::number,
             IContainerColumn::Alignment::right)
  {
    setText("Books");
    // The order in this list is the order in which the columns are added: title, file name, size.
    for (IContainerColumn *c : {&title, &name, &size}) {
      c->showSeparators();
      container.addColumn(c);
    }
    title.setDisplayWidth(220);
    setClient(&container);
    show();
  }
  // The container does not own the Books, so it lets go of them here, before the columns and then
  // the container itself are destroyed. Books declared in a test after its Window die before this
  // runs, and such a test has to empty the container itself.
  ~Window() override { container.removeAllObjects(); }

  ICnrCtl container;
  IContainerColumn title, name, size;
};

// The fixture owns the ten standard Books. A Window is local to its test and therefore destroyed
// before them, so the container is emptied while its objects still exist.
class CnrContainerTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (int i = 0; i < 10; ++i)
      books.push_back(std::make_unique<Book>(titles[i], fileNames[i], sizes[i]));
  }
  // An answer given to answerDropMenus may refer to locals of the test that set it. Dropping it
  // here also covers a test that an ASSERT ended early.
  void TearDown() override { stopAnsweringDropMenus(); }

  // A snapshot of plain pointers in index order. After a book has been reset its place holds null,
  // which titlesOf would dereference, so a test that deletes a book goes on with its own list.
  std::vector<ICnrObj *> all()
  {
    std::vector<ICnrObj *> out;
    for (auto &b : books)
      out.push_back(b.get());
    return out;
  }
  Book *book(int i) { return books[static_cast<std::size_t>(i)].get(); }
  // A failed ASSERT returns from this function only; the calling test records the failure and
  // continues.
  void fill(ICnrCtl &container)
  {
    for (auto &b : books)
      ASSERT_TRUE(container.addObject(b.get()));
  }
  static std::vector<IString> titlesOf(const std::vector<ICnrObj *> &objects)
  {
    std::vector<IString> out;
    for (ICnrObj *o : objects)
      out.push_back(static_cast<Book *>(o)->title());
    return out;
  }
  // Polls, because the window may show a change some time after the call that made it. The whole
  // list must match, in order and length. A null column asks for the texts of the tree view,
  // without a parent those of its top level.
  static bool shows(const ICnrCtl &container, const IContainerColumn *column, const std::vector<IString> &texts)
  {
    return waitUntil([&] { return shownTexts(container, column) == texts; });
  }

  std::vector<std::unique_ptr<Book>> books;
};

std::vector<IString> v(std::initializer_list<const char *> list)
{
  return std::vector<IString>(list.begin(), list.end());
}

} // namespace

TEST_F(CnrContainerTest, DetailsViewShowsTenObjectsAndSortsByTwoColumns)
{
  Window w(16000);
  fill(w.container);
  EXPECT_EQ(w.container.objectCount(), 10u);
  // addObject reports a duplicate by returning false, and the count of ten and the rows checked
  // next show that nothing was added.
  EXPECT_FALSE(w.container.addObject(book(0)));  // once per container
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));
  EXPECT_TRUE(shows(w.container, &w.size, v({"150", "25", "300", "200", "50", "400", "100", "75", "250", "10"})));

  w.container.sort(ByNameThenSize());
  // Within A2 the sizes run 4.0, 2.5, 2.0, 0.25, within B1 3.0, 1.5, 0.75, and within C3 1.0, 0.5,
  // 0.1.
  std::vector<IString> expected = v({"foxtrot", "India", "bravo", "delta",        // A2 by size, largest first
                                     "Charlie", "The ABC Guide", "hotel",         // B1
                                     "Golf", "Echo abc", "juliet"});              // C3
  // The container's own order is checked without waiting, as the sort is complete when sort()
  // returns; the window gets time to follow.
  EXPECT_EQ(titlesOf(w.container.objects()), expected);
  EXPECT_TRUE(shows(w.container, &w.title, expected));

  // Sorting again with the same compare changes nothing.
  w.container.sort(ByNameThenSize());
  EXPECT_EQ(titlesOf(w.container.objects()), expected);
}

// Keys instead of compares: by size, or by file name with "C3" first.
class KeyedBook : public ICnrCtl::CompareFn {
public:
  enum By { size, nameC3First };
  explicit KeyedBook(By by) : by_(by) {}
  // Calls every pair equal, so a sort that used it instead of the keys would show both in the
  // counter and in an order that is not by size.
  int compare(ICnrObj *, ICnrObj *, ICnrCtl *) const override
  {
    ++compares;
    return 0;
  }
  bool hasKeys() const override { return true; }
  void keyOf(ICnrObj *object, Key &key) const override
  {
    ++keysRead;
    auto *b = static_cast<Book *>(object);
    if (by_ == size) {
      // Only the number is filled in here: 0.1 gives 10 and 0.25 gives 25, so the smallest size
      // comes first.
      key.number = static_cast<long>(b->size() * 100);
    } else {
      // The group outranks the text: "C3" gets group 0 and so precedes "A2" in group 1, although
      // "A2" is the smaller text. Within group 1 the text decides, putting A2 before B1.
      key.group = b->name() == "C3" ? 0 : 1;
      key.text = b->name().str();
    }
  }
  // Both counters are mutable because the methods that raise them are const.
  mutable int keysRead = 0;
  mutable int compares = 0;

private:
  By by_;
};

TEST_F(CnrContainerTest, KeyedSortReadsEachKeyOnceAndKeepsTheOrderOfEqualKeys)
{
  Window w(16005);
  fill(w.container);
  KeyedBook bySize(KeyedBook::size);
  w.container.sort(bySize);
  // Ten reads for ten objects: a key is fetched once per object and kept for the sort, not fetched
  // again for each comparison.
  EXPECT_EQ(bySize.keysRead, 10);
  EXPECT_EQ(bySize.compares, 0);
  EXPECT_EQ(titlesOf(w.container.objects()), v({"juliet", "delta", "Echo abc", "hotel", "Golf", "The ABC Guide",
                                                "bravo", "India", "Charlie", "foxtrot"}));
  // Equal names keep their order by size; the group comes before the text.
  w.container.sort(KeyedBook(KeyedBook::nameC3First));
  // This sort starts from the order by size that the first one left. The C3 books stood as juliet
  // (0.1), Echo abc (0.5), Golf (1.0) and must stay so; a sort that is not stable could mix them,
  // as their keys are equal.
  const std::vector<IString> expected = v({"juliet", "Echo abc", "Golf",                // C3
                                           "delta", "bravo", "India", "foxtrot",        // A2
                                           "hotel", "The ABC Guide", "Charlie"});       // B1
  EXPECT_EQ(titlesOf(w.container.objects()), expected);
  EXPECT_TRUE(shows(w.container, &w.title, expected));
}

TEST_F(CnrContainerTest, FilterHidesObjectsAndAnAcceptAllFilterShowsThemAgain)
{
  Window w(16010);
  fill(w.container);
  w.container.setSelected(book(1));  // size 0.25: hidden below, keeps its selection
  w.container.setSelected(book(2));
  w.container.filter(SizeAtLeast(1.0));
  EXPECT_TRUE(w.container.isFiltered(book(1)));
  EXPECT_FALSE(w.container.isFiltered(book(0)));
  EXPECT_EQ(w.container.objectCount(), 10u);  // hidden objects stay in the container
  // Six of the ten reach 1.0. The hidden ones are delta (0.25), Echo abc (0.5), hotel (0.75) and
  // juliet (0.1); the rest keep the order in which they were added.
  ASSERT_TRUE(shows(w.container, &w.title, v({"The ABC Guide", "Charlie", "bravo", "foxtrot", "Golf", "India"})));

  // Deselect all touches only what is shown.
  SelectShown deselect(w.container, false);
  EXPECT_TRUE(w.container.applyToAllObjects(deselect));
  EXPECT_FALSE(w.container.isSelected(book(2)));
  EXPECT_TRUE(w.container.isSelected(book(1)));

  w.container.filter(AcceptAll());
  EXPECT_TRUE(shows(w.container, &w.title, titlesOf(all())));
  // The selection made before the filter must come back on the screen too, not merely in the
  // container's own state.
  EXPECT_TRUE(waitUntil([&] { return isShownSelected(w.container, book(1)); }));
}

TEST_F(CnrContainerTest, TextCursorFindsMatchesInOrderAndStepsOffTheEnds)
{
  Window w(16020);
  fill(w.container);
  w.container.setFiltered(book(4));  // hidden objects are found too; the caller skips them

  // The matches are books 0 and 4, and the cursor moves as on a ring with one extra place off the
  // list: next leads from 0 to 4 to off and back to 0, previous leads the other way round.
  ICnrCtl::TextCursor cursor(w.container, "abc");
  ASSERT_TRUE(cursor.setToFirst());
  EXPECT_EQ(cursor.current(), book(0));  // "The ABC Guide": case ignored, inside words
  ASSERT_TRUE(cursor.setToNext());
  EXPECT_EQ(cursor.current(), book(4));
  EXPECT_FALSE(cursor.setToNext());  // past the last match: off the list
  EXPECT_FALSE(cursor.isValid());
  ASSERT_TRUE(cursor.setToPrevious());  // from off the list: the last match
  EXPECT_EQ(cursor.current(), book(4));
  ASSERT_TRUE(cursor.setToPrevious());
  EXPECT_EQ(cursor.current(), book(0));
  EXPECT_FALSE(cursor.setToPrevious());
  ASSERT_TRUE(cursor.setToNext());  // from off the list: the first match
  EXPECT_EQ(cursor.current(), book(0));

  // An empty search text matches nothing, rather than each title.
  EXPECT_FALSE(ICnrCtl::TextCursor(w.container, "").setToFirst());
  EXPECT_FALSE(ICnrCtl::TextCursor(w.container, "abc", true).setToFirst() &&
               ICnrCtl::TextCursor(w.container, "abc", true).current() == book(0));
}

TEST_F(CnrContainerTest, UserClicksSelectAsEachSelectionStyleSays)
{
  struct Case {
    const char *name;
    // A pointer to the style setter, so that one loop can run the same two clicks under each
    // selection style.
    ICnrCtl &(ICnrCtl::*style)();
    int secondClickModifiers;
    bool firstStaysSelected;
  } cases[] = {
      {"single", &ICnrCtl::setSingleSelection, noModifier, false},
      {"single with ctrl", &ICnrCtl::setSingleSelection, ctrlDown, false},
      {"extended", &ICnrCtl::setExtendedSelection, noModifier, false},
      {"extended with ctrl", &ICnrCtl::setExtendedSelection, ctrlDown, true},
      {"multiple", &ICnrCtl::setMultipleSelection, noModifier, true},
  };
  Window w(16030);
  fill(w.container);
  Recorder recorder;
  // Recorder inherits handleEventsFor from two handler bases, so the call must name the base;
  // without that it would be ambiguous.
  recorder.ICnrHandler::handleEventsFor(&w.container);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SelectShown deselect(w.container, false);
    // The case before left book 5 selected, and after a Ctrl click book 2 as well. Each case has
    // to start with nothing selected.
    w.container.applyToAllObjects(deselect);
    (w.container.*c.style)();
    // The clicks act on what the window shows, so the old selection of book 2 must have gone from
    // the screen first. Clearing the recorder comes after this wait, to keep out what the reset
    // caused.
    ASSERT_TRUE(waitUntil([&] { return !isShownSelected(w.container, book(2)); }));
    recorder.emphasis.clear();
    // Earlier cases have already selected and deselected book 5, so only a rise above this count
    // says anything about the present one.
    int changesBefore = book(5)->selectedChanges;

    clickObject(w.container, book(2));
    ASSERT_TRUE(waitUntil([&] { return w.container.isSelected(book(2)); }));
    clickObject(w.container, book(5), c.secondClickModifiers);
    ASSERT_TRUE(waitUntil([&] { return w.container.isSelected(book(5)); }));
    EXPECT_EQ(w.container.isSelected(book(2)), c.firstStaysSelected);
    // The cursor follows the last click in each style, whether or not the first object stays
    // selected.
    EXPECT_EQ(w.container.cursoredObject(), book(5));

    // The object heard of it, then the handlers, on this thread.
    EXPECT_TRUE(waitUntil([&] {
      return std::any_of(recorder.emphasis.begin(), recorder.emphasis.end(),
                         [&](const Recorder::Emphasis &e) { return e.object == book(5) && e.selection && e.on; });
    }));
    EXPECT_GT(book(5)->selectedChanges, changesBefore);
  }
  // The recorder is declared after the window and so destroyed before it; it must be detached
  // while both exist.
  recorder.ICnrHandler::stopHandlingEventsFor(&w.container);
}

TEST_F(CnrContainerTest, ChangesMadeBySuiteThreadsShowInTheWindow)
{
  Window w(16040);
  fill(w.container);
  // The three changes touch different books, so each can be checked by itself: 3 is selected, 7
  // becomes current, and removing 9 leaves nine rows.
  IThread worker([&] {
    w.container.setSelected(book(3));
    w.container.setCursor(book(7));
    w.container.removeObject(book(9));
  });
  // The lambda refers to locals of this test, so the thread has to be finished before they go out
  // of scope.
  ASSERT_TRUE(worker.waitFor(kvt::test::eventDeadlineMs));
  EXPECT_TRUE(waitUntil([&] { return isShownSelected(w.container, book(3)); }));
  EXPECT_TRUE(waitUntil([&] { return shownCurrent(w.container) == book(7); }));
  EXPECT_TRUE(waitUntil([&] { return shownTexts(w.container, &w.title).size() == 9; }));
}

TEST_F(CnrContainerTest, CursorTheSuiteSetIsKeptWhenTheFocusArrivesBeforeTheWindowShowsIt)
{
  Window w(16045);
  fill(w.container);
  ASSERT_TRUE(waitUntil([&] { return IWindow::activeWindow() == &w; }));
  // The case needs a window with all its rows and no current one. If a current row were left, the
  // focus would have no reason to choose the first.
  w.container.setCursor(nullptr);
  ASSERT_TRUE(waitUntil([&] { return shownRowCount(w.container) == 10 && shownCurrent(w.container) == nullptr; }));

  // Without a current row Qt makes the first one current on the focus.
  tabIntoContainer(w.container, [&] { w.container.setCursor(book(7)); });
  // If the focus had won, book 0 would be current here, being the first row.
  EXPECT_TRUE(waitUntil([&] { return shownCurrent(w.container) == book(7); }));
  EXPECT_EQ(w.container.cursoredObject(), book(7));
}

namespace {

// Edits titles as the suite does: Return confirms, anything else that ends
// the edit (Esc, losing the focus) does not.
class TitleEditor : public ICnrEditHandler, public IKeyboardHandler {
public:
  explicit TitleEditor(ICnrCtl &container) : container_(container) {}
  // The test polls began and ended, and resets them with confirmed before a second edit. The
  // remaining two need no reset, as endEdit overwrites them.
  bool began = false;
  bool ended = false;
  bool confirmed = false;
  bool stored = false;
  IString text;

protected:
  bool beginEdit(ICnrEditEvent &event) override
  {
    began = true;
    // The entry field exists only during an edit, so the keyboard handler can be attached no
    // earlier than here.
    IKeyboardHandler::handleEventsFor(event.editWindow());
    return false;
  }
  bool endEdit(ICnrEditEvent &event) override
  {
    ended = true;
    // By the time this is called the outcome is settled: the event tells whether the text went
    // into the object, and the handler merely notes it.
    stored = event.isTextStored();
    text = event.newText();
    return false;
  }
  bool virtualKey(IKeyboardEvent &event) override
  {
    // Return and the separate Enter key have different codes, and either confirms. Other keys get
    // false, so that the field still handles them.
    if (event.virtualKey() != IKeyboardEvent::newLine && event.virtualKey() != IKeyboardEvent::enter)
      return false;
    // Set before closing, so that it is already true should closeEdit call endEdit before it
    // returns.
    confirmed = true;
    container_.closeEdit();
    return true;
  }

private:
  ICnrCtl &container_;
};

} // namespace

TEST_F(CnrContainerTest, TitleIsEditedInPlaceAndStoredIntoTheObject)
{
  Window w(16050);
  fill(w.container);
  TitleEditor editor(w.container);
  editor.ICnrEditHandler::handleEventsFor(&w.container);

  // Neither the object nor the column allows it yet.
  EXPECT_FALSE(w.container.editObject(book(2), &w.title));
  // An edit needs the consent of both the object and the column. The object gives its own here,
  // and the title column follows two lines further on.
  book(2)->enableDataUpdate();
  EXPECT_FALSE(w.container.editObject(book(2), &w.name));  // no store function: never writeable
  w.title.enableDataUpdate();
  // Asking for updates does not make a column writeable when it was built without a store
  // function.
  EXPECT_FALSE(w.name.enableDataUpdate().isWriteable());

  ASSERT_TRUE(w.container.editObject(book(2), &w.title));
  ASSERT_TRUE(waitUntil([&] { return editor.began; }));
  IWindow *field = w.container.editWindow();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(waitUntil([&] { return shownText(*field) == IString("Charlie"); }));
  typeText(*field, "Charlie Brown");  // the field opens with its text selected
  pressEnter(*field);
  ASSERT_TRUE(waitUntil([&] { return editor.ended; }));
  EXPECT_TRUE(editor.confirmed);
  EXPECT_TRUE(editor.stored);
  EXPECT_EQ(book(2)->title(), IString("Charlie Brown"));  // stored before the handler heard
  EXPECT_EQ(book(2)->iconText(), IString("Charlie Brown"));
  EXPECT_FALSE(w.container.isEditing());
  // Nothing has been sorted, so row 2 still belongs to book 2.
  EXPECT_TRUE(waitUntil([&] { return shownTexts(w.container, &w.title)[2] == IString("Charlie Brown"); }));

  // Esc ends an edit without storing anything.
  editor.began = editor.ended = editor.confirmed = false;
  ASSERT_TRUE(w.container.editObject(book(2), &w.title));
  ASSERT_TRUE(waitUntil([&] { return editor.began; }));
  typeText(*w.container.editWindow(), "xyz");
  pressEscapeInEdit(w.container);
  ASSERT_TRUE(waitUntil([&] { return editor.ended; }));
  EXPECT_FALSE(editor.confirmed);
  EXPECT_FALSE(editor.stored);
  EXPECT_EQ(book(2)->title(), IString("Charlie Brown"));
  editor.ICnrEditHandler::stopHandlingEventsFor(&w.container);
}

TEST_F(CnrContainerTest, ObjectSharedByTwoContainersIsRemovedFromBoth)
{
  Window a(16060, IRectangle(50, 50, 450, 350));
  Window b(16070, IRectangle(500, 50, 900, 350));
  fill(a.container);
  fill(b.container);
  ASSERT_TRUE(shows(b.container, &b.title, titlesOf(all())));
  EXPECT_EQ(book(4)->containerCount(), 2u);

  ICnrCtl::removeObjectFromAllContainers(book(4));
  EXPECT_FALSE(a.container.containsObject(book(4)));
  EXPECT_FALSE(b.container.containsObject(book(4)));
  // A copy of the pointers, kept in step by hand with what the two containers should still hold.
  auto left = all();
  left.erase(left.begin() + 4);
  EXPECT_TRUE(shows(a.container, &a.title, titlesOf(left)));
  EXPECT_TRUE(shows(b.container, &b.title, titlesOf(left)));

  // Deleting a record that still stands in containers takes it out of them.
  books[7].reset();
  // Book 7 stands at index 6, because erasing index 4 moved the later ones down by one. Its
  // pointer must leave the list before titlesOf reads the list again, as the object is gone.
  left.erase(left.begin() + 6);
  EXPECT_EQ(a.container.objectCount(), 8u);
  EXPECT_TRUE(shows(b.container, &b.title, titlesOf(left)));
}

TEST_F(CnrContainerTest, TreeViewShowsParentsAndChildren)
{
  Window w(16080);
  Recorder recorder;
  recorder.ICnrHandler::handleEventsFor(&w.container);
  w.container.showTreeView();
  // The tree built here has books 0 and 4 at the top, 1 and 2 under 0, and 3 under 2.
  ASSERT_TRUE(w.container.addObject(book(0)));
  ASSERT_TRUE(w.container.addObject(book(1), book(0)));
  ASSERT_TRUE(w.container.addObject(book(2), book(0)));
  ASSERT_TRUE(w.container.addObject(book(3), book(2)));
  ASSERT_TRUE(w.container.addObject(book(4)));
  EXPECT_TRUE(w.container.isTreeView());
  EXPECT_TRUE(shows(w.container, nullptr, v({"The ABC Guide", "Echo abc"})));
  EXPECT_TRUE(waitUntil([&] { return shownTexts(w.container, nullptr, book(0)) == v({"delta", "Charlie"}); }));

  // A collapsed parent's children have no text on the screen.
  EXPECT_TRUE(w.container.textRectangle(book(3)).isEmpty());
  // Both ancestors of book 3 must be expanded before its text has a place on the screen.
  w.container.expand(book(0));
  w.container.expand(book(2));
  EXPECT_TRUE(waitUntil([&] { return isShownExpanded(w.container, book(2)); }));
  IRectangle text = w.container.textRectangle(book(3));
  IRectangle area = w.container.visibleArea();
  ASSERT_FALSE(text.isEmpty());
  // The y axis points upwards, so the bottom left corner has the smallest coordinates. The
  // opposite corner is taken one unit inside the right and top edges.
  EXPECT_TRUE(area.contains(text.bottomLeft()) && area.contains(IPoint(text.right() - 1, text.top() - 1)));
  // The way back from a point to an object: the middle of the text's rectangle must lead to the
  // object it was computed for.
  EXPECT_EQ(w.container.objectAt(IPoint((text.left() + text.right()) / 2, (text.bottom() + text.top()) / 2)), book(3));
  // Deeper children sit further right.
  EXPECT_GT(text.left(), w.container.textRectangle(book(0)).left());

  // Moving a branch moves its children along.
  ASSERT_TRUE(w.container.moveObject(book(2), book(4)));
  // Book 3 is now under 2, and 2 under 4, so this move would close a circle. It is refused, and
  // the checks after it find the tree as the first move left it.
  EXPECT_FALSE(w.container.moveObject(book(4), book(3)));  // not under its own grandchild
  EXPECT_TRUE(waitUntil([&] { return shownTexts(w.container, nullptr, book(4)) == v({"Charlie"}); }));
  EXPECT_TRUE(waitUntil([&] { return shownTexts(w.container, nullptr, book(2)) == v({"bravo"}); }));
  EXPECT_EQ(w.container.parentObject(book(3)), book(2));

  // The handlers hear of a branch the user opens (lazy filling), not of
  // the program's own expanding.
  kvt::uitest::expandObject(w.container, book(4));
  // Exactly one entry is expected: the recorder was attached while the program expanded books 0
  // and 2, and those must not appear.
  EXPECT_TRUE(waitUntil([&] { return recorder.expanded == std::vector<ICnrObj *>{book(4)}; }));
  EXPECT_TRUE(isShownExpanded(w.container, book(4)));

  // Back to the details view: the top level only.
  w.container.showDetailsView();
  EXPECT_TRUE(shows(w.container, &w.title, v({"The ABC Guide", "Echo abc"})));
  recorder.ICnrHandler::stopHandlingEventsFor(&w.container);
}

TEST_F(CnrContainerTest, EnterAndPopUpMenusNameTheObjectOrEmptySpace)
{
  Window w(16090);
  fill(w.container);
  Recorder recorder;
  recorder.ICnrHandler::handleEventsFor(&w.container);
  recorder.ICnrMenuHandler::handleEventsFor(&w.container);
  // The mouse actions need rows on the screen to aim at.
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));

  doubleClickObject(w.container, book(3));
  ASSERT_TRUE(waitUntil([&] { return recorder.enterEvents == 1; }));
  EXPECT_EQ(recorder.enters[0], book(3));
  // Counted from the bottom of the container, y = 5 is near its lower edge, which ten rows do not
  // reach in this window.
  doubleClickAt(w.container, IPoint(20, 5));  // below the last row
  ASSERT_TRUE(waitUntil([&] { return recorder.enterEvents == 2; }));
  EXPECT_EQ(recorder.enters[1], nullptr);

  rightClickObject(w.container, book(6));
  ASSERT_TRUE(waitUntil([&] { return recorder.popUps.size() == 1; }));
  EXPECT_EQ(recorder.popUps[0], book(6));
  recorder.ICnrHandler::stopHandlingEventsFor(&w.container);
  recorder.ICnrMenuHandler::stopHandlingEventsFor(&w.container);
}

namespace {

// Allows copies only, as a list that collects objects does.
class CopyOnlyItem : public IDMCnrItem {
public:
  explicit CopyOnlyItem(const IDMCnrItem &source) : IDMCnrItem(source) {}
  unsigned supportedOperationsFor(Rendering rendering) const override
  {
    // For objects, copy remains if the source offers it and nothing else does; a source offering
    // just a move would leave 0. For other renderings only the move is taken away.
    return rendering == objectRendering ? (sourceOperations() & copy) : (sourceOperations() & ~move);
  }
};

// Takes dropped objects themselves instead of copies.
class Collector : public IFrameWindow {
public:
  class List : public ICnrCtl {
  public:
    using ICnrCtl::ICnrCtl;
    // The return value is the object now standing in this list, here the dropped one itself.
    // Should it be in the list already, addObject refuses the duplicate and the same pointer is
    // still returned.
    ICnrObj *copyObjectTo(ICnrObj *object, ICnrObj *, ICnrCtl *, ICnrObj *) override
    {
      addObject(object);
      return object;
    }
  };
  Collector() : IFrameWindow(19000, nullptr, nullptr, IRectangle(500, 100, 900, 400)), list(19004, this, this)
  {
    list.enableDropOn();
    // Each item offered to this list is wrapped in a CopyOnlyItem, whose answer limits what the
    // drop menu can offer.
    list.setDragItemProvider([](const IDMCnrItem &source) { return std::make_unique<CopyOnlyItem>(source); });
    setClient(&list);
    show();
  }
  List list;
};

} // namespace

TEST_F(CnrContainerTest, DropMenuOffersWhatTheItemsAllow)
{
  Window source(16100);
  fill(source.container);
  source.container.enableDragFrom();
  Collector collector;
  std::vector<std::vector<IString>> menus;
  // The callback stands in for the user: it receives the texts of the menu and returns the
  // operation chosen. Recording the texts lets the test check them afterwards.
  answerDropMenus([&](const std::vector<IString> &items) {
    menus.push_back(items);
    return unsigned(IDMCnrItem::copy);
  });

  dropObjects(source.container, {book(1), book(3)}, collector.list);
  ASSERT_TRUE(waitUntil([&] { return collector.list.objectCount() == 2; }));
  EXPECT_TRUE(collector.list.containsObject(book(1)));  // the object itself, not a copy
  EXPECT_EQ(source.container.objectCount(), 10u);      // the source is unchanged
  // Two objects dropped together raise one menu, not one each.
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0], v({"C&opy Here", "&Cancel"}));

  // Without a provider both operations are offered; a move takes the
  // objects out of the source.
  Window target(16110, IRectangle(500, 450, 900, 700));
  target.container.enableDropOn();
  answerDropMenus([&](const std::vector<IString> &items) {
    menus.push_back(items);
    return unsigned(IDMCnrItem::move);
  });
  dropObjects(source.container, {book(5)}, target.container);
  ASSERT_TRUE(waitUntil([&] { return target.container.containsObject(book(5)); }));
  EXPECT_FALSE(source.container.containsObject(book(5)));
  EXPECT_EQ(menus.back(), v({"&Move Here", "C&opy Here", "&Cancel"}));

  // Cancel does nothing; a container that takes no drops is not asked.
  answerDropMenus([](const std::vector<IString> &) { return 0u; });
  dropObjects(source.container, {book(6)}, target.container);
  target.container.enableDropOn(false);
  dropObjects(source.container, {book(7)}, target.container);
  // Nothing is expected to happen, so there is no condition to wait for. Two rounds of settling
  // and handling messages give a wrongly accepted drop the time to show itself.
  settle();
  IThread::current().processPendingMsgs();
  settle();
  IThread::current().processPendingMsgs();
  // The one object is book 5 from the earlier move; neither 6 nor 7 has been added.
  EXPECT_EQ(target.container.objectCount(), 1u);
}

TEST_F(CnrContainerTest, SplitDetailsViewGeometryAndScrolling)
{
  Window w(16120, IRectangle(100, 100, 600, 360));
  // With the ten standard books this makes 70 rows, more than the window can show, so that there
  // is something to scroll.
  for (int i = 0; i < 60; ++i) {
    books.push_back(std::make_unique<Book>(IString("Extra title ") + IString(i), "Z9", 0.5));
  }
  // A title wider than its part.
  books.back()->setTitle("Extra title 59, far longer than the part of the view that shows the titles");
  fill(w.container);
  // The title column and whatever stands before it form the left part, 230 wide; the columns after
  // it form the right part.
  w.container.setDetailsViewSplit(&w.title, 230);
  EXPECT_FALSE(w.container.isColumnRight(&w.title));
  EXPECT_TRUE(w.container.isColumnRight(&w.name));
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));

  IRectangle left = w.container.visibleArea(false);
  IRectangle right = w.container.visibleArea(true);
  EXPECT_LE(left.right(), right.left());
  IRectangle cell = w.container.detailsObjectRectangle(book(0), &w.name);
  ASSERT_FALSE(cell.isEmpty());
  EXPECT_TRUE(right.contains(cell.bottomLeft()));
  EXPECT_LE(w.container.columnWidth(&w.name), static_cast<unsigned long>(cell.width()));
  EXPECT_EQ(w.container.objectAt(IPoint(cell.left() + 2, cell.bottom() + 2)), book(0));

  // An object far down lies below the visible area until scrolled to.
  Book *far = books.back().get();
  IRectangle below = w.container.detailsObjectRectangle(far, &w.title);
  ASSERT_FALSE(below.isEmpty());
  // With y pointing upwards, a row below the visible area has a smaller bottom than the area has.
  ASSERT_LT(below.bottom(), left.bottom());
  // A positive amount moves down the list. If the area's bottom were 0 and the row's -900,
  // scrolling by 900 would bring the row's bottom exactly to 0.
  w.container.scrollVertically(left.bottom() - below.bottom());
  // A rectangle is a snapshot taken before the scrolling, so it has to be asked for again.
  IRectangle now = w.container.detailsObjectRectangle(far, &w.title);
  EXPECT_EQ(now.bottom(), left.bottom());
  EXPECT_EQ(w.container.detailsObjectRectangle(far, &w.name).bottom(), now.bottom());  // both parts scrolled

  // A click on a row in the right part leaves the left part where it was
  // across (the parts share the current item, whose column only the right
  // part shows).
  // The title is wider than its part, which scrolls across.
  w.title.setDisplayWidth(400);
  settle();
  const IRectangle titleCell = w.container.detailsObjectRectangle(far, &w.title);
  // The click goes to the size column, which stands in the right part, while the title's position
  // measured just before belongs to the left one.
  clickObject(w.container, far, noModifier, &w.size);
  ASSERT_TRUE(waitUntil([&] { return shownCurrent(w.container) == far; }));
  settle();
  EXPECT_EQ(w.container.detailsObjectRectangle(far, &w.title).left(), titleCell.left());
  EXPECT_TRUE(shows(w.container, &w.title, titlesOf(all())));
}

// A title column given more width than its part of a split view: a click
// in the part's scroll bar moves across, and the titles stay in sight.
TEST_F(CnrContainerTest, ASplitViewsTitlePartKeepsItsTitlesAfterAClickInItsScrollBar)
{
  Window w(16125, IRectangle(100, 100, 600, 360));
  fill(w.container);
  // The column is 400 wide in a part of 230, so the left part has to scroll across.
  w.title.setDisplayWidth(400);
  w.container.setDetailsViewSplit(&w.title, 230);
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));
  clickScrollBarTrough(w.container);
  settle();
  const IRectangle left = w.container.visibleArea(false);
  for (ICnrObj *object : all()) {
    const IRectangle text = w.container.textRectangle(object);
    SCOPED_TRACE(static_cast<Book *>(object)->title().str());
    ASSERT_FALSE(text.isEmpty());
    // Judged by the right end of the text: it must reach more than 2 past the left edge of the
    // part, or nothing readable of the title would be left in view.
    EXPECT_GT(text.right(), left.left() + 2) << "the title is scrolled out of its part";
  }
  EXPECT_TRUE(grab(w, (std::filesystem::current_path() / "cnr_split_scrolled.png").string()));
}

TEST_F(CnrContainerTest, SuiteThreadsFillSortAndFilterWhileTheWindowThreadGoesOn)
{
  Window w(16130);
  const int count = 3000;
  std::vector<std::unique_ptr<Book>> many;
  // 7919 and 3000 have no common factor, so the titles carry each number from 0 to 2999 once, in a
  // scattered order that gives the sort real work. The sizes run from 0 to 6 over and over, for
  // the filter at the end.
  for (int i = 0; i < count; ++i)
    many.push_back(std::make_unique<Book>(IString("Title ") + IString((i * 7919) % count), "N", i % 7));
  IThread filler([&] {
    for (auto &b : many)
      w.container.addObject(b.get());
  });
  // The sort below has to start with a full container, so the filling is waited for.
  ASSERT_TRUE(filler.waitFor(kvt::test::eventDeadlineMs));

  // A sort on one thread while another thread adds: the late objects keep
  // their places after the sorted ones, and the window shows the same order.
  std::atomic<bool> sorting{false};
  class Slow : public ICnrCtl::CompareFn {
  public:
    explicit Slow(std::atomic<bool> &flag) : flag_(flag) {}
    int compare(ICnrObj *a, ICnrObj *b, ICnrCtl *) const override
    {
      // Raised at the first comparison, which tells the other thread that the sort is under way.
      // It is atomic because the two threads share it.
      flag_ = true;
      const IString &x = static_cast<Book *>(a)->title().str();
      const IString &y = static_cast<Book *>(b)->title().str();
      return x.str() < y.str() ? -1 : y.str() < x.str() ? 1 : 0;
    }

  private:
    std::atomic<bool> &flag_;
  } slow(sorting);
  IThread sorter([&] { w.container.sort(slow); });
  // The second condition ends the wait if the sorting thread has finished before the flag was
  // looked at.
  ASSERT_TRUE(waitUntil([&] { return sorting.load() || !sorter.isStarted(); }));
  Book late("~ late", "N", 1);
  w.container.addObject(&late);
  ASSERT_TRUE(sorter.waitFor(kvt::test::eventDeadlineMs));

  auto order = titlesOf(w.container.objects());
  ASSERT_EQ(order.size(), static_cast<std::size_t>(count + 1));
  // The last entry is left out, as the late object has its place after the sorted ones. The order
  // is that of text, not of numbers: "Title 10" comes before "Title 2".
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end() - 1,
                             [](const IString &a, const IString &b) { return a.str() < b.str(); }));
  EXPECT_EQ(order.back(), IString("~ late"));
  EXPECT_TRUE(shows(w.container, &w.title, order));

  IThread filterer([&] { w.container.filter(SizeAtLeast(6)); });
  ASSERT_TRUE(filterer.waitFor(kvt::test::eventDeadlineMs));
  // Size 6 belongs to i = 6, 13, 20 and so on up to 2995, which is 428 books, the same as 3000 / 7
  // in whole numbers. The late object has size 1 and is hidden.
  EXPECT_TRUE(waitUntil([&] { return shownTexts(w.container, &w.title).size() == count / 7; }));
  // The books in many and the late one were declared after the window and are destroyed before it,
  // so the container must let go of them here.
  w.container.removeAllObjects();
}

TEST_F(CnrContainerTest, ScreenshotOfADetailsView)
{
  Window w(16140, IRectangle(100, 100, 720, 400));
  w.container.setTitle("Select objects to be deleted");
  fill(w.container);
  w.container.setDetailsViewSplit(&w.title, 240);
  w.container.setSelected(book(2));
  w.container.setSelected(book(3));
  w.container.setCursor(book(3));
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));
  auto path = std::filesystem::current_path() / "cnr_details.png";
  ASSERT_TRUE(grab(w, path.string()));
  // The picture is not compared with another; its size just tells that something was drawn and
  // written.
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

// A column fits its widest text wherever it stands among many rows, the
// texts being ranked by their estimated widths before the widest are
// measured.
TEST_F(CnrContainerTest, AFittedColumnHoldsItsWidestTextAmongThousandsOfRows)
{
  struct Case {
    const char *name;
    const char *common;  // the text of every other row
    const char *widest;
    // The row that gets the widest text. In the last case both texts are the same, so the row
    // makes no difference there.
    int at;
  };
  const Case cases[] = {
      {"a long title far past the rows in view", "Short title", "A much longer title than all the others", 2600},
      {"wide letters against more narrow ones", "iiiiiiiiiiiiiiiiiiiiiiii", "WWWWWWWWWWWWWWW", 1500},
      {"letters outside ASCII", "Plain title", "\xc3\x84\xc3\x96\xc3\x9c \xc3\x84\xc3\x96\xc3\x9c \xc3\x84\xc3\x96\xc3\x9c \xc3\x84\xc3\x96\xc3\x9c", 2999},
      {"thousands of texts of one width", "B0000000.BOO", "B0000000.BOO", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Window w(16160, IRectangle(100, 100, 900, 400));
    // A width of 0 means no set width, so the column is fitted to its contents.
    w.title.setDisplayWidth(0);
    std::vector<std::unique_ptr<Book>> many;
    std::vector<ICnrObj *> objects;
    for (int i = 0; i < 3000; ++i) {
      many.push_back(std::make_unique<Book>(i == c.at ? c.widest : c.common, "N", 1.0));
      objects.push_back(many.back().get());
    }
    ASSERT_EQ(w.container.addObjects(objects), 3000u);
    ASSERT_TRUE(waitUntil([&] { return shownTexts(w.container, &w.title).size() == 3000; }));
    // Made from the container, so that the texts are measured in the font it shows them in.
    IFont font(&w.container);
    // At least, not exactly: the column may add room around the text.
    EXPECT_GE(w.container.columnWidth(&w.title), font.textWidth(c.widest));
    EXPECT_GE(w.container.columnWidth(&w.title), font.textWidth(c.common));
    // The books of this case are destroyed before its window, so they have to leave the container
    // first.
    w.container.removeAllObjects();
  }
}

// A refresh of many rows (an analysis that changed a column of some of
// them) shows every row's texts as the objects give them now: rows in
// every slice of the hand-over, changed and unchanged, titles set empty.
TEST_F(CnrContainerTest, ARefreshOfThousandsOfRowsShowsEveryChangedText)
{
  constexpr int rows = 10000;
  Window w(16190, IRectangle(100, 100, 900, 400));
  std::vector<std::unique_ptr<Book>> many;
  std::vector<ICnrObj *> objects;
  for (int i = 0; i < rows; ++i) {
    many.push_back(std::make_unique<Book>(IString("T") + IString(i), "N", 1.0));
    objects.push_back(many.back().get());
  }
  ASSERT_EQ(w.container.addObjects(objects), static_cast<unsigned long>(rows));
  std::vector<IString> expected;
  for (int i = 0; i < rows; ++i) {
    if (i % 3 == 0) many[static_cast<std::size_t>(i)]->setTitle(IString("New ") + IString(i));
    // The last index, 9999, is also divisible by 3, so this book first gets "New 9999" and then
    // the empty title. The order of the two lines makes the empty one stay.
    if (i == rows - 1) many[static_cast<std::size_t>(i)]->setTitle("");
    expected.push_back(many[static_cast<std::size_t>(i)]->title());
  }
  w.container.refresh(true);
  // Compared without waiting: once refresh(true) has returned, the window must already show the
  // new texts.
  EXPECT_EQ(shownTexts(w.container, &w.title), expected);
  EXPECT_EQ(w.container.objectCount(), static_cast<unsigned long>(rows));
  w.container.removeAllObjects();
}

// A notebook's page turned to while its container's refresh is off (an
// analysis refreshing a column) shows its columns fitted.
TEST_F(CnrContainerTest, AContainerShownWhileItsRefreshIsOffShowsFittedColumns)
{
  Window w(16170, IRectangle(100, 100, 900, 400));
  w.title.setDisplayWidth(0);
  const IString longTitle("Installation Guide for the Library Manager and its Repositories");
  book(4)->setTitle(longTitle);
  // Hidden before it is filled, so that the rows arrive while the container is not on the screen
  // and the fitting is still due when it is shown.
  w.container.hide();
  fill(w.container);
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));
  // Switched off before show(), since the case is about a container that appears while its refresh
  // is off.
  w.container.setRefreshOff();
  w.container.show();
  settle();
  IFont font(&w.container);
  // Asks for the width the window really shows, and while the refresh is still off.
  EXPECT_GE(shownColumnWidth(w.container, &w.title), font.textWidth(longTitle));
  w.container.setRefreshOn();
}

TEST_F(CnrContainerTest, ColumnsWithoutASetWidthFitTheirHeadingAndContents)
{
  Window w(16150, IRectangle(100, 100, 900, 400));
  w.title.setDisplayWidth(0);
  const IString longTitle("Installation Guide for the Library Manager and its Repositories");
  book(0)->setTitle(longTitle);
  fill(w.container);
  ASSERT_TRUE(shows(w.container, &w.title, titlesOf(all())));
  IFont font(&w.container);
  EXPECT_GE(w.container.columnWidth(&w.title), font.textWidth(longTitle));
  // The file names here have two characters, so the heading is what sets the width.
  EXPECT_GE(w.container.columnWidth(&w.name), font.textWidth("Filename"));  // wider than "A2"
  // The last column ends with its contents instead of taking the rest.
  const unsigned long sizeWidth = w.container.columnWidth(&w.size);
  EXPECT_GE(sizeWidth, font.textWidth("400"));
  // An upper limit, as a column stretched over the rest of this wide window would still pass the
  // check for the minimum.
  EXPECT_LT(sizeWidth, 3 * font.textWidth("Size"));
  EXPECT_TRUE(grab(w, (std::filesystem::current_path() / "cnr_fitted.png").string()));

  // Later contents widen their column; a set width is kept.
  Book late("Late", "A much longer file name.DES", 12345.0);
  ASSERT_TRUE(w.container.addObject(&late));
  EXPECT_TRUE(waitUntil([&] { return w.container.columnWidth(&w.name) >= font.textWidth(late.name()); }));
  EXPECT_GE(w.container.columnWidth(&w.size), font.textWidth(late.sizeText()));
  w.title.setDisplayWidth(150);
  EXPECT_TRUE(waitUntil([&] { return w.container.columnWidth(&w.title) <= 150; }));
  // The long title would need more than 150, so a width between 130 and 150 shows that the set
  // width counts and not the contents.
  EXPECT_GT(w.container.columnWidth(&w.title), 130u);

  // A width the user dragged stays when the contents change.
  const unsigned long dragged = w.container.columnWidth(&w.name) + 60;
  dragColumnEdge(w.container, &w.name, 60);
  EXPECT_TRUE(waitUntil([&] { return w.container.columnWidth(&w.name) == dragged; }));
  late.setTitle("Later");
  w.container.refresh(&late, true);
  // With the longest file name gone, a fitted column could become narrower; the dragged one must
  // not. The late object also has to leave the container because it is destroyed before the
  // window.
  w.container.removeObject(&late);
  settle();
  EXPECT_EQ(w.container.columnWidth(&w.name), dragged);
}
