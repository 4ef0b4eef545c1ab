// The FTP process's windows and the process options window, driven as a
// user would through the window layer offscreen, with screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "ftp/aftpsession.h"
#include "peers/peerprocess.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/isettingbutton.h"
#include "platform/ui/istatictext.h"
#include "platform/ui/uitest.h"
#include "transfer/aftpconnectwindow.h"
#include "transfer/aftpdestinationwindow.h"
#include "transfer/aftppreparewindow.h"
#include "transfer/aprocessoptionswindow.h"
#include "transfer/ftpobject.h"
#include "transfertestkit.h"
#include "support/deadline.h"
#include "support/plainuser.h"

using namespace kvt::test;
using kvt::uitest::waitUntil;
namespace fs = std::filesystem;

namespace {

// Every window in these tests is built with this id, and its controls are numbered from it. The
// modal callbacks are registered under the same id, nested windows included, so the order of
// registration decides which window a callback gets.
constexpr unsigned long id = 15000;

// Returns the plain window type. Callers that need an entry field or an edit box use an unchecked
// static_cast, so the offset must belong to a control of that type.
IWindow *controlIn(IFrameWindow &frame, unsigned long offset) { return kvt::uitest::control(frame, id + offset); }

// Searches the record of boxes, not the screen, so it stays true after a box has been answered.
// That makes it fit for polling with waitUntil, but a text that already appeared once cannot prove
// a second box.
bool boxShown(const char *part)
{
  for (const auto &box : kvt::uitest::messageBoxes())
    if (box.text.includes(part)) return true;
  return false;
}

void snapshot(IFrameWindow &frame, const std::string &png)
{
  kvt::uitest::settle();
  kvt::uitest::grab(frame, screenshotPath(png));
}

class WindowsTest : public TransferTest {
protected:
  // Serves as the list for every process and window of the tests and also supplies the container.
  // As a base-class member it is built before, and destroyed after, the process of the derived
  // fixture.
  ProcessListStandIn list;
};

// ------------------------------------------------------- process options

struct OptionsCase {
  const char *name;
  std::string entry;      // {dir} stands for the test's directory
  const char *refusal;    // the box shown, or null when OK closes the window
  std::string stored;     // the process's log directory afterwards
  bool asPlainUser;       // OK runs with a plain user's file permissions
};

TEST_F(WindowsTest, ProcessOptionsCheckTheLogDirectory)
{
  const std::string base = dir_.path().string();
  // The row below keeps only a pointer into this string, so it must live as long as the table. The
  // reason comes from strerror, so the expected text follows the system's own wording.
  const std::string checked = "Directory cannot be checked - " + base + "/closed/logs: " + std::strerror(EACCES) + ".";
  const OptionsCase cases[] = {
      {"blanks and trailing slash", "  " + base + "/a/b/c/  ", nullptr, base + "/a/b/c", false},
      {"relative", "logs", "The directory must be an absolute path", "", false},
      {"not creatable", "/proc/kvt-none/logs", "Directory cannot be created - /proc/kvt-none/logs: ", "", false},
      // A directory whose test fails is not said to be one that cannot be made.
      {"cannot be checked", base + "/closed/logs", checked.c_str(), "", true},
  };
  // The inner directory has to be made before its parent loses all permissions. With mode 0 on the
  // parent a plain user cannot search it, so testing closed/logs fails with EACCES, although the
  // directory exists. Root would pass, which is why that row runs as a plain user.
  fs::create_directories(base + "/closed/logs");
  ::chmod((base + "/closed").c_str(), 0);
  kvt::test::openForPlainUser(base);
  for (const OptionsCase &c : cases) {
    // Declared inside the loop so that the plain user's rights cover the whole run of this row's
    // window and end with the row. If the change of user did not take effect, the row is skipped,
    // since its refusal depends on those rights.
    std::optional<kvt::test::AsPlainUser> plain;
    if (c.asPlainUser) plain.emplace(dir_.path());
    if (plain && !plain->active()) continue;
    TestProcess process(&list.container, &list);
    // These values are markers. A refused entry must leave "/before" in place, and the copy choice
    // must come back unchanged through the window when OK is accepted.
    process.setLogDirectory("/before");
    process.setCopyAll(1);
    AProcessOptionsWindow window(&process, &list, true, id, nullptr, AProcessOptionsWindow::defaultFramingSpec(),
                                 AProcessOptionsWindow::defaultStyle(), AProcessOptionsWindow::defaultTitle());
    window.initializePart();
    // The answer is queued before the window runs, because the box opens in the middle of the
    // modal run.
    if (c.refusal) kvt::uitest::answerMessageBox(1, c.refusal);
    // The callback is registered first, since showModally returns only once the window has closed.
    // It captures locals by reference, so they must stay alive until then.
    kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
      static_cast<IEntryField *>(controlIn(frame, AProcessOptionsWindow::logDirectoryOffset))->setText(c.entry);
      if (!c.refusal) snapshot(frame, "process_options_window.png");
      kvt::uitest::click(*controlIn(frame, AProcessOptionsWindow::okOffset));
      if (c.refusal) {
        // The window stays open after the box; Cancel ends it.
        EXPECT_TRUE(waitUntil([&] { return boxShown(c.refusal); })) << c.name;
        kvt::uitest::click(*controlIn(frame, AProcessOptionsWindow::cancelOffset));
      }
    });
    // This window returns 1 for OK and 0 for Cancel. The refused rows end through Cancel and so
    // expect 0.
    EXPECT_EQ(window.showModally(), c.refusal ? 0u : 1u) << c.name;
    if (c.refusal) {
      EXPECT_EQ(process.logDirectoryValue().text(), "/before") << c.name;
    } else {
      EXPECT_EQ(process.logDirectoryValue().text(), c.stored) << c.name;
      // The test itself makes only closed/logs, so finding a/b/c here shows that OK created the
      // directory together with its missing parents.
      EXPECT_TRUE(fs::is_directory(c.stored));
      EXPECT_EQ(process.copyAll(), 1);
      EXPECT_EQ(process.copyChanged(), 0);
    }
  }
}

