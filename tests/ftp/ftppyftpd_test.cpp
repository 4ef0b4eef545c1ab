// The FTP session against the FTP peer (pyftpdlib) in its UNIX and data-set
// dialects: logon, system types, listings, transfers and the trace file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "ftp/aftplogonparameters.h"
#include "ftp/aftplogonwindow.h"
#include "ftp/aftpsession.h"
#include "peers/peerprocess.h"
#include "platform/os/processstamp.h"
#include "platform/os/socket.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/uitest.h"
#include "support/filecontents.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"

using kvt::test::kPeerFtpPassword;
using kvt::test::kPeerFtpUser;

namespace {

using kvt::test::readFile;
using kvt::test::writeFile;

bool contains(const IString &text, const std::string &part)
{
  return text.str().find(part) != std::string::npos;
}

// The user answers the next logon window with Cancel.
void cancelLogonWindow()
{
  // The handler is registered before the window exists and runs once it opens. The call must
  // therefore come before ftpOpenConnection, which does not return while the window is up.
  kvt::uitest::onModal(AFtpLogonWindow::windowId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
  });
}

// Gives each test a directory tree of its own, with root_ served by the peer and local_ standing
// for the user's machine. SetUp starts no peer, so that a test can first place files on the host
// and choose the dialect and the faults.
class PeerSessionTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(local_);
  }
  void TearDown() override
  {
    // The peer ends before its directory goes.
    peer_.reset();
  }

  // The config is JSON text whose faults make the peer answer chosen commands with given replies
  // or break off connections. Files under root_ may be written before or after this call, as the
  // peer serves the directory itself.
  void startPeer(const std::string &dialect = "unix", const std::string &config = {})
  {
    peer_ = kvt::test::startFtpPeer(root_, dialect, config);
  }

  // Needs a started peer: host and port are read from it, so values built for one peer do not fit
  // the next one.
  AFtpLogonParameters logon(const IString &account = "") const
  {
    return AFtpLogonParameters(peer_->host(), kPeerFtpUser, kPeerFtpPassword, account,
                               IString(unsigned(peer_->port())));
  }

  // The commands the peer received, the password as it arrived.
  std::vector<std::string> received() const { return peer_->logLines(); }

  // Declared first because root_ and local_ are built from its path, and members are initialised
  // in the order of their declaration.
  kvt::test::TempDir base_;
  const std::filesystem::path root_ = base_ / "root";
  const std::filesystem::path local_ = base_ / "local";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
  AFtpSession session_{0, nullptr};
};

// The digit is what ftpOpenConnection has to return, the first digit of the reply that ended the
// logon. The commands are those expected in the peer's log up to that point, without the QUIT that
// the test adds itself.
struct LogonCase {
  const char *name;
  const char *config;
  const char *account;
  unsigned char digit;
  std::vector<std::string> commands;
};

TEST_F(PeerSessionTest, LogonSendsUserPasswordAndAccountAsTheHostAsks)
{
  const std::string user = std::string("USER ") + kPeerFtpUser;
  const std::string pass = std::string("PASS ") + kPeerFtpPassword;
  // SYST follows only a logon that succeeded, so the two refused rows end earlier. An account that
  // was given is sent even if the host did not ask for it, and a 202 reply to it still counts as
  // success. If the host asks and none was given, no ACCT goes out and the 332 leaves digit 3.
  const LogonCase cases[] = {
      {"user and password", "", "", 2, {user, pass, "SYST"}},
      {"no password needed", R"({"faults": [{"command": "USER", "reply": "230 Come in"}]})", "", 2,
       {user, "SYST"}},
      {"account asked for", R"({"faults": [{"command": "PASS", "reply": "332 Account please"},
                                           {"command": "ACCT", "reply": "230 Account ok"}]})",
       "acct7", 2, {user, pass, "ACCT acct7", "SYST"}},
      {"account given unasked", R"({"faults": [{"command": "ACCT", "reply": "202 Not needed"}]})", "acct7", 2,
       {user, pass, "ACCT acct7", "SYST"}},
      {"account asked for, none given", R"({"faults": [{"command": "PASS", "reply": "332 Account please"}]})",
       "", 3, {user, pass}},
      {"wrong password", R"({"faults": [{"command": "PASS", "reply": "530 Login incorrect."}]})", "", 5,
       {user, pass}},
  };
  for (const LogonCase &c : cases) {
    SCOPED_TRACE(c.name);
    startPeer("unix", c.config);
    AFtpSession session(0, nullptr);
    AFtpLogonParameters values = logon(c.account);
    // A refused logon asks the user, who cancels here.
    if (c.digit != 2) cancelLogonWindow();
    EXPECT_EQ(session.ftpOpenConnection(&values), c.digit);
    IString message = session.ftpMessageBuffer();
    // Checked for every row, refused logons included, because the message buffer is text the user
    // gets to see. In the account rows acct7 must appear as five stars instead.
    EXPECT_FALSE(contains(message, kPeerFtpPassword)) << message;
    EXPECT_FALSE(contains(message, "acct7")) << message;
    if (c.digit == 2) {
      EXPECT_TRUE(contains(message, "FTP peer ready.")) << message;
    }
    if (*c.account) {
      EXPECT_TRUE(contains(message, "ACCT *****")) << message;
    }
    // Sent after refused logons as well: cancelling the window leaves the control connection open,
    // so QUIT is expected in the log of every row.
    session.ftpIssueCommand(".QUIT");
    // Stopping ends the peer but keeps the object, through which received() still reads the log.
    // Resetting peer_ before that would leave nothing to ask.
    peer_->stop();
    std::vector<std::string> expected = c.commands;
    expected.push_back("QUIT");
    EXPECT_EQ(received(), expected);
    peer_.reset();
  }
}

TEST_F(PeerSessionTest, RefusedLogonIsCorrectedInTheLogonWindow)
{
  startPeer();
  AFtpLogonParameters values(peer_->host(), kPeerFtpUser, "wrong", "", IString(unsigned(peer_->port())));
  IString shownMessage;
  // The handler runs inside ftpOpenConnection, while the window is open. It notes the message
  // shown and then types the right password, which starts a second attempt within the same call.
  kvt::uitest::onModal(AFtpLogonWindow::windowId, [&](IFrameWindow &frame) {
    shownMessage = kvt::uitest::shownText(*kvt::uitest::control(frame, AFtpLogonWindow::messageId));
    auto *field = static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::passwordFieldId));
    // Emptied first so that the typed text replaces the wrong password rather than joining it.
    field->setText("");
    kvt::uitest::typeText(*field, kPeerFtpPassword);
    // Enter in the password field presses Logon with what was typed.
    kvt::uitest::pressEnter(*field);
  });
  EXPECT_EQ(session_.ftpOpenConnection(&values), 2) << session_.ftpMessageBuffer();
  // One star per character tells the attempts apart: "wrong" gives five, the right password seven.
  EXPECT_TRUE(contains(shownMessage, "PASS *****\r\n530 ")) << shownMessage;
  // The correction is written back into the caller's parameters and marked as changed, so the
  // caller can tell that its own values were outdated.
  EXPECT_EQ(values.password(), kPeerFtpPassword);
  EXPECT_EQ(values.changed(), 1);
  // The texts that both attempts collected, the password masked.
  IString message = session_.ftpMessageBuffer();
  // Two greetings show that the second attempt used a new connection, which is why the log below
  // holds USER twice and only one QUIT.
  EXPECT_EQ(message.occurrencesOf("220 FTP peer ready."), 2u) << message;
  EXPECT_TRUE(contains(message, "PASS *******\r\n230 ")) << message;
  EXPECT_FALSE(contains(message, kPeerFtpPassword)) << message;
  session_.ftpIssueCommand(".QUIT");
  peer_->stop();
  std::vector<std::string> expected = {"USER kvtuser", "PASS wrong", "USER kvtuser", "PASS kvtpass", "SYST", "QUIT"};
  EXPECT_EQ(received(), expected);
}

