// Sorting, finding and filtering in the list windows: the compare rules,
// the filter test and its dates as tables, and the commands on the views
// of a sample medium, also when several arrive at once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "foundation/anationallanguageobject.h"
#include "foundation/texts.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/ipushbutton.h"
#include "receiver/afiltercriteria.h"
#include "receiver/afindwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/sortcompare.h"
#include "receiver/treematch.h"
#include "receiver/views/atreeviewwindow.h"
#include "platform/ui/ifont.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aprocesslistwindow.h"
#include "receiver/views/aproductviewwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receivertestsupport.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

// The compare rules, the filter dates and the criteria test are checked first as tables on plain
// objects, without any window. The SortFind tests then give commands to real views. Sorting,
// showing all and finding again can continue after the call returns, so their results are read
// only after waitForOperations(). The find window is modal and is driven by a script registered
// before findFirst(). file() supplies objects whose defaults, a blank status and a date in May
// 2000, keep unrelated rules from deciding a case.
std::unique_ptr<fileObject> file(const std::string &title, double size = 1, const std::string &order = "",
                                 const std::string &status = " ", const IDate &date = IDate(IDate::May, 5, 2000))
{
  return std::make_unique<fileObject>(status.c_str(), title.c_str(), order.c_str(), "BOOK.BOO", "BOO", 0, size, "",
                                      date, "ENU", "", "", "", 0, "");
}

// Stable order of the objects' titles under a key.
std::vector<std::string> sortedTitles(int key, std::vector<std::unique_ptr<fileObject>> &files)
{
  // The key must have a compare rule; keys 8 and 14 give a null pointer, which is not tested for
  // here.
  auto compare = kvt::receiver::compareForKey(key);
  // Sorts plain pointers, so the vector keeps ownership and its own order, and the titles come
  // back in sorted order.
  std::vector<fileObject *> order;
  for (auto &f : files) order.push_back(f.get());
  // Only a negative result counts as less. Objects that compare equal keep their input order,
  // which several rows rely on.
  std::stable_sort(order.begin(), order.end(),
                   [&](fileObject *a, fileObject *b) { return compare->compare(a, b, nullptr) < 0; });
  std::vector<std::string> titles;
  for (fileObject *f : order) titles.push_back(f->title().str());
  return titles;
}

TEST(SortCompare, RulesPerKey)
{
  struct Row {
    const char *name;
    int key;
    std::vector<std::unique_ptr<fileObject>> files;
    std::vector<std::string> expected;
  };
  // The rows own their files through unique_ptr, which cannot be copied out of an initializer
  // list, so they are pushed one by one.
  std::vector<Row> rows;
  auto make = [](std::initializer_list<std::unique_ptr<fileObject>> list) {
    std::vector<std::unique_ptr<fileObject>> v;
    for (auto &f : list) v.push_back(std::move(const_cast<std::unique_ptr<fileObject> &>(f)));
    return v;
  };
  // Case is ignored: ABC and abc are equal and stay in input order, and alpha comes before Beta.
  rows.push_back({"titles", 13, make({file("GAMMA"), file("alpha"), file("Beta"), file("ABC"), file("abc")}),
                  {"ABC", "abc", "alpha", "Beta", "GAMMA"}});
  // An empty order number comes first and N/A, in either case, last.
  rows.push_back({"order numbers", 10,
                  make({file("k", 1, "K-0001"), file("na", 1, "N/A"), file("d", 1, "D-0042"), file("lna", 1, "n/a"),
                        file("e", 1, "")}),
                  {"e", "d", "k", "na", "lna"}});
  // Sizes run from the largest down: 10.5, 2.25, 0.75.
  rows.push_back({"sizes", 12, make({file("s", 2.25), file("l", 10.5), file("t", 0.75)}), {"l", "s", "t"}});
  // The newest date comes first. The two files of 1990 are equal and keep their order.
  rows.push_back({"dates", 2,
                  make({file("old", 1, "", " ", IDate(IDate::January, 1, 1990)),
                        file("new", 1, "", " ", IDate(IDate::March, 3, 2020)),
                        file("same", 1, "", " ", IDate(IDate::January, 1, 1990))}),
                  {"new", "old", "same"}});
  // Without library management the status runs downwards, so Updated stands before New and the
  // blank status comes last.
  rows.push_back({"change status", 1, make({file("blank"), file("new", 1, "", "New"), file("upd", 1, "", "Updated")}),
                  {"upd", "new", "blank"}});
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sortedTitles(row.key, row.files), row.expected);
    // The same sort again keeps the order: no toggling.
    EXPECT_EQ(sortedTitles(row.key, row.files), row.expected);
  }
  EXPECT_EQ(kvt::receiver::compareForKey(8), nullptr);
  EXPECT_EQ(kvt::receiver::compareForKey(14), nullptr);

  prodObject ten(" ", "10", "", "ten", 1, 0, {}), nine(" ", "9", "", "nine", 1, 0, {});
  // Product numbers are compared as text: 10 comes before 9 because the character 1 is less than
  // 9.
  EXPECT_LT(AProductNumberCompareFn().compare(&ten, &nine, nullptr), 0);
}

