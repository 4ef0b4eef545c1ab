// The FTP session against the scripted peer: exact replies, faults and the
// dialogue the host received.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "foundation/atracestream.h"
#include "ftp/aftpsession.h"
#include "ftp/ftphostjournal.h"
#include "peers/scriptedpeer.h"
#include "platform/os/ithread.h"
#include "statuswindow.h"
#include "platform/os/temporaries.h"
#include "support/filecontents.h"
#include "support/plainuser.h"
#include "support/refusedport.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"
#include "support/deadline.h"

using namespace std::chrono_literals;
using kvt::test::ScriptedPeer;

namespace {

using kvt::test::readFile;
using kvt::test::writeFile;

class ScriptedSessionTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    statusWindow_ = std::make_unique<StatusWindow>(dir_ / "status");
  }

  void TearDown() override
  {
    statusWindow_.reset();
  }

  unsigned char connect()
  {
    peer_.start();
    return session_.ftpIssueCommand(".HOST 127.0.0.1 " + IString(unsigned(peer_.port())));
  }

  // The script ran to its end without a surprise.
  void expectScriptDone()
  {
    ASSERT_TRUE(peer_.waitUntilDone(kvt::test::eventDeadline));
    for (const std::string &failure : peer_.failures()) ADD_FAILURE() << "peer: " << failure;
  }

  // What reached the status window's file; later lines are not recorded.
  std::string traceWindow() { return statusWindow_->text(); }

  std::vector<std::string> leftovers() const
  {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir_))
      if (kvt::os::prim::isTemporaryName(entry.path().filename().string()))
        names.push_back(entry.path().filename().string());
    return names;
  }

  ScriptedPeer peer_;
  AFtpSession session_{0, nullptr};
  kvt::test::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.path();
  // The record of names left on hosts is the test's own.
  kvt::test::ScopedEnvironment stateHome_{"XDG_STATE_HOME", (dir_ / "state").string()};
  std::unique_ptr<StatusWindow> statusWindow_;
};

TEST_F(ScriptedSessionTest, MultiLineRepliesKeepInnerAndUncodedLines)
{
  peer_.send("220 ready\r\n")
      .expect("NOOP")
      .send("150-first\r\nno code here\r\n150-again\r\n150 last\r\n")
      .expect("NOOP")
      .send("230-welcome\r\n123 inner\r\n230 done\r\n");
  ASSERT_EQ(connect(), 2);

  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 1);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\n150-first\r\nno code here\r\n150-again\r\n150 last\r\n");
  EXPECT_EQ(session_.ftpVASKErrorCode(), 222u);

  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\n230-welcome\r\n123 inner\r\n230 done\r\n");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, PreliminaryGreetingIsFollowedByTheRealOne)
{
  peer_.send("120 wait a moment\r\n").send("220 ready\r\n");
  EXPECT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "120 wait a moment\r\n220 ready\r\n");
  EXPECT_EQ(session_.ftpHostAddress(), "127.0.0.1");
  EXPECT_NE(traceWindow().find("# Initial response from host FTP server at 127.0.0.1\r\n"), std::string::npos);
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, RefusingGreetingClosesTheConnection)
{
  peer_.send("421 too many users\r\n").silent();
  EXPECT_EQ(connect(), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 244u);
  EXPECT_EQ(session_.ftpMessageBuffer(), "Unexpected return code 4 from the host.\n421 too many users\r\n");
  EXPECT_EQ(session_.ftpHostAddress(), "0.0.0.0");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, LoneCrAndLoneLfEndLines)
{
  peer_.send("220-one\r220-two\n220-three\r\n220 four\r")
      .expect("NOOP")
      // The LF of the CR that ended the greeting arrives late.
      .send("\n200 fine\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "220-one\r\n220-two\r\n220-three\r\n220 four\r\n");
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\n200 fine\r\n");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, LongLinesArriveWholeAndOnlyTheirStartCarriesACode)
{
  // The second 254-byte piece of this line begins like a final line.
  std::string longInner = "220-" + std::string(250, 'a') + "220 not the end" + std::string(100, 'b') + "\r\n";
  std::string longFinal = "200 " + std::string(400, 'c') + "\r\n";
  peer_.send(longInner + "220 end\r\n")
      .expect("NOOP")
      .send(longFinal)
      .expect("NOOP")
      .send("201 next\r\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), longInner + "220 end\r\n");
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\n" + longFinal);
  // Nothing of the long line is left to be taken for the next reply.
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\n201 next\r\n");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, ReplyCutOffByTheHostIsAFailure)
{
  peer_.send("220 ready\r\n").expect("NOOP").send("200-partial\r\n").closeConnection();
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 233u);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\nConnection with host ended unexpectedly.\n200-partial\r\n");

  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 238u);
  EXPECT_EQ(session_.ftpMessageBuffer(), "Error sending data to the host.");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, SilentHostRunsOutOfTimeAndLaterCommandsFailAtSending)
{
  session_.setFtpTimeLimits({200ms, 200ms});
  peer_.send("220 ready\r\n").expect("NOOP").silent();
  ASSERT_EQ(connect(), 2);

  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 232u);
  EXPECT_EQ(session_.ftpWinsockErrorCode(), 10004u);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\nHost has stopped responding.");

  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 238u);
  expectScriptDone();
  // The expired connection was given up with a QUIT and closed, so the
  // second NOOP never left.
  EXPECT_EQ(peer_.lines(), (std::vector<std::string>{"NOOP\r\n", "QUIT\r\n"}));
}