TEST_F(PeerSessionTest, LogonRunsSystDetectionForEveryKindOfHost)
{
  // A nullptr reply leaves SYST to the dialect. The last row refuses SYST altogether: the logon
  // must still succeed, with host type 0.
  struct Case {
    const char *dialect;
    const char *systReply;  // nullptr: the dialect's own
    unsigned char hostType;
    unsigned char serverType;
  } cases[] = {
      {"unix", nullptr, 3, 0},
      {"dataset", nullptr, 1, 0},
      {"unix", "215 DPX is the operating system of this server. FTP Server is running on ZU.", 3, 0},
      {"unix", "215 OS/DPX is the operating system of this server. FTP Server is running on ZU.", 3, 0},
      {"unix", "215 Tarn system type", 2, 9},
      {"unix", "215 KLD system type", 2, 9},
      {"unix", "215 Windows_NT", 0, 9},
      {"unix", "500 SYST not understood", 0, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.systReply ? c.systReply : c.dialect);
    std::string config;
    if (c.systReply) config = std::string(R"({"faults": [{"command": "SYST", "reply": ")") + c.systReply + "\"}]}";
    startPeer(c.dialect, config);
    AFtpSession session(0, nullptr);
    // Values chosen to show what the logon overwrites. The host type is set in every row, so 7
    // never survives. The server type becomes 0 only for host types 1 and 3, and the 9 expected
    // elsewhere is this preset left alone.
    session.setFtpHostType(7);
    session.setFtpDPXServerType(9);
    AFtpLogonParameters values = logon();
    EXPECT_EQ(session.ftpOpenConnection(&values), 2);
    EXPECT_EQ(session.ftpHostType(), c.hostType);
    EXPECT_TRUE(session.ftpIsHostType(c.hostType));
    EXPECT_EQ(session.ftpDPXServerType(), c.serverType);
    session.ftpIssueCommand(".QUIT");
    peer_.reset();
  }
}

TEST_F(PeerSessionTest, TraceFileHoldsTheDialogueWithThePasswordMasked)
{
  startPeer();
  std::filesystem::path tracePath = local_ / "KVTVASKW.FTP";
  // The name goes in before the activation, because a name set later would wait for the next
  // activation and nothing would be written here.
  session_.traceFile->setName(tracePath.string());
  session_.traceFile->setActive(1);
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  ASSERT_EQ(session_.ftpIssueCommand("PWD"), 2);
  // The caller shares the stream with the session, so its own lines land between the commands in
  // the order in which they happened.
  session_.traceFile->stream() << "# comment of the caller\r\n";
  session_.ftpIssueCommand(".QUIT");
  session_.traceFile->setActive(0);

  std::string trace = readFile(tracePath);
  std::string port = std::to_string(peer_->port());
  // A find result of 0 means the trace starts with this text: the greeting is recorded before any
  // command is sent.
  EXPECT_EQ(trace.find("# Initial response from host FTP server at 127.0.0.1\r\n220 FTP peer ready.\r\n"), 0u)
      << trace;
  // The parts begin with a line end, apart from the caller's comment, so each command has to stand
  // at the start of its own line and be followed directly by its reply.
  for (const char *part : {"\r\nUSER kvtuser\r\n331 ", "\r\nPASS *******\r\n230 ", "\r\nSYST\r\n215 UNIX Type: L8\r\n",
                           "\r\nPWD\r\n257 \"/\"", "# comment of the caller\r\n", "\r\nQUIT\r\n221 "}) {
    EXPECT_NE(trace.find(part), std::string::npos) << part << "\n" << trace;
  }
  EXPECT_EQ(trace.find(kPeerFtpPassword), std::string::npos);
}

TEST_F(PeerSessionTest, DotCommandsReachTheHostWithoutTheirDot)
{
  startPeer();
  // Only opens the connection; the 2 comes from the host's greeting. The logon is then done step
  // by step, with 3 after USER because the host still wants a password.
  ASSERT_EQ(session_.ftpIssueCommand(".HOST " + IString(peer_->host()) + " " + IString(unsigned(peer_->port()))), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".USER " + IString(kPeerFtpUser)), 3);
  EXPECT_EQ(session_.ftpIssueCommand(".PASS " + IString(kPeerFtpPassword)), 2);
  // IString counts positions from 1. Thirteen characters cover PASS, a blank, seven stars and the
  // CR.
  EXPECT_EQ(session_.ftpMessageBuffer().subString(1, 13), "PASS *******\r");
  // Accepted with 2 but not passed on: the expected log below has no command for it.
  EXPECT_EQ(session_.ftpIssueCommand(".OPEN whatever"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".pwd"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "pwd\r\n257 \"/\" is the current directory.\r\n");
  EXPECT_EQ(session_.ftpIssueCommand(".QUIT"), 2);
  // After QUIT there is no connection left. The 9 is not the digit of a reply, and the log holds
  // only the earlier PWD.
  EXPECT_EQ(session_.ftpIssueCommand("PWD"), 9);
  peer_->stop();
  std::vector<std::string> expected = {"USER kvtuser", "PASS kvtpass", "PWD", "QUIT"};
  EXPECT_EQ(received(), expected);
}