TEST(SortCompare, ChangeStatusAscendsUnderLibraryManagement)
{
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.setUsingLibraryManagement(true);
  // The global points to a local profile, so it must be null again before the test returns.
  vaskProfile = &profile;
  std::vector<std::unique_ptr<fileObject>> files;
  for (const char *s : {"Updated", "Not installed", "New", "Missing", "Installed", "Downlevel"})
    files.push_back(file(s, 1, "", s));
  // Library management turns the direction round: here New stands before Updated, the reverse of
  // the table in the test above.
  EXPECT_EQ(sortedTitles(1, files),
            (std::vector<std::string>{"Downlevel", "Installed", "Missing", "New", "Not installed", "Updated"}));
  vaskProfile = nullptr;
}

TEST(FilterDate, FieldsByDateOrderWithClamping)
{
  // The three texts are the entry fields from left to right, and sequence tells which part each
  // one holds. Sequence 3 is month, year, day, so 12, 1999 and 24 give 24 December 1999.
  struct Row {
    const char *f1, *f2, *f3;
    int sequence;
    IDate expected;
  } rows[] = {
      {"24", "12", "1999", 0, IDate(IDate::December, 24, 1999)},
      {"24", "1999", "12", 1, IDate(IDate::December, 24, 1999)},
      {"12", "24", "1999", 2, IDate(IDate::December, 24, 1999)},
      {"12", "1999", "24", 3, IDate(IDate::December, 24, 1999)},
      {"1999", "24", "12", 4, IDate(IDate::December, 24, 1999)},
      {"1999", "12", "24", 5, IDate(IDate::December, 24, 1999)},
      {"", "", "2001", 0, IDate(IDate::January, 1, 2001)},      // empty parts read as 0, then clamped
      {"31", "2", "2001", 0, IDate(IDate::February, 28, 2001)},  // day past the month's end
      {"29", "2", "2004", 0, IDate(IDate::February, 29, 2004)},
      {"5", "13", "2001", 0, IDate(IDate::December, 5, 2001)},   // month above 12
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.f1) + "/" + row.f2 + "/" + row.f3);
    // Comparing day numbers makes each case a check of one integer, whatever the format in which a
    // date would print.
    EXPECT_EQ(kvt::receiver::filterDate(row.f1, row.f2, row.f3, row.sequence).julianDate(), row.expected.julianDate());
  }
}

