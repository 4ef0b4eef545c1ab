// The filter window over the views of a sample medium: what it shows on
// opening, what Filter and Cancel write, the groups each view greys, the
// date rows per date order, the date keys, the radio pairs and Help.
#include <algorithm>

#include "foundation/anationallanguageobject.h"
#include "foundation/texts.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ilistbox.h"
#include "platform/ui/iradiobutton.h"
#include "receiver/afilterwindow.h"
#include "receiver/avaskcontainer.h"
#include "receiver/receiverglobals.h"
#include "receiver/viewerstarter.h"
#include "receiver/views/afileviewwindow.h"
#include "receiver/views/aproductviewwindow.h"
#include "receiver/views/ashelfviewwindow.h"
#include "receivertestsupport.h"

namespace {

using namespace receivertest;
using kvt::uitest::waitUntil;

// Each test opens the modal filter window through a view's filter() and drives its controls from a
// script registered with onModal beforehand. The script ends the window with cancel() or
// applyControls(); filter() then returns and the test reads the outcome from the view's
// filterCriteria(). The fixture replaces two globals, the national language object and the viewer
// starter, so that date formats and help calls can be set and recorded. part() casts a reference,
// so a control of another type throws std::bad_cast instead of giving a null pointer.
template <class T> T &part(IFrameWindow &frame, unsigned long id)
{
  return dynamic_cast<T &>(*kvt::uitest::control(frame, id));
}

class FilterWindow : public ReceiverTest {
protected:
  FilterWindow()
  {
    // The global will point into this fixture, so the earlier value is kept for the destructor to
    // put back.
    previous_ = aNationalLanguageObject;
    aNationalLanguageObject = &nls_;
    // Each start is recorded as one string, document and viewer joined by a bar, and nothing is
    // launched. The lambda captures this, so it must not stay installed after the fixture is gone.
    setViewerStarter([this](const IString &document, const IString &viewer) {
      started.push_back(document.str() + "|" + viewer.str());
      return 0;
    });
  }
  ~FilterWindow() override
  {
    // Both globals are put back here because the base destructor, which ends the pass, runs after
    // this class's members, nls_ and started among them, have been destroyed.
    setViewerStarter({});
    aNationalLanguageObject = previous_;
  }
  // Assigns into nls_ instead of making a new object, so the global pointer set in the constructor
  // stays valid.
  void useDateFormat(const char *format) { nls_ = ANationalLanguageObject(format, ".", "%H:%M"); }