TEST_F(PeerSessionTest, UnixHostListsStoresFetchesRenamesAndDeletes)
{
  writeFile(root_ / "old.bks", "shelf");
  startPeer();
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);

  std::filesystem::path source = local_ / "my book.boo";
  std::string contents;
  // Since 7 and 256 have no common factor, the bytes run through all 256 values, NUL, CR and LF
  // among them. A transfer that converted line ends or stopped at a NUL would change the contents.
  for (int i = 0; i < 100000; ++i) contents += static_cast<char>(i * 7);
  writeFile(source, contents);
  // The path holds a blank, which would split it into two arguments of .STOR; the translated form
  // stays one word.
  IString sourceWord = AFtpSession::ftpTranslateFileName(source.string());

  ASSERT_EQ(session_.ftpIssueCommand(".STOR /book.boo " + sourceWord + " BINA"), 2) << session_.ftpMessageBuffer();
  EXPECT_EQ(readFile(root_ / "book.boo"), contents);
  // Stored again: the new contents replace the old file.
  writeFile(source, "second version");
  ASSERT_EQ(session_.ftpIssueCommand(".STOR /book.boo " + sourceWord + " BINA"), 2) << session_.ftpMessageBuffer();
  EXPECT_EQ(readFile(root_ / "book.boo"), "second version");
  // Asking again for the same target gives the name the uploads used, so the test can look for it.
  // The leading slash is cut off because joining an absolute path to root_ would discard root_.
  const std::string temp = session_.FTPTempFileName("/book.boo").str();
  EXPECT_FALSE(std::filesystem::exists(root_ / temp.substr(1)));

  EXPECT_EQ(session_.ftpIssueCommand("ls"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "book.boo\r\n"));
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "old.bks\r\n"));
  EXPECT_EQ(session_.ftpIssueCommand(".LIST"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), " book.boo\r\n"));
  // The listing buffer holds the listing itself; the host's closing 226 must not be mixed in with
  // the file names.
  EXPECT_FALSE(contains(session_.ftpMessageBuffer(), "226"));

  std::filesystem::path copy = local_ / "copy.boo";
  ASSERT_EQ(session_.ftpIssueCommand(".RETR /book.boo " + IString(copy.string()) + " BINA"), 2);
  EXPECT_EQ(readFile(copy), "second version");

  // The 3 is an intermediate reply: the host now waits for the RNTO that belongs to it, so the two
  // commands must follow each other directly.
  EXPECT_EQ(session_.ftpIssueCommand("RNFR /book.boo"), 3);
  EXPECT_EQ(session_.ftpIssueCommand("RNTO /renamed.boo"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("DELE /renamed.boo"), 2);
  EXPECT_FALSE(std::filesystem::exists(root_ / "renamed.boo"));
  // The host no longer has the file and refuses. The local copy of the earlier download must
  // outlive the failed attempt.
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /renamed.boo " + IString(copy.string())), 5);
  EXPECT_EQ(readFile(copy), "second version");
  session_.ftpIssueCommand(".QUIT");
  peer_->stop();

  std::vector<std::string> log = received();
  EXPECT_EQ(std::count(log.begin(), log.end(), "STOR " + temp), 2);
  // A UNIX host takes the new copy over the old one in one rename.
  EXPECT_EQ(std::count(log.begin(), log.end(), "RNFR " + temp), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "DELE /book.boo"), 0);
}

TEST_F(PeerSessionTest, DataSetHostStoresThroughTheTemporaryDataSet)
{
  // In this dialect a data set is a plain file in root_ whose name is the full data set name
  // without quotes.
  writeFile(root_ / "KVTUSER.BOOKS.OLD.BKS", "shelf");
  startPeer("dataset");
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  EXPECT_EQ(session_.ftpHostType(), 1);

  std::filesystem::path source = local_ / "mybook.boo";
  writeFile(source, std::string(70000, 'd'));
  IString target = "'KVTUSER.BOOKS.MYBOOK.BOOK'";
  ASSERT_EQ(session_.ftpIssueCommand(".STOR " + target + " " + IString(source.string()) + " BINA"), 2)
      << session_.ftpMessageBuffer();
  EXPECT_EQ(readFile(root_ / "KVTUSER.BOOKS.MYBOOK.BOOK"), std::string(70000, 'd'));
  // Stored again over the old data set, which goes aside first.
  writeFile(source, "second version");
  ASSERT_EQ(session_.ftpIssueCommand(".STOR " + target + " " + IString(source.string()) + " BINA"), 2)
      << session_.ftpMessageBuffer();
  EXPECT_EQ(readFile(root_ / "KVTUSER.BOOKS.MYBOOK.BOOK"), "second version");
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(root_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Comparing the whole directory shows that neither the temporary data set nor the old copy that
  // went aside stays behind after the second store.
  EXPECT_EQ(names, (std::vector<std::string>{"KVTUSER.BOOKS.MYBOOK.BOOK", "KVTUSER.BOOKS.OLD.BKS"}));

  // From here on names are relative to this prefix: the listings show MYBOOK.BOOK without its
  // first two qualifiers, and the RETR below uses the short name unquoted.
  EXPECT_EQ(session_.ftpIssueCommand("cd BOOKS"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("ls"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "MYBOOK.BOOK\r\nOLD.BKS\r\n"));
  EXPECT_EQ(session_.ftpIssueCommand(".LIST"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "PS  MYBOOK.BOOK\r\n"));

  std::filesystem::path copy = local_ / "MYBOOK.BOO";
  ASSERT_EQ(session_.ftpIssueCommand(".RETR MYBOOK.BOOK " + IString(copy.string()) + " BINA"), 2);
  EXPECT_EQ(readFile(copy), "second version");
  // The finished store has already renamed its temporary data set, so there is nothing to delete
  // and the call gives 5.
  EXPECT_EQ(session_.ftpDeleteTempFile(target), 5);
  session_.ftpIssueCommand(".QUIT");
}

TEST_F(PeerSessionTest, DownloadCutShortKeepsTheLocalFile)
{
  writeFile(root_ / "big.boo", std::string(500000, 'b'));
  // The data connection goes after 1000 of 500000 bytes, so the download starts properly and fails
  // in the middle rather than at the command.
  startPeer("unix", R"({"faults": [{"command": "RETR", "drop": "data", "after_bytes": 1000}]})");
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  std::filesystem::path target = local_ / "big.boo";
  writeFile(target, "old");
  EXPECT_NE(session_.ftpIssueCommand(".RETR /big.boo " + IString(target.string()) + " BINA"), 2);
  // What arrived must not reach the target before the download is complete, so the old contents
  // are still there in full.
  EXPECT_EQ(readFile(target), "old");
  EXPECT_FALSE(std::filesystem::exists(local_ / "big.SCT"));
}

// What a download leaves in its directory besides its target: nothing of
// its own, and whatever others planted there untouched.
std::vector<std::string> namesIn(const std::filesystem::path &dir)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // The order in which a directory is iterated is unspecified; sorting allows a comparison with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PeerSessionTest, DownloadNeverWritesThroughANamePlantedBesideItsTarget)
{
  writeFile(root_ / "shelf.bks", "the host's shelf");
  startPeer();
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  const std::filesystem::path victim = base_ / "victim";
  // The after list is the exact content of the directory once the download is done. Planted links
  // at temporary names stay where they are, a link at the target gives way to a real file, and a
  // plain leftover file with a temporary name is swept away.
  const struct {
    const char *name;
    const char *planted;  // beside the target; a link to the victim unless "stale temporary"
    std::vector<std::string> after;
  } cases[] = {
      {"link at the old temporary name", "shelf.SCT", {"shelf.SCT", "shelf.bks"}},
      {"link at a temporary name of the layer", ".shelf.bks.kvt-aaaaaaaa", {".shelf.bks.kvt-aaaaaaaa", "shelf.bks"}},
      {"link at the target", "shelf.bks", {"shelf.bks"}},
      {"stale temporary of a killed download", ".shelf.bks.kvt-bbbbbbbb", {"shelf.bks"}},
  };
  // The loop variable has to be a reference into the array, since &c - cases below takes the row's
  // index from its address and uses it as the directory name.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A directory of its own: the layer sweeps a directory once a process.
    const std::filesystem::path dir = local_ / std::to_string(&c - cases);
    const std::filesystem::path target = dir / "shelf.bks";
    std::filesystem::create_directories(dir);
    // Written anew for each row, so that a row that damaged it cannot affect the next one.
    writeFile(victim, "victim's own");
    if (std::string(c.name) == "stale temporary of a killed download")
      writeFile(dir / c.planted, "half");
    else
      std::filesystem::create_symlink(victim, dir / c.planted);
    ASSERT_EQ(session_.ftpIssueCommand(".RETR /shelf.bks " + IString(target.string()) + " BINA"), 2)
        << session_.ftpMessageBuffer();
    // The download has to replace the name itself. Writing through a link would leave the link in
    // place and change the victim, which the following lines check from both sides.
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(readFile(target), "the host's shelf");
    EXPECT_EQ(readFile(victim), "victim's own");
    EXPECT_EQ(namesIn(dir), c.after);
  }
  session_.ftpIssueCommand(".QUIT");
}

TEST_F(PeerSessionTest, DownloadOfAnotherSizeThanAnnouncedIsRefusedWithBothCounts)
{
  writeFile(root_ / "book.boo", std::string(5000, 'b'));
  // The offsets cover an exact announcement, one too large (6000 announced, 5000 sent) and one too
  // small (4999 announced). Both mismatches must be refused, although the data connection itself
  // ends normally.
  const struct {
    int announce;  // added to the true size
    unsigned char digit;
  } cases[] = {{0, 2}, {1000, 5}, {-1, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.announce);
    startPeer("unix", R"({"faults": [{"command": "RETR", "announce": )" + std::to_string(c.announce) + "}]}");
    AFtpSession session(0, nullptr);
    AFtpLogonParameters values = logon();
    ASSERT_EQ(session.ftpOpenConnection(&values), 2);
    const std::filesystem::path target = local_ / "book.boo";
    writeFile(target, "old");
    EXPECT_EQ(session.ftpIssueCommand(".RETR /book.boo " + IString(target.string()) + " BINA"), c.digit);
    // Makes sure the peer really applied the announcement, also in the row with offset 0, where
    // the transfer would succeed without it.
    ASSERT_EQ(peer_->faultsFired(), std::vector<std::string>{"RETR"});
    if (c.digit == 2) {
      EXPECT_EQ(readFile(target), std::string(5000, 'b'));
    } else {
      const std::string announced = std::to_string(5000 + c.announce);
      // A data connection reset in mid download gives the same code, as a later test shows, so
      // only the message text tells the two failures apart.
      EXPECT_EQ(session.ftpVASKErrorCode(), 245u);
      // The host answered 226: the message says what went wrong, not that
      // the connection broke.
      const std::string message = session.ftpMessageBuffer().str();
      EXPECT_EQ(message.rfind("The host reported the download complete, but it sent another number of bytes", 0), 0u)
          << message;
      EXPECT_FALSE(contains(message, "ended unexpectedly")) << message;
      EXPECT_TRUE(contains(message, "announced " + announced + " bytes, 5000 arrived")) << message;
      EXPECT_EQ(readFile(target), "old");
    }
    // No temporary may stay beside the target, whether the download was accepted or refused.
    EXPECT_EQ(namesIn(local_), std::vector<std::string>{"book.boo"});
    session.ftpIssueCommand(".QUIT");
    peer_.reset();
  }
}

TEST_F(PeerSessionTest, DataConnectionResetMidDownloadKeepsTheSessionInStep)
{
  writeFile(root_ / "big.boo", std::string(500000, 'b'));
  // Here the data connection is reset, and the result is 9 rather than the digit of a reply. The
  // control connection stays open, which the commands after the download rely on.
  startPeer("unix", R"({"faults": [{"command": "RETR", "drop": "data_reset", "after_bytes": 1000}]})");
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  std::filesystem::path target = local_ / "big.boo";
  writeFile(target, "old");
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /big.boo " + IString(target.string()) + " BINA"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 245u);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_FALSE(std::filesystem::exists(local_ / "big.SCT"));

  // The host's "426" was the download's; later commands get their own replies.
  EXPECT_EQ(session_.ftpIssueCommand("PWD"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "257 \"/\"")) << session_.ftpMessageBuffer();
  EXPECT_EQ(session_.ftpIssueCommand(".QUIT"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "221 ")) << session_.ftpMessageBuffer();
}

// The host resets the data connection of an upload and gives its reason on
// the control connection, which stays: the reason reaches the message, the
// partial temporary is removed from the host, and the session goes on.
TEST_F(PeerSessionTest, DataConnectionResetMidUploadGivesTheHostsReasonAndLeavesNoTemporary)
{
  // Larger than what the loopback buffers hold, so the reset meets a send.
  const std::filesystem::path source = local_ / "big.boo";
  writeFile(source, std::string(24 << 20, 'u'));
  writeFile(root_ / "big.boo", "old");
  // The fault strikes once, after 100000 bytes, and the peer then gives the 552 as its final reply
  // to the STOR.
  startPeer("unix", R"({"faults": [{"command": "STOR", "drop": "upload_reset", "after_bytes": 100000,
                                     "final": "552 Quota exceeded.", "times": 1}]})");
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2);
  // The result is 9 although the host's last reply starts with 5: the transfer itself broke. The
  // reply still has to show up in the message.
  EXPECT_EQ(session_.ftpIssueCommand(".STOR /big.boo " + IString(source.string()) + " BINA"), 9);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "552 Quota exceeded.")) << session_.ftpMessageBuffer();
  EXPECT_NE(session_.ftpVASKErrorCode(), 0u);
  const std::string temp = session_.FTPTempFileName("/big.boo").str();
  EXPECT_FALSE(std::filesystem::exists(root_ / temp.substr(1)));
  // The upload went to a temporary name and was never renamed, so the old book is untouched.
  EXPECT_EQ(readFile(root_ / "big.boo"), "old");
  EXPECT_EQ(session_.ftpIssueCommand("PWD"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "257 \"/\"")) << session_.ftpMessageBuffer();
  session_.ftpIssueCommand(".QUIT");
  peer_->stop();
  const std::vector<std::string> log = received();
  // The file being gone is not enough. The log has to show that the session itself deleted the
  // temporary on the host.
  EXPECT_NE(std::find(log.begin(), log.end(), "DELE " + temp), log.end());
}