TEST(FilterTest, CriteriaCases)
{
  // This object serves most rows. Its upper-case order number, status New, language ENU and first
  // day of 2001 are chosen to match or just miss the criteria.
  auto object = file("The ABC Guide", 1, "K-0042", "New", IDate(IDate::January, 1, 2001));
  object->setFileType("BKSHELF");
  // One day before 1901, so the default date range alone is enough to refuse it.
  auto old = file("Old", 1, "", " ", IDate(IDate::December, 31, 1900));
  auto onBound = file("Bound", 1, "", " ", IDate(IDate::January, 1, 2050));
  // The criteria turn the wanted order number into upper case but leave the stored one alone, so
  // k-00 finds K-0042 and not k-0042.
  auto lower = file("lower", 1, "k-0042");
  using Set = std::function<void(AFilterCriteria &)>;
  const std::string all = "All";
  // Each row changes fresh criteria through set and states whether the object then passes.
  struct Row {
    const char *name;
    fileObject *object;
    Set set;
    bool passes;
  } rows[] = {
      {"defaults", object.get(), [](AFilterCriteria &) {}, true},
      {"status All", object.get(), [&](AFilterCriteria &c) { c.setStatus(all.c_str()); }, true},
      {"New or Updated keeps New", object.get(), [](AFilterCriteria &c) { c.setStatus("New or Updated"); }, true},
      {"New or Updated drops blank", old.get(), [](AFilterCriteria &c) { c.setStatus("New or Updated"); }, false},
      {"or: one text in another case", object.get(),
       [](AFilterCriteria &c) { c.setTitleText1("abc").setTitleText2("zzz").setAndTitles(0).setOrTitles(1); }, true},
      {"or: neither", object.get(),
       [](AFilterCriteria &c) { c.setTitleText1("yyy").setTitleText2("zzz").setAndTitles(0).setOrTitles(1); }, false},
      {"and: both needed", object.get(), [](AFilterCriteria &c) { c.setTitleText1("abc").setTitleText2("zzz"); }, false},
      {"and: both there", object.get(), [](AFilterCriteria &c) { c.setTitleText1("abc").setTitleText2("guide"); }, true},
      {"text 2 alone", object.get(), [](AFilterCriteria &c) { c.setTitleText2("zzz").setOrTitles(1); }, false},
      {"order number upper-cased", object.get(), [](AFilterCriteria &c) { c.setOrderNumber("k-00"); }, true},
      {"stored lower case never", lower.get(), [](AFilterCriteria &c) { c.setOrderNumber("k-00"); }, false},
      {"disabled group ignored", object.get(), [](AFilterCriteria &c) { c.setOrderNumber("X").enableOrderNumber(0); }, true},
      {"BKS passes BKSHELF", object.get(), [](AFilterCriteria &c) { c.addFileType("BKS"); }, true},
      {"type not there", object.get(), [](AFilterCriteria &c) { c.addFileType("BOO"); }, false},
      {"before 1901 out by default", old.get(), [](AFilterCriteria &) {}, false},
      {"upper bound inclusive", onBound.get(), [](AFilterCriteria &) {}, true},
      {"after date inclusive", object.get(), [](AFilterCriteria &c) { c.setAfterDate("1", "1", "2001"); }, true},
      {"before date", object.get(), [](AFilterCriteria &c) { c.setBeforeDate("31", "12", "2000"); }, false},
      {"out of range parts", object.get(), [](AFilterCriteria &c) { c.setAfterDate("0", "0", "2001"); }, true},
      {"language", object.get(), [](AFilterCriteria &c) { c.addLanguage("EN"); }, true},
      {"other language", object.get(), [](AFilterCriteria &c) { c.addLanguage("DEU"); }, false},
  };
  // The rows write the status as a literal. If the resource text differed, nearly every row would
  // fail for that reason, so the test stops here instead.
  ASSERT_EQ(getResourceString(10404).str(), all);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // New criteria for each row keep settings from leaking into the next one.
    AFilterCriteria criteria;
    // The status comes before the row's own settings, so that a row can replace it.
    criteria.setStatus(all.c_str());
    row.set(criteria);
    EXPECT_EQ(ACriteriaFilterFn(criteria, 0).isMemberOf(row.object, nullptr), row.passes);
  }
  // A product lacks the order number: it does not pass that group.
  prodObject product(" ", "10", "", "The ABC Guide", 1, 0, {});
  AFilterCriteria criteria;
  // The date group is switched off so that it cannot be the reason for refusing the product; the
  // order number is.
  criteria.setStatus(all.c_str()).setOrderNumber("K").enableDate(0);
  EXPECT_FALSE(ACriteriaFilterFn(criteria, 0).isMemberOf(&product, nullptr));
}

class SortFind : public ReceiverTest {
protected:
  // Gives the titles in container order. Hidden objects are left out unless shownOnly is false.
  // The cast result is used unchecked, so every object in the view must be a baseObject.
  std::vector<std::string> titles(AVaskWindow &view, bool shownOnly = true)
  {
    std::vector<std::string> out;
    for (ICnrObj *o : view.container()->objects())
      if (!shownOnly || !view.container()->isFiltered(o)) out.push_back(dynamic_cast<baseObject *>(o)->title().str());
    return out;
  }
};

TEST_F(SortFind, SortsRenumbersAndDisablesFindAgain)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  // Taken before finishFill(), so that the first title sort can be compared with the untouched
  // order.
  const std::vector<std::string> fillOrder = titles(view);
  // The first title sort, when the view is first made ready, keeps the fill order.
  ASSERT_FALSE(view.isSorted());
  view.finishFill(true);
  EXPECT_EQ(titles(view), fillOrder);
  // The view counts as sorted by title, key 13, although no object has moved yet.
  EXPECT_EQ(profile->activeViewSortedBy(), 13);
  EXPECT_TRUE(view.isSorted());
  // The cursor is put on the last object, so that finding it on the first one at the end proves
  // that sorting moved it.
  view.container()->setCursor(view.container()->objects().back());
  std::vector<std::string> sorted = fillOrder;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string &a, const std::string &b) { return IString::upperCase(a.c_str()).str() < IString::upperCase(b.c_str()).str(); });
  // If the fill order were already the title order, the comparison after sorting would prove
  // nothing.
  ASSERT_NE(sorted, fillOrder) << "the sample's fill order should differ from title order";
  // Both items are enabled by hand, so that the sort has something to switch off.
  view.menuBar()->enableItem(AVaskWindow::findNextItem);
  view.menuBar()->enableItem(AVaskWindow::findPreviousItem);
  // The two sorts are started without a wait in between. The size sort must be finished first and
  // the title sort must decide the result.
  view.sort(12, true);
  view.sort(13, true);
  view.waitForOperations();
  EXPECT_EQ(titles(view), sorted);
  EXPECT_EQ(profile->activeViewSortedBy(), 13);
  EXPECT_FALSE(view.menuBar()->isItemEnabled(AVaskWindow::findNextItem));
  EXPECT_FALSE(view.menuBar()->isItemEnabled(AVaskWindow::findPreviousItem));
  int number = 0;
  // Sequence numbers begin at 1 and follow the new order without gaps; after the loop number holds
  // the count of objects.
  for (ICnrObj *o : view.container()->objects()) EXPECT_EQ(dynamic_cast<baseObject *>(o)->sequenceNumber(), ++number);
  EXPECT_EQ(view.objectCount(), number);
  EXPECT_EQ(view.container()->cursoredObject(), view.container()->objects().front());
}