TEST_F(WindowsTest, ProcessOptionsWithoutNewItemsHideTheQuestionAndCloseActsAsCancel)
{
  TestProcess process(&list.container, &list);
  process.setCopyChanged(1);
  process.setLogDirectory("/before");
  // The third argument, false here, says that there are no new items, which takes away the
  // question about which files to copy.
  AProcessOptionsWindow window(&process, &list, false, id, nullptr, AProcessOptionsWindow::defaultFramingSpec(),
                               AProcessOptionsWindow::defaultStyle(), AProcessOptionsWindow::defaultTitle());
  window.initializePart();
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    // The controls exist but are hidden and disabled, so they can still be looked up and their
    // state read.
    for (unsigned long offset : {AProcessOptionsWindow::allFilesOffset, AProcessOptionsWindow::newFilesOffset,
                                 AProcessOptionsWindow::questionOffset, AProcessOptionsWindow::closingNoteOffset})
    {
      EXPECT_FALSE(kvt::uitest::isEnabledOnScreen(*controlIn(frame, offset))) << offset;
      EXPECT_FALSE(kvt::uitest::isShown(*controlIn(frame, offset))) << offset;
    }
    EXPECT_TRUE(kvt::uitest::isShown(*controlIn(frame, AProcessOptionsWindow::okOffset)));
    // The hidden button still shows the process's own choice, set by setCopyChanged(1) above.
    EXPECT_TRUE(kvt::uitest::isChecked(*controlIn(frame, AProcessOptionsWindow::newFilesOffset)));
    snapshot(frame, "process_options_window_disabled.png");
    kvt::uitest::pressCloseBox(frame);
  });
  EXPECT_EQ(window.showModally(), 0u);
  EXPECT_EQ(process.copyChanged(), 1);
  EXPECT_EQ(process.logDirectoryValue().text(), "/before");
}

// ------------------------------------------------------- connect window

class ConnectTest : public WindowsTest {
protected:
  // The process needs a session before a window is built, since the tests reach the trace file and
  // the host type through it. No connection is opened here.
  ConnectTest() { process.setFtpSession(new AFtpSession(0, nullptr)); }
  ftpObject process{&list.container, &list};
};