  ANationalLanguageObject nls_{"%m/%d/%Y", ".", "%H:%M"};
  ANationalLanguageObject *previous_ = nullptr;
  std::vector<std::string> started;
};

TEST_F(FilterWindow, FirstOpeningCancelAndFilter)
{
  startPass();
  // The view globals are read after startPass(), which builds the windows they refer to.
  AVaskWindow &view = *aFileViewWindow;
  kvt::uitest::onModal(AFilterWindow::windowId, [&](IFrameWindow &frame) {
    EXPECT_TRUE(part<IRadioButton>(frame, AFilterWindow::allItemsId).isSelected());
    EXPECT_FALSE(part<IRadioButton>(frame, AFilterWindow::onlyDisplayedId).isSelected());
    EXPECT_TRUE(part<IRadioButton>(frame, AFilterWindow::andId).isSelected());
    EXPECT_EQ(part<IEntryField>(frame, AFilterWindow::title1Id).text().str(), "");
    // The status in force shows: "All" at first.
    EXPECT_EQ(part<IComboBox>(frame, AFilterWindow::statusId).text(), getResourceString(10404));
    EXPECT_EQ(part<IListBox>(frame, AFilterWindow::fileTypesId).numberOfSelections(), 0u);
    // Typed only to be thrown away: cancel() follows, and the criteria must still hold an empty
    // title afterwards.
    part<IEntryField>(frame, AFilterWindow::title1Id).setText("Book 1");
    dynamic_cast<AFilterWindow &>(frame).cancel();
  });
  view.filter();
  AFilterCriteria criteria = view.filterCriteria();
  EXPECT_EQ(criteria.status(), getResourceString(10404));
  EXPECT_EQ(criteria.titleText1().str(), "");
  // The container's list includes objects hidden by a filter, so this is the total to compare the
  // shown count with.
  const int all = static_cast<int>(view.container()->objects().size());

  // Filter with a title and the status "All": the next opening shows what
  // is in force, the title and "All".
  kvt::uitest::onModal(AFilterWindow::windowId, [&](IFrameWindow &frame) {
    part<IEntryField>(frame, AFilterWindow::title1Id).setText("Book 1");
    auto &status = part<IComboBox>(frame, AFilterWindow::statusId);
    const auto items = kvt::uitest::shownItems(status);
    // The item is looked up by its text, and its distance from the beginning serves as the index
    // to select.
    const auto at = std::find(items.begin(), items.end(), getResourceString(10404));
    ASSERT_NE(at, items.end());
    kvt::uitest::selectItem(status, static_cast<unsigned long>(at - items.begin()));
    // The selection may take effect only after events are handled, so the script waits until the
    // box shows it before the controls are read.
    EXPECT_TRUE(waitUntil([&] { return status.text() == getResourceString(10404); }));
    dynamic_cast<AFilterWindow &>(frame).applyControls();
  });
  view.filter();
  // Filtering can go on after filter() returns. The count is reliable only once the operations
  // have ended.
  view.waitForOperations();
  EXPECT_EQ(view.filterCriteria().titleText1().str(), "Book 1");
  EXPECT_EQ(view.filterCriteria().status(), getResourceString(10404));
  // Together with the next check this proves that the title hid some objects but not all of them.
  EXPECT_LT(view.objectCount(), all);
  EXPECT_GT(view.objectCount(), 0);

  kvt::uitest::onModal(AFilterWindow::windowId, [&](IFrameWindow &frame) {
    EXPECT_EQ(part<IEntryField>(frame, AFilterWindow::title1Id).text().str(), "Book 1");
    EXPECT_EQ(part<IComboBox>(frame, AFilterWindow::statusId).text(), getResourceString(10404));
    dynamic_cast<AFilterWindow &>(frame).cancel();
  });
  view.filter();
}

TEST_F(FilterWindow, GroupsGreyedPerView)
{
  startPass();
  struct Row {
    const char *name;
    AVaskWindow *view;
    // Only a selection of controls is listed for each view; an id in neither list is not checked.
    std::vector<unsigned long> greyed, enabled;
  } rows[] = {
      {"products", aProductViewWindow,
       {AFilterWindow::fileNameId, AFilterWindow::fileTypesId, AFilterWindow::orderId, AFilterWindow::afterFieldIds[0],
        AFilterWindow::languagesId},
       {AFilterWindow::statusId, AFilterWindow::title1Id, AFilterWindow::productId}},
      {"shelves", aShelfViewWindow,
       {AFilterWindow::fileTypesId, AFilterWindow::orderId, AFilterWindow::productId, AFilterWindow::languagesId},
       {AFilterWindow::statusId, AFilterWindow::title1Id, AFilterWindow::fileNameId, AFilterWindow::beforeFieldIds[2]}},
      {"files", aFileViewWindow,
       {AFilterWindow::productId, AFilterWindow::productLabelId},
       {AFilterWindow::orderId, AFilterWindow::fileNameId, AFilterWindow::fileTypesId, AFilterWindow::languagesId}},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    kvt::uitest::onModal(AFilterWindow::windowId, [&](IFrameWindow &frame) {
      for (unsigned long id : row.greyed) EXPECT_FALSE(kvt::uitest::control(frame, id)->isEnabled()) << id;
      for (unsigned long id : row.enabled) EXPECT_TRUE(kvt::uitest::control(frame, id)->isEnabled()) << id;
      dynamic_cast<AFilterWindow &>(frame).cancel();
    });
    // The script refers to row by reference, which holds because it runs inside this call.
    row.view->filter();
  }
  // The flags of the greyed groups are cleared; the next opening enables all first.
  EXPECT_FALSE(aProductViewWindow->filterCriteria().isDateEnabled());
  // The script cancelled the window, yet the date flag of the product view is off and the product
  // number flag on: these flags follow the view's groups and not the Filter button.
  EXPECT_TRUE(aProductViewWindow->filterCriteria().isProductNumberEnabled());
}

TEST_F(FilterWindow, DateRowsPerDateOrder)
{
  // code: columns of field 1-3 and separators 1-3; parts of fields 1-3.
  struct Row {
    int code;
    unsigned long columns[6];
    // Part 0 is the day, 1 the month and 2 the year, so code 3 with {1, 2, 0} reads month, year,
    // day.
    int parts[3];
  } rows[] = {
      {0, {25, 31, 37, 29, 35, 43}, {0, 1, 2}}, {1, {25, 31, 39, 29, 37, 43}, {0, 2, 1}},
      {2, {25, 31, 37, 29, 35, 43}, {1, 0, 2}}, {3, {25, 31, 39, 29, 37, 43}, {1, 2, 0}},
      {4, {25, 33, 39, 31, 37, 43}, {2, 0, 1}}, {5, {25, 33, 39, 31, 37, 43}, {2, 1, 0}},
  };
  // The columns add up from 25: a two-digit field takes 4, the year 6 and a separator 2. Code 0
  // gives 25, 29, 31, 35, 37, 43 and code 5 gives 25, 31, 33, 37, 39, 43. The third separator
  // therefore stands at 43 for every order.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.code);
    // Values 1 to 3 ask for the fields and 4 to 6 for the separators, matching the order in
    // columns.
    for (int what = 1; what <= 6; ++what) EXPECT_EQ(AFilterWindow::dateColumn(row.code, what), row.columns[what - 1]);
    for (int field = 1; field <= 3; ++field) EXPECT_EQ(AFilterWindow::datePart(row.code, field), row.parts[field - 1]);
  }
}

