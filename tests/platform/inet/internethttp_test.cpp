/*
 * Runs HTTP requests against a local peer whose rules make chosen paths fail, stall, redirect or
 * hide their length. The same random body lies under four names, so each fault can be judged
 * against known bytes. Tests open an address directly, or connect to a host first and send a
 * prepared request; the body is then read in pieces, taken whole with a limit, or saved to a file.
 * A second directory receives the saved files, and counting its entries shows whether anything was
 * left beside them.
 */
#include "inettestsupport.h"
#include "peers/peerprocess.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetsession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/plainuser.h"

namespace kvt {
namespace {

using test::contains;
using test::readFile;
using test::writeFile;

// Paths without a rule, such as /file.bin, are served normally.
constexpr const char *kRules = R"({"rules": [
  {"path": "/missing*", "status": 404},
  {"path": "/nolength/*", "no_length": true},
  {"path": "/short/*", "short": 1000},
  {"path": "/slow/*", "slow": 5, "chunk": 100},
  {"path": "/moved", "redirect": "/file.bin"},
  {"path": "/tofile", "redirect": "file:///etc/passwd"},
  {"path": "/loop", "redirect": "/loop"}
]})";

// Writes the body under each name the rules tell apart and starts a peer on the directory.
class InternetHttpTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    test::bypassProxiesForLoopback();
    for (const char *name : {"file.bin", "nolength/file.bin", "short/file.bin", "slow/file.bin"})
      writeFile(root.path() / name, body);
    peer = test::startHttpPeer(root.path(), kRules);
  }

  std::string url(const std::string &path) const { return "http://" + peer->hostAndPort() + path; }

  // Reads in the pieces the suite's fetcher asks for; -1 ends the loop too.
  static long readInPieces(InternetFile &file, std::string &out) { return test::readInPieces(file, out, 4095); }

  test::TempDir root;
  // Separate from the served directory, so that its entries are only those a test has put or saved
  // there.
  test::TempDir downloads;
  // 307200 bytes, which no single read of 4095 can take.
  const std::string body = test::randomBytes(300 * 1024);
  std::unique_ptr<test::PeerProcess> peer;
  InternetSession session{"kvt-test-agent"};
};

