// The transfer engine with a test process's transferObject: its threads,
// the progress and cancel windows offscreen, the completion and stop paths,
// failures, the log. After every ending no engine thread or window is left
// and the next transfer runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/filehelpers.h"
#include "platform/base/iexception.h"
#include "platform/os/event.h"
#include "platform/os/ithread.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/uitest.h"
#include "transfer/aprogresswindow.h"
#include "transfertestkit.h"
#include "support/deadline.h"

using namespace kvt::test;
using kvt::uitest::waitUntil;

namespace {

const char *completionText = "This function has completed.\nDo you want to remove the items in the Process List?";

class EngineTest : public TransferTest {
protected:
  EngineTest()
  {
    for (int n = 1; n <= 3; ++n) {
      const IString name = "BOOK" + IString(n) + ".BOO";
      books.push_back(makeFile(("Book " + IString(n)).str().c_str(), name.str().c_str(), n * 0.5));
    }
  }

  void fill(int count)
  {
    list.container.removeAllObjects();
    for (int n = 0; n < count; ++n) list.container.addObject(books[n].get());
  }

  // The transfer has ended: the completion event arrived and no thread or
  // window of the engine is left.
  void expectEnded(TestProcess &process, size_t events = 1)
  {
    EXPECT_TRUE(waitUntil([&] { return list.eventCount(transferCompleteEvent) == events; }));
    EXPECT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
    EXPECT_EQ(process.progressWindow(), nullptr);
    EXPECT_EQ(IWindow::windowWithId(TestProcess::windowId, IWindow::desktopWindow()), nullptr);
  }

  std::vector<IString> boxTexts() const
  {
    std::vector<IString> texts;
    for (const auto &box : kvt::uitest::messageBoxes()) texts.push_back(box.text);
    return texts;
  }