// The record of names left on hosts, against the peer: each test's own.
class PeerJournalTest : public PeerSessionTest {
protected:
  // A session logged on to the peer (under the host name given), its
  // trace going to the file named.
  std::unique_ptr<AFtpSession> logOn(const std::string &traceName, const IString &host = "")
  {
    // The trace is switched on before the connection is opened, so it covers the whole dialogue,
    // including what the session reports about entries of earlier sessions.
    auto session = std::make_unique<AFtpSession>(0, nullptr);
    session->traceFile->setName((local_ / traceName).string());
    session->traceFile->setActive(1);
    AFtpLogonParameters values(host.isEmpty() ? IString(peer_->host()) : host, kPeerFtpUser, kPeerFtpPassword, "",
                               IString(unsigned(peer_->port())));
    // A check that lets the test go on, because a fatal assertion can only be used in a function
    // returning void and this one returns the session.
    EXPECT_EQ(session->ftpOpenConnection(&values), 2) << session->ftpMessageBuffer();
    return session;
  }
  void quit(AFtpSession &session)
  {
    // QUIT comes first so that its exchange is still traced; switching off then closes the file
    // for traceOf. The session object lives on, and its messages and notes can still be read.
    session.ftpIssueCommand(".QUIT");
    session.traceFile->setActive(0);
  }
  std::string traceOf(const std::string &traceName) const { return readFile(local_ / traceName); }
  long countOf(const std::string &verb) const
  {
    const std::vector<std::string> log = peer_->logLines();
    // Counts the verb alone or followed by a blank, so a longer word that merely starts with the
    // same letters is left out.
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string &l) { return l == verb || l.rfind(verb + " ", 0) == 0; });
  }
  // Has the form of the journal's first field, the address and the port separated by a blank, for
  // lines that a test writes by hand.
  std::string hostKey() const { return peer_->host() + " " + std::to_string(peer_->port()); }

  const std::filesystem::path state_ = base_ / "state";
  const std::filesystem::path journal_ = state_ / "vask" / "ftp-left-on-hosts";
  // Sends the journal into this test's directory instead of the user's own state directory. The
  // base class builds session_ before this variable is set, so the journal tests work with
  // sessions from logOn.
  kvt::test::ScopedEnvironment stateHome_{"XDG_STATE_HOME", state_.string()};
};