TEST_F(SortFind, FilterShowAllAndSelection)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  const std::vector<std::string> everything = titles(view);
  const std::string some = everything.front();
  // Starts from the view's own criteria, so that only the status and the title text differ.
  AFilterCriteria criteria = view.filterCriteria();
  // IString positions begin at 1, so this takes the first four characters, and the object they
  // come from surely matches.
  criteria.setStatus(getResourceString(10404)).setTitleText1(IString(some.c_str()).subString(1, 4));
  view.setFilterCriteria(criteria);
  // Select all, filter, deselect all: hidden objects keep their selection.
  view.selectAll(true);
  view.applyFilter();
  const std::vector<std::string> shown = titles(view);
  // At least one object must be hidden, or the check of the kept selection would be empty.
  ASSERT_LT(shown.size(), everything.size());
  EXPECT_EQ(view.objectCount(), static_cast<int>(shown.size()));
  // Deselecting reaches only the shown objects. Hidden ones keep the selection made before the
  // filter, so in the loop below selected and hidden must agree for each object.
  view.selectAll(false);
  for (ICnrObj *o : view.container()->objects())
    EXPECT_EQ(view.container()->isSelected(o), view.container()->isFiltered(o));
  view.showAll();
  view.waitForOperations();
  EXPECT_EQ(titles(view), everything);
  // Showing all leaves the criteria in place, so the same filter can be applied again.
  EXPECT_EQ(view.filterCriteria().titleText1(), criteria.titleText1());
}

TEST_F(SortFind, ShowNewOrUpdatedRewritesTheCriteria)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  AFilterCriteria criteria;
  // Each setting is the opposite of what the command should leave behind, apart from the title
  // text and the status flag, which it must not touch.
  criteria.setTitleText1("x").setAllItems(0).setOnlyDisplayedItems(1).enableStatus(0);
  view.setFilterCriteria(criteria);
  view.showNewOrUpdated();
  view.waitForOperations();
  const AFilterCriteria after = view.filterCriteria();
  // The status text is replaced while the status group stays disabled, as the test had set it.
  EXPECT_EQ(after.status().str(), "New/Changed(*)");
  EXPECT_FALSE(after.isStatusEnabled());
  // Each other group is switched off, so a leftover title text cannot narrow the result.
  EXPECT_FALSE(after.isTitleEnabled() || after.isOrderNumberEnabled() || after.isProductNumberEnabled() ||
               after.isFileNameEnabled() || after.isFileTypeEnabled() || after.isDateEnabled() ||
               after.isLanguageEnabled());
  EXPECT_TRUE(after.allItems());
  EXPECT_FALSE(after.onlyDisplayedItems());
  // The group is disabled but its text is kept.
  EXPECT_EQ(after.titleText1().str(), "x");
}

// Operations started at once end as if run one after the other.
TEST_F(SortFind, OperationsStartedAtOnceRunOneAfterTheOther)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  // Five rounds start twenty operations with no wait between them, and each round ends with a
  // title sort.
  for (int round = 0; round < 5; ++round) {
    view.sort(12, true);
    view.sort(13, true);
    view.showAll();
    view.sort(13, true);
  }
  view.waitForOperations();
  std::vector<std::string> sorted = titles(view);
  // The expected order is made from the result itself: a stable sort leaves it unchanged only if
  // it was in title order already.
  std::vector<std::string> expected = sorted;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string &a, const std::string &b) { return IString::upperCase(a.c_str()).str() < IString::upperCase(b.c_str()).str(); });
  EXPECT_EQ(sorted, expected);
  // Nothing else filters here and each round shows all, so the shown count must equal the number
  // of objects.
  EXPECT_EQ(view.objectCount(), static_cast<int>(sorted.size()));
}