  std::string logText() const
  {
    std::ifstream in(dir_ / "logs/KVTVASKW.LOG", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::vector<std::unique_ptr<fileObject>> books;
  ProcessListStandIn list;
};

}  // namespace

TEST_F(EngineTest, OneFileIsAnnouncedOnceAndEndsWithTheCompletionBoxThenASecondTransferRuns)
{
  TestProcess process(&list.container, &list);
  process.setLogDirectory(dir_ / "logs");
  std::filesystem::create_directories(dir_ / "logs");
  std::atomic<int> announced{0};
  process.transfer = [&](TestProcess &p, fileObject *file) {
    p.announce(file, "/repo/" + file->fileName());
    ++announced;
    EXPECT_EQ(p.stopGo(), "GO");
    p.writeLogLine(file, "/repo/" + file->fileName());
    return 0;
  };

  fill(1);
  kvt::uitest::answerMessageBox(7, "Do you want to remove");  // No: the list stays
  ASSERT_EQ(process.run(), 0);
  expectEnded(process);
  EXPECT_EQ(announced.load(), 1);
  EXPECT_EQ(process.logsClosed.load(), 1);
  EXPECT_EQ(boxTexts(), std::vector<IString>{completionText});
  EXPECT_EQ(process.displayThread()->variable("StopGo"), "STOP");
  EXPECT_EQ(list.container.objectCount(), 1u);

  // The next transfer, over two files, appends to the same log.
  fill(2);
  kvt::uitest::answerMessageBox(6, "Do you want to remove");  // Yes: the list is emptied
  ASSERT_EQ(process.run(), 0);
  expectEnded(process, 2);
  EXPECT_EQ(announced.load(), 3);
  EXPECT_EQ(list.container.objectCount(), 0u);
  EXPECT_EQ(list.renumbered.load(), 1);
  EXPECT_EQ(logText(), "/repo/BOOK1.BOO Book 1\r\n/repo/BOOK1.BOO Book 1\r\n/repo/BOOK2.BOO Book 2\r\n");
}

TEST_F(EngineTest, CancelDuringTheLastFileClosesBothWindowsWithoutTheCompletionBox)
{
  TestProcess process(&list.container, &list);
  std::atomic<bool> inLastFile{false};
  process.transfer = [&](TestProcess &p, fileObject *file) {
    p.announce(file);
    if (file != books[1].get()) return 0;
    inLastFile = true;
    // The file in transit sees the stop, as the FTP client's uploads do.
    EXPECT_TRUE(waitUntil([&] { return p.stopGo() == "STOP"; }, kvt::test::eventDeadlineMs));
    return 0;
  };
  fill(2);
  ASSERT_EQ(process.run(), 0);
  ASSERT_TRUE(waitUntil([&] { return inLastFile.load(); }));
  AProgressWindow *window = process.progressWindow();
  ASSERT_NE(window, nullptr);
  kvt::uitest::click(*kvt::uitest::control(*window, TestProcess::windowId + AProgressWindow::cancelOffset));
  expectEnded(process);
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_EQ(process.logsClosed.load(), 1);
  EXPECT_EQ(process.transferThread()->variable("StopGo"), "STOP");
  EXPECT_EQ(list.container.objectCount(), 2u);
}

TEST_F(EngineTest, AFailingOrThrowingFileEndsTheTransferWithErrorAndNoCompletion)
{
  struct {
    const char *name;
    std::function<int()> outcome;
    std::vector<IString> boxes;
  } cases[] = {
      {"non-zero result", [] { return 5; }, {}},
      {"class-library exception", []() -> int { throw IException("no room on the target"); },
       {"AProgressWindow::transferLoop call to transferObject()"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    kvt::uitest::resetScripts();
    TestProcess process(&list.container, &list);
    process.transfer = [&](TestProcess &p, fileObject *file) {
      p.announce(file);
      return c.outcome();
    };
    for (size_t n = 0; n < c.boxes.size(); ++n) kvt::uitest::answerMessageBox(1, c.boxes[n]);
    fill(3);
    const size_t before = list.eventCount(transferCompleteEvent);
    ASSERT_EQ(process.run(), 0);
    expectEnded(process, before + 1);
    EXPECT_EQ(process.transferred.load(), 1);
    EXPECT_EQ(process.displayThread()->variable("StopGo"), "ERROR");
    EXPECT_EQ(process.logsClosed.load(), 1);
    EXPECT_EQ(kvt::uitest::messageBoxes().size(), c.boxes.size());
  }
}

// A window thread that works, slowly, for several of the loop's intervals
// before it builds the windows: a busy machine, not a stuck display.
class SlowWindowProcess : public TestProcess {
public:
  using TestProcess::TestProcess;
  void progressWindowThread() override
  {
    // The loop's thread counts a sign of life each time its wait for the
    // display runs out; its start and the first wait's end make two, so six
    // changes mean at least four intervals in which the window was not there.
    kvt::os::Event never;
    unsigned long long seen = transferThread()->activity();
    for (int changes = 0; changes < 6;) {
      never.wait(5);
      if (const unsigned long long now = transferThread()->activity(); now != seen) {
        seen = now;
        ++changes;
      }
    }
    transferProcessObject::progressWindowThread();
  }
};

TEST_F(EngineTest, AWindowSlowerThanTheIntervalIsWaitedForWhileItsThreadWorks)
{
  SlowWindowProcess process(&list.container, &list);
  // Short, so that the window takes several intervals; its thread shows a
  // sign of life every few milliseconds.
  process.setReadyWaitLimit(500);
  process.transfer = [](TestProcess &p, fileObject *file) {
    p.announce(file);
    return 0;
  };
  kvt::uitest::answerMessageBox(7, "Do you want to remove");
  fill(2);
  ASSERT_EQ(process.run(), 0);
  expectEnded(process);
  EXPECT_EQ(process.transferred.load(), 2);
  EXPECT_EQ(boxTexts(), std::vector<IString>{completionText});
  EXPECT_EQ(process.displayThread()->variable("StopGo"), "STOP");
}

// A window thread that builds the windows only once every file has gone
// through.
class LateWindowProcess : public TestProcess {
public:
  using TestProcess::TestProcess;
  void progressWindowThread() override
  {
    filesBeforeWindow = waitUntil([&] { return transferred.load() == 3; }, kvt::test::eventDeadlineMs);
    transferProcessObject::progressWindowThread();
  }
  std::atomic<bool> filesBeforeWindow{false};
};

TEST_F(EngineTest, CopyModeFilesGoBeforeTheWindowsAreUpAndTheCompletionWaitsForThem)
{
  LateWindowProcess process(&list.container, &list, true);
  process.transfer = [](TestProcess &p, fileObject *file) {
    p.announceFile(file->filePath(), "/repo/" + file->fileName(), file->size());
    return 0;
  };
  kvt::uitest::answerMessageBox(7, "Do you want to remove");
  fill(3);
  ASSERT_EQ(process.run(), 0);
  expectEnded(process);
  EXPECT_TRUE(process.filesBeforeWindow.load());
  EXPECT_EQ(process.transferred.load(), 3);
  EXPECT_EQ(boxTexts(), std::vector<IString>{completionText});
  EXPECT_EQ(process.displayThread()->variable("StopGo"), "STOP");
}

TEST_F(EngineTest, ASilentDisplayTimesOutAndTheTransferEndsWithTheLogClosed)
{
  TestProcess process(&list.container, &list);
  // The display gets ready for the first file, however slow the machine.
  // The first file is never announced, so the display waits for it and
  // shows no sign of life: only that wait has the short interval.
  process.transfer = [](TestProcess &p, fileObject *) {
    p.setReadyWaitLimit(300);
    return 0;
  };
  kvt::uitest::answerMessageBox(1, "Internal timeout occurred.");
  fill(2);
  ASSERT_EQ(process.run(), 0);
  expectEnded(process);
  EXPECT_EQ(process.transferred.load(), 1);
  EXPECT_EQ(boxTexts(), std::vector<IString>{"Internal timeout occurred."});
  EXPECT_EQ(process.logsClosed.load(), 1);
}

TEST_F(EngineTest, AnUnwritableLogDirectoryIsReportedOnceAndTheTransferRuns)
{
  std::ofstream(dir_ / "log%s%n") << "a file, not a directory";
  TestProcess process(&list.container, &list);
  process.setLogDirectory(dir_ / "log%s%n/logs");
  std::atomic<int> logLines{0};
  process.transfer = [&](TestProcess &p, fileObject *file) {
    p.announce(file);
    if (p.writeLogLine(file, "/repo")) ++logLines;
    return 0;
  };
  const IString logName = IString(dir_ / "log%s%n/logs") + "/KVTVASKW.LOG";
  kvt::uitest::answerMessageBox(1, "Error initializing log file " + logName + ".");
  kvt::uitest::answerMessageBox(7, "Do you want to remove");
  fill(2);
  ASSERT_EQ(process.run(), 0);
  expectEnded(process);
  EXPECT_EQ(process.transferred.load(), 2);
  EXPECT_EQ(logLines.load(), 0);
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
  EXPECT_EQ(process.logFileName(), logName);
  // The known text, then the log and the system's reason on a line of their own.
  const IString shown = kvt::uitest::messageBoxes().front().text;
  EXPECT_TRUE(shown.includes("Error initializing log file " + logName + ".")) << shown;
  EXPECT_TRUE(shown.includes("\n\n" + logName + ": Not a directory")) << shown;
}

TEST_F(EngineTest, NothingToTransferStartsNoThread)
{
  TestProcess process(&list.container, &list);
  kvt::uitest::answerMessageBox(1, "There are no files to transfer");
  fill(0);
  EXPECT_EQ(process.run(), processObject::noFilesToTransfer);
  EXPECT_TRUE(process.waitForEnd(0));
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  EXPECT_EQ(process.logsClosed.load(), 0);
}

TEST_F(EngineTest, CopyModeFilesNeedNoAnswerFromTheDisplayWhichShowsTheLatestFile)
{
  TestProcess process(&list.container, &list, true);
  process.transfer = [&](TestProcess &p, fileObject *file) {
    // Were a later file to wait for the display's answer to this one, that
    // wait would run out.
    if (file == books[0].get()) p.setReadyWaitLimit(300);
    p.announceFile(file->filePath(), "/repo/" + file->fileName(), file->size());
    if (file != books[2].get()) return 0;
    // The files do not wait for the window to come up.
    EXPECT_TRUE(waitUntil([&] { return p.progressWindow() != nullptr; }, kvt::test::eventDeadlineMs));
    AProgressWindow *window = p.progressWindow();
    if (!window) return 0;
    auto *count = kvt::uitest::control(*window, TestProcess::windowId + AProgressWindow::countTextOffset);
    auto *source = kvt::uitest::control(*window, TestProcess::windowId + AProgressWindow::sourceTextOffset);
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*count) == "Transferring file 3 of 3"; }, kvt::test::eventDeadlineMs));
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*source) == "/BOOKS/BOOK3.BOO"; }, kvt::test::eventDeadlineMs));
    return 0;
  };
  kvt::uitest::answerMessageBox(7, "Do you want to remove");
  fill(3);
  ASSERT_EQ(process.run(), 0);
  expectEnded(process);
  EXPECT_EQ(process.transferred.load(), 3);
  EXPECT_EQ(boxTexts(), std::vector<IString>{completionText});
  EXPECT_EQ(process.displayThread()->variable("StopGo"), "STOP");
}