// Session X keeps an old copy on the host while its connection stands;
// another session of the same user leaves X's entry alone, and the first
// session after X ended settles it.
TEST_F(PeerJournalTest, ASessionsEntriesAreSettledOnlyAfterItEnded)
{
  writeFile(root_ / "KVTUSER.BOOKS.MYBOOK.BOOK", "old");
  // The first DELE of a KVT name is refused, and only that one. X therefore cannot remove the old
  // copy it put aside, while a later session can.
  startPeer("dataset", R"({"faults": [{"command": "DELE", "match": "KVT", "reply": "550 Not now.", "times": 1}]})");
  const std::filesystem::path source = local_ / "mybook.boo";
  writeFile(source, "new");
  // The lock file of a session that was killed.
  std::filesystem::create_directories(journal_.parent_path());
  writeFile(journal_.parent_path() / "ftp-session-00000000deadbeef.lock", "");
  std::unique_ptr<AFtpSession> x = logOn("x.trace");
  // The store still succeeds: the new book is already under its name and only the old copy is left
  // over, which ftpLeftOnHost then lists.
  ASSERT_EQ(x->ftpIssueCommand(".STOR 'KVTUSER.BOOKS.MYBOOK.BOOK' " + IString(source.string()) + " BINA"), 2)
      << x->ftpMessageBuffer();
  ASSERT_EQ(x->ftpLeftOnHost().size(), 1u);
  ASSERT_EQ(countOf("DELE"), 1);

  std::unique_ptr<AFtpSession> y = logOn("y.trace");
  quit(*y);
  EXPECT_EQ(countOf("DELE"), 1) << "a live session's entry was settled";
  EXPECT_NE(traceOf("y.trace").find("is being sent by another session that is still running"), std::string::npos)
      << traceOf("y.trace");
  // The two files are the new book and the old copy still set aside.
  EXPECT_EQ(namesIn(root_).size(), 2u);

  quit(*x);
  std::unique_ptr<AFtpSession> z = logOn("z.trace");
  quit(*z);
  // One DELE was X's refused attempt, the second is Z's, which the host accepts.
  EXPECT_EQ(countOf("DELE"), 2);
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"KVTUSER.BOOKS.MYBOOK.BOOK"});
  EXPECT_EQ(readFile(root_ / "KVTUSER.BOOKS.MYBOOK.BOOK"), "new");
  EXPECT_FALSE(std::filesystem::exists(journal_));
  // No session's lock file stays, the killed one's included.
  EXPECT_EQ(namesIn(journal_.parent_path()), std::vector<std::string>{"ftp-left-on-hosts.lock"});
}

// A store under a relative name after a CD is recorded under its absolute
// name, so that a later session, in the login directory and under another
// name of the host, finds what was left.
TEST_F(PeerJournalTest, NamesAreRecordedAbsoluteAndSettledUnderAnyNameOfTheHost)
{
  std::filesystem::create_directories(root_ / "up");
  writeFile(root_ / "up" / "mid.boo", "old");
  // The connection breaks at the rename, before a reply, so the session cannot learn how it ended.
  // Both the old book and the temporary copy remain in the directory.
  startPeer("unix", R"({"faults": [{"command": "RNTO", "drop": "before_reply", "times": 1}]})");
  const std::filesystem::path source = local_ / "mid.boo";
  writeFile(source, "new");
  std::unique_ptr<AFtpSession> x = logOn("x.trace");
  ASSERT_EQ(x->ftpIssueCommand("cd up"), 2);
  EXPECT_NE(x->ftpIssueCommand(".STOR mid.boo " + IString(source.string()) + " BINA"), 2);
  ASSERT_EQ(namesIn(root_ / "up").size(), 2u);
  // The test sends no PWD itself. The single one comes from the store, which needs the current
  // directory to turn mid.boo into an absolute name.
  EXPECT_EQ(countOf("PWD"), 1);
  // No QUIT here, as the connection is already gone. Destroying the session must be enough for its
  // entry to count as that of an ended session.
  x.reset();

  // The entry was recorded under the peer's numeric address and this session connects as
  // localhost, so the two must be matched as the same host although their names differ.
  std::unique_ptr<AFtpSession> z = logOn("z.trace", "localhost");
  quit(*z);
  EXPECT_EQ(namesIn(root_ / "up"), std::vector<std::string>{"mid.boo"}) << traceOf("z.trace");
  // Settling an unfinished store drops the new copy; it does not complete the rename afterwards.
  EXPECT_EQ(readFile(root_ / "up" / "mid.boo"), "old");
  EXPECT_FALSE(std::filesystem::exists(journal_));
}