TEST_F(SortFind, FindFirstNextPreviousAndNotFound)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  view.finishFill(true);
  view.show();
  const std::vector<std::string> all = titles(view);
  // A text that every title holds, in another case.
  const std::string text = IString::lowerCase(IString(all.front().c_str()).subString(1, 1)).str();
  size_t matches = 0;
  for (const std::string &t : all)
    if (IString::upperCase(t.c_str()).includes(IString::upperCase(text.c_str()))) ++matches;
  // Find next must have a second match to go to, or the cursor could not move below.
  ASSERT_GE(matches, 2u);
  // The picture is taken inside the script, and the flag brings its result out. It also stays
  // false if the script never ran.
  bool shot = false;
  kvt::uitest::onModal(AFindWindow::windowId, [&](IFrameWindow &frame) {
    auto &window = dynamic_cast<AFindWindow &>(frame);
    window.entryField()->setText(text.c_str());
    shot = kvt::uitest::grab(window, screenshotPath("find-window.png"));
    window.pushButtonFind();
  });
  view.findFirst();
  EXPECT_TRUE(shot);
  EXPECT_EQ(view.findText().searchText().str(), text);
  // Kept to show later that Find next moved the cursor to another object.
  auto *first = view.container()->cursoredObject();
  ASSERT_NE(first, nullptr);
  // After the first match only Find next is offered. Find previous becomes available once a step
  // forward has been made.
  EXPECT_TRUE(view.menuBar()->isItemEnabled(AVaskWindow::findNextItem));
  EXPECT_FALSE(view.menuBar()->isItemEnabled(AVaskWindow::findPreviousItem));
  view.findNext();
  view.waitForOperations();
  EXPECT_NE(view.container()->cursoredObject(), first);
  EXPECT_TRUE(view.menuBar()->isItemEnabled(AVaskWindow::findPreviousItem));
  // Close keeps the text.
  kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &frame) { dynamic_cast<AFindWindow &>(frame).pushButtonClose(); });
  view.findFirst();
  EXPECT_EQ(view.findText().searchText().str(), text);
  // An empty text: not found with empty quotes, Find next disabled.
  kvt::uitest::onModal(AFindWindow::windowId, [](IFrameWindow &frame) {
    auto &window = dynamic_cast<AFindWindow &>(frame);
    window.entryField()->setText("");
    window.pushButtonFind();
  });
  // Two scripted replies are needed: one for the find window and one for the message box that
  // follows within the same findFirst() call.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "\"\" not found");
  view.findFirst();
  EXPECT_FALSE(view.menuBar()->isItemEnabled(AVaskWindow::findNextItem));
  // The boxes shown so far are recorded, and the last one must carry the title of the first find.
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().title.str(), "VASK - Find First");
}

// Finds from the window's find text without the find window.
void findFirstWith(AVaskWindow &view, const char *text)
{
  // The script keeps the text pointer and runs inside the findFirst() call below, so the caller's
  // string is still valid.
  kvt::uitest::onModal(AFindWindow::windowId, [text](IFrameWindow &frame) {
    auto &window = dynamic_cast<AFindWindow &>(frame);
    window.entryField()->setText(text);
    window.pushButtonFind();
  });
  view.findFirst();
}

std::string cursoredTitle(AVaskWindow &view)
{
  // With no cursored object the cast of a null pointer gives null again, and the result is an
  // empty title.
  auto *object = dynamic_cast<baseObject *>(view.container()->cursoredObject());
  return object ? object->title().str() : "";
}

TEST_F(SortFind, FindStepsSkipHiddenContinueAndRestart)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  view.finishFill(true);
  view.sort(13, true);
  view.show();
  view.waitForOperations();
  // One object is hidden directly in the container, without any criteria, to show that finding
  // skips what is not shown.
  for (ICnrObj *o : view.container()->objects())
    if (dynamic_cast<baseObject *>(o)->title().str() == "Book 2 of the sample medium") view.container()->setFiltered(o);
  // action chooses the command, and expected is the title under the cursor once it has ended. The
  // steps build on one another, so their order matters.
  struct Step {
    const char *action;
    std::string expected;
  } steps[] = {
      {"first", "Book 1 of the sample medium"},
      {"next", "Book 3 of the sample medium"},  // Book 2 is hidden
      {"click Shelf 3", "Shelf 3"},
      {"next", "Book 4 of the sample medium"},  // after the last found, not the click
      {"previous", "Book 3 of the sample medium"},
      {"next", "Book 4 of the sample medium"},
      {"next", "Book 5 of the sample medium"},
      {"next", "Book 6 of the sample medium"},
      {"next", "Shelf 1 Bookindex"},
      {"next", "Shelf 2 Bookindex"},
      {"next", "Shelf 3 Bookindex"},
      {"next not found", "Shelf 3 Bookindex"},   // no wrap
      {"previous", "Shelf 3 Bookindex"},         // from off the list: the last match
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.action);
    const std::string action = step.action;
    // The odd case shows that case is ignored. The text occurs in the Book and Bookindex titles
    // but not in Shelf 3, the object clicked later.
    if (action == "first") findFirstWith(view, "bOOk");
    else if (action == "click Shelf 3") {
      // The cursor moves to an object that does not match. Had the search gone on from there, the
      // next match would be Shelf 3 Bookindex and not Book 4.
      for (ICnrObj *o : view.container()->objects())
        if (dynamic_cast<baseObject *>(o)->title().str() == "Shelf 3") view.container()->setCursor(o);
    } else if (action == "next not found") {
      // Not "not found": the cursor stays on the last match.
      kvt::uitest::answerMessageBox(IMessageBox::ok, "The last match of \"bOOk\" has been reached.");
      // The answer must be registered before this call, since the box comes up while the search
      // runs.
      view.findNext();
    } else if (action == "next") view.findNext();
    else view.findPrevious();
    // Waiting after each step lets it finish before the cursor is read and the next search begins.
    view.waitForOperations();
    EXPECT_EQ(cursoredTitle(view), step.expected);
  }
  EXPECT_EQ(kvt::uitest::messageBoxes().back().title.str(), "VASK - Find Next");
  // Find previous looked at shown objects: both steps are offered.
  EXPECT_TRUE(view.menuBar()->isItemEnabled(AVaskWindow::findNextItem));
  EXPECT_TRUE(view.menuBar()->isItemEnabled(AVaskWindow::findPreviousItem));
}