TEST_F(ConnectTest, EmptyHostOrUserIsRefusedAndThePortTakesEightCharacters)
{
  process.setFtpHost("   ");  // blanks pasted in
  process.setFtpUserid("");
  // 41 characters: shown shortened; 40 are shown whole.
  const std::string longName = "/home/kvtuser/logs/xxxxxxxxx/KVTVASKW.FTP";
  // Guards the literal, because the expected label below is cut with positions that hold only for
  // 41 characters.
  ASSERT_EQ(longName.size(), 41u);
  process.ftpSession()->traceFile->setName(longName);
  AFtpConnectWindow window(&process, &list, id, nullptr, AFtpConnectWindow::defaultFramingSpec(),
                           AFtpConnectWindow::defaultStyle(), AFtpConnectWindow::defaultTitle());
  window.initializePart();
  // Two answers are queued, one for each refusal. Both fields are empty at the first Next, but
  // only the host is complained about, so the host is checked before the userid.
  kvt::uitest::answerMessageBox(1, "You must enter a Host name.");
  kvt::uitest::answerMessageBox(1, "You must enter a Userid.");
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    // The expected label is the first 11 characters, three dots and the last 27, the same rule as
    // in the table test of shortenedTraceName.
    EXPECT_EQ(kvt::uitest::shownText(*controlIn(frame, AFtpConnectWindow::traceNameOffset)),
              longName.substr(0, 11) + "..." + longName.substr(41 - 27));
    IWindow *port = controlIn(frame, AFtpConnectWindow::portOffset);
    // Ten digits are typed and the field keeps the first eight.
    kvt::uitest::typeText(*port, "1234567890");
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*port) == "12345678"; }));
    snapshot(frame, "ftp_connect_window_refusals.png");
    kvt::uitest::click(*controlIn(frame, AFtpConnectWindow::nextOffset));
    EXPECT_TRUE(waitUntil([] { return boxShown("Host name"); }));
    // setText brings in blanks that typing would drop. The entry is no longer blank, so the next
    // check, the userid, is reached.
    static_cast<IEntryField *>(controlIn(frame, AFtpConnectWindow::hostOffset))->setText(" host ");
    kvt::uitest::click(*controlIn(frame, AFtpConnectWindow::nextOffset));
    EXPECT_TRUE(waitUntil([] { return boxShown("Userid"); }));
    kvt::uitest::click(*controlIn(frame, AFtpConnectWindow::cancelOffset));
  });
  // Here 1 is the result of Cancel, unlike in the options window, where 1 stands for OK.
  EXPECT_EQ(window.showModally(), 1u);
  // Nothing is stored before both are there.
  EXPECT_EQ(process.ftpHost(), "   ");
}

TEST_F(ConnectTest, AFailedLogonShowsTheRepliesPlainAndKeepsTheWindow)
{
  kvt::test::TempDir root;
  // The peer answers the first PASS with this reply, once. The percent signs check that the host's
  // text reaches the box as plain text and is not used as a format.
  auto peer = startFtpPeer(root.path(), "unix",
                           R"({"faults": [{"command": "PASS", "reply": "530 100% wrong %s %d", "times": 1}]})");
  process.setFtpHost(peer->host());
  process.setFtpPort(IString(unsigned(peer->port())));
  process.setFtpUserid(kPeerFtpUser);
  process.setFtpPassword("bad");
  AFtpConnectWindow window(&process, &list, id, nullptr, AFtpConnectWindow::defaultFramingSpec(),
                           AFtpConnectWindow::defaultStyle(), AFtpConnectWindow::defaultTitle());
  window.initializePart();
  // The session's logon window comes first; it is cancelled.
  kvt::uitest::answerMessageBox(1, "530 100% wrong %s %d");
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    // The session's logon window runs under the same id as the connect window. Its callback is
    // therefore registered only when the connect window is already up, and before the click on
    // Next that leads to it.
    kvt::uitest::onModal(id, [](IFrameWindow &logon) { kvt::uitest::pressCloseBox(logon); });
    kvt::uitest::click(*controlIn(frame, AFtpConnectWindow::nextOffset));
    // The longer deadline is for the exchange with the peer, which has to finish before the box
    // can appear.
    EXPECT_TRUE(waitUntil([] { return boxShown("530 100% wrong %s %d"); }, kvt::test::eventDeadlineMs));
    EXPECT_TRUE(kvt::uitest::isShown(frame));
    kvt::uitest::click(*controlIn(frame, AFtpConnectWindow::cancelOffset));
  });
  EXPECT_EQ(window.showModally(), 1u);
}

