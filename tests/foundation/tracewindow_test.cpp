#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>

#include "foundation/atracequeue.h"
#include "foundation/tracelines.h"
#include "platform/os/oserror.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imultilineedit.h"
#include "resources/stringtable.h"
#include "support/spawnself.h"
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
  void start() { start(traceDir()); }
  void start(const std::string &directory)
  {
    profile_ = makeProfile();
    profile_->bootDirectory = AVaskDirectory(directory);
    profile_->createTraceWindow();
    frame_ = dynamic_cast<IFrameWindow *>(kvt::uitest::topLevel(traceWindowId));
    ASSERT_NE(frame_, nullptr);
    field_ = controlOf<IMultiLineEdit>(frame_, traceWindowId + 1);
    ASSERT_NE(field_, nullptr);
  }
  std::string traceDir() const { return dir_ / "data/trace"; }
  std::string traceFile() const { return traceDir() + "/kvttrace.txt"; }
  std::string olderTraceFile() const { return traceDir() + "/kvttrace.old.txt"; }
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

// A side note of the layer on a write that succeeded (a mode the file
// system would not widen) is a line of the running program's trace.
TEST_F(TraceWindowTest, ASideNoteOfTheLayerIsALineOfTheTrace)
{
  ASSERT_NO_FATAL_FAILURE(start());
  AProfileObject *const before = vaskProfile;
  vaskProfile = profile_.get();
  const std::string note = "/team/S1.BKS: kept at 0644; 0664 was refused: fchmod: Operation not permitted.";
  kvt::os::tellSideNote(note);
  vaskProfile = before;
  EXPECT_TRUE(fieldEndsWith(note + "\r\n")) << field_->text().str();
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

namespace {

// The field's text read back: every line end is CR LF, also a lone LF the
// cut left on top.
std::string asShown(const std::string &text)
{
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

TEST_F(TraceWindowTest, FieldAddsTextsAndCutsAsTheTraceRuleSays)
{
  const std::string marker = kvt::resourceText(10722);
  const std::string x39996(39996, 'x');
  const struct {
    const char *name;
    std::vector<std::string> texts;
  } rows[] = {
      {"texts run on until a line ends", {"a", "b\r\n", "c\r\n"}},
      {"exactly at the limit", {std::string(39993, 'x') + "\r\n", "abc\r\n"}},
      {"cut inside a line", {std::string(39990, 'x') + "\r\n", std::string(30, 'y') + "\r\n"}},
      {"cut between CR and LF", {"A\r\n" + x39996, "yz\r\n"}},
      {"cut, then more lines", {std::string(45000, 'x'), "next\r\n", "more\r\n", "last\r\n"}},
      {"one text longer than the field", {"a\r\n", std::string(50000, 'q') + "\r\nend\r\n"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(start());
    IString expected;
    for (const std::string &text : row.texts) {
      profile_->putTraceLine(text);
      expected = kvt::foundation::traceFieldText(expected, text, marker);
      ASSERT_TRUE(fieldEndsWith(asShown(text.substr(text.size() > 20 ? text.size() - 20 : 0))));
    }
    EXPECT_EQ(field_->text().str(), asShown(expected.str()));
    profile_.reset();
  }
}

// Runs a trace window in KVT_TRACE_DIR, shows one line, says so in the
// file "shown" beside that directory and waits to be killed. Skipped
// unless the kill test started it.
TEST_F(TraceWindowTest, ChildShowsALineAndWaits)
{
  const char *directory = std::getenv("KVT_TRACE_DIR");
  if (!directory) GTEST_SKIP() << "run by the kill test only";
  ASSERT_NO_FATAL_FAILURE(start(directory));
  profile_->putTraceLine("first line\r\n");
  profile_->putTraceLine("shown before the kill\r\n");
  ASSERT_TRUE(fieldEndsWith("shown before the kill\r\n"));
  writeFile(std::string(directory) + "/../shown", "");
  waitUntil([] { return false; });
}

TEST_F(TraceWindowTest, FileHoldsEachShownLineWhileRunningAndAfterAKillAndKeepsThePreviousRun)
{
  const std::string runLines = "first line\r\nshown before the kill\r\n";
  const std::string shown = dir_ / "data/shown";
  // What the killed child leaves of its own (its scratch, its window
  // entries, its private directory) stays in this test's scratch.
  const std::string childScratch = dir_ / "child";
  ASSERT_EQ(::mkdir(childScratch.c_str(), 0700), 0);
  const pid_t child = kvt::test::spawnSelf("TraceWindowTest.ChildShowsALineAndWaits",
                                           {"KVT_TRACE_DIR=" + traceDir(), "TMPDIR=" + childScratch,
                                            "TEST_TMPDIR=" + childScratch, "XDG_RUNTIME_DIR=" + childScratch});
  ASSERT_GT(child, 0);
  const bool wasShown = waitUntil([&] { return std::filesystem::exists(shown); });
  // Read while the program runs: what the window shows is in the file.
  const std::string whileRunning = wasShown ? readFile(traceFile()) : std::string();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(wasShown);
  EXPECT_EQ(whileRunning, runLines);
  EXPECT_EQ(readFile(traceFile()), runLines);

  // The next start keeps the killed run's trace as the older file and
  // writes each line it shows to a new one at once.
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(readFile(olderTraceFile()), runLines);
  profile_->putTraceLine("second run\r\n");
  ASSERT_TRUE(fieldEndsWith("second run\r\n"));
  EXPECT_EQ(readFile(traceFile()), "second run\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(olderTraceFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  profile_.reset();

  // A run that traced nothing does not push the last trace out.
  ASSERT_NO_FATAL_FAILURE(start());
  profile_.reset();
  ASSERT_NO_FATAL_FAILURE(start());
  profile_.reset();
  EXPECT_EQ(readFile(olderTraceFile()), "second run\r\n");
  EXPECT_EQ(readFile(traceFile()), "");
}
