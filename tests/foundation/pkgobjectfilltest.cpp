// The package's fill functions on real boxes (offscreen): the filter's
// choice box and the language and file-type lists, filled by the thread
// that owns them and by another suite thread while the owner is blocked.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/pkgobject.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ilistbox.h"
#include "windowtestsupport.h"

using kvt::uitest::shownItems;
using kvt::uitest::waitUntil;

namespace {

// A frame with the three boxes that the views fill.
class FilterWindow : public IFrameWindow {
public:
  // The boxes take this frame as parent and owner, so the base is built before them. As members
  // they are also destroyed before the base, in reverse order of declaration. show comes last,
  // when all three exist.
  FilterWindow()
      : IFrameWindow(17100, nullptr, nullptr, IRectangle(100, 100, 500, 400)),
        choices(17101, this, this, IRectangle(10, 10, 200, 150),
                IComboBox::defaultStyle() | IComboBox::dropDownListType),
        languages(17102, this, this, IRectangle(10, 160, 150, 280)),
        types(17103, this, this, IRectangle(160, 160, 300, 280))
  {
    show();
  }

  IComboBox choices;
  IListBox languages;
  IListBox types;
};

// Turns literals into IString so that expected lists compare directly with what itemsOf and
// shownItems return.
std::vector<IString> texts(const std::vector<const char *> &list) { return {list.begin(), list.end()}; }

// Reads the items through the box's own interface, with positions from 0. shownItems is the
// counterpart for what is on screen, and the two may differ for a moment after a fill.
std::vector<IString> itemsOf(const IComboBox &box)
{
  std::vector<IString> items;
  for (unsigned long i = 0; i < box.count(); ++i) items.push_back(box.itemText(i));
  return items;
}
std::vector<IString> itemsOf(const IListBox &box)
{
  std::vector<IString> items;
  for (unsigned long i = 0; i < box.count(); ++i) items.push_back(box.itemText(i));
  return items;
}

// Holds one package with three languages and three file types, added in the order in which the
// boxes must list them. Choices are left out, since they depend on the mode and each test creates
// its own.
class PkgObjectFill : public WindowTest {
protected:
  void SetUp() override
  {
    profile_ = makeProfile();
    // Set before the package is filled, because the path of a file type depends on the current
    // profile.
    vaskProfile = profile_.get();
    for (const char *lang : {"ENU", "DEU", "FRA"}) package_.addLang(lang);
    package_.addType("BOOK", "F", "4096");
    package_.addType("BKSHELF", "V", "255");
    package_.addType("BKINDEX", "V", "255");
  }
  // Runs before the members are destroyed, so the global never points to a deleted profile.
  void TearDown() override { vaskProfile = nullptr; }

  // Fills the three boxes and checks what the program and the screen see.
  void fillAndCheck(FilterWindow &window, const std::vector<IString> &choices, bool fromAnotherThread)
  {
    // May be written on the filler thread; it is read only after the join.
    IString defaultChoice;
    auto fill = [&] {
      defaultChoice = package_.fillTextSpinButtonChgStat(&window.choices);
      package_.fillListBoxLanguage(&window.languages);
      package_.fillListBoxFileType(&window.types);
    };
    if (fromAnotherThread) {
      // The owner waits without running its queue meanwhile.
      Worker filler(fill);
      // The owner is blocked in this join, so a fill that needed the owner to handle a message
      // first could not finish.
      ASSERT_TRUE(filler.join());
    } else {
      fill();
    }
    // The default is "All" in both modes, although it stands last in the list and not first.
    EXPECT_EQ(defaultChoice, "All");
    const std::vector<IString> languages = texts({"ENU", "DEU", "FRA"});
    const std::vector<IString> types = texts({"BOOK", "BKSHELF", "BKINDEX"});
    // The program's view must be complete at once, right after the fill. The screen may lag
    // behind, so the same lists are awaited further down.
    EXPECT_EQ(itemsOf(window.choices), choices);
    EXPECT_EQ(itemsOf(window.languages), languages);
    EXPECT_EQ(itemsOf(window.types), types);
    EXPECT_TRUE(waitUntil([&] { return shownItems(window.choices) == choices; })) << shownItems(window.choices).size();
    EXPECT_TRUE(waitUntil([&] { return shownItems(window.languages) == languages; }));
    EXPECT_TRUE(waitUntil([&] { return shownItems(window.types) == types; }));
  }