TEST_F(InternetHttpTest, FileArrivesWholeInPieces)
{
  InternetFile file = session.openUrl(url("/file.bin"));
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  EXPECT_EQ(file.statusCode(), 200);
  EXPECT_EQ(file.contentLength(), static_cast<std::int64_t>(body.size()));
  std::string received;
  EXPECT_EQ(readInPieces(file, received), 0) << file.errorText();
  EXPECT_EQ(received, body);
  // The position counts the bytes handed out, so at the end it matches the length.
  EXPECT_EQ(file.position(), static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(file.error(), 0u);
  auto log = peer->logLines();
  EXPECT_TRUE(contains(log, "GET /file.bin HTTP/1.1"));
  EXPECT_TRUE(contains(log, "  User-Agent: kvt-test-agent"));
}

// A file's headers alone: its length without its body; an error status
// is an answer; an ftp address is not asked.
TEST_F(InternetHttpTest, HeadOfAnAddressGivesTheLengthWithoutTheBody)
{
  InternetFile head = session.headUrl(url("/file.bin"));
  ASSERT_TRUE(head.isOpen()) << head.errorText();
  EXPECT_EQ(head.statusCode(), 200);
  EXPECT_EQ(head.contentLength(), static_cast<std::int64_t>(body.size()));
  std::string received;
  // The end of a HEAD answer is no failure: the read succeeds with nothing, although 307200 bytes
  // were announced.
  EXPECT_TRUE(head.readAll(received, 1000));
  EXPECT_TRUE(received.empty());
  InternetFile missing = session.headUrl(url("/missing.boo"));
  EXPECT_EQ(missing.statusCode(), 404);
  auto log = peer->logLines();
  EXPECT_TRUE(contains(log, "HEAD /file.bin HTTP/1.1"));
  EXPECT_FALSE(contains(log, "GET /file.bin HTTP/1.1"));
  // Two different refusals: this address is valid but its scheme has no HEAD, while the next can't
  // be parsed at all.
  EXPECT_EQ(session.headUrl("ftp://127.0.0.1/file.bin").error(), KVT_ERROR_INTERNET_INVALID_OPERATION);
  EXPECT_EQ(session.headUrl("not an address").error(), KVT_ERROR_INTERNET_INVALID_URL);
}

TEST_F(InternetHttpTest, RequestOnAConnectionReportsStatusAndLength)
{
  HttpConnection connection = session.connect(peer->hostAndPort());
  ASSERT_TRUE(connection.isValid());
  EXPECT_EQ(connection.port(), peer->port());

  // Only prepares the request. It isn't open, and has no status, until send succeeds.
  InternetFile request = connection.openRequest("GET", "/file.bin");
  EXPECT_FALSE(request.isOpen());
  ASSERT_TRUE(request.send()) << request.errorText();
  EXPECT_EQ(request.statusCode(), 200);
  std::string received;
  ASSERT_TRUE(request.readAll(received, body.size()));
  EXPECT_EQ(received, body);

  // An error status is an answer, not a failure: its page can be read.
  InternetFile missing = connection.openRequest("GET", "/missing.des");
  ASSERT_TRUE(missing.send()) << missing.errorText();
  EXPECT_EQ(missing.statusCode(), 404);
  ASSERT_TRUE(missing.readAll(received, 1000));
  EXPECT_NE(received.find("404"), std::string::npos);

  InternetFile head = connection.openRequest("HEAD", "/file.bin");
  ASSERT_TRUE(head.send());
  EXPECT_EQ(head.contentLength(), static_cast<std::int64_t>(body.size()));
  // received still holds the page of the 404 answer, so its being empty afterwards shows that
  // readAll replaces the old contents and doesn't append.
  EXPECT_TRUE(head.readAll(received, 1000));
  EXPECT_TRUE(received.empty());

  // The method is refused when the request is made, before any send.
  EXPECT_EQ(connection.openRequest("DELETE", "/file.bin").error(), KVT_ERROR_INTERNET_INVALID_OPERATION);
  // connect takes a host with an optional numeric port; a path or a port that is no number gives
  // an invalid connection.
  EXPECT_FALSE(session.connect("host/with/path").isValid());
  EXPECT_FALSE(session.connect("127.0.0.1:notaport").isValid());
}

// The peer announces 307200 bytes but delivers 1000. Reading in pieces, reading whole and saving
// must each report that.
TEST_F(InternetHttpTest, ShortBodyIsAFailureAndNothingIsSaved)
{
  InternetFile file = session.openUrl(url("/short/file.bin"));
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  EXPECT_EQ(file.contentLength(), static_cast<std::int64_t>(body.size()));
  std::string received;
  EXPECT_EQ(readInPieces(file, received), -1);
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_CONNECTION_ABORTED);
  EXPECT_EQ(received, body.substr(0, 1000)); // what came is handed on

  std::string all;
  // Unlike the reads in pieces above, readAll gives everything or nothing: on failure the string
  // stays empty.
  EXPECT_FALSE(session.openUrl(url("/short/file.bin")).readAll(all, body.size()));
  EXPECT_TRUE(all.empty());

  auto target = downloads.path() / "kvtvask.des";
  writeFile(target, "old descriptor");
  EXPECT_FALSE(session.openUrl(url("/short/file.bin")).saveTo(target));
  EXPECT_EQ(readFile(target), "old descriptor");
  // Only the old file is there, so the failed save left no partial file next to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 1);
}

TEST_F(InternetHttpTest, SaveToReplacesTheTargetWhenWhole)
{
  auto target = downloads.path() / "kvtvask.des";
  writeFile(target, "old descriptor");
  InternetFile file = session.openUrl(url("/file.bin"));
  ASSERT_TRUE(file.saveTo(target)) << file.errorText();
  EXPECT_EQ(readFile(target), body);
  // One entry again: a successful save leaves no second file behind either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 1);
}

