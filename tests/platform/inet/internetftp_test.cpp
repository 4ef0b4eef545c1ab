/*
 * Runs FTP transfers against a local peer and compares both the bytes received and the commands
 * the peer logged. The fixture fills a directory tree, starts the peer on it with three scripted
 * faults and keeps one session for the test. The tests cover whole files, listings, resuming after
 * a lost connection, stopping a waiting thread, closing early and credentials. The last two count
 * the USER lines in the log to see how often a session logs on. That count covers the whole life
 * of the peer, so it starts afresh with each test.
 */
#include "inettestsupport.h"
#include "peers/peerprocess.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetsession.h"
#include "platform/os/ithread.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace kvt {
namespace {

using test::contains;
using test::writeFile;

// The first RETR of cut.boo loses its connections after 1000 bytes.
constexpr const char *kFaults = R"({"faults": [
  {"command": "RETR", "match": "cut.boo", "drop": "data", "after_bytes": 1000, "times": 1},
  {"command": "RETR", "match": "stall.boo", "delay": 60},
  {"command": "RETR", "match": "refused.boo", "final": "451 Local error in processing."}
]})";

// Each test gets its own peer, so the log and the one-time fault on cut.boo start unused.
class InternetFtpTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::bypassProxiesForLoopback();
    writeFile(root.path() / "pub" / "book.boo", book);
    writeFile(root.path() / "pub" / "cut.boo", book);
    // Kept out of /pub, like refused.boo below, because the listing test counts exactly four
    // entries there: book.boo, cut.boo, shelf.bks and sub.
    writeFile(root.path() / "stall" / "stall.boo", book);
    writeFile(root.path() / "pub" / "shelf.bks", "shelf");
    writeFile(root.path() / "final" / "refused.boo", "refused");
    std::filesystem::create_directories(root.path() / "pub" / "sub");
    writeFile(root.path() / "pub" / "sub" / "my books" / "a b.boo", "ab");
    peer = test::startFtpPeer(root.path(), "unix", kFaults, {"--anonymous"});
  }

  std::string url(const std::string &path) const { return "ftp://" + peer->hostAndPort() + path; }

  static long readInPieces(InternetFile &file, std::string &out) { return test::readInPieces(file, out, 4096); }

  test::TempDir root;
  // 716800 bytes, or 175 reads of 4096, so a test can stop well inside the file. The generator's
  // seed is fixed, which gives the same bytes on each run.
  const std::string book = test::randomBytes(700 * 1024);
  std::unique_ptr<test::PeerProcess> peer;
  InternetSession session{"kvt-test-agent"};
};

TEST_F(InternetFtpTest, FileArrivesWholeInPassiveBinaryMode)
{
  InternetFile file = session.openUrl(url("/pub/book.boo"));
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  // FTP has no HTTP status, so the number stays 0 even for a file that opened well.
  EXPECT_EQ(file.statusCode(), 0);
  EXPECT_EQ(file.contentLength(), static_cast<std::int64_t>(book.size()));
  std::string received;
  EXPECT_EQ(readInPieces(file, received), 0) << file.errorText();
  // Compared outside EXPECT_EQ so that a mismatch doesn't print 700 KB of binary data.
  EXPECT_TRUE(received == book);
  // 226 is the server's word that the transfer is complete. It comes after the data, so it can be
  // expected only once the file has been read to its end.
  EXPECT_EQ(file.lastResponse().substr(0, 3), "226");

  auto log = peer->logLines();
  EXPECT_TRUE(contains(log, "USER anonymous"));
  EXPECT_TRUE(contains(log, "CWD pub"));
  EXPECT_TRUE(contains(log, "PASV"));
  EXPECT_TRUE(contains(log, "TYPE I"));
  EXPECT_TRUE(contains(log, "RETR book.boo"));
  // PORT would make the server connect back to the client, and EPSV is the extended form of PASV;
  // a line starting with either means another mode was tried.
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string &l) {
    return l.rfind("PORT", 0) == 0 || l.rfind("EPSV", 0) == 0;
  }));
}

