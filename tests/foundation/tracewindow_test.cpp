#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>

#include "foundation/atracequeue.h"
#include "foundation/tracelines.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imultilineedit.h"
#include "resources/stringtable.h"
#include "windowtestsupport.h"

using kvt::uitest::waitUntil;

namespace {

constexpr unsigned long traceWindowId = 15000;

bool endsWith(const std::string &text, const std::string &tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class TraceWindowTest : public WindowTest {
protected:
  // A profile object whose trace window runs, writing into traceDir.
  void start()
  {
    profile_ = makeProfile();
    profile_->bootDirectory = AVaskDirectory(traceDir());
    profile_->createTraceWindow();
    frame_ = dynamic_cast<IFrameWindow *>(kvt::uitest::topLevel(traceWindowId));
    ASSERT_NE(frame_, nullptr);
    field_ = controlOf<IMultiLineEdit>(frame_, traceWindowId + 1);
    ASSERT_NE(field_, nullptr);
  }
  std::string traceDir() const { return dir_ / "data/trace"; }
  std::string traceFile() const { return traceDir() + "/kvttrace.txt"; }
  bool fieldEndsWith(const std::string &tail) const
  {
    return waitUntil([&] { return endsWith(field_->text().str(), tail); });
  }

  std::unique_ptr<AProfileObject> profile_;
  IFrameWindow *frame_ = nullptr;
  IMultiLineEdit *field_ = nullptr;
};

}  // namespace

TEST_F(TraceWindowTest, WithoutTheTraceWindowNothingIsQueued)
{
  auto profile = makeProfile();
  profile->bootDirectory = AVaskDirectory(traceDir());
  profile->putTraceLine("text\r\n");
  profile->showTraceWindow();
  EXPECT_EQ(profile->traceQueue(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(traceFile()));
}

TEST_F(TraceWindowTest, TextsFromSeveralThreadsArriveInOrderInTheWindowAndTheFile)
{
  ASSERT_NO_FATAL_FAILURE(start());
  // The title is set as the window's construction ends on its thread.
  EXPECT_TRUE(waitUntil([&] { return frame_->text() == "Tomewarden Status Window"; }));
  // Before the first text: a note in the field, not in its text.
  EXPECT_EQ(field_->emptyNote(), "The steps of each job are listed here as it runs. Nothing has run yet.");
  EXPECT_EQ(field_->text(), "");
  EXPECT_TRUE(kvt::uitest::grab(*frame_, screenshotPath("trace_window_empty.png")));

  profile_->putTraceLine("a");
  profile_->putTraceLine("b\r\n");
  profile_->putTraceLine("c\r\n");
  constexpr int threads = 4, lines = 150;
  {
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t)
      workers.push_back(std::make_unique<Worker>([this, t] {
        for (int i = 0; i < lines; ++i)
          profile_->putTraceLine("T" + std::to_string(t) + " " + std::to_string(i) + "\r\n");
      }));
  }
  profile_->putTraceLine("USER joe\r\nPASS secret\r\n");
  profile_->putTraceLine("end\r\n");
  ASSERT_TRUE(fieldEndsWith("end\r\n"));
  const std::string shown = field_->text().str();

  EXPECT_EQ(shown.rfind("ab\r\nc\r\n", 0), 0u);
  EXPECT_NE(shown.find("USER joe\r\nPASS ******\r\nend\r\n"), std::string::npos);
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  // Each thread's texts keep their order and none is lost.
  std::map<int, int> next;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);) {
    int t, i;
    if (std::sscanf(line.c_str(), "T%d %d", &t, &i) != 2) continue;
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], lines) << "thread " << t;

  // The thread ends with the profile object; the file then holds the same
  // bytes as the window, and only its owner may read it.
  profile_.reset();
  EXPECT_EQ(readFile(traceFile()), shown);
  struct stat st {};
  ASSERT_EQ(::stat(traceFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceWindowTest, LongTraceIsCutBelowAMarkerLineInTheWindowOnly)
{
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string marker = kvt::resourceText(10722);
  ASSERT_FALSE(marker.empty());
  const std::string first = "FIRST" + std::string(50000 - 8, 'x') + "END";
  profile_->putTraceLine(first);
  ASSERT_TRUE(fieldEndsWith("END"));
  EXPECT_EQ(field_->text().str(), marker + "\r\n" + first.substr(first.size() - 40001));

  // The next text cuts again: one marker line stays on top.
  profile_->putTraceLine("next\r\n");
  ASSERT_TRUE(fieldEndsWith("END" "next\r\n"));
  const std::string shown = field_->text().str();
  EXPECT_EQ(shown.rfind(marker, 0), 0u);
  EXPECT_EQ(shown.find(marker, 1), std::string::npos);
  EXPECT_EQ(shown.size(), marker.size() + 2 + 40001);

  profile_.reset();
  EXPECT_EQ(readFile(traceFile()), first + "next\r\n");
}

TEST_F(TraceWindowTest, CloseBoxMinimisesAndShowBringsItBack)
{
  ASSERT_NO_FATAL_FAILURE(start());
  kvt::uitest::pressCloseBox(*frame_);
  ASSERT_TRUE(waitUntil([&] { return frame_->isMinimized(); }));
  EXPECT_TRUE(frame_->isValid());

  profile_->showTraceWindow();
  ASSERT_TRUE(waitUntil([&] { return !frame_->isMinimized(); }));
  profile_->putTraceLine("still here\r\n");
  EXPECT_TRUE(fieldEndsWith("still here\r\n"));
}

TEST_F(TraceWindowTest, EndsWithTextsStillQueued)
{
  ASSERT_NO_FATAL_FAILURE(start());
  for (int i = 0; i < 2000; ++i) profile_->putTraceLine("line " + std::to_string(i) + "\r\n");
  profile_.reset();  // returns once the thread has ended
  EXPECT_EQ(IWindow::windowWithId(traceWindowId, IWindow::desktopWindow()), nullptr);
  EXPECT_EQ(readFile(traceFile()).rfind("line 0\r\n", 0), 0u);
}