// Journals that others may have written, or lines that name anything but
// this program's temporary names, move nothing on the host; each is named
// in the trace.
TEST_F(PeerJournalTest, PlantedJournalsAndLinesMoveNothingAndAreNamed)
{
  std::filesystem::create_directories(root_ / "up");
  startPeer();
  // Five fields separated by tabs: host, user, target, old copy set aside (empty here) and
  // temporary name. The session field is left off, so no running session protects the entry.
  const std::string valid = hostKey() + "\tkvtuser\t/up/mid.boo\t\t/up/KVT0000A.boo\n";
  const std::filesystem::path vask = journal_.parent_path();
  // The first row spoils the line itself, by swapping the book and the temporary name. The others
  // keep a valid line and change only the owner, mode, links or directory of the journal, so a
  // refusal there cannot be due to the text.
  const struct {
    const char *name;
    std::string line;
    std::function<bool()> plant;  // after the journal is written with the line; false: not here
    const char *traced;
  } cases[] = {
      {"a line naming a real book", hostKey() + "\tkvtuser\t/up/KVT0000A.boo\t\t/up/mid.boo\n", [] { return true; },
       "no temporary name of this program"},
      {"others may write the journal", valid, [&] { std::filesystem::permissions(journal_, std::filesystem::perms(0666)); return true; },
       "is not used"},
      {"another user's journal", valid, [&] { return ::chown(journal_.c_str(), 65534, 65534) == 0; },  // root only
       "is not used"},
      {"a journal with two links", valid, [&] { std::filesystem::create_hard_link(journal_, base_ / "second"); return true; },
       "is not used"},
      {"a link at the journal",
       valid,
       [&] {
         std::filesystem::rename(journal_, base_ / "elsewhere");
         std::filesystem::create_symlink(base_ / "elsewhere", journal_);
         return true;
       },
       "is not used"},
      {"others may write its directory", valid, [&] { std::filesystem::permissions(vask, std::filesystem::perms(0777)); return true; },
       "is not used"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(state_);
    // The two link rows create names outside state_, which the removal above does not reach;
    // creating them again would fail.
    std::filesystem::remove(base_ / "second");
    std::filesystem::remove(base_ / "elsewhere");
    std::filesystem::create_directories(vask);
    // The modes are set explicitly because new directories and files follow the umask. Only what
    // the row plants may be the reason for a refusal.
    std::filesystem::permissions(vask, std::filesystem::perms(0700));
    writeFile(journal_, c.line);
    std::filesystem::permissions(journal_, std::filesystem::perms(0600));
    // Changing the owner needs root. For anyone else this row is left out rather than reported as
    // failed.
    if (!c.plant()) continue;
    writeFile(root_ / "up" / "mid.boo", "a real book");
    writeFile(root_ / "up" / "KVT0000A.boo", "a temporary");
    // One peer serves all rows and its log keeps growing, so the commands are compared with the
    // count before this session.
    const long before = countOf("DELE") + countOf("RNFR");
    std::unique_ptr<AFtpSession> session = logOn("planted.trace");
    quit(*session);
    EXPECT_EQ(countOf("DELE") + countOf("RNFR"), before);
    EXPECT_EQ(namesIn(root_ / "up"), (std::vector<std::string>{"KVT0000A.boo", "mid.boo"}));
    EXPECT_NE(traceOf("planted.trace").find(c.traced), std::string::npos) << traceOf("planted.trace");
  }
}

// A damaged line is named and kept; the entries around it are settled.
TEST_F(PeerJournalTest, DamagedLinesAreNamedAndKept)
{
  std::filesystem::create_directories(root_ / "up");
  writeFile(root_ / "up" / "KVT0000A.boo", "a temporary");
  startPeer();
  std::filesystem::create_directories(journal_.parent_path());
  // The %zz is not a hexadecimal escape, so the line cannot be parsed. The temporary it names does
  // not exist on the host, unlike the one in the valid second line.
  const std::string damaged = hostKey() + "\tkvtuser\t/up/a%zz.boo\t\t/up/KVT0000B.boo";
  writeFile(journal_, damaged + "\n" + hostKey() + "\tkvtuser\t/up/mid.boo\t\t/up/KVT0000A.boo\n");
  std::filesystem::permissions(journal_, std::filesystem::perms(0600));
  std::unique_ptr<AFtpSession> session = logOn("damaged.trace");
  quit(*session);
  EXPECT_TRUE(namesIn(root_ / "up").empty());
  // The settled entry is gone from the journal while the damaged line is kept byte for byte, so
  // the file itself has to stay as well.
  EXPECT_EQ(readFile(journal_), damaged + "\n");
  EXPECT_NE(traceOf("damaged.trace").find("# Line 1 of " + journal_.string() + " is no entry"), std::string::npos)
      << traceOf("damaged.trace");
}

// Where the journal cannot be written, the old copy is not put aside, and
// the message leads with why, not with the host's go-ahead for the rename.
TEST_F(PeerJournalTest, AnUnusableJournalIsNamedBeforeTheOldCopyMoves)
{
  writeFile(root_ / "KVTUSER.BOOKS.MYBOOK.BOOK", "old");
  startPeer("dataset");
  std::filesystem::create_directories(journal_.parent_path());
  // A directory that others may write to makes the session refuse the journal; here this happens
  // while storing, not while settling.
  std::filesystem::permissions(journal_.parent_path(), std::filesystem::perms(0777));
  const std::filesystem::path source = local_ / "mybook.boo";
  writeFile(source, "new");
  std::unique_ptr<AFtpSession> x = logOn("x.trace");
  EXPECT_EQ(x->ftpIssueCommand(".STOR 'KVTUSER.BOOKS.MYBOOK.BOOK' " + IString(source.string()) + " BINA"), 5);
  const IString message = x->ftpMessageBuffer();
  // Searching backwards from position 0 can only match at the start, so this checks that the
  // message leads with the sentence.
  EXPECT_EQ(message.str().rfind("The old copy of 'KVTUSER.BOOKS.MYBOOK.BOOK' was not put aside", 0), 0u) << message;
  EXPECT_TRUE(contains(message, journal_.string() + " is not used: ")) << message;
  quit(*x);
  // One name on the host means that the uploaded temporary was removed too when the store gave up.
  EXPECT_EQ(namesIn(root_), std::vector<std::string>{"KVTUSER.BOOKS.MYBOOK.BOOK"});
  EXPECT_EQ(readFile(root_ / "KVTUSER.BOOKS.MYBOOK.BOOK"), "old");
}

// A host that refuses PWD: the names are recorded under the directory the
// session's CWDs led to, so that the next session, in the logon directory,
// finds them there: the old copy goes back under its name, the new copy
// goes.
TEST_F(PeerJournalTest, AHostThatRefusesPwdIsSettledWhereTheCwdsLed)
{
  // Has no limit on how often it strikes, so the settling session is refused PWD as well and has
  // to do without it.
  const std::string refusedPwd = R"({"command": "PWD", "reply": "502 Command not implemented."})";
  // The rename into the book's name is cut: the new copy stays under its
  // temporary name beside the old copy.
  const std::string renameCut = R"({"command": "RNTO", "match": "mid.boo", "drop": "before_reply", "times": 1})";
  // Every rename into the book's name is refused: the old copy stays aside
  // and the book's name is empty.
  const std::string renameRefused =
      R"({"command": "RNTO", "match": "mid.boo", "reply": "553 Will not overwrite.", "times": 3})";
  // The settled text shows the form in which the name was recorded. After relative CWDs it stays
  // relative to the logon directory, as up/mid.boo; an absolute CWD makes it absolute. A slash at
  // the end is not doubled, and CDUP takes /up/sub back to /up.
  const struct {
    const char *name;
    std::vector<IString> cwds;
    std::string fault;
    const char *settled;  // the settling session's trace holds it
  } cases[] = {
      {"relative CWD, new copy left", {"cd up"}, renameCut, "is removed."},
      {"absolute CWD, new copy left", {"CWD /up"}, renameCut, "is removed."},
      {"relative CWD, old copy aside", {"cd up"}, renameRefused, "is back under its name up/mid.boo."},
      {"absolute CWD, old copy aside", {"CWD /up/"}, renameRefused, "is back under its name /up/mid.boo."},
      {"CWD below, then CDUP", {"CWD /", "cd up/sub", "CDUP"}, renameRefused, "is back under its name /up/mid.boo."},
  };
  const std::filesystem::path source = local_ / "mid.boo";
  writeFile(source, "new");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The peer has to end before the directory it serves is removed; a new one with this row's
    // faults is started once the tree stands again.
    peer_.reset();
    std::filesystem::remove_all(root_);
    std::filesystem::remove_all(state_);
    std::filesystem::create_directories(root_ / "up" / "sub");
    writeFile(root_ / "up" / "mid.boo", "old");
    // The three refusals of the second fault must be used up by the storing session, since the
    // settling session has to succeed with the same rename.
    startPeer("unix", R"({"faults": [)" + refusedPwd + ", " + c.fault + "]}");
    std::unique_ptr<AFtpSession> x = logOn("x.trace");
    for (const IString &cwd : c.cwds) ASSERT_EQ(x->ftpIssueCommand(cwd), 2) << cwd;
    EXPECT_NE(x->ftpIssueCommand(".STOR mid.boo " + IString(source.string()) + " BINA"), 2);
    // The session did ask for its directory and was refused, so the name it records can only come
    // from the CWDs it followed.
    ASSERT_EQ(peer_->faultsFired().front(), "PWD");
    // Two copies are on the host, one under a name of ours.
    ASSERT_EQ(namesIn(root_ / "up").size(), 3u);
    quit(*x);
    x.reset();

    std::unique_ptr<AFtpSession> z = logOn("z.trace");
    quit(*z);
    EXPECT_EQ(namesIn(root_ / "up"), (std::vector<std::string>{"mid.boo", "sub"})) << traceOf("z.trace");
    // In both kinds of row the book ends up with its old contents: either it never moved, or it
    // was renamed back.
    EXPECT_EQ(readFile(root_ / "up" / "mid.boo"), "old");
    EXPECT_NE(traceOf("z.trace").find(c.settled), std::string::npos) << traceOf("z.trace");
    EXPECT_FALSE(std::filesystem::exists(journal_));
  }
}