// A view closed while its own Find previous box is open (shown from the
// operation's thread, unanswered): the close asks the operation to stop,
// the box goes with its Escape answer and the close ends. While the box is
// open no second find dialog opens over the view.
TEST_F(SortFind, ClosingAViewEndsItsOpenFindBox)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  view.finishFill(true);
  view.sort(13, true);
  view.show();
  view.waitForOperations();
  // Only one title contains Book 5, so the search backwards finds no earlier match and must show
  // its box.
  findFirstWith(view, "Book 5");
  ASSERT_EQ(cursoredTitle(view), "Book 5 of the sample medium");
  // Boxes stay on the screen until answered, as for a user.
  kvt::uitest::disableScripts();
  view.findPrevious();
  // waitForOperations() would not return here, because the operation cannot end until its box is
  // answered. The test looks for the open box instead.
  ASSERT_TRUE(waitUntil([] { return kvt::uitest::openMessageBoxes().size() == 1; }));
  EXPECT_NE(kvt::uitest::openMessageBoxes()[0].str().find("The first match of \"Book 5\" has been reached."), std::string::npos);
  EXPECT_TRUE(view.isDialogShown());
  // The number of modal windows run so far; the four commands that follow must not add to it.
  const size_t modals = kvt::uitest::modalRuns().size();
  // Each of these commands would open a dialog or start a search of its own. With the box open
  // they must return without doing so.
  view.findFirst();
  view.findNext();
  view.describe();
  view.filter();
  EXPECT_EQ(kvt::uitest::modalRuns().size(), modals);
  EXPECT_EQ(kvt::uitest::openMessageBoxes().size(), 1u);

  // The close runs on this thread; a watchdog turns a hang into a failure.
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  // The wait ends as soon as closed is set. The predicate covers a signal sent before the wait
  // began and a wake-up without a signal. After the deadline the process is aborted, since the
  // test's own thread would be stuck in the close and could not report anything.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::milliseconds(kvt::uitest::eventDeadlineMs), [&] { return closed; })) {
      std::fprintf(stderr, "the view's close did not end while its box was open\n");
      std::abort();
    }
  });
  // Destroys the controller and with it the views, so the view reference must not be used after
  // this call.
  endPass();
  {
    // The flag is changed under the mutex, so the watchdog cannot miss the change between its test
    // and its wait.
    std::lock_guard lock(mutex);
    closed = true;
  }
  changed.notify_all();
  // Joined before the mutex, the condition and the flag go out of scope; destroying a thread that
  // is still joinable would end the program.
  watchdog.join();
  EXPECT_TRUE(waitUntil([] { return kvt::uitest::openMessageBoxes().empty(); }));
  // Scripted answers were switched off for this test and are switched on again before the fixture
  // is torn down.
  kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
}