TEST_F(EngineTest, CopyModeCancelTakesEffectBeforeTheNextFile)
{
  TestProcess process(&list.container, &list, true);
  std::atomic<bool> inSecondFile{false};
  process.transfer = [&](TestProcess &p, fileObject *file) {
    p.announceFile(file->filePath(), "/repo/" + file->fileName(), file->size());
    if (file != books[1].get()) return 0;
    inSecondFile = true;
    EXPECT_TRUE(waitUntil([&] { return p.stopGo() == "STOP"; }, kvt::test::eventDeadlineMs));
    return 0;
  };
  fill(3);
  ASSERT_EQ(process.run(), 0);
  ASSERT_TRUE(waitUntil([&] { return inSecondFile.load(); }));
  ASSERT_TRUE(waitUntil([&] { return process.progressWindow() != nullptr; }, kvt::test::eventDeadlineMs));
  AProgressWindow *window = process.progressWindow();
  kvt::uitest::click(*kvt::uitest::control(*window, TestProcess::windowId + AProgressWindow::cancelOffset));
  expectEnded(process);
  EXPECT_EQ(process.transferred.load(), 2);
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
  EXPECT_EQ(process.logsClosed.load(), 1);
}

TEST_F(EngineTest, ALogThatCannotBeWrittenIsReportedOnceWhileItsLinesAreBuffered)
{
  for (bool copyMode : {true, false}) {
    SCOPED_TRACE(copyMode ? "copy mode" : "FTP mode");
    kvt::uitest::resetScripts();
    const std::filesystem::path logs = dir_ / (copyMode ? "copylogs" : "ftplogs");
    std::filesystem::create_directories(logs);
    std::filesystem::create_symlink("/dev/full", logs / "KVTVASKW.LOG");
    TestProcess process(&list.container, &list, copyMode);
    process.setLogDirectory(IString(logs.string()));
    process.transfer = [&](TestProcess &p, fileObject *file) {
      p.announceFile(file->filePath(), "/repo/" + file->fileName(), file->size());
      p.writeLogLine(file, "/repo/" + file->fileName());
      return 0;
    };
    const size_t before = list.eventCount(transferCompleteEvent);
    kvt::uitest::answerMessageBox(1, "Error writing entry to log file " + IString(logs.string()) + "/KVTVASKW.LOG");
    kvt::uitest::answerMessageBox(7, "Do you want to remove");
    fill(3);
    ASSERT_EQ(process.run(), 0);
    expectEnded(process, before + 1);
    EXPECT_EQ(process.transferred.load(), 3);
    EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
  }
}