// What the settling traces is what the host did: "removed" only after a
// DELE it accepted; a name it does not have (another session may have
// settled it) is "not on the host". Where neither the book's name nor its
// old copy is there, nothing of the entry moves and it stays for the next
// session.
TEST_F(PeerJournalTest, SettlingTracesWhatTheHostDidAndKeepsAnOldCopyItCannotFind)
{
  const std::string temp = "/up/KVT0000A.boo";
  const std::string aside = "/up/KVT0000B.boo";
  // In the last row the temporary is the only copy of the book on the host. It must stay although
  // its name is known, and the entry has to stay with it.
  const struct {
    const char *name;
    std::vector<std::string> onHost;  // files of /up before the settling
    std::string asideOfEntry;
    std::vector<std::string> traced;
    std::vector<std::string> after;  // files of /up after it
    bool kept;                       // the entry stays in the journal
  } cases[] = {
      {"temporary removed", {"KVT0000A.boo", "mid.boo"}, "", {temp + " is removed."}, {"mid.boo"}, false},
      {"temporary already gone", {"mid.boo"}, "", {temp + " is not on the host."}, {"mid.boo"}, false},
      {"old copy already moved back", {"mid.boo"}, aside, {aside + " is not on the host.", temp + " is not on the host."},
       {"mid.boo"}, false},
      {"neither the book nor its old copy",
       {"KVT0000A.boo"},
       aside,
       {"Neither /up/mid.boo nor its old copy " + aside + " is on the host: the record of them is kept."},
       {"KVT0000A.boo"},
       true},
  };
  startPeer();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_ / "up");
    std::filesystem::create_directories(root_ / "up");
    // Each file holds its own name as contents.
    for (const std::string &name : c.onHost) writeFile(root_ / "up" / name, name);
    std::filesystem::remove_all(state_);
    std::filesystem::create_directories(journal_.parent_path());
    const std::string line = hostKey() + "\tkvtuser\t/up/mid.boo\t" + c.asideOfEntry + "\t" + temp + "\n";
    writeFile(journal_, line);
    std::filesystem::permissions(journal_, std::filesystem::perms(0600));
    std::filesystem::remove(local_ / "settle.trace");
    std::unique_ptr<AFtpSession> session = logOn("settle.trace");
    quit(*session);
    const std::string trace = traceOf("settle.trace");
    for (const std::string &part : c.traced) EXPECT_NE(trace.find(part), std::string::npos) << part << "\n" << trace;
    // In rows that delete nothing, the trace must not claim a removal anywhere, not only lack it
    // among the expected lines.
    if (c.traced.front().find("is removed") == std::string::npos) {
      EXPECT_EQ(trace.find("is removed"), std::string::npos) << trace;
    }
    EXPECT_EQ(namesIn(root_ / "up"), c.after);
    EXPECT_EQ(std::filesystem::exists(journal_), c.kept);
    // The user hears of an entry that stays, and what comes of it.
    std::string notes;
    for (const IString &note : session->ftpEarlierLeftoverNotes()) notes += note.str() + "\n";
    if (c.kept) {
      // Compares only the three name fields, so the test does not depend on the rest of the line
      // being rewritten in the same form.
      EXPECT_NE(readFile(journal_).find("/up/mid.boo\t" + aside + "\t" + temp), std::string::npos) << readFile(journal_);
      EXPECT_EQ(notes, "An earlier session put the old copy of /up/mid.boo aside as " + aside +
                           ", but neither name is on the host now: nothing was changed, and the next session with "
                           "this host looks for them again.\n");
      EXPECT_NE(session->ftpLeftOnHostText().str().find("neither name is on the host now"), std::string::npos);
    } else {
      EXPECT_EQ(notes, "");
    }
  }
}

// An entry whose session's lock another machine holds: only that machine
// can tell whether the session runs, so the user is asked whether to break
// the lock. Yes settles the entry; No leaves it and says that the next
// session asks again.
TEST_F(PeerJournalTest, AnotherMachinesSessionLockIsBrokenOnlyOnTheUsersWord)
{
  const std::string temp = "/up/KVT0000A.boo";
  const std::string session = "ftp-session-0123456789abcdef.lock";
  // Starts from a genuine stamp of this process and changes only host, machine and user. The lock
  // file is therefore well formed and differs just in whose it is.
  kvt::os::ProcessStamp stamp = kvt::os::thisProcess();
  stamp.host = "machine-b";
  stamp.machine = "0123456789abcdef0123456789abcdef";
  stamp.user = "kvtuser";
  startPeer();
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    std::filesystem::remove_all(root_ / "up");
    std::filesystem::create_directories(root_ / "up");
    writeFile(root_ / "up" / "mid.boo", "the book");
    writeFile(root_ / "up" / "KVT0000A.boo", "a new copy");
    std::filesystem::remove_all(state_);
    std::filesystem::create_directories(journal_.parent_path());
    writeFile(journal_.parent_path() / session, kvt::os::stampText(stamp));
    writeFile(journal_, hostKey() + "\tkvtuser\t/up/mid.boo\t\t" + temp + "\t" + session + "\n");
    std::filesystem::permissions(journal_, std::filesystem::perms(0600));
    // Clears the boxes recorded in the round before, so that the count of one below belongs to
    // this round. Scripting is then enabled again, and whatever it reports as a failure fails the
    // test.
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    // The answer has to be waiting before the logon, because the question comes up inside the
    // session's calls.
    kvt::uitest::answerMessageBox(yes ? IMessageBox::yes : IMessageBox::no, "Break the lock?");
    std::unique_ptr<AFtpSession> s = logOn("break.trace");
    quit(*s);
    const std::vector<kvt::uitest::MessageBoxRecord> boxes = kvt::uitest::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.includes("kvtuser on machine-b since ")) << boxes[0].text;
    EXPECT_TRUE(boxes[0].text.includes(temp.c_str())) << boxes[0].text;
    const std::vector<std::string> after =
        yes ? std::vector<std::string>{"mid.boo"} : std::vector<std::string>{"KVT0000A.boo", "mid.boo"};
    EXPECT_EQ(namesIn(root_ / "up"), after);
    // Yes removes the temporary, the entry and the lock file together; No leaves all three as they
    // were.
    EXPECT_EQ(std::filesystem::exists(journal_), !yes);
    EXPECT_EQ(std::filesystem::exists(journal_.parent_path() / session), !yes);
    std::string notes;
    for (const IString &note : s->ftpEarlierLeftoverNotes()) notes += note.str();
    if (yes) {
      EXPECT_EQ(notes, "");
    } else {
      EXPECT_NE(notes.find("Not settled: " + temp), std::string::npos) << notes;
      EXPECT_NE(notes.find("the next session with this host asks again."), std::string::npos) << notes;
    }
  }
  // Leaves no scripted answer or failure handler behind for the tests that follow in the same
  // process.
  kvt::uitest::resetScripts();
}