TEST_F(InternetFtpTest, DirectoryListingGivesEntries)
{
  InternetFind find = session.findFiles(url("/pub"));
  ASSERT_TRUE(find.isOpen()) << find.errorText();
  auto entries = find.entries();
  // The server's order isn't relied on. Sorted by name, index 1 is cut.boo, which isn't checked
  // further.
  std::sort(entries.begin(), entries.end(), [](auto &a, auto &b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "book.boo");
  EXPECT_EQ(entries[0].size, book.size());
  EXPECT_FALSE(entries[0].isDirectory);
  // The file was written moments ago, so its year depends on the day of the run; only its being
  // filled in can be checked.
  EXPECT_NE(entries[0].year, 0);
  EXPECT_EQ(entries[2].name, "shelf.bks");
  EXPECT_EQ(entries[2].size, 5u);
  EXPECT_EQ(entries[3].name, "sub");
  EXPECT_TRUE(entries[3].isDirectory);
  EXPECT_TRUE(contains(peer->logLines(), "LIST"));

  // The blank stands unescaped in this address and must reach the server as part of a single
  // directory name.
  InternetFind blanks = session.findFiles(url("/pub/sub/my books"));
  ASSERT_TRUE(blanks.isOpen()) << blanks.errorText();
  ASSERT_EQ(blanks.entries().size(), 1u);
  EXPECT_EQ(blanks.entries()[0].name, "a b.boo");
  EXPECT_TRUE(contains(peer->logLines(), "CWD my books"));
  // Listings exist for FTP only; an http address is refused as an operation, though the address
  // itself is well formed.
  EXPECT_EQ(session.findFiles("http://" + peer->hostAndPort() + "/").error(),
            KVT_ERROR_INTERNET_INVALID_OPERATION);
}

TEST_F(InternetFtpTest, ReadResumesWhereTheDroppedTransferStopped)
{
  InternetFile file = session.openUrl(url("/pub/cut.boo"));
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  std::string received;
  // The loss shows as -1 and not as 0, so a cut file can't be mistaken for a short one. The 1000
  // bytes before it have still been delivered.
  EXPECT_EQ(readInPieces(file, received), -1);
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_CONNECTION_ABORTED);
  ASSERT_EQ(received.size(), 1000u);
  ASSERT_EQ(file.position(), 1000);

  // Seeking to the current position starts a new transfer from there. The length then counts only
  // what is left, 716800 - 1000 = 715800 bytes. As received isn't cleared, the second part is
  // appended to the first and the sum must equal the book.
  ASSERT_TRUE(file.seek(file.position())) << file.errorText();
  EXPECT_EQ(file.contentLength(), static_cast<std::int64_t>(book.size()) - 1000);
  EXPECT_EQ(readInPieces(file, received), 0) << file.errorText();
  EXPECT_TRUE(received == book);
  EXPECT_TRUE(contains(peer->logLines(), "REST 1000"));
}

// A server that stalls holds the reader only until its thread is asked to
// stop.
TEST_F(InternetFtpTest, AStopRequestEndsAWaitingOpen)
{
  // Written by the worker and read here, hence atomic. Both are declared before the thread, so
  // they outlive it.
  std::atomic<unsigned long> openError{0};
  std::atomic<bool> waiting{false};
  IThread worker([&] {
    // Tells only that the thread runs. The stop request may arrive before the open begins or while
    // it waits for the server, and the result must be the same.
    waiting = true;
    InternetFile file = session.openUrl(url("/stall/stall.boo"));
    openError = file.isOpen() ? 0 : file.error();
  }, false);
  while (!waiting)
    std::this_thread::yield();
  // openError is read only after the stop has succeeded. An open that had finished normally would
  // leave 0 there.
  EXPECT_TRUE(worker.stop(20000));
  EXPECT_EQ(openError.load(), KVT_ERROR_INTERNET_OPERATION_CANCELLED);
}

TEST_F(InternetFtpTest, ClosingEarlyLeavesTheServerUsable)
{
  // Each round gives up after 4096 of 716800 bytes. The second round and the full read afterwards
  // show that an abandoned transfer doesn't block those that follow.
  for (int i = 0; i < 2; ++i) {
    InternetFile file = session.openUrl(url("/pub/book.boo"));
    char piece[4096];
    ASSERT_EQ(file.read(piece, sizeof piece), static_cast<long>(sizeof piece)) << file.errorText();
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.read(piece, sizeof piece), -1);
  }
  std::string received;
  // The limit equals the size exactly, which must still be enough.
  ASSERT_TRUE(session.openUrl(url("/pub/book.boo")).readAll(received, book.size()));
  EXPECT_TRUE(received == book);
}