// ------------------------------------------------------- prepare window

class PrepareTest : public ConnectTest {
protected:
  // Starts a peer on the fixture's directory and logs the process on to it. The config can name
  // faults the peer is to play; without one it answers normally. A result of 2 means that the
  // logon succeeded.
  void logOn(const std::string &config = {})
  {
    peer = startFtpPeer(root.path(), "unix", config);
    process.setFtpHost(peer->host());
    process.setFtpPort(IString(unsigned(peer->port())));
    process.setFtpUserid(kPeerFtpUser);
    process.setFtpPassword(kPeerFtpPassword);
    ASSERT_EQ(process.openConnection(), 2);
  }
  // The body of a destructor runs before the members are destroyed, so the peer is still there
  // when the process quits. The check covers a process that has no session.
  ~PrepareTest() override
  {
    if (process.ftpSession()) process.quit();
  }
  kvt::test::TempDir root;
  // Declared after root so that it is destroyed first, and the directory the peer serves goes only
  // after it.
  std::unique_ptr<PeerProcess> peer;
};

TEST_F(PrepareTest, SaveRestoreExecuteAndNextPastARefusedPwd)
{
  // The fault applies to one PWD only, and its %s again checks that a reply is never used as a
  // format.
  logOn(R"({"faults": [{"command": "PWD", "reply": "550 No directory %s.", "times": 1}]})");
  profile_->setFtpCommands("");
  AFtpPrepareWindow window(&process, &list, id, nullptr, AFtpPrepareWindow::defaultFramingSpec(),
                           AFtpPrepareWindow::defaultStyle(), AFtpPrepareWindow::defaultTitle());
  window.initializePart();
  kvt::uitest::answerMessageBox(1, "Commands saved");
  // The host refused the list's PASS (already logged on); the user goes on.
  kvt::uitest::answerMessageBox(IMessageBox::yes, "The host refused a command of the list");
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    auto *list = static_cast<IMultiLineEdit *>(controlIn(frame, AFtpPrepareWindow::listOffset));
    auto *results = static_cast<IMultiLineEdit *>(controlIn(frame, AFtpPrepareWindow::resultsOffset));
    // The empty line is there on purpose: saving and restoring must keep it.
    list->setText("SYST\r\n\r\nNOOP\r\nPASS s3cret");
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::saveOffset));
    EXPECT_TRUE(waitUntil([] { return boxShown("Commands saved"); }));
    // The profile keeps the list whole.
    EXPECT_EQ(profile_->ftpCommands(), "SYST\r\n\r\nNOOP\r\nPASS s3cret");
    // Overwrites the saved text so that Restore has something to bring back; otherwise the check
    // after it would pass without Restore doing anything.
    list->setText("edited");
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::restoreOffset));
    EXPECT_TRUE(waitUntil([&] { return list->text() == "SYST\r\n\r\nNOOP\r\nPASS s3cret"; }));
    // The list sends its two non-empty lines; the replies collect.
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::executeListOffset));
    // PASS is the last line of the list, so its appearance shows that the list has been worked
    // through to its end.
    EXPECT_TRUE(waitUntil([&] { return results->text().includes("NOOP") && results->text().includes("PASS"); }, kvt::test::eventDeadlineMs));
    // Shown outside the list, the password is masked.
    EXPECT_FALSE(results->text().includes("s3cret"));
    snapshot(frame, "ftp_prepare_window_results.png");
    // A refused PWD is no time-out: Next goes on in the logon directory,
    // as the session's own record of names does.
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::nextOffset));
  });
  EXPECT_EQ(window.showModally(), 0u);
  EXPECT_FALSE(boxShown("Error querying the working directory"));
  // The refusal is kept as a state of its own, and the directory stays empty because no reply
  // named one. The empty text alone would not tell a refusal from a query that was never made.
  EXPECT_TRUE(process.pwdRefused());
  EXPECT_EQ(process.workingDirectory(), "");
  // The collected replies are handed to the process and outlive the window. This one is the answer
  // to SYST.
  EXPECT_TRUE(process.ftpMessage().includes("215 UNIX Type: L8"));
  // The peer's own log shows what really arrived. Exactly one NOOP means that Next did not run the
  // list a second time.
  const std::vector<std::string> lines = peer->logLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "NOOP"), 1);
  // The question named the refused line, masked, with the host's reply.
  const IString asked = kvt::uitest::messageBoxes().back().text;
  // Only the reply code is compared after the masked command, as the words behind it are the
  // peer's.
  EXPECT_TRUE(asked.includes("PASS ******\r\n503 ")) << asked;
  EXPECT_TRUE(asked.includes("The host's working directory is now the logon directory (the host refused PWD)"))
      << asked;
  EXPECT_FALSE(asked.includes("s3cret")) << asked;
}