TEST_F(ScriptedSessionTest, SilentGreetingFailsTheConnection)
{
  session_.setFtpTimeLimits({200ms, 200ms});
  peer_.silent();
  EXPECT_EQ(connect(), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 244u);
  EXPECT_EQ(session_.ftpMessageBuffer(), "Host has stopped responding.");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, PasswordsAndAccountsNeverLeaveTheSessionInTheClear)
{
  std::filesystem::path tracePath = dir_ / "KVTVASKW.FTP";
  std::filesystem::path debugPath = dir_ / "debug.txt";
  debug_file.open(debugPath.string());
  session_.traceFile->setName(tracePath.string());
  session_.traceFile->setActive(1);

  peer_.send("220 ready\r\n")
      .expect("USER bob\r\n")
      .send("331 password please\r\n")
      .expect("PASS Se cret\r\n")
      .send("332 account please\r\n")
      .expect("ACCT acc1\r\n")
      .send("230 in\r\n")
      .expect("PASS quoted9\r\n")
      .send("230 again\r\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".USER bob"), 3);
  EXPECT_EQ(session_.ftpIssueCommand(".PASS Se cret"), 3);
  EXPECT_EQ(session_.ftpMessageBuffer(), "PASS *******\r\n332 account please\r\n");
  EXPECT_EQ(session_.ftpIssueCommand("acct acc1"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "ACCT ****\r\n230 in\r\n");
  EXPECT_EQ(session_.ftpIssueCommand("quote pass quoted9"), 2);
  expectScriptDone();
  session_.traceFile->setActive(0);
  debug_file.close();

  std::string trace = readFile(tracePath);
  EXPECT_EQ(trace,
            "# Initial response from host FTP server at 127.0.0.1\r\n"
            "220 ready\r\n"
            "\r\nUSER bob\r\n331 password please\r\n"
            "\r\nPASS *******\r\n332 account please\r\n"
            "\r\nACCT ****\r\n230 in\r\n"
            "\r\nPASS *******\r\n230 again\r\n");
  // The status window shows and keeps the masked commands.
  const std::string field = statusWindow_->fieldEndingWith("PASS *******\r\n230 again\r\n");
  const std::string statusFile = traceWindow();
  for (const std::string &text : {field, statusFile}) {
    EXPECT_NE(text.find("\r\nPASS *******\r\n332 account please\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ACCT ****\r\n230 in\r\n"), std::string::npos) << text;
  }
  for (const std::string &text : {trace, field, statusFile, readFile(debugPath)}) {
    EXPECT_EQ(text.find("Se cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("acc1"), std::string::npos) << text;
    EXPECT_EQ(text.find("quoted9"), std::string::npos) << text;
  }
}

// Right after the logon, before anything else, the session settles what
// earlier sessions of this user left on this host: an old copy goes back
// where its target is missing, the temporaries go, and a name the host
// keeps (its DELE refused, RNFR finds it) stays in the record.
TEST_F(ScriptedSessionTest, TheLogonSettlesWhatEarlierSessionsLeftOnTheHost)
{
  peer_.send("220 ready\r\n")
      .expect("USER bob\r\n").send("331 password please\r\n")
      .expect("PASS pw\r\n").send("230 in\r\n")
      .expect("RNFR /u/a.boo\r\n").send("550 No such file\r\n")
      .expect("RNFR /u/KVTAAAAA.boo\r\n").send("350 ready\r\n")
      .expect("RNTO /u/a.boo\r\n").send("250 renamed\r\n")
      .expect("DELE /u/KVTTTTTT.boo\r\n").send("250 deleted\r\n")
      .expect("DELE /u/KVTUUUUU.boo\r\n").send("550 Permission denied\r\n")
      .expect("RNFR /u/KVTUUUUU.boo\r\n").send("350 ready\r\n")
      .expect("NOOP\r\n").send("200 ok\r\n");
  ASSERT_EQ(connect(), 2);
  const std::string host = "127.0.0.1 " + std::to_string(peer_.port());
  kvt::ftp::HostJournal journal;
  const kvt::ftp::LeftOnHost putAside{host, "bob", "/u/a.boo", "/u/KVTAAAAA.boo", "/u/KVTTTTTT.boo", ""};
  const kvt::ftp::LeftOnHost kept{host, "bob", "/u/b.boo", "", "/u/KVTUUUUU.boo", ""};
  const kvt::ftp::LeftOnHost otherUser{host, "ann", "/u/c.boo", "", "/u/KVTVVVVV.boo", ""};
  for (const auto &entry : {putAside, kept, otherUser}) ASSERT_TRUE(journal.record(entry));

  EXPECT_EQ(session_.ftpIssueCommand(".USER bob"), 3);
  EXPECT_EQ(session_.ftpIssueCommand(".PASS pw"), 2);
  // The logon's own reply is what the caller reads.
  EXPECT_EQ(session_.ftpMessageBuffer(), "PASS **\r\n230 in\r\n");
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 2);
  expectScriptDone();

  std::vector<kvt::ftp::LeftOnHost> left;
  ASSERT_TRUE(journal.entriesFor(host, "bob", left));
  EXPECT_EQ(left, std::vector<kvt::ftp::LeftOnHost>{kept});
  ASSERT_TRUE(journal.entriesFor(host, "ann", left));
  EXPECT_EQ(left, std::vector<kvt::ftp::LeftOnHost>{otherUser});
  const std::string trace = traceWindow();
  EXPECT_NE(trace.find("# Removing what earlier sessions left on this host (2 files).\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("# The old copy /u/KVTAAAAA.boo is back under its name /u/a.boo.\r\n"), std::string::npos);
  EXPECT_NE(trace.find("# Still on the host: /u/KVTUUUUU.boo\r\n"), std::string::npos) << trace;
}

TEST(FtpInterpreter, VerbsThatOnlyDotFormsMaySendAreRefusedUnsent)
{
  AFtpSession session(0, nullptr);
  const char *refused[] = {"QUIT",          "quit now",     "User bob",    "STOR a b",    "retrieve x",
                           "ABOR",          "REIN",         "GET a",       "put a",       "HOST x",
                           "OR",            "uit",          "quote quit",  "LITERAL user x",
                           "quote",         "  literal  "};
  for (const char *line : refused) {
    EXPECT_EQ(session.ftpIssueCommand(line), 2) << line;
    EXPECT_NE(session.ftpMessageBuffer().str().find("command is not supported within the VASK"), std::string::npos)
        << line;
    // Nothing was tried: sending on no connection would have set 238.
    EXPECT_EQ(session.ftpVASKErrorCode(), 0u) << line;
  }
}

TEST(FtpInterpreter, LinesAnsweredWithoutTheHost)
{
  const auto dir = std::filesystem::temp_directory_path() / ("ftp-interpreter-" + std::to_string(::getpid()));
  StatusWindow status(dir);
  AFtpSession session(0, nullptr);
  EXPECT_EQ(session.ftpIssueCommand("   "), 2);
  EXPECT_EQ(session.ftpIssueCommand("# Copy Of Shelf"), 2);
  EXPECT_EQ(session.ftpIssueCommand(".open anything"), 2);
  EXPECT_EQ(session.ftpIssueCommand("cd"), 2);
  EXPECT_EQ(session.ftpMessageBuffer(), "cd\r\n200 No directory specified");
  EXPECT_EQ(status.text(), "# Copy Of Shelf\r\n");
  std::filesystem::remove_all(dir);

  // Without a connection a command fails at sending.
  EXPECT_EQ(session.ftpIssueCommand("NOOP"), 9);
  EXPECT_EQ(session.ftpVASKErrorCode(), 238u);
  EXPECT_EQ(session.ftpMessageBuffer(), "Error sending data to the host.");
}

class RefusingHost : public ::testing::TestWithParam<const char *> {};

TEST_P(RefusingHost, SaysTheHostRefusedTheConnection)
{
  const char *host = GetParam();
  const kvt::test::RefusedPort refused{host};
  if (refused.port() == 0) GTEST_SKIP() << "this machine has no address " << host;
  const std::uint16_t port = refused.port();

  AFtpSession session(0, nullptr);
  EXPECT_EQ(session.ftpIssueCommand(IString(".HOST ") + host + " " + IString(unsigned(port))), 9);
  EXPECT_EQ(session.ftpVASKErrorCode(), 206u);
  EXPECT_EQ(session.ftpWinsockErrorCode(), 10061u);
  EXPECT_EQ(session.ftpMessageBuffer(), IString("Host ") + host + " refused the connection");
  EXPECT_EQ(session.ftpHostAddress(), "0.0.0.0");
}

INSTANTIATE_TEST_SUITE_P(Families, RefusingHost, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto &info) { return std::string(info.index == 0 ? "Ipv4" : "Ipv6"); });

// A bracketed IPv6 address, with the port after it or apart, is an
// address to connect to, not a name to look up.
TEST(FtpInterpreter, BracketedAddressesAreConnectedTo)
{
  const kvt::test::RefusedPort refused{"::1", "127.0.0.1"};
  if (refused.port() == 0) GTEST_SKIP() << "this machine has no address ::1";
  const IString port(unsigned(refused.port()));
  for (const IString &line : {".HOST [::1] " + port, ".HOST [::1]:" + port, ".HOST 127.0.0.1:" + port}) {
    AFtpSession session(0, nullptr);
    EXPECT_EQ(session.ftpIssueCommand(line), 9) << line;
    EXPECT_EQ(session.ftpVASKErrorCode(), 206u) << line;
    EXPECT_EQ(session.ftpWinsockErrorCode(), 10061u) << line;
  }
  AFtpSession session(0, nullptr);
  EXPECT_EQ(session.ftpIssueCommand(".HOST [nohost.invalid]"), 9);
  EXPECT_EQ(session.ftpVASKErrorCode(), 204u);
  EXPECT_EQ(session.ftpMessageBuffer(), "Host [nohost.invalid] cannot be found");
}

TEST(FtpInterpreter, HostThatCannotBeResolvedIsNotFound)
{
  AFtpSession session(0, nullptr);
  EXPECT_EQ(session.ftpIssueCommand(".HOST nohost.invalid 21"), 9);
  EXPECT_EQ(session.ftpVASKErrorCode(), 204u);
  EXPECT_EQ(session.ftpMessageBuffer(), "Host nohost.invalid cannot be found");
  // Without a reachable name server the resolver can only say "try again".
  EXPECT_TRUE(session.ftpWinsockErrorCode() == 11001u || session.ftpWinsockErrorCode() == 11002u)
      << session.ftpWinsockErrorCode();
}

TEST_F(ScriptedSessionTest, AliasesQuotingAndTheSiteRecorder)
{
  peer_.send("220 ready\r\n")
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("TYPE I\r\n").send("200 binary\r\n")
      .expect("CWD /books\r\n").send("250 ok\r\n")
      .expect("SITE RECFM=FB\r\n").send("200 site ok\r\n")
      .expect("SITE BAD\r\n").send("500 no\r\n")
      .expect("QUIT\r\n").send("500 not now\r\n");
  ASSERT_EQ(connect(), 2);
  session_.siteCommands->setSaving(1);
  EXPECT_EQ(session_.ftpIssueCommand("asci"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("binary"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("cd /books"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("quote site RECFM=FB"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("site BAD"), 5);
  EXPECT_EQ(session_.siteCommands->list(), "SITE RECFM=FB\n");
  // A line that would carry a second command is refused and not sent.
  EXPECT_EQ(session_.ftpIssueCommand("NOOP\r\nDELE x"), 6);
  EXPECT_EQ(session_.ftpIssueCommand(".quit"), 5);
  EXPECT_NE(traceWindow().find("Closing FTP connection...\r\n"), std::string::npos);
  // QUIT ended the connection even though the host did not agree.
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 238u);
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, ListingsWithAndWithoutTheHostsMessages)
{
  peer_.send("220 ready\r\n")
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT 127,0,0,1,").send("200 port ok\r\n")
      .expect("LIST /d\r\n").send("150 here it comes\r\n")
      .connectData().sendData("a.boo\nb.boo\r\nc.boo\r").closeData()
      .send("226 done\r\n")
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT 127,0,0,1,").send("200 port ok\r\n")
      .expect("LIST\r\n").send("150 here\r\n")
      .connectData().sendData("x.boo\r\n").closeData()
      .send("226 done\r\n")
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("NLST nothing\r\n").send("550 no such directory\r\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpIssueCommand("dir /d"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "150 here it comes\r\na.boo\r\nb.boo\r\nc.boo\r\n226 done\r\n");
  EXPECT_EQ(session_.ftpIssueCommand(".LIST"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "x.boo\r\n");
  EXPECT_EQ(session_.ftpIssueCommand("ls nothing"), 5);
  EXPECT_EQ(session_.ftpMessageBuffer(), "550 no such directory\r\n");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, HostThatNeverOpensTheDataConnection)
{
  session_.setFtpTimeLimits({kvt::test::eventDeadline, 200ms});
  // The host's own failure reply comes after the wait for the data
  // connection ran out; it belongs to the listing, not to the next command.
  peer_.send("220 ready\r\n")
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("LIST\r\n").send("150 here it comes\r\n")
      .delay(400ms).send("425 Can't open data connection.\r\n")
      .expect("NOOP\r\n").send("200 still here\r\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpIssueCommand("dir"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 221u);
  EXPECT_EQ(session_.ftpWinsockErrorCode(), 10004u);
  // The host's reply read after the failure goes with it.
  EXPECT_EQ(session_.ftpMessageBuffer(),
            "Unable to obtain a local data socket.\r\n425 Can't open data connection.\r\n");
  // The control connection is still usable and in step.
  EXPECT_EQ(session_.ftpIssueCommand("NOOP"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "NOOP\r\n200 still here\r\n");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, HostSilentAfterAFailedDataConnectionIsLeft)
{
  session_.setFtpTimeLimits({300ms, 100ms});
  peer_.send("220 ready\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/a.boo\r\n").send("150 sending\r\n")
      .silent();
  ASSERT_EQ(connect(), 2);
  const std::filesystem::path target = dir_ / "a.boo";
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/a.boo " + IString(target.string())), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 221u);
  // No final reply in time: the connection was closed, as after any time-out.
  EXPECT_EQ(session_.ftpIssueCommand("PWD"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 238u);
  expectScriptDone();
  // The connection was given up with a QUIT; PWD never left.
  ASSERT_EQ(peer_.lines().size(), 3u);
  EXPECT_EQ(peer_.lines()[1], "RETR /h/a.boo\r\n");
  EXPECT_EQ(peer_.lines()[2], "QUIT\r\n");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScriptedSessionTest, BrokenDataConnectionsLeaveTheSessionInStep)
{
  std::filesystem::path target = dir_ / "keep.boo";
  writeFile(target, "old contents");
  const char *reset = "426 Connection reset; transfer aborted.\r\n";
  const std::string temp = session_.FTPTempFileName("/u/book.boo").str();
  peer_.send("220 ready\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/big.boo\r\n").send("150 sending\r\n")
      .connectData().sendData("partial").resetData().send(reset)
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("LIST\r\n").send("150 here\r\n")
      .connectData().sendData("a.boo\r\n").resetData().send(reset)
      .expect("PORT").send("200 port ok\r\n")
      .expect("STOR " + temp + "\r\n").send("150 send it\r\n")
      .connectData().resetData().send(reset)
      // The partial temporary goes while the control connection stands.
      .expect("DELE " + temp + "\r\n").send("250 deleted\r\n")
      .expect("PWD\r\n").send("257 \"/h\" is the current directory\r\n")
      .expect("QUIT").send("221 bye\r\n");
  ASSERT_EQ(connect(), 2);

  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/big.boo " + IString(target.string())), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 245u);
  EXPECT_EQ(session_.ftpWinsockErrorCode(), 10054u);
  EXPECT_EQ(session_.ftpMessageBuffer(), std::string("Connection with host ended unexpectedly.\r\n") + reset);
  EXPECT_EQ(session_.ftpIssueCommand("dir"), 9);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 232u);
  EXPECT_EQ(session_.ftpWinsockErrorCode(), 10054u);
  // An upload larger than what the connection can hold before the reset.
  std::filesystem::path source = dir_ / "book.boo";
  writeFile(source, std::string(8 << 20, 'u'));
  EXPECT_EQ(session_.ftpIssueCommand(".STOR /u/book.boo " + IString(source.string())), 9);

  // Each later command reads its own reply.
  EXPECT_EQ(session_.ftpIssueCommand("PWD"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "PWD\r\n257 \"/h\" is the current directory\r\n");
  EXPECT_EQ(session_.ftpIssueCommand(".QUIT"), 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "QUIT\r\n221 bye\r\n");
  expectScriptDone();
  EXPECT_EQ(readFile(target), "old contents");
  EXPECT_TRUE(leftovers().empty());
}

// The port of the last PORT line the peer received, waiting for it.
std::uint16_t waitForPortLine(const ScriptedPeer &peer)
{
  auto deadline = std::chrono::steady_clock::now() + kvt::test::eventDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string &line : peer.lines()) {
      unsigned h1, h2, h3, h4, p1, p2;
      if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) == 6)
        return static_cast<std::uint16_t>(p1 * 256 + p2);
    }
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

TEST_F(ScriptedSessionTest, DataConnectionIsTakenOnlyFromTheControlConnectionsHost)
{
  peer_.send("220 ready\r\n")
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT 127,0,0,1,").send("200 port ok\r\n")
      .expect("LIST\r\n").send("150 here it comes\r\n226 done\r\n");
  ASSERT_EQ(connect(), 2);
  unsigned char digit = 0;
  std::thread client([&] { digit = session_.ftpIssueCommand("dir"); });

  std::uint16_t port = waitForPortLine(peer_);
  ASSERT_NE(port, 0);
  // Another host (127.0.0.2 is loopback too) is turned away ...
  int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000002);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{10, 0};
  ::setsockopt(intruder, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ASSERT_EQ(::bind(intruder, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
  ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
  char byte;
  // Closed (0) or reset (-1), not the receive limit running out.
  ssize_t got = ::recv(intruder, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno != EAGAIN)) << got;
  ::close(intruder);
  // ... and the control connection's host is still awaited.
  kvt::Socket data;
  ASSERT_TRUE(data.connect(*kvt::SocketAddress::fromDotted("127.0.0.1", port)));
  data.send("a.boo\r\n");
  data.close();
  client.join();
  EXPECT_EQ(digit, 2);
  EXPECT_EQ(session_.ftpMessageBuffer(), "150 here it comes\r\na.boo\r\n226 done\r\n");
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, DownloadsFollowTheHostsTransferType)
{
  std::filesystem::path one = dir_ / "one.boo";
  std::filesystem::path two = dir_ / "my book.boo";
  std::filesystem::path three = dir_ / "three.boo";
  std::string binary("\x00\x01\r\n\xff", 5);
  peer_.send("220 ready\r\n")
      .expect("TYPE I\r\n").send("200 binary\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/one.boo\r\n").send("150 sending\r\n")
      .connectData().sendData(binary).closeData().send("226 done\r\n")
      // Same type: no TYPE before the second download.
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/my book.boo\r\n").send("150 sending\r\n")
      .connectData().sendData("two").closeData().send("226 done\r\n")
      // A listing switches the host to ASCII ...
      .expect("TYPE A\r\n").send("200 ascii\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("LIST\r\n").send("150 here\r\n")
      .connectData().closeData().send("226 done\r\n")
      // ... so the next binary download switches it back.
      .expect("TYPE I\r\n").send("200 binary\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/three.boo\r\n").send("150 sending\r\n")
      .connectData().sendData(binary).closeData().send("226 done\r\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/one.boo " + IString(one.string()) + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/my|book.boo " + session_.ftpTranslateFileName(two.string()) + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".LIST"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/three.boo " + IString(three.string()) + " BINARY"), 2);
  expectScriptDone();
  EXPECT_EQ(readFile(one), binary);
  EXPECT_EQ(readFile(two), "two");
  EXPECT_EQ(readFile(three), binary);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScriptedSessionTest, FailedDownloadsLeaveTheLocalFileAsItWas)
{
  std::filesystem::path target = dir_ / "keep.boo";
  writeFile(target, "old contents");
  peer_.send("220 ready\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/cut.boo\r\n").send("150 sending\r\n")
      .connectData().sendData("partial").closeData().send("451 aborted\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/missing.boo\r\n").send("550 no such file\r\n")
      .expect("TYPE I\r\n").send("504 not that type\r\n")
      .expect("QUIT").send("221 bye\r\n");
  ASSERT_EQ(connect(), 2);
  IString local(target.string());
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/cut.boo " + local), 5);
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/missing.boo " + local), 5);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 242u);
  // The refused command goes with the host's reply.
  EXPECT_EQ(session_.ftpMessageBuffer(),
            "Error returned from host.\r\n\r\nRETR /h/missing.boo\r\n550 no such file\r\n");
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/any.boo " + local + " BINA"), 5);
  // A local file that cannot be made stops the download before the host is asked.
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/any.boo " + IString((dir_ / "no" / "such.boo").string())), 5);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 230u);
  EXPECT_EQ(session_.ftpIssueCommand(".QUIT"), 2);
  expectScriptDone();
  EXPECT_EQ(readFile(target), "old contents");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScriptedSessionTest, DownloadsReplaceOnlyWritableLocalFilesAndKeepTheirMode)
{
  const std::filesystem::path open = dir_ / "open.boo";
  const std::filesystem::path locked = dir_ / "locked.boo";
  writeFile(open, "old");
  ::chmod(open.c_str(), 0640);
  writeFile(locked, "locked");
  ::chmod(locked.c_str(), 0444);
  kvt::test::openForPlainUser(dir_);
  kvt::test::giveToPlainUser(dir_);
  kvt::test::giveToPlainUser(locked);
  peer_.send("220 ready\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("RETR /h/a.boo\r\n").send("150 sending\r\n")
      .connectData().sendData("new").closeData().send("226 done\r\n")
      .expect("QUIT").send("221 bye\r\n");
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/a.boo " + IString(open.string())), 2);
  EXPECT_EQ(readFile(open), "new");
  struct stat st {};
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  {
    kvt::test::AsPlainUser plain(dir_);
    if (!plain.active()) GTEST_SKIP() << plain.whyNot();
    // Refused before the host is asked, as a local file that cannot be made.
    EXPECT_EQ(session_.ftpIssueCommand(".RETR /h/b.boo " + IString(locked.string())), 5);
    EXPECT_EQ(session_.ftpVASKErrorCode(), 230u);
  }
  EXPECT_EQ(session_.ftpIssueCommand(".QUIT"), 2);
  expectScriptDone();
  EXPECT_EQ(readFile(locked), "locked");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScriptedSessionTest, UploadGoesThroughTheTemporaryHostName)
{
  std::filesystem::path source = dir_ / "book.boo";
  std::string contents(200000, 'x');
  writeFile(source, contents);
  std::filesystem::path tracePath = dir_ / "KVTVASKW.FTP";
  session_.traceFile->setName(tracePath.string());
  session_.traceFile->setActive(1);
  const std::string temp = session_.FTPTempFileName("/u/book.boo").str();
  peer_.send("220 ready\r\n")
      .expect("TYPE I\r\n").send("200 binary\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("STOR " + temp + "\r\n").send("150 send it\r\n")
      .connectData().receiveData().send("226 stored\r\n")
      // The new copy takes the old one's name in one rename.
      .expect("RNFR " + temp + "\r\n").send("350 ready\r\n")
      .expect("RNTO /u/book.boo\r\n").send("250 renamed\r\n")
      // A host that cannot store the file: the temporary name is removed.
      .expect("PORT").send("200 port ok\r\n")
      .expect("STOR " + temp + "\r\n").send("150 send it\r\n")
      .connectData().receiveData().send("452 no space\r\n")
      .expect("DELE " + temp + "\r\n").send("250 deleted\r\n")
      .expect("QUIT").send("221 bye\r\n");
  ASSERT_EQ(connect(), 2);
  IString line = ".STOR /u/book.boo " + IString(source.string());
  EXPECT_EQ(session_.ftpIssueCommand(line + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(line), 4);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 242u);
  EXPECT_EQ(session_.ftpMessageBuffer(), "Error returned from host.\n\nSTOR " + temp + "\r\n452 no space\r\n");
  // A missing local file stops the upload before the host is asked.
  EXPECT_EQ(session_.ftpIssueCommand(".STOR /u/book.boo " + IString((dir_ / "missing").string())), 5);
  EXPECT_EQ(session_.ftpVASKErrorCode(), 230u);
  EXPECT_EQ(session_.ftpIssueCommand(".QUIT"), 2);
  expectScriptDone();
  EXPECT_EQ(peer_.data(), contents + contents);
  session_.traceFile->setActive(0);
  EXPECT_NE(readFile(tracePath).find("\r\n# Transfer " + source.string() + " to /u/book.boo\r\n"), std::string::npos);
}

// The type word of an upload goes to the host only when the host is not
// known to be in that type: once for a run of binary files, again after
// anything that may have changed it.
TEST_F(ScriptedSessionTest, UploadsSendTheirTypeOnlyWhenTheHostMayBeInAnother)
{
  std::filesystem::path source = dir_ / "book.boo";
  writeFile(source, "contents");
  const std::string temp = session_.FTPTempFileName("/h/book.boo").str();
  auto upload = [&](const std::string &type) -> ScriptedPeer & {
    if (!type.empty()) peer_.expect("TYPE " + type + "\r\n").send("200 type set\r\n");
    return peer_.expect("PORT").send("200 port ok\r\n")
        .expect("STOR " + temp + "\r\n").send("150 send it\r\n")
        .connectData().receiveData().send("226 stored\r\n")
        .expect("RNFR " + temp + "\r\n").send("350 ready\r\n")
        .expect("RNTO /h/book.boo\r\n").send("250 renamed\r\n");
  };
  peer_.send("220 ready\r\n");
  upload("I");
  upload("");                                                  // still binary
  peer_.expect("TYPE E\r\n").send("504 not that type\r\n");
  upload("I");                                                 // a refused TYPE leaves it unknown
  upload("A");                                                 // a text file
  peer_.expect("TYPE I\r\n").send("200 type set\r\n")        // the user's own TYPE counts
      .expect("REIN\r\n").send("220 again\r\n");
  upload("I");                                                 // REIN went back to the default
  upload("");
  ASSERT_EQ(connect(), 2);
  const IString line = ".STOR /h/book.boo " + IString(source.string());
  EXPECT_EQ(session_.ftpIssueCommand(line + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(line + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("type E"), 5);
  EXPECT_EQ(session_.ftpIssueCommand(line + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(line + " ASCI"), 2);
  EXPECT_EQ(session_.ftpIssueCommand("binary"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(".REIN"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(line + " BINA"), 2);
  EXPECT_EQ(session_.ftpIssueCommand(line + " BINA"), 2);
  expectScriptDone();
}

TEST_F(ScriptedSessionTest, StoppedUploadRemovesTheTemporaryHostFile)
{
  std::filesystem::path source = dir_ / "big.boo";
  writeFile(source, std::string(300000, 'y'));
  const std::string temp = session_.FTPTempFileName("/h/big.boo").str();
  peer_.send("220 ready\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("STOR " + temp + "\r\n").send("150 send it\r\n")
      .connectData().receiveData().send("226 stored\r\n")
      .expect("DELE " + temp + "\r\n").send("250 deleted\r\n");
  ASSERT_EQ(connect(), 2);
  int window = 0;
  session_.ftpSendProgressWindowData(reinterpret_cast<AProgressWindow *>(&window));
  IThread::current().setVariable("StopGo", "STOP");
  EXPECT_EQ(session_.ftpIssueCommand(".STOR /h/big.boo " + IString(source.string())), 6);
  IThread::current().setVariable("StopGo", "GO");
  expectScriptDone();
  // One block went out before the stop was seen.
  EXPECT_EQ(peer_.data().size(), 65536u);
}

// On a data-set host, which never renames over an existing data set, the
// old copy goes aside before the new one takes its name and is deleted last.
TEST_F(ScriptedSessionTest, BufferedUploadReplacesTheTargetAtTheEnd)
{
  IString host = "'HLQ.BOOKS.MYBOOK.BOOK'";
  const std::string temp = session_.FTPTempFileName(host).str();
  peer_.send("220 ready\r\n")
      .expect("TYPE I\r\n").send("200 binary\r\n")
      .expect("PORT").send("200 port ok\r\n")
      .expect("STOR " + temp + "\r\n").send("150 send it\r\n")
      .connectData().receiveData().send("226 stored\r\n")
      .expect("RNFR 'HLQ.BOOKS.MYBOOK.BOOK'\r\n").send("350 ready\r\n")
      .expect("RNTO 'HLQ.BOOKS.KVT").send("250 renamed\r\n")
      .expect("RNFR " + temp + "\r\n").send("350 ready\r\n")
      .expect("RNTO 'HLQ.BOOKS.MYBOOK.BOOK'\r\n").send("250 renamed\r\n")
      .expect("DELE 'HLQ.BOOKS.KVT").send("250 deleted\r\n");
  ASSERT_EQ(connect(), 2);
  session_.setFtpHostType(1);
  ASSERT_EQ(session_.FTPStartPutBuffer(host, "BINA"), 1);
  EXPECT_EQ(session_.FTPPutBuffer("first ", 6), 6);
  EXPECT_EQ(session_.FTPPutBuffer("second", 6), 6);
  EXPECT_EQ(session_.FTPEndPutBuffer(host, 0), 2);
  expectScriptDone();
  // The old copy went aside under a name of its own, and that name went.
  const std::vector<std::string> lines = peer_.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[4], "RNTO " + temp + "\r\n");
  EXPECT_EQ(lines[4].substr(5), lines[7].substr(5));
  EXPECT_EQ(peer_.data(), "first second");
}

}  // namespace
