// The block-size notebook as a real modal window offscreen over a package's
// file types.
#include <gtest/gtest.h>

#include "foundation/pkgobject.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "transfer/ablocksizenotebook.h"
#include "transfertestkit.h"

using namespace kvt::test;

namespace {

// Opens an ABlocksizeNotebook over a package filled by addTypes, acts on its pages from inside the
// modal loop and then reads the sizes back from the package. show() registers the action under
// frameId before it opens the window, because showModally does not return until the notebook is
// closed. Its result tells how the notebook ended: 1 after an accepted Close, 0 after Cancel.
// blocksizes() gives what was really stored, whatever the pages showed.
constexpr unsigned long frameId = 15000;

class BlocksizeNotebookTest : public TransferTest {
protected:
  // The body runs once package_ is built, and the destructor's body before it is destroyed, so
  // package does not point to a dead object.
  BlocksizeNotebookTest() { package = &package_; }
  ~BlocksizeNotebookTest() override { package = nullptr; }

  void addTypes(int count)
  {
    // Odd numbers get format F and even ones V, each with its own length: TYPE1 is F with 4097,
    // TYPE2 is V with 4098.
    for (int i = 1; i <= count; ++i)
      package_.addType("TYPE" + IString(i), i % 2 ? "F" : "V", IString(4096 + i));
  }
  std::vector<IString> blocksizes() const
  {
    std::vector<IString> sizes;
    for (const associatedItems &entry : package_.itemSet) sizes.push_back(entry.getBlocksize());
    return sizes;
  }
  // Shows the notebook; action runs inside its modal loop.
  unsigned long show(std::function<void(ABlocksizeNotebook &)> action)
  {
    // The cast to a reference throws when the frame is of another class, so the action cannot run
    // on the wrong window. action is captured by value because it runs after this statement.
    kvt::uitest::onModal(frameId, [action](IFrameWindow &frame) { action(dynamic_cast<ABlocksizeNotebook &>(frame)); });
    ABlocksizeNotebook notebook(nullptr, frameId, IWindow::desktopWindow(), ABlocksizeNotebook::defaultFramingSpec(),
                                IFrameWindow::defaultStyle(), ABlocksizeNotebook::defaultTitle());
    notebook.initializePart();
    return notebook.showModally();
  }
  void click(ABlocksizeNotebook &notebook, unsigned long offset)
  {
    kvt::uitest::click(*kvt::uitest::control(notebook, frameId + offset));
  }

  pkgObject package_{"P", "1", "", "", "", "", "", ""};
};

}  // namespace

TEST_F(BlocksizeNotebookTest, AnEmptyPackageShowsNoPageAndClosesAtOnce)
{
  // Starts at a value the notebook cannot give here, so the 0 checked below proves that the action
  // ran.
  unsigned long pages = 99;
  EXPECT_EQ(show([&](ABlocksizeNotebook &n) {
              pages = n.notebook()->totalPages();
              click(n, ABlocksizeNotebook::closeOffset);
            }),
            1u);
  EXPECT_EQ(pages, 0u);
}