// Typing right after the window opens goes into its first entry field, the
// command line; the window stays on the screen.
TEST_F(PrepareTest, KeysTypedAfterOpeningLandInTheCommandLine)
{
  logOn("");
  profile_->setFtpCommands("");
  AFtpPrepareWindow window(&process, &list, id, nullptr, AFtpPrepareWindow::defaultFramingSpec(),
                           AFtpPrepareWindow::defaultStyle(), AFtpPrepareWindow::defaultTitle());
  window.initializePart();
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    // The keys go to whatever has the focus and not to a named control, so the test fails if
    // another control is focused when the window opens.
    kvt::uitest::typeAtFocus("NOOP");
    IWindow *command = controlIn(frame, AFtpPrepareWindow::commandOffset);
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*command) == "NOOP"; })) << kvt::uitest::shownText(*command);
    EXPECT_TRUE(kvt::uitest::frameOnScreen(frame));
    snapshot(frame, "dialog-ftp-prepare.png");
    kvt::uitest::pressCloseBox(frame);
  });
  window.showModally();
}

// A directory change of the list that the host refused: Next asks, naming
// the command, the reply and the directory the host now reports; No keeps
// the window, Yes goes on and the next window shows that directory.
TEST_F(PrepareTest, ARefusedLineOfTheListIsAskedAboutAtNext)
{
  logOn(R"({"faults": [{"command": "CWD", "reply": "550 Failed to change directory.", "times": 1}]})");
  profile_->setFtpCommands("CWD /an/absolute/path\r\nNOOP");
  const std::string questionPng = screenshotPath("ftp_prepare_refused_list_question.png");
  // The callback sees the text of each box and returns the file for its picture, or an empty
  // string for boxes other than the question.
  kvt::uitest::grabPopUps([&](const IString &text) {
    return text.includes("The host refused a command of the list") ? questionPng : std::string();
  });
  AFtpPrepareWindow window(&process, &list, id, nullptr, AFtpPrepareWindow::defaultFramingSpec(),
                           AFtpPrepareWindow::defaultStyle(), AFtpPrepareWindow::defaultTitle());
  window.initializePart();
  // Both answers match the same text and are used in the order they were queued: No at the first
  // Next, Yes at the second.
  kvt::uitest::answerMessageBox(IMessageBox::no, "The host refused a command of the list");
  kvt::uitest::answerMessageBox(IMessageBox::yes, "The host refused a command of the list");
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    auto *results = static_cast<IMultiLineEdit *>(controlIn(frame, AFtpPrepareWindow::resultsOffset));
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::executeListOffset));
    // NOOP follows CWD in the list, so once it shows up the refusal of CWD has already been
    // recorded.
    EXPECT_TRUE(waitUntil([&] { return results->text().includes("NOOP"); }));
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::nextOffset));
    // Waits for the first question to be recorded before checking that No kept the window. Without
    // the wait the second click could come too early.
    EXPECT_TRUE(waitUntil([] { return kvt::uitest::messageBoxes().size() == 1; }));
    EXPECT_TRUE(kvt::uitest::isShown(frame));
    kvt::uitest::click(*controlIn(frame, AFtpPrepareWindow::nextOffset));
  });
  EXPECT_EQ(window.showModally(), 0u);
  // The callback refers to the local questionPng, so it must be removed before the test returns.
  kvt::uitest::grabPopUps({});
  const std::vector<kvt::uitest::MessageBoxRecord> boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  const IString &asked = boxes[0].text;
  EXPECT_TRUE(asked.includes("CWD /an/absolute/path\r\n550 Failed to change directory.")) << asked;
  EXPECT_TRUE(asked.includes("working directory is now /")) << asked;
  // NOOP was accepted, so the question must not list it.
  EXPECT_FALSE(asked.includes("NOOP")) << asked;
  EXPECT_EQ(boxes[0].buttons, (std::vector<int>{IMessageBox::yes, IMessageBox::no}));
  // The fault hit only CWD, so the host could still answer PWD, and its root directory is what the
  // process now holds. The list of refusals is empty again once the user has agreed to go on.
  EXPECT_EQ(process.workingDirectory(), "/");
  EXPECT_TRUE(process.refusedListCommands().empty());

  // The next window names the directory the files go to.
  AFtpDestinationWindow destination(&process, &list, id, nullptr, AFtpDestinationWindow::defaultFramingSpec(),
                                    AFtpDestinationWindow::defaultStyle(), AFtpDestinationWindow::defaultTitle());
  destination.initializePart();
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    EXPECT_EQ(kvt::uitest::shownText(*controlIn(frame, AFtpDestinationWindow::directoryOffset)),
              "Directory on the host:  /");
    snapshot(frame, "ftp_destination_window_directory.png");
    kvt::uitest::click(*controlIn(frame, AFtpDestinationWindow::cancelOffset));
  });
  // The destination window returns 3 for Cancel and 0 for Transfer.
  EXPECT_EQ(destination.showModally(), 3u);
}