// The match lies in the visible area of its part of the split view (after
// scrolling down to the last object) and the pointer is sent to its middle;
// the same for the tree view's text.
TEST_F(SortFind, MatchRectangleInSplitDetailsAndTree)
{
  startPass();
  AVaskWindow &files = *aFileViewWindow;
  files.finishFill(true);
  files.show();
  // The window is made so low that the last objects lie below the visible part, and the match must
  // be scrolled into view.
  files.sizeTo(ISize(500, 160));
  ASSERT_TRUE(waitUntil([&] { return files.container()->visibleArea().height() < 150; }));
  // Only the title Shelf 3 Bookindex holds this text, in whatever case.
  findFirstWith(files, "3 bookINDEX");
  auto *object = dynamic_cast<baseObject *>(files.container()->cursoredObject());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->title().str(), "Shelf 3 Bookindex");
  // Found, not selected: the cursor frames the row, so that the user sees it.
  EXPECT_FALSE(files.container()->isSelected(object));
  EXPECT_TRUE(kvt::uitest::grab(files, screenshotPath("find-found-row.png")));
  {
    const IRectangle found = files.container()->detailsObjectRectangle(object, files.column(AVaskWindow::titleColumn));
    int dark = 0;
    // Coordinates grow upwards and the top edge lies outside the rectangle, so the lowest row is
    // bottom and the highest is top - 1.
    for (long y : {found.bottom(), found.top() - 1})
      for (long x = found.left() + 2; x < found.left() + 40; ++x) {
        const IColor c = kvt::uitest::shownColorAt(*files.container(), IPoint(x, y));
        if (c.redMix() < 100 && c.greenMix() < 100 && c.blueMix() < 100) ++dark;
      }
    // Of the 76 points looked at, 38 in each row, six dark ones are enough, so the frame need not
    // be a solid line.
    EXPECT_GE(dark, 6);
  }
  IContainerColumn *column = files.column(AVaskWindow::titleColumn);
  // The details view is split, and each part has its own visible area, so the side of the title
  // column decides which area to compare with.
  const bool right = files.container()->isColumnRight(column);
  const IFont font(files.container());
  // The text as the column shows it, since the widths measured below must belong to the characters
  // on the screen.
  const IString shown = column->dataAsString(object);
  // Positions begin at 1, and 0 means not found. In Shelf 3 Bookindex the match begins at 7, so
  // six characters lie before it and eleven belong to it.
  const std::size_t p = IString::upperCase(shown).indexOf("3 BOOKINDEX");
  ASSERT_GT(p, 0u);
  const IRectangle cell = files.container()->detailsObjectRectangle(object, column);
  // The cell may be cut off at its left edge, so the start of the text is worked out from the
  // right edge and the full column width. A cell from 100 to 250 in a column 200 wide gives 100 +
  // 150 - 200 = 50.
  const long left = cell.left() + static_cast<long>(cell.width()) - static_cast<long>(files.container()->columnWidth(column));
  // The two widths are those of the text before the match and of the match itself, measured in the
  // container's font.
  const IRectangle match = kvt::receiver::matchRectangle(IRectangle(left, cell.bottom(), cell.right(), cell.top()),
                                                         font.textWidth(shown.subString(1, p - 1)),
                                                         font.textWidth(shown.subString(p, 11)));
  const IRectangle area = files.container()->visibleArea(right);
  // The right and top edges lie just outside the match, so the last point inside it is one less in
  // both directions.
  EXPECT_TRUE(area.contains(IPoint(match.left(), match.bottom())) &&
              area.contains(IPoint(match.right() - 1, match.top() - 1)));
  // The match is in container coordinates and the pointer target in desktop coordinates, so the
  // centre is mapped before the comparison.
  EXPECT_EQ(files.lastPointerTarget(),
            IWindow::mapPoint(kvt::receiver::centreOf(match), files.container(), IWindow::desktopWindow()));

  AVaskWindow &tree = *aTreeViewWindow;
  tree.finishFill(true);
  tree.show();
  findFirstWith(tree, "PRODUCT 1");
  auto *found = dynamic_cast<baseObject *>(tree.container()->cursoredObject());
  ASSERT_NE(found, nullptr);
  // The tree has no columns: the rectangle of the text itself is the starting point, and no
  // correction for a cut cell is needed.
  const IRectangle text = tree.container()->textRectangle(found);
  const IString label = found->iconText();
  const std::size_t at = IString::upperCase(label).indexOf("PRODUCT 1");
  ASSERT_GT(at, 0u) << label.str();
  const IFont treeFont(tree.container());
  // The searched text is nine characters long, which is the length measured from its position in
  // the label.
  const IRectangle treeMatch = kvt::receiver::matchRectangle(text, treeFont.textWidth(label.subString(1, at - 1)),
                                                             treeFont.textWidth(label.subString(at, 9)));
  EXPECT_EQ(tree.lastPointerTarget(),
            IWindow::mapPoint(kvt::receiver::centreOf(treeMatch), tree.container(), IWindow::desktopWindow()));
}

