/*
 * Provokes failures of internet transfers and checks the error number, the server's reply and the
 * text each leaves behind. A local FTP peer with scripted faults supplies the refusals and the
 * delay; the remaining cases use a closed port, a name that can't resolve and addresses that can't
 * be used. The outcome is read both from the file object and from the separate last-error
 * functions, which must agree. The tests also look at the peer's log and files, and at the texts,
 * for commands or passwords that must not appear there.
 */
#include "inettestsupport.h"
#include "peers/peerprocess.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/internetsession.h"

#include <functional>
#include <gtest/gtest.h>

namespace kvt {
namespace {

using test::contains;

// RETR of slow.boo waits far longer than the session's idle limit; the
// server refuses RETR of held.boo with a reply of its own.
constexpr const char *kFaults = R"({"faults": [
  {"command": "RETR", "match": "slow.boo", "delay": 60},
  {"command": "RETR", "match": "held.boo", "reply": ["550-held.boo is held for migration", "550 try again later"]}
]})";

// Serves a fresh directory through its own FTP peer for each test, with anonymous logon allowed.
class InternetErrorTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::bypassProxiesForLoopback();
    test::writeFile(root.path() / "pub" / "slow.boo", "slow");
    test::writeFile(root.path() / "pub" / "book.boo", "book");
    test::writeFile(root.path() / "pub" / "held.boo", "held");
    peer = test::startFtpPeer(root.path(), "unix", kFaults, {"--anonymous"});
  }

  // userinfo carries its own closing "@", as in "kvtuser:wrong@"; an empty string gives an address
  // without a user name.
  std::string ftp(const std::string &userinfo, const std::string &path) const
  {
    return "ftp://" + userinfo + peer->hostAndPort() + path;
  }

  // Members are destroyed in reverse order: the session goes first, then the peer, and last the
  // directory it serves.
  test::TempDir root;
  std::unique_ptr<test::PeerProcess> peer;
  InternetSession session{"kvt-test-agent"};
};

struct ErrorCase {
  const char *name;
  std::function<std::string()> url;
  unsigned long error;
  const char *response; // the start of the server's last reply, if any
  bool impatient = false; // gives up after 300 ms without a reply
};

// Runs every kind of failure through the same openUrl call. A new case needs only a row: its
// address, the number expected and, if the server answers, the start of that answer.
TEST_F(InternetErrorTest, FailuresGiveTheNumbersCallersCompare)
{
  const unsigned short closedPort = test::closedLoopbackPort();
  const ErrorCase cases[] = {
      {"name not resolved", [] { return "http://kvt-no-such-host.invalid/kvtvask.des"; },
       KVT_ERROR_INTERNET_NAME_NOT_RESOLVED, nullptr},
      {"connection refused",
       [&] { return "ftp://127.0.0.1:" + std::to_string(closedPort) + "/df/kvtvask.des"; },
       KVT_ERROR_INTERNET_CANNOT_CONNECT, nullptr},
      {"server too slow", [this] { return ftp("", "/pub/slow.boo"); }, KVT_ERROR_INTERNET_TIMEOUT, nullptr,
       true},
      {"file refused by the server", [this] { return ftp("", "/pub/missing.boo"); },
       KVT_ERROR_INTERNET_EXTENDED_ERROR, "550 "},
      {"login refused", [this] { return ftp("kvtuser:wrong@", "/pub/book.boo"); },
       KVT_ERROR_INTERNET_LOGIN_FAILURE, "530 "},
      {"malformed address", [] { return "http://exa mple.com:99999/"; }, KVT_ERROR_INTERNET_INVALID_URL,
       nullptr},
      {"line end smuggled into a path", [this] { return ftp("", "/pub/x%0d%0aDELE%20book.boo"); },
       KVT_ERROR_INTERNET_INVALID_URL, nullptr},
      {"other scheme", [] { return "file:///etc/passwd"; }, KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME,
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so the number compared below must come from this one.
    setInternetLastError(0);
    InternetOptions options = session.options();
    // Set anew for each case, so the 300 ms of the impatient one don't carry over to those after
    // it.
    options.idleTimeout = c.impatient ? std::chrono::milliseconds(300) : kvt::test::eventDeadline;
    session.setOptions(options);
    InternetFile file = session.openUrl(c.url());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.error(), c.error) << file.errorText();
    EXPECT_EQ(internetLastError(), c.error);
    if (c.response) {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // reply begins with the expected code.
      EXPECT_EQ(file.lastResponse().rfind(c.response, 0), 0u) << file.lastResponse();
      EXPECT_EQ(internetLastResponseInfo(), file.lastResponse());
    }
    // A file that failed to open can still be asked to read. It must answer -1, since 0 would look
    // like an empty file that ended well.
    char byte;
    EXPECT_EQ(file.read(&byte, 1), -1);
  }
  auto log = peer->logLines();
  // The escapes %0d%0a decode to a line end. Sent on as they are, they would split the path into
  // two commands, the second being DELE book.boo, so both the log and the file itself are checked.
  EXPECT_FALSE(contains(log, "DELE book.boo"));
  EXPECT_TRUE(std::filesystem::exists(root.path() / "pub" / "book.boo"));
}

// A reply of several lines must be kept whole, each line with its line end, and not just the last
// one.
TEST_F(InternetErrorTest, RefusedFileKeepsTheServerReplyText)
{
  InternetFile file = session.openUrl(ftp("", "/pub/held.boo"));
  const char *reply = "550-held.boo is held for migration\r\n550 try again later\r\n";
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_EQ(file.lastResponse(), reply);
  EXPECT_EQ(internetLastResponseInfo(), reply);
}

TEST_F(InternetErrorTest, FailedLoginNeverShowsThePassword)
{
  InternetFile file = session.openUrl(ftp("kvtuser:wrong-secret@", "/pub/book.boo"));
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_LOGIN_FAILURE);
  // The expected address is built without user info, so the name must be gone from it as well as
  // the password.
  EXPECT_EQ(file.url(), ftp("", "/pub/book.boo"));
  EXPECT_EQ(file.errorText().find("wrong-secret"), std::string::npos);
  EXPECT_EQ(file.lastResponse().find("wrong-secret"), std::string::npos);
}

} // namespace
} // namespace kvt