  std::unique_ptr<AProfileObject> profile_;
  pkgObject package_{" ", " ", " ", "0", "0", "0", "0", "0"};
};

}  // namespace

TEST_F(PkgObjectFill, BoxesShowTheChoicesLanguagesAndTypesInTheirOrder)
{
  struct Case {
    const char *name;
    int libraryManagement;
    bool fromAnotherThread;
    std::vector<const char *> choices;
  };
  const std::vector<const char *> receiver{"New/Changed(*)", "Unchanged", "All"};
  const std::vector<const char *> librarian{"Installed", "New",     "Updated", "New or Updated",
                                            "Downlevel", "Not installed", "Missing", "All"};
  const Case cases[] = {
      {"receiver, owner thread", 0, false, receiver},
      {"receiver, another thread", 0, true, receiver},
      {"library management, another thread", 1, true, librarian},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The mode comes first because createChgStatSet chooses its entries by it: three for the
    // receiver, eight under library management. The package is shared by all rows, so the previous
    // row's choices are removed in between.
    profile_->setUsingLibraryManagement(c.libraryManagement);
    package_.choiceSet.removeAll();
    package_.createChgStatSet();
    // A new window for each row, so the boxes start empty and hold just one fill.
    FilterWindow window;
    fillAndCheck(window, texts(c.choices), c.fromAnotherThread);
  }
}

TEST_F(PkgObjectFill, EmptyPackageLeavesTheBoxesEmpty)
{
  FilterWindow window;
  // Being const, it also shows that the fill functions do not need to change the package. No
  // choices were created for it, so there is no default to return.
  const pkgObject empty(" ", " ", " ", "0", "0", "0", "0", "0");
  EXPECT_EQ(empty.fillTextSpinButtonChgStat(&window.choices), "");
  empty.fillListBoxLanguage(&window.languages);
  empty.fillListBoxFileType(&window.types);
  EXPECT_EQ(window.choices.count(), 0u);
  EXPECT_EQ(window.languages.count(), 0u);
  EXPECT_EQ(window.types.count(), 0u);
  EXPECT_TRUE(shownItems(window.choices).empty());
}

TEST_F(PkgObjectFill, WindowClosedRightAfterItsBoxesWereFilled)
{
  package_.createChgStatSet();
  // Appends reach the window in batches; a window gone before they arrive
  // must take them with it, from either thread.
  for (bool fromAnotherThread : {false, true}) {
    SCOPED_TRACE(fromAnotherThread);
    // Held by pointer so that the test can destroy the window at a chosen moment, while appends
    // may still be on their way.
    auto window = std::make_unique<FilterWindow>();
    auto fill = [&] {
      for (int i = 0; i < 50; ++i) {
        package_.fillTextSpinButtonChgStat(&window->choices);
        package_.fillListBoxLanguage(&window->languages);
        package_.fillListBoxFileType(&window->types);
      }
    };
    if (fromAnotherThread) {
      Worker filler(fill);
      // The filler uses the boxes through a reference to window, so it must have ended before the
      // reset below.
      ASSERT_TRUE(filler.join());
    } else {
      fill();
    }
    // Fills add to what is there and do not replace it: 50 rounds of 3 types make 150. The count
    // is right before the window has shown them.
    EXPECT_EQ(window->types.count(), 150u);
    window.reset();
    // Gives late batches time to arrive after the window is gone, so that a stray one would show
    // up inside this test.
    kvt::uitest::settle();
  }
}