TEST_F(FilterWindow, DateKeysRadioPairsHelpAndScreenshots)
{
  struct Order {
    const char *format;
    int code;
    const char *pattern;
    const char *png;
  } orders[] = {{"%d.%m.%Y", 0, "DD.MM.YYYY", "filter-window-dmy.png"},
                {"%Y-%m-%d", 5, "YYYY-MM-DD", "filter-window-ymd.png"}};
  startPass();
  for (const Order &order : orders) {
    SCOPED_TRACE(order.format);
    useDateFormat(order.format);
    // Both rounds expect exactly two starts, so those of the round before must go.
    started.clear();
    kvt::uitest::onModal(AFilterWindow::windowId, [&](IFrameWindow &frame) {
      auto &window = dynamic_cast<AFilterWindow &>(frame);
      EXPECT_EQ(window.dateSequence(), order.code);
      EXPECT_EQ(kvt::uitest::shownText(*kvt::uitest::control(frame, AFilterWindow::patternId)).str(), order.pattern);
      // The year field takes four digits, the others two; letters never.
      for (int field = 1; field <= 3; ++field) {
        auto &entry = part<IEntryField>(frame, AFilterWindow::afterFieldIds[field - 1]);
        kvt::uitest::typeText(entry, "1a23x45");
        // The typed text holds the digits 12345. The year keeps 1234 and the other parts 12.
        const std::string expected = AFilterWindow::datePart(order.code, field) == 2 ? "1234" : "12";
        EXPECT_TRUE(waitUntil([&] { return entry.text().str() == expected; })) << entry.text().str();
      }
      // The before row lines up under the after row.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kvt::uitest::control(frame, AFilterWindow::afterFieldIds[i])->position().x(),
                  kvt::uitest::control(frame, AFilterWindow::beforeFieldIds[i])->position().x());
      auto &orButton = part<IRadioButton>(frame, AFilterWindow::orId);
      auto &andButton = part<IRadioButton>(frame, AFilterWindow::andId);
      kvt::uitest::click(orButton);
      // Both buttons are watched, since choosing one must also release the other.
      EXPECT_TRUE(waitUntil([&] { return orButton.isSelected() && !andButton.isSelected(); }));
      auto &only = part<IRadioButton>(frame, AFilterWindow::onlyDisplayedId);
      auto &all = part<IRadioButton>(frame, AFilterWindow::allItemsId);
      kvt::uitest::click(only);
      EXPECT_TRUE(waitUntil([&] { return only.isSelected() && !all.isSelected(); }));
      EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath(order.png)));
      // The button row and the Help button share their id.
      kvt::uitest::click(*kvt::uitest::control(*kvt::uitest::control(frame, AFilterWindow::helpId), AFilterWindow::helpId));
      // The first start must have been recorded before the profile changes, or the Help button
      // could pick its document under the other setting.
      EXPECT_TRUE(waitUntil([&] { return started.size() == 1; }));
      // With library management on, showHelp() asks for the KVTMGMT document instead of KVTVASK.
      // The setting is switched off again so that the next round starts like the first.
      profile->setUsingLibraryManagement(1);
      window.showHelp();
      profile->setUsingLibraryManagement(0);
      window.cancel();
    });
    aFileViewWindow->filter();
    // The order counts: the button's start comes first, then the direct showHelp() call.
    EXPECT_EQ(started, (std::vector<std::string>{"KVTVASK Filtering...|DOROD",
                                                 "KVTMGMT Filter Option - Making the View More Manageable|DOROD"}));
    // Cancel wrote none of what was typed.
    EXPECT_EQ(aFileViewWindow->filterCriteria().afterDate1().str(), "");
    // The Or button was clicked in the script, so a true value here would mean that Cancel had
    // stored it.
    EXPECT_FALSE(aFileViewWindow->filterCriteria().orTitles());
  }
}

} // namespace
