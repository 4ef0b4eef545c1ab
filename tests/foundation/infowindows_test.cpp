/*
 * Runs small modal windows on a worker thread while the test thread finds each one by its frame
 * id, reads its texts, clicks its controls and compares the modal result. A case calls open, then
 * its checks and a closing click, then finish. open sets the frame pointer that shown and click
 * dereference, and finish joins the worker and clears it. The threads share result_ and done_,
 * both atomic. The windows are not handed the profile or the package, so vaskProfile and package
 * have to be in place before open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "foundation/aaboutwindow.h"
#include "foundation/adescribewindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/installpromptwin.h"
#include "foundation/pkgobject.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/iradiobutton.h"
#include "platform/ui/istatictext.h"
#include "windowtestsupport.h"

using kvt::uitest::waitUntil;

namespace {

// Control ids are this number plus a small offset, so offset 12 means control 15012. The helpers
// below take the offset alone.
constexpr unsigned long frameId = 15000;

// One of the small modal windows, made and run on a thread of its own as
// its caller would; the test acts on it and reads its result.
class InfoWindowTest : public WindowTest {
protected:
  InfoWindowTest()
  {
    // vaskProfile only borrows the pointer and profile_ stays the owner, so the destructor clears
    // the global before the member goes.
    profile_ = makeProfile();
    vaskProfile = profile_.get();
  }
  ~InfoWindowTest() override
  {
    // The worker still runs here when a failed assertion left the test before finish. Pressing the
    // close box ends the modal run, without which the worker would never get past showModally.
    if (worker_ && worker_->isRunning() && frame_) kvt::uitest::pressCloseBox(*frame_);
    // The worker goes before the profile pointer and the package, because code running on it may
    // still use both.
    worker_.reset();
    vaskProfile = nullptr;
    // Tests that set no package arrive here with null, which delete accepts.
    delete package;
    package = nullptr;
  }

  // make builds the window on the worker; after the modal run, after reads
  // what it needs from it.
  void open(std::function<IFrameWindow *()> make, std::function<void(IFrameWindow &)> after = {})
  {
    // A table test calls open once per row on the same fixture. A done_ left true by the previous
    // row would let finish return a result from a run that did not complete.
    done_ = false;
    frame_ = nullptr;
    // make and after are captured by value because open returns while the worker still runs.
    // Whatever they refer to themselves, such as the row c, must live until finish.
    worker_ = std::make_unique<Worker>([this, make, after] {
      IFrameWindow *window = make();
      result_ = static_cast<int>(window->showModally());
      // after runs between the end of the modal run and the delete, the one time when the window's
      // answers are final and the window still exists.
      if (after) after(*window);
      delete window;
      // Set last, so that a true value means the whole run is over, with the window deleted and
      // result_ written.
      done_ = true;
    });
    frame_ = dynamic_cast<IFrameWindow *>(kvt::uitest::topLevel(frameId));
    ASSERT_NE(frame_, nullptr);
    // The frame can be found before the worker has reached showModally, so the test waits for the
    // modal state before it acts on the window.
    ASSERT_TRUE(waitUntil([&] { return frame_->isShownModally(); }));
  }
  std::string shown(unsigned long offset)
  {
    IWindow *control = kvt::uitest::control(*frame_, frameId + offset, 500);
    // "(none)" keeps a control that does not exist apart from one with empty text. The describe
    // test relies on this: its second row expects "(none)" for the disc count but "" for the
    // number of products.
    return control ? kvt::uitest::shownText(*control).str() : "(none)";
  }
  // The control must exist, since its pointer is dereferenced unchecked. Use shown where absence
  // is a possible outcome.
  void click(unsigned long offset) { kvt::uitest::click(*kvt::uitest::control(*frame_, frameId + offset)); }
  int finish()
  {
    EXPECT_TRUE(worker_->join());
    // The worker has deleted the window by now. Clearing the pointer keeps the destructor from
    // pressing a close box on it.
    frame_ = nullptr;
    return done_ ? result_.load() : -1;
  }

  std::unique_ptr<AProfileObject> profile_;
  std::unique_ptr<Worker> worker_;
  IFrameWindow *frame_ = nullptr;
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
};

// Returns a window that the caller owns; in these tests the worker in open deletes it after the
// modal run.
IFrameWindow *describeWindow(int created)
{
  auto *window = new ADescribeWindow(nullptr, created, frameId, IWindow::desktopWindow(),
                                     ADescribeWindow::defaultFramingSpec(), ADescribeWindow::defaultStyle(),
                                     ADescribeWindow::defaultTitle());
  window->initializePart();
  return window;
}

}  // namespace

// The strings go in with quotes around them, and only the outer pair may vanish on screen: "The
// "Big" Shelf Collection" keeps the quotes around Big. Of the numbers, 3 is products, 12 shelves,
// 240 files, 2 the disc count and 1 the disc.
TEST_F(InfoWindowTest, DescribeShowsThePackage)
{
  using D = ADescribeWindow;
  package = new pkgObject("\"The \"Big\" Shelf Collection\"", "\"SK2T-1234\"", "\"12/01/2026\"", "3", "12", "240",
                          "2", "1");
  const struct {
    const char *name;
    int created, libraryManagement;
    const char *disc, *of, *count, *productsLabel, *products;
  } cases[] = {
      {"disc", 0, 0, "1", "of", "2", "Number of products:", "3"},
      {"created under library management", 1, 1, "Unknown", "(none)", "(none)", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Set before open, because the window is built there and has to see the mode of this row.
    profile_->setUsingLibraryManagement(c.libraryManagement);
    open([&c] { return describeWindow(c.created); });
    EXPECT_EQ(frame_->text().str(), "VASK - File Describe");
    EXPECT_EQ(shown(D::titleId), "The \"Big\" Shelf Collection");
    EXPECT_EQ(shown(D::orderId), "SK2T-1234");
    EXPECT_EQ(shown(D::dateId), "12/01/2026");
    EXPECT_EQ(shown(D::discLabelId), "Disc number:");
    EXPECT_EQ(shown(D::discId), c.disc);
    EXPECT_EQ(shown(D::ofLabelId), c.of);
    EXPECT_EQ(shown(D::discCountId), c.count);
    EXPECT_EQ(shown(D::productsLabelId), c.productsLabel);
    EXPECT_EQ(shown(D::productsId), c.products);
    EXPECT_EQ(shown(D::shelvesId), "12");
    EXPECT_EQ(shown(D::filesId), "240");
    // The picture has to be taken before the click, which ends the modal run and with it the
    // window.
    EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath(c.created ? "describe_created.png" : "describe_disc.png")));
    click(D::okId);
    EXPECT_EQ(finish(), 0);
  }
}

TEST_F(InfoWindowTest, ServiceWindowListsTheStepsAndOkCloses)
{
  open([] {
    auto *window = new AServiceWindow(nullptr, frameId, IWindow::desktopWindow(), AServiceWindow::defaultFramingSpec(),
                                      AServiceWindow::defaultStyle(), AServiceWindow::defaultTitle());
    window->initializePart();
    return window;
  });
  EXPECT_EQ(frame_->text().str(), "Help Service");
  EXPECT_EQ(frame_->size(), ISize(600, 442));
  EXPECT_EQ(shown(1), "To report problems with this program:");
  EXPECT_EQ(shown(12), "   2. At the first voice menu, select the option for PC Software.");
  EXPECT_EQ(shown(2), " - In other countries, contact QVX through your usual service channel.");
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("service.png")));
  click(AServiceWindow::okId);
  EXPECT_EQ(finish(), 0);
}

TEST_F(InfoWindowTest, AboutNamesTheProduct)
{
  using A = AAboutWindow;
  // Product 1 alone gives the first name; 0 and 2 both give the second. The last row has a null
  // file name, which skips the screenshot.
  const struct {
    int product;
    const char *title, *name, *png;
  } cases[] = {
      {1, "VASK - Help About", "Vaskline", "about_receiver.png"},
      {0, "TWD - Help About", "Tomewarden", "about_librarian.png"},
      {2, "TWD - Help About", "Tomewarden", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.product);
    open([&c] {
      auto *window = new A(nullptr, static_cast<A::ProductName>(c.product), frameId, IWindow::desktopWindow(),
                           A::defaultFramingSpec(), A::defaultStyle(), A::defaultTitle());
      window->initializePart();
      return window;
    });
    EXPECT_EQ(frame_->text().str(), c.title);
    EXPECT_EQ(shown(A::productNameId), c.name);
    EXPECT_EQ(shown(A::versionId), "Version 9.9t");
    if (c.png) EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath(c.png)));
    click(A::closeId);
    EXPECT_EQ(finish(), 0);
  }
}

// OK returns 1, while Cancel and the close box return 0. The manual choice counts only when
// confirmed: Manual with OK leaves autoUpdate at 0, but Manual with Cancel or close leaves it at
// 1.
TEST_F(InfoWindowTest, UpdatePromptAnswers)
{
  using P = InstallPromptWin;
  const struct {
    const char *name;
    bool manual;
    int end;  // the control clicked; 0 the close box
    int result, autoUpdate;
  } cases[] = {
      {"OK", false, P::okId, 1, 1},
      {"Manual and OK", true, P::okId, 1, 0},
      {"Manual and Cancel", true, P::cancelId, 0, 1},
      {"Manual and close", true, 0, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Written on the worker by the after function and read here once finish has joined it. A
    // remaining -1 would show that after never ran.
    std::atomic<int> autoUpdate{-1};
    open(
        [] {
          auto *window = new P(frameId, IWindow::desktopWindow(), nullptr, P::defaultFramingSpec(),
                               IFrameWindow::defaultStyle(), P::defaultTitle());
          window->initializePart();
          return window;
        },
        [&](IFrameWindow &window) { autoUpdate = static_cast<P &>(window).autoUpdate(); });
    EXPECT_EQ(frame_->text().str(), "Install Prompt Window");
    // Automatic is preselected, which is why the plain OK row expects autoUpdate 1 without
    // touching either button.
    EXPECT_TRUE(kvt::uitest::isChecked(*kvt::uitest::control(*frame_, frameId + P::automaticId)));
    if (std::string(c.name) == "OK") EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("updateprompt.png")));
    if (c.manual) {
      click(P::manualId);
      // The next click must find Manual already selected, otherwise the row would test the preset
      // choice instead.
      ASSERT_TRUE(waitUntil([&] { return kvt::uitest::isChecked(*kvt::uitest::control(*frame_, frameId + P::manualId)); }));
    }
    if (c.end) click(c.end);
    else kvt::uitest::pressCloseBox(*frame_);
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(autoUpdate, c.autoUpdate);
  }
}