TEST_F(PrepareTest, ResultsAreCutAt40001Characters)
{
  logOn();
  // The stored messages fill the results box when the window is set up. From 39999 characters, "b"
  // reaches the limit of 40000 exactly and nothing is cut; "c" makes it 40001 and the first
  // character goes.
  process.setFtpMessage(IString(std::string(39999, 'a')));
  AFtpPrepareWindow window(&process, &list, id, nullptr, AFtpPrepareWindow::defaultFramingSpec(),
                           AFtpPrepareWindow::defaultStyle(), AFtpPrepareWindow::defaultTitle());
  window.initializePart();
  // No modal run is needed here: the control is fetched from the window itself and addResults is
  // called directly.
  auto *results = static_cast<IMultiLineEdit *>(kvt::uitest::control(window, id + AFtpPrepareWindow::resultsOffset));
  window.addResults("b");
  EXPECT_EQ(results->text().length(), 40000u);
  window.addResults("c");
  const IString cut = results->text();
  EXPECT_TRUE(cut.str().rfind("*** Text above this line has been deleted ***\r\n", 0) == 0);
  // The deletion line has 45 characters and its line end 2, which come on top of the 40000 kept.
  EXPECT_EQ(cut.length(), 40000u + 47u);
}

// ---------------------------------------------------- destination window

