// The descriptor library's services as the programs get them: the
// foundation's progress window and the profile's trace window.

#include <optional>
#include <string>

#include "descriptortestkit.h"
#include "foundation/aprofileobject.h"
#include "foundation/atracequeue.h"
#include "platform/ui/iwindow.h"
#include "tools/kvtmedium.h"
#include "support/deadline.h"

namespace {

using namespace descriptortest;

constexpr unsigned long progressFrameId = 15000;

class DescriptorServices : public DescriptorTest {
protected:
  void SetUp() override
  {
    DescriptorTest::SetUp();
    // The real progress window, not the recorder.
    kvt::descriptor::setProgressFactory({});
  }
};

// What the progress window showed while the reader stopped at its first
// question.
struct ShownProgress {
  std::string title;
  std::string text;
};

TEST_F(DescriptorServices, ReadingTenItemsOrMoreShowsTheProgressWindow)
{
  // Every element names a book that the medium lacks, so the reader asks
  // about the first one while its progress window is open.
  auto books = [](int n) {
    std::string text = "PACKAGE\nPKG_NUM_FILES=" + std::to_string(n) + "\nPKG_NUM_PRODUCTS=0\n";
    for (int i = 1; i <= n; ++i)
      text += "ELEMENT\nELM_TYPE=BOOK\nELM_DIRECT_NAME=\"/BOOKS/MISSING" + std::to_string(i) +
              ".BOO\"\nELM_FILENUM=" + std::to_string(i) + "\nELM_UPL_TYPE=B\n";
    return text;
  };
  struct Case {
    int items;
    bool shown;
  };
  for (const Case c : {Case{9, false}, Case{10, true}, Case{45, true}}) {
    SCOPED_TRACE(c.items);
    std::optional<ShownProgress> shown;
    int asked = 0;
    kvt::descriptor::setMessageAsker([&](IWindow *, const IString &, MessageButtons, kvt::descriptor::MessageIcon) {
      if (++asked == 1) {
        IWindow *frame = kvt::uitest::topLevel(progressFrameId, c.shown ? kvt::test::eventDeadlineMs : 0);
        if (frame) {
          ShownProgress seen{frame->text().str(), ""};
          if (IWindow *text = kvt::uitest::control(*frame, progressFrameId + 3)) {
            kvt::uitest::waitUntil([&] { return !kvt::uitest::shownText(*text).isEmpty(); });
            seen.text = kvt::uitest::shownText(*text).str();
          }
          shown = seen;
        }
      }
      return MessageAnswer::No;  // read on without further questions
    });
    writeFile(cd / "kvtvask.des", books(c.items));
    auto d = makeDescriptor();
    auto pkg = makePackage();
    EXPECT_EQ(d->processDF(pkg.get()), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d->ElmCnt, c.items);
    if (c.shown) {
      ASSERT_TRUE(shown.has_value());
      EXPECT_EQ(shown->title, "TWD - Progress Window");
      EXPECT_EQ(shown->text, "Step 1 of 2  Reading Descriptor File ...");
      EXPECT_EQ(d->stepText().str(), "2 of 2");
    } else {
      EXPECT_FALSE(shown.has_value());
      EXPECT_EQ(d->stepText().str(), "");
    }
    // The reader closed its window before it returned.
    EXPECT_EQ(IWindow::windowWithId(progressFrameId, IWindow::desktopWindow()), nullptr);
  }
}

TEST_F(DescriptorServices, CreationTracesTheSearchInTheProfilesTraceWindow)
{
  kvt::testtools::MediumOptions options;
  options.shelves = 1;
  options.books = 2;
  kvt::testtools::makeMedium(cd, options);

  const fs::path traceDir = tmp_.path() / "trace";
  {
    AProfileObject profile(std::vector<IString>{"prog"});
    profile.bootDirectory = AVaskDirectory(traceDir.string());
    profile.createTraceWindow();
    vaskProfile = &profile;
    auto d = makeDescriptor();
    EXPECT_EQ(d->CreateDescFile(AVaskDirectory(temp.string()).textWithSlash(), cd.string() + "/"), 1);
    vaskProfile = nullptr;
    // Lines still queued when the trace thread ends are dropped.
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return profile.traceQueue()->size() == 0; }));
  }
  const std::string trace = readFile(traceDir / "kvttrace.txt");
  EXPECT_NE(trace.find("Searching for softcopy files in " + cd.string() + "\r\n"), std::string::npos) << trace;
}

}  // namespace
