// The descriptor program: its window, and the retry loop when the window
// cannot be built.

#include "descriptor/adescriptor.h"
#include "platform/base/iexception.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "programs/descriptor/descriptorprogram.h"
#include "programstestkit.h"

namespace programstest {
namespace {

std::string screenshotPath(const std::string &name)
{
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

int liveWindows = 0;

// The program's window, failing in initializePart when asked to.
class CountedDescriptor : public ADescriptor {
public:
  explicit CountedDescriptor(bool failInitialize)
      : ADescriptor(1, IWindow::desktopWindow(), 15000, nullptr, defaultFramingSpec(), defaultStyle(), defaultTitle()),
        failInitialize_(failInitialize)
  {
    ++liveWindows;
  }
  ~CountedDescriptor() override { --liveWindows; }
  ADescriptor &initializePart() override
  {
    if (failInitialize_)
      throw IException("part not initialised");
    return ADescriptor::initializePart();
  }

private:
  bool failInitialize_;
};

class DescriptorProgram : public ::testing::Test {
protected:
  void SetUp() override { kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; }); }
  void TearDown() override { kvt::uitest::resetScripts(); }
};

TEST_F(DescriptorProgram, ShowsTheDescriptorWindow)
{
  std::unique_ptr<ADescriptor> window = kvt::programs::buildDescriptorWindow();
  ASSERT_TRUE(window);
  window->frame()->show();
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::isShown(*window->frame()); }));
  EXPECT_EQ(window->frame()->text().str(), "TWD - Descriptor Tool");
  EXPECT_EQ(window->frame()->id(), 15000u);
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_TRUE(kvt::uitest::grab(*window->frame(), screenshotPath("descriptor-program.png")));
  // Typing right away goes into the first field, the softcopy paths.
  kvt::uitest::typeAtFocus("xyz");
  IWindow *paths = kvt::uitest::control(*window->frame(), 15000 + ADescriptor::pathsFieldId);
  ASSERT_NE(paths, nullptr);
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::shownText(*paths).includes("xyz"); }))
      << kvt::uitest::shownText(*paths);
  EXPECT_TRUE(kvt::uitest::frameOnScreen(*window->frame()));
}

// Each failure shows the details, then Retry or Cancel; Retry builds a new
// window from the start, and a window whose initialisation failed is gone.
TEST_F(DescriptorProgram, AFailedBuildIsRetriedWithANewWindowUntilCancel)
{
  struct Step {
    const char *failure;  // null: the window is built
    bool failsInInitialize;
    int answer;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    bool built;
  };
  const Case cases[] = {
      {"build, initialisation, cancel",
       {{"no frame", false, IMessageBox::retry}, {"part not initialised", true, IMessageBox::cancel}},
       false},
      {"initialisation, retry, built",
       {{"part not initialised", true, IMessageBox::retry}, {nullptr, false, 0}},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    for (const Step &step : c.steps) {
      if (!step.failure)
        break;
      kvt::uitest::answerMessageBox(IMessageBox::ok, "Error Starting Descriptor Window");
      kvt::uitest::answerMessageBox(step.answer, step.failure);
    }
    std::size_t attempt = 0;
    std::unique_ptr<ADescriptor> window = kvt::programs::buildDescriptorWindow([&]() -> std::unique_ptr<ADescriptor> {
      const Step &step = c.steps.at(attempt++);
      if (step.failure && !step.failsInInitialize)
        throw IException(step.failure);
      EXPECT_EQ(liveWindows, 0) << "a failed window was kept";
      return std::make_unique<CountedDescriptor>(step.failsInInitialize);
    });
    EXPECT_EQ(attempt, c.steps.size());
    EXPECT_EQ(window != nullptr, c.built);
    EXPECT_EQ(liveWindows, c.built ? 1 : 0);
    const auto boxes = kvt::uitest::messageBoxes();
    std::size_t failures = 0;
    for (const Step &step : c.steps)
      failures += step.failure ? 1 : 0;
    ASSERT_EQ(boxes.size(), 2 * failures);
    for (std::size_t i = 0; i < failures; ++i) {
      EXPECT_NE(boxes[2 * i].text.str().find(c.steps[i].failure), std::string::npos);
      EXPECT_EQ(boxes[2 * i + 1].text.str(), c.steps[i].failure);
      EXPECT_EQ(boxes[2 * i + 1].buttons, (std::vector<int>{IMessageBox::retry, IMessageBox::cancel}));
    }
  }
}

TEST_F(DescriptorProgram, CancelEndsTheProgramWithoutAWindow)
{
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Error Starting Descriptor Window");
  kvt::uitest::answerMessageBox(IMessageBox::cancel);
  char program[] = "kvtdescw";
  char *argv[] = {program, nullptr};
  EXPECT_EQ(kvt::programs::descriptorProgram(1, argv, []() -> std::unique_ptr<ADescriptor> { throw IException("no frame"); }),
            0);
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
}

} // namespace
} // namespace programstest