TEST_F(ConnectTest, DestinationStartsFromTheHostTypeAndTransferStoresTheChoices)
{
  struct Row {
    unsigned char hostType;
    unsigned long selected;
    bool dataSetChoices;
  };
  // Only host type 1 enables the notebook, the question and its two answers; the other types start
  // with them disabled.
  const Row rows[] = {{1, AFtpDestinationWindow::dataSetsOffset, true},
                      {3, AFtpDestinationWindow::fileSystemOffset, false},
                      {2, AFtpDestinationWindow::tarnOffset, false},
                      {0, AFtpDestinationWindow::otherOffset, false}};
  for (const Row &row : rows) {
    // The type is set before the window is built because the window picks its starting button from
    // it. All three values are set again for each row, since Transfer writes into the same
    // process.
    process.ftpSession()->setFtpHostType(row.hostType);
    process.setFtpDoUpdateDsns(1);
    process.setFtpDontUpdateDsns(0);
    AFtpDestinationWindow window(&process, &list, id, nullptr, AFtpDestinationWindow::defaultFramingSpec(),
                                 AFtpDestinationWindow::defaultStyle(), AFtpDestinationWindow::defaultTitle());
    window.initializePart();
    kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
      EXPECT_TRUE(kvt::uitest::isChecked(*controlIn(frame, row.selected))) << int(row.hostType);
      for (unsigned long offset : {AFtpDestinationWindow::notebookOffset, AFtpDestinationWindow::yesOffset,
                                   AFtpDestinationWindow::noOffset, AFtpDestinationWindow::questionOffset})
        EXPECT_EQ(kvt::uitest::isEnabledOnScreen(*controlIn(frame, offset)), row.dataSetChoices);
      // Tarn, then No where it can be chosen, then Transfer.
      kvt::uitest::click(*controlIn(frame, AFtpDestinationWindow::tarnOffset));
      // Waits until the click on Tarn has taken effect, so that Transfer cannot overtake it. For
      // the rows that start disabled the condition already holds.
      EXPECT_TRUE(waitUntil(
          [&] { return !kvt::uitest::isEnabledOnScreen(*controlIn(frame, AFtpDestinationWindow::yesOffset)); }));
      kvt::uitest::click(*controlIn(frame, AFtpDestinationWindow::transferOffset));
    });
    EXPECT_EQ(window.showModally(), 0u);
    // Whatever type the row started with, the process ends with 2, the type of the button that was
    // clicked.
    EXPECT_EQ(process.ftpSession()->ftpHostType(), 2);
    EXPECT_EQ(process.ftpDoUpdateDsns(), 1);  // stored also while disabled
    EXPECT_EQ(process.ftpDontUpdateDsns(), 0);
  }
}

TEST_F(ConnectTest, TypedBlanksAreRefused)
{
  process.setFtpHost("");
  AFtpConnectWindow window(&process, &list, id, nullptr, AFtpConnectWindow::defaultFramingSpec(),
                           AFtpConnectWindow::defaultStyle(), AFtpConnectWindow::defaultTitle());
  window.initializePart();
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    IWindow *host = controlIn(frame, AFtpConnectWindow::hostOffset);
    // Blanks are dropped as they are typed, the one in the middle included, so seven keystrokes
    // leave "host".
    kvt::uitest::typeText(*host, " ho st ");
    EXPECT_TRUE(waitUntil([&] { return kvt::uitest::shownText(*host) == "host"; }));
    kvt::uitest::pressCloseBox(frame);
  });
  EXPECT_EQ(window.showModally(), 1u);
}

TEST_F(ConnectTest, TheNotebookButtonOpensTheBlockSizeNotebookAndCancelChangesNothing)
{
  process.ftpSession()->setFtpHostType(1);
  process.setFtpDoUpdateDsns(0);
  process.setFtpDontUpdateDsns(1);
  AFtpDestinationWindow window(&process, &list, id, nullptr, AFtpDestinationWindow::defaultFramingSpec(),
                               AFtpDestinationWindow::defaultStyle(), AFtpDestinationWindow::defaultTitle());
  window.initializePart();
  kvt::uitest::onModal(id, [&](IFrameWindow &frame) {
    // The notebook opens under the same id, so its callback is registered from inside the first
    // run and before the click that opens it.
    kvt::uitest::onModal(id, [](IFrameWindow &notebook) { kvt::uitest::pressCloseBox(notebook); });
    kvt::uitest::click(*controlIn(frame, AFtpDestinationWindow::notebookOffset));
    // Two recorded runs are this window and the notebook. Waiting for the second makes sure the
    // notebook has opened before the test goes on.
    EXPECT_TRUE(waitUntil([] { return kvt::uitest::modalRuns().size() == 2; }));
    // Another host type is chosen just before Cancel, so that the unchanged type 1 at the end
    // proves the choice was discarded.
    kvt::uitest::click(*controlIn(frame, AFtpDestinationWindow::otherOffset));
    kvt::uitest::click(*controlIn(frame, AFtpDestinationWindow::cancelOffset));
  });
  EXPECT_EQ(window.showModally(), 3u);
  // Stops the test before the second record is read if the notebook never ran.
  ASSERT_EQ(kvt::uitest::modalRuns().size(), 2u);
  EXPECT_EQ(kvt::uitest::modalRuns()[1].title, "DPX Blocksize Notebook");
  EXPECT_EQ(process.ftpSession()->ftpHostType(), 1);
  EXPECT_EQ(process.ftpDontUpdateDsns(), 1);
}

}  // namespace