// A STOR the host does not answer within the reply limit (the limit under
// test, set short): the message leads with the missing reply, not with an
// error the host never returned.
TEST_F(PeerJournalTest, AStoreTheHostDoesNotAnswerSaysSo)
{
  const std::filesystem::path release = base_ / "release";
  // The peer holds back its answer to STOR until the file named here exists, so the test decides
  // when the host goes on.
  startPeer("unix", R"({"faults": [{"command": "STOR", "hold": ")" + release.string() + R"(", "times": 1}]})");
  const std::filesystem::path source = local_ / "a.boo";
  writeFile(source, "new");
  std::unique_ptr<AFtpSession> x = logOn("x.trace");
  // Set after the logon, so that only the store runs under the limit of one second.
  x->setFtpTimeLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)});
  EXPECT_EQ(x->ftpIssueCommand(".STOR /a.boo " + IString(source.string()) + " BINA"), 9);
  // Written only after the store has given up; earlier, the reply would arrive in time. The peer
  // can then finish its command, which the last line waits for.
  writeFile(release, "");
  ASSERT_EQ(peer_->faultsFired(), std::vector<std::string>{"STOR"});
  const std::string message = x->ftpMessageBuffer().str();
  EXPECT_EQ(message.rfind("The host did not answer the command below.\n\nSTOR /KVT", 0), 0u) << message;
  EXPECT_TRUE(contains(message, "Host has stopped responding.")) << message;
  EXPECT_FALSE(contains(message, "Error returned from host.")) << message;
  ASSERT_TRUE(peer_->waitUntilSettled());
}

}  // namespace

// The data port is announced by PORT on an IPv4 connection and by EPRT on an
// IPv6 one; a host that refuses the announcement is said to refuse active
// mode.
struct FamilyCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char *name;
  const char *address;
  // A prefix only: it stops before the port, which differs from transfer to transfer.
  const char *announcement;  // how the data port is announced
  const char *otherVerb;     // never sent on this connection
};

const FamilyCase familyCases[] = {
    {"Ipv4", "127.0.0.1", "PORT 127,0,0,1,", "EPRT"},
    {"Ipv6", "::1", "EPRT |2|::1|", "PORT"},
};

class PeerFamilyTest : public PeerSessionTest, public ::testing::WithParamInterface<FamilyCase> {
protected:
  void startPeerOn(const FamilyCase &c, const std::string &config = {})
  {
    // Fills the peer_ of the base fixture, so logon() and received() work unchanged on either
    // address family.
    peer_ = kvt::test::startFtpPeer(root_, "unix", config, {"--listen", c.address});
  }
};

TEST_P(PeerFamilyTest, TransfersAnnounceTheDataPortInTheConnectionsFamily)
{
  const FamilyCase &c = GetParam();
  // Listening on the address is tried first, since a machine without IPv6 could not start the peer
  // there; the test is then skipped rather than failed. The probe is closed before the peer
  // starts.
  kvt::Socket probe;
  if (!probe.listen(*kvt::SocketAddress::fromNumeric(c.address)))
    GTEST_SKIP() << "this machine has no address " << c.address;
  probe.close();

  startPeerOn(c);
  ASSERT_EQ(peer_->host(), c.address);
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2) << session_.ftpMessageBuffer();
  EXPECT_EQ(session_.ftpHostAddress(), c.address);

  std::string contents;
  // The multiplication is done in unsigned arithmetic, where wrapping round is well defined. It
  // yields scattered bytes that are the same in every run.
  for (int i = 0; i < 200000; ++i) contents += static_cast<char>((i * 2654435761u) >> 13);
  std::filesystem::path source = local_ / "book.boo";
  writeFile(source, contents);
  ASSERT_EQ(session_.ftpIssueCommand(".STOR /book.boo " + IString(source.string()) + " BINA"), 2)
      << session_.ftpMessageBuffer();
  // Compared inside EXPECT_TRUE so that a failure does not print 200000 bytes twice.
  EXPECT_TRUE(readFile(root_ / "book.boo") == contents);
  EXPECT_FALSE(std::filesystem::exists(root_ / "KVTXTEMP.boo"));
  std::filesystem::path copy = local_ / "copy.boo";
  ASSERT_EQ(session_.ftpIssueCommand(".RETR /book.boo " + IString(copy.string()) + " BINA"), 2)
      << session_.ftpMessageBuffer();
  EXPECT_TRUE(readFile(copy) == contents);
  EXPECT_EQ(session_.ftpIssueCommand("ls"), 2);
  EXPECT_TRUE(contains(session_.ftpMessageBuffer(), "book.boo\r\n")) << session_.ftpMessageBuffer();
  session_.ftpIssueCommand(".QUIT");
  peer_->stop();

  const std::vector<std::string> log = received();
  auto startsWith = [](const std::string &prefix) {
    // The prefix is captured by value because the returned predicate outlives the argument it was
    // made from.
    return [prefix](const std::string &line) { return line.rfind(prefix, 0) == 0; };
  };
  // STOR, RETR and ls each open a data connection of their own and announce it anew, which makes
  // three.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), startsWith(c.announcement)), 3) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), startsWith(c.otherVerb)), 0) << ::testing::PrintToString(log);
}

TEST_P(PeerFamilyTest, RefusedAnnouncementSaysTheHostRefusesActiveMode)
{
  const FamilyCase &c = GetParam();
  kvt::Socket probe;
  if (!probe.listen(*kvt::SocketAddress::fromNumeric(c.address)))
    GTEST_SKIP() << "this machine has no address " << c.address;
  probe.close();

  // The first four characters are the verb, PORT or EPRT, so the fault hits the announcement this
  // connection uses.
  const std::string verb = std::string(c.announcement).substr(0, 4);
  startPeerOn(c, R"({"faults": [{"command": ")" + verb + R"(", "reply": "500 Active mode is not allowed."}]})");
  AFtpLogonParameters values = logon();
  ASSERT_EQ(session_.ftpOpenConnection(&values), 2) << session_.ftpMessageBuffer();
  writeFile(local_ / "book.boo", "book");
  // The 9 is the session's own result, not the 5 of the host's reply, which still has to appear in
  // the message.
  EXPECT_EQ(session_.ftpIssueCommand(".STOR /book.boo " + IString((local_ / "book.boo").string())), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 220u);
  const IString message = session_.ftpMessageBuffer();
  EXPECT_TRUE(contains(message, "500 Active mode is not allowed.")) << message;
  EXPECT_TRUE(contains(message, "Error sending our port address to the host. The host refuses active mode"))
      << message;
  session_.ftpIssueCommand(".QUIT");
  peer_->stop();
  const std::vector<std::string> log = received();
  // Once the announcement is refused the transfer command is never sent, so nothing can have been
  // created on the host.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("STOR", 0) == 0; }), 0);
  EXPECT_TRUE(std::filesystem::is_empty(root_));
}

// Runs each PeerFamilyTest once per address family and takes the suffix of the test name from the
// row instead of its index.
INSTANTIATE_TEST_SUITE_P(Families, PeerFamilyTest, ::testing::ValuesIn(familyCases),
                         [](const auto &info) { return std::string(info.param.name); });