TEST_F(InternetHttpTest, SavedFilesTakeTheModeOfAPlainCreateAndReadOnlyFilesStay)
{
  struct Case {
    const char *name;
    // In octal, as are the modes. A plain create asks for 0666 and the mask takes bits away: 022
    // leaves 0644 and 027 leaves 0640. The replaced file has 0604, which differs from the 0644 a
    // new one would get, so keeping the old mode can be told from creating anew.
    mode_t umask;
    mode_t oldMode; // 0: no file before
    mode_t expected;
  };
  const Case cases[] = {
      {"new file, umask 022", 022, 0, 0644},
      {"new file, umask 027", 027, 0, 0640},
      {"replaced file keeps its mode", 022, 0604, 0604},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto target = downloads.path() / "saved.bin";
    // Takes away the file of the previous case; otherwise a case without an old file would inherit
    // its mode.
    std::filesystem::remove(target);
    if (c.oldMode) {
      writeFile(target, "old");
      ::chmod(target.c_str(), c.oldMode);
    }
    // The mask belongs to the whole process. It is put back before the first ASSERT, which could
    // leave the test and pass the changed mask on to others.
    const mode_t previous = ::umask(c.umask);
    InternetFile file = session.openUrl(url("/file.bin"));
    const bool saved = file.saveTo(target);
    ::umask(previous);
    ASSERT_TRUE(saved) << file.errorText();
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Drops the file type bits that stat puts in the same number.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }

  // A file the user may not write is not replaced.
  auto target = downloads.path() / "kvtvask.des";
  writeFile(target, "old descriptor");
  ::chmod(target.c_str(), 0444);
  // Root can write a file whatever its mode, so the refusal of a 0444 file shows only while the
  // test acts as a plain user. The address is opened beforehand, which leaves the save alone to
  // run under that user.
  test::openForPlainUser(downloads.path());
  test::giveToPlainUser(downloads.path());
  InternetFile file = session.openUrl(url("/file.bin"));
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  test::AsPlainUser plain(downloads.path());
  if (!plain.active())
    GTEST_SKIP() << plain.whyNot();
  EXPECT_FALSE(file.saveTo(target));
  plain.end();
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_INTERNAL_ERROR);
  EXPECT_NE(file.errorText().find("Permission denied"), std::string::npos) << file.errorText();
  EXPECT_TRUE(readFile(target) == "old descriptor");
  // saved.bin from the loop above and the untouched read-only file; a third entry would be a
  // leftover of the refused save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 2);
}

TEST_F(InternetHttpTest, BodyWithoutLengthArrivesWhole)
{
  InternetFile file = session.openUrl(url("/nolength/file.bin"));
  ASSERT_TRUE(file.isOpen()) << file.errorText();
  // -1 stands for a length the server didn't give, as distinct from 0 for an empty body.
  EXPECT_EQ(file.contentLength(), -1);
  std::string received;
  ASSERT_TRUE(file.readAll(received, body.size()));
  EXPECT_EQ(received, body);
}

TEST_F(InternetHttpTest, BodiesBeyondTheirCapAreRefused)
{
  std::string received;
  InternetFile file = session.openUrl(url("/file.bin"));
  // One byte too few: a limit of 307199 refuses a body of 307200, while a limit equal to the size
  // is accepted elsewhere in these tests.
  EXPECT_FALSE(file.readAll(received, body.size() - 1));
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_BODY_TOO_LARGE);
  EXPECT_TRUE(received.empty());

  for (const char *path : {"/file.bin", "/nolength/file.bin"}) {
    InternetSession capped("kvt-test-agent");
    InternetOptions options = capped.options();
    // This limit belongs to the session and applies besides the larger one given to readAll below.
    options.maxBodyBytes = 1000;
    capped.setOptions(options);
    InternetFile big = capped.openUrl(url(path));
    // The limit may strike at the open, where a length is announced, or only during the read,
    // where none is. Either is accepted, as long as the error number is the same.
    EXPECT_FALSE(big.isOpen() && big.readAll(received, body.size())) << path;
    EXPECT_EQ(big.error(), KVT_ERROR_INTERNET_BODY_TOO_LARGE) << path;
  }
}

TEST_F(InternetHttpTest, RedirectsGoOnlyToWebAndFtpAddresses)
{
  InternetFile moved = session.openUrl(url("/moved"));
  ASSERT_TRUE(moved.isOpen()) << moved.errorText();
  std::string received;
  ASSERT_TRUE(moved.readAll(received, body.size()));
  EXPECT_EQ(received, body);

  // One leads to a local file and the other back to itself without end. Both must fail at the
  // open, with the same number.
  for (const char *path : {"/tofile", "/loop"}) {
    InternetFile refused = session.openUrl(url(path));
    EXPECT_FALSE(refused.isOpen()) << path;
    EXPECT_EQ(refused.error(), KVT_ERROR_HTTP_REDIRECT_FAILED) << path;
  }
}

TEST_F(InternetHttpTest, StalledBodyTimesOut)
{
  // Changed before the open, so that the short idle limit applies to this transfer.
  InternetOptions options = session.options();
  options.idleTimeout = std::chrono::milliseconds(300);
  session.setOptions(options);
  InternetFile file = session.openUrl(url("/slow/file.bin"));
  std::string received;
  // The time may run out during the open or between pieces of the body. If the open fails, the
  // read is skipped, and the error number below is the same for both.
  EXPECT_FALSE(file.isOpen() && readInPieces(file, received) == 0);
  EXPECT_EQ(file.error(), KVT_ERROR_INTERNET_TIMEOUT);
}

} // namespace
} // namespace kvt