TEST_F(InternetFtpTest, CredentialsAreUsedButNeverShown)
{
  std::string address = "ftp://" + std::string(test::kPeerFtpUser) + ":" + test::kPeerFtpPassword + "@" +
                        peer->hostAndPort() + "/pub/shelf.bks";
  InternetFile file = session.openUrl(address);
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  std::string received;
  ASSERT_TRUE(file.readAll(received, 100));
  EXPECT_EQ(received, "shelf");
  // The address reported back is the one without user name and password, though the log below
  // proves that the name was sent.
  EXPECT_EQ(file.url(), url("/pub/shelf.bks"));
  EXPECT_TRUE(contains(peer->logLines(), "USER " + std::string(test::kPeerFtpUser)));
}

} // namespace
} // namespace kvt

namespace kvt {
namespace {

// Counts logons by the USER lines in the peer's log, across files, a listing and a refused file.
TEST_F(InternetFtpTest, TransfersOfOneSessionShareOneLogon)
{
  // Files in two directories and a listing: one logon serves them all.
  for (const char *path : {"/pub/shelf.bks", "/pub/sub/my%20books/a%20b.boo", "/pub/shelf.bks"}) {
    InternetFile file = session.openUrl(url(path));
    std::string body;
    ASSERT_TRUE(file.readAll(body, 1 << 20)) << path << ": " << file.errorText();
    EXPECT_FALSE(body.empty());
  }
  EXPECT_TRUE(session.findFiles(url("/pub/")).isOpen());
  // A failed transfer leaves the connection usable for the next.
  EXPECT_FALSE(session.openUrl(url("/pub/missing.boo")).isOpen());
  std::string body;
  EXPECT_TRUE(session.openUrl(url("/pub/shelf.bks")).readAll(body, 100));
  EXPECT_EQ(body, "shelf");

  // Another session (another set of options) logs on for itself.
  InternetSession other("kvt-test-agent");
  EXPECT_TRUE(other.openUrl(url("/pub/shelf.bks")).isOpen());
  const auto log = peer->logLines();
  // One for the fixture's session, whatever it transferred, and one for the other session.
  EXPECT_EQ(std::count(log.begin(), log.end(), "USER anonymous"), 2);
}

// A reader that takes the announced length and closes, without asking for
// the end, leaves the connection for the next file. One that stops early,
// or a host that refuses the transfer after its data, may cost a logon;
// the next file still arrives whole.
TEST_F(InternetFtpTest, AFileReadToItsLengthKeepsTheLogon)
{
  // Fetches the log anew at each call, so later calls include the transfers made in between.
  auto logons = [&] {
    const auto log = peer->logLines();
    return std::count(log.begin(), log.end(), "USER anonymous");
  };
  const std::pair<const char *, std::string> files[] = {
      {"/pub/shelf.bks", "shelf"}, {"/pub/book.boo", book}, {"/pub/sub/my%20books/a%20b.boo", "ab"},
      {"/pub/shelf.bks", "shelf"}};
  for (const auto &[path, bytes] : files) {
    InternetFile file = session.openUrl(url(path));
    ASSERT_TRUE(file.isOpen()) << path << ": " << file.errorText();
    ASSERT_EQ(file.contentLength(), static_cast<std::int64_t>(bytes.size())) << path;
    std::string received;
    char piece[4096];
    while (received.size() < bytes.size()) {
      // Asks for no more than is missing: for shelf.bks min(4096, 5) gives 5. The loop therefore
      // stops at the announced length and never makes the read that would return 0.
      const long n = file.read(piece, std::min(sizeof piece, bytes.size() - received.size()));
      // Without this stop, a result of 0 would repeat the loop forever and -1 would be converted
      // to a huge length.
      ASSERT_GT(n, 0) << path << ": " << file.errorText();
      received.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(received == bytes) << path;
    file.close();
  }
  EXPECT_EQ(logons(), 1);

  const auto before = logons();
  // refused.boo sends its seven bytes and only then gets a 451 in place of success, so the first
  // read still delivers data.
  for (const char *path : {"/pub/book.boo", "/final/refused.boo", "/pub/book.boo"}) {
    InternetFile early = session.openUrl(url(path));
    char piece[4096];
    ASSERT_GT(early.read(piece, sizeof piece), 0) << path << ": " << early.errorText();
    early.close();
    std::string received;
    InternetFile whole = session.openUrl(url("/pub/book.boo"));
    ASSERT_TRUE(whole.readAll(received, book.size())) << path << ": " << whole.errorText();
    EXPECT_TRUE(received == book) << path;
  }
  // Three rounds, each allowed one new logon at most: starting from 1, the count may reach 4.
  EXPECT_LE(logons(), before + 3);
}

} // namespace
} // namespace kvt