TEST_F(BlocksizeNotebookTest, PagesShowFormatLengthAndChoicesOfTheFirstTenTypes)
{
  addTypes(12);
  // Clears the size that addType chose, so page 1 must open with an empty entry while page 2 still
  // shows its own.
  package_.itemSet.firstElement().setBlocksize("");
  struct Seen {
    IString tab, format, length, text;
    std::vector<IString> choices;
  };
  std::vector<Seen> seen;
  unsigned long pages = 0;
  show([&](ABlocksizeNotebook &n) {
    pages = n.notebook()->totalPages();
    for (int k = 1; k <= 2; ++k) {
      ABlocksizePage *page = n.page(k);
      seen.push_back({n.notebook()->tabText(page->pageHandle()), kvt::uitest::shownText(*page->formatText()),
                      kvt::uitest::shownText(*page->lengthText()), page->blocksizeList()->text(),
                      kvt::uitest::shownItems(*page->blocksizeList())});
    }
    EXPECT_EQ(n.page(11), nullptr);
    EXPECT_TRUE(kvt::uitest::grab(n, screenshotPath("transfer-blocksize-notebook.png")));
    // " 4096 (Other)" on the first page; the others keep their sizes.
    kvt::uitest::selectItem(*n.page(1)->blocksizeList(), 5);
    click(n, ABlocksizeNotebook::closeOffset);
  });
  EXPECT_EQ(pages, 10u);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].tab, "TYPE1");
  EXPECT_EQ(seen[0].format, "FBS");
  EXPECT_EQ(seen[0].length, "4097");
  EXPECT_EQ(seen[0].text, "");
  EXPECT_EQ(seen[0].choices.size(), 6u);
  // The last of six choices has index 5 counted from 0, which is the item selected above. It is
  // stored as "4096", without the blank and the remark.
  EXPECT_EQ(seen[0].choices.back(), " 4096 (Other)");
  EXPECT_EQ(seen[1].tab, "TYPE2");
  EXPECT_EQ(seen[1].format, "VB");
  EXPECT_EQ(seen[1].text, "8200");
  EXPECT_EQ(seen[1].choices.size(), 2u);

  // Twelve entries although there are ten pages: types 11 and 12 have no page and must come
  // through Close with their sizes unchanged.
  std::vector<IString> expected{"4096"};
  for (int i = 2; i <= 12; ++i) expected.push_back(i % 2 ? "24576" : "8200");
  EXPECT_EQ(blocksizes(), expected);
}

TEST_F(BlocksizeNotebookTest, AnEmptyBlocksizeIsRefusedAfterTheEarlierPagesWereStored)
{
  addTypes(4);
  for (const char *how : {"Close", "close box"}) {
    SCOPED_TRACE(how);
    // Both rounds use the same package, and the checks expect exactly one box, so the boxes and
    // answers of the first round have to go.
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(1);
    const bool closeBox = std::string(how) == "close box";
    EXPECT_EQ(show([&](ABlocksizeNotebook &n) {
                // Pages are stored in order up to the blank one. Pages 1 and 2 store the number
                // before the remark ("20480", "8000"), page 3 is refused, and the "1" of page 4 is
                // not reached, so TYPE4 keeps 8200.
                n.page(1)->blocksizeList()->setText("20480 (DA1,DA2)");
                n.page(2)->blocksizeList()->setText("8000 (DA3)");
                n.page(3)->blocksizeList()->setText("");
                n.page(4)->blocksizeList()->setText("1");
                if (closeBox)
                  kvt::uitest::pressCloseBox(n);
                else
                  click(n, ABlocksizeNotebook::closeOffset);
                EXPECT_TRUE(kvt::uitest::waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
                EXPECT_TRUE(kvt::uitest::isShown(n));
                // The refusal leaves the notebook open, so Cancel ends it. That gives 0 but does
                // not take back what pages 1 and 2 stored.
                click(n, ABlocksizeNotebook::cancelOffset);
              }),
              0u);
    const auto boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Blocksize on the TYPE3 page cannot be blank");
    EXPECT_EQ(blocksizes(), (std::vector<IString>{"20480", "8000", "24576", "8200"}));
    // Puts the first size back, so that the 20480 expected in the second round has to come from
    // the close box.
    package_.itemSet.firstElement().setBlocksize("24576");
  }
}

TEST_F(BlocksizeNotebookTest, CancelStoresNothing)
{
  addTypes(2);
  EXPECT_EQ(show([&](ABlocksizeNotebook &n) {
              n.page(1)->blocksizeList()->setText("999");
              click(n, ABlocksizeNotebook::cancelOffset);
            }),
            0u);
  EXPECT_EQ(blocksizes(), (std::vector<IString>{"24576", "8200"}));
}