TEST_F(SortFind, SortItemsPerViewAndProcessListContent)
{
  startPass();
  // The full set of sort items. Each is looked up in each view, so one that is wrongly present
  // fails just as one that is missing.
  const std::vector<unsigned long> all = {
      AVaskWindow::statusSortItem,     AVaskWindow::fileDateSortItem,    AVaskWindow::fileNameSortItem,
      AVaskWindow::fileTypeSortItem,   AVaskWindow::shelfDateSortItem,   AVaskWindow::shelfNameSortItem,
      AVaskWindow::languageSortItem,   AVaskWindow::categorySortItem,    AVaskWindow::orderNumberSortItem,
      AVaskWindow::productNumberSortItem, AVaskWindow::sizeSortItem,     AVaskWindow::titleSortItem};
  using A = AVaskWindow;
  // kept holds the items a view must offer; those of the full set that are not named here must be
  // absent from its menu bar.
  struct Row {
    const char *name;
    AVaskWindow *view;
    std::vector<unsigned long> kept;
  } rows[] = {
      {"products", aProductViewWindow, {A::statusSortItem, A::productNumberSortItem, A::sizeSortItem, A::titleSortItem}},
      {"shelves", aShelfViewWindow,
       {A::shelfDateSortItem, A::shelfNameSortItem, A::statusSortItem, A::sizeSortItem, A::titleSortItem}},
      {"files", aFileViewWindow,
       {A::fileDateSortItem, A::fileNameSortItem, A::languageSortItem, A::statusSortItem, A::orderNumberSortItem,
        A::sizeSortItem, A::titleSortItem, A::fileTypeSortItem}},
      {"process list", aProcessListWindow,
       {A::categorySortItem, A::fileNameSortItem, A::statusSortItem, A::sizeSortItem, A::titleSortItem,
        A::fileTypeSortItem}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    for (unsigned long item : all)
      EXPECT_EQ(row.view->menuBar()->containsItem(item),
                std::find(row.kept.begin(), row.kept.end(), item) != row.kept.end())
          << item;
  }
  // The tree view has no Sort menu at all.
  EXPECT_FALSE(aTreeViewWindow->menuBar()->containsItem(AVaskWindow::sortMenu));

  // The Process List enables its items by what it holds.
  AProcessListWindow &list = *aProcessListWindow;
  // any tells whether the general sort items should be enabled, files whether those that need a
  // file object should be.
  struct Content {
    const char *name;
    std::vector<ICnrObj *> objects;
    bool any, files;
  } contents[] = {
      {"empty", {}, false, false},
      {"a shelf", {aShelfViewWindow->container()->objects().front()}, true, false},
      {"and a file", {aFileViewWindow->container()->objects().front()}, true, true},
  };
  for (const Content &content : contents) {
    SCOPED_TRACE(content.name);
    // The list is not emptied between the rounds, so the last one holds the shelf as well as the
    // file.
    for (ICnrObj *o : content.objects) list.addObject(dynamic_cast<baseObject *>(o), false);
    // Brings the items up to date with the content, as is needed before the menu shows. Without
    // this call the checks would see the state from the round before.
    list.sortMenuShowing();
    for (unsigned long item : {A::statusSortItem, A::sizeSortItem, A::titleSortItem, A::categorySortItem})
      EXPECT_EQ(list.menuBar()->isItemEnabled(item), content.any);
    // A shelf alone does not enable these two; they wait for the first file object.
    for (unsigned long item : {A::fileNameSortItem, A::fileTypeSortItem})
      EXPECT_EQ(list.menuBar()->isItemEnabled(item), content.files);
  }
}

// Two Find next started at once end two matches on; a filter pass that
// starts while the criteria are replaced tests the copy it took.
TEST_F(SortFind, FindsAndCriteriaChangesAtOnce)
{
  startPass();
  AVaskWindow &view = *aFileViewWindow;
  view.finishFill(true);
  view.sort(13, true);
  view.show();
  view.waitForOperations();
  // The blank at the end keeps the Bookindex titles out, so only the numbered books match.
  findFirstWith(view, "book ");
  // From Book 1 the two steps must lead to Book 2 and then Book 3. If both began from the same
  // place, the cursor would stop at Book 2.
  view.findNext();
  view.findNext();
  view.waitForOperations();
  EXPECT_EQ(cursoredTitle(view), "Book 3 of the sample medium");
  // From Book 3 back to Book 2, then forward to Book 3 and Book 4, again with no wait between the
  // steps.
  view.findPrevious();
  view.findNext();
  view.findNext();
  view.waitForOperations();
  EXPECT_EQ(cursoredTitle(view), "Book 4 of the sample medium");

  for (int round = 0; round < 5; ++round) {
    AFilterCriteria criteria;
    criteria.setStatus(getResourceString(10404)).setTitleText1("Book 2");
    view.setFilterCriteria(criteria);
    view.showNewOrUpdated();
    // The local criteria are changed and stored again at once, possibly while the filter pass is
    // still running. That pass must not see the new title halfway through.
    criteria.setTitleText1("no such title");
    view.setFilterCriteria(criteria);
    view.showAll();
  }
  view.waitForOperations();
  // The last operation shows all, so whatever the filter passes in between have hidden must be
  // back.
  EXPECT_EQ(view.objectCount(), static_cast<int>(view.container()->objects().size()));
}

} // namespace
