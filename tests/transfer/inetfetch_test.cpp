// The internet fetcher against the HTTP peer and the FTP peer (pyftpdlib):
// the size check, failures that replace nothing, the names files get on a
// host, a stop, and the entry looked up in a descriptor's site listing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "descriptor/adescriptor.h"
#include "descriptor/apathobject.h"
#include "descriptor/interneterrortext.h"
#include "foundation/pkgobject.h"
#include "ftp/aftplogonparameters.h"
#include "ftp/aftpsession.h"
#include "ftp/ainetftpobject.h"
#include "ftp/statuswindow.h"
#include "peers/peerprocess.h"
#include "platform/os/ithread.h"
#include "support/filecontents.h"
#include "support/tempdir.h"
#include "transfertestkit.h"

namespace fs = std::filesystem;
using kvt::test::readFile;
using kvt::test::writeFile;

namespace {

std::vector<std::string> namesIn(const fs::path &dir)
{
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string bytes(std::size_t count)
{
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

class FetchTest : public ::testing::Test {
protected:
  FetchTest()
  {
    fs::create_directories(site_);
    fs::create_directories(books_);
    package = &package_;
    package_.addType("BOOK", "F", "4096");
    package_.itemSet.firstElement().setCopyPath(IString(books_.string()));
  }
  ~FetchTest() override
  {
    package = nullptr;
    self_.setVariable("StopGo", "");
  }

  void useAddress(const std::string &address) { vaskProfile->lastInternetAddress = AVaskDirectory(address); }

  kvt::test::TempDir dir_;
  const fs::path site_ = dir_ / "site";
  const fs::path books_ = dir_ / "books";
  StatusWindow status_{dir_.path()};
  pkgObject package_{"P", "1", "", "", "", "", "", ""};
  IThread self_{IThread::current().id()};
};

}  // namespace

TEST_F(FetchTest, HttpFilesIntoALocalDirectory)
{
  const std::string book = bytes(2345678);
  writeFile(site_ / "MYBOOK.BOO", book);
  writeFile(site_ / "SHORT.BOO", book);
  writeFile(site_ / "NOLEN.BOO", "no length");
  writeFile(books_ / "SHORT.BOO", "old short");
  auto peer = kvt::test::startHttpPeer(
      site_, R"({"rules": [{"path": "/SHORT.BOO", "short": 1000}, {"path": "/NOLEN.BOO", "no_length": true}]})");
  useAddress("http://" + peer->hostAndPort());

  struct {
    const char *name;
    const char *file;
    double size;
    int result;
    IString message;
    std::string after;  // contents of the local file; empty: none
  } cases[] = {
      {"2,345,678 bytes against 2.35", "MYBOOK.BOO", 2.35, 1, "", book},
      {"against 2.30", "MYBOOK.BOO", 2.30, 0, ": This file is corrupt and will not be downloaded", book},
      {"404", "GONE.BOO", 0.01, 0, ": 404 " + internetErrorText(404), ""},
      {"a short body replaces nothing", "SHORT.BOO", 2.35, 0, ": " + internetErrorText(12030), "old short"},
      {"no length announced: whole at the end of the data", "NOLEN.BOO", 5.0, 1, "", "no length"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.file) == "MYBOOK.BOO" && c.result == 0) fs::remove(books_ / "MYBOOK.BOO");
    AInetFtpObject fetcher(nullptr);
    EXPECT_EQ(fetcher.fetchEntry(APathObject(c.file, "BOO", IString("/") + c.file, c.size)), c.result);
    // A failure names the address of the file.
    EXPECT_EQ(fetcher.getErrorMessage(),
              c.result ? IString() : "http://" + IString(peer->hostAndPort()) + "/" + c.file + c.message);
    if (c.result == 0 && std::string(c.file) == "MYBOOK.BOO") {
      EXPECT_FALSE(fs::exists(books_ / c.file));
    } else if (!c.after.empty()) {
      EXPECT_EQ(readFile(books_ / c.file), c.after);
    }
  }
  EXPECT_EQ(namesIn(books_), (std::vector<std::string>{"NOLEN.BOO", "SHORT.BOO"}));
  const std::string trace = status_.text();
  EXPECT_NE(trace.find("/GONE.BOO: 404 " + internetErrorText(404).str() + "\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Error in getting file (file does not exist) GONE.BOO\r\n"), std::string::npos);
  EXPECT_NE(trace.find("Connecting to " + peer->hostAndPort() + " ...\r\n"), std::string::npos);
}

// Under library management a file fetched from a site into a repository
// of this machine is downloaded into it, and the trace says so.
TEST_F(FetchTest, AFileFetchedIntoALocalRepositoryIsSaidToBeDownloaded)
{
  writeFile(site_ / "MYBOOK.BOO", "the book");
  auto peer = kvt::test::startHttpPeer(site_);
  useAddress("http://" + peer->hostAndPort());
  static fs::path books;
  books = books_;
  kvt::ftp::setFetchRepositoryFunction([] {
    kvt::ftp::FetchRepository repository;
    repository.present = true;
    repository.local = true;
    repository.softcopyDirectories = IString(books.string());
    repository.title = "Local books";
    repository.localPath = [](const IString &line) { return std::optional<fs::path>(line.str()); };
    return repository;
  });
  AInetFtpObject fetcher(nullptr);
  EXPECT_EQ(fetcher.fetchEntry(APathObject("MYBOOK.BOO", "BOO", "/MYBOOK.BOO", 0.01)), 1) << fetcher.getErrorMessage();
  kvt::ftp::setFetchRepositoryFunction(nullptr);
  EXPECT_EQ(readFile(books_ / "MYBOOK.BOO"), "the book");
  const std::string trace = status_.text();
  EXPECT_NE(trace.find("File MYBOOK.BOO downloaded to repository: Local books\r\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("uploaded"), std::string::npos) << trace;
}

TEST_F(FetchTest, FailuresBeforeAnyData)
{
  writeFile(site_ / "X.BKI", "index");
  auto peer = kvt::test::startHttpPeer(site_);
  struct {
    const char *name;
    std::string address;
    const char *file;
    IString message;
  } cases[] = {
      {"unknown scheme", "gopher://" + peer->hostAndPort(), "X.BOO",
       "The internet address gopher://" + IString(peer->hostAndPort()) + "/ begins with gopher://, not http:// or ftp://"},
      // A password typed into a mistyped address is masked, and the
      // refusal says what is wrong.
      {"mistyped scheme", "ftp//user:Secret1@" + peer->hostAndPort() + "/", "X.BOO",
       "The internet address ftp//user:***@" + IString(peer->hostAndPort()) +
           " does not begin with a scheme and \"://\""},
      {"at sign in a user id", "ftp://user@mail.example:Secret1@" + peer->hostAndPort() + "/", "X.BOO",
       "The internet address ftp://user@mail.example:***@" + IString(peer->hostAndPort()) +
           " has more than one \"@\" before its host (an \"@\" in a user id or password is written %40)"},
      {"blank in the host", "ftp://user:Secret1@bad host/", "X.BOO",
       "The internet address ftp://user:***@bad host has a host name that is not valid (a blank or a sign that a "
       "host name cannot hold)"},
      {"no package entry for indexes", "http://" + peer->hostAndPort(), "X.BKI",
       "No destination directory for files of type BKI"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    useAddress(c.address);
    AInetFtpObject fetcher(nullptr);
    EXPECT_EQ(fetcher.fetchEntry(APathObject(c.file, "BOO", IString("/") + c.file, 0.01)), 0);
    EXPECT_EQ(fetcher.getErrorMessage(), c.message);
  }
  EXPECT_TRUE(namesIn(books_).empty());
  // Only the index was asked for.
  size_t requests = 0;
  for (const std::string &line : peer->logLines()) requests += line.rfind("GET ", 0) == 0;
  EXPECT_EQ(requests, 1u);
}

TEST_F(FetchTest, AFileLiesAtItsMediumPathOrInTheSiteListing)
{
  fs::create_directories(site_ / "books");
  fs::create_directories(site_ / "other");
  writeFile(site_ / "books/mybook.boo", "from the site");
  writeFile(site_ / "other/LISTED.BOO", "listed");
  auto peer = kvt::test::startHttpPeer(site_);
  const std::string address = "http://" + peer->hostAndPort();
  useAddress(address);
  vaskProfile->tempDirectory = AVaskDirectory((dir_ / "temp").string());
  fs::create_directories(dir_ / "temp");
  ADescriptor descriptor(0, nullptr, 15000, nullptr, IRectangle(), ADescriptor::defaultStyle(), "");

  // "/BOOKS/MYBOOK.BOO": the server has it in lower case only.
  auto book = kvt::test::makeFile("Book", "MYBOOK.BOO", 0.01);
  auto listed = kvt::test::makeFile("Listed", "LISTED.BOO", 0.01);
  listed->setFilePath("");
  {
    AInetFtpObject fetcher(nullptr);
    EXPECT_EQ(fetcher.getSoftcopyFileFromInternet(&descriptor, listed.get()), 0);
    EXPECT_EQ(fetcher.getErrorMessage(), "Softcopy file LISTED.BOO not found");
  }
  EXPECT_EQ(descriptor.DirectoriesOnInternetSite(IString(address)), 1);
  ASSERT_TRUE(descriptor.pathStringSet());
  for (fileObject *file : {book.get(), listed.get()}) {
    AInetFtpObject fetcher(nullptr);
    EXPECT_EQ(fetcher.getSoftcopyFileFromInternet(&descriptor, file), 1) << fetcher.getErrorMessage();
  }
  EXPECT_EQ(readFile(books_ / "MYBOOK.BOO"), "from the site");
  EXPECT_EQ(readFile(books_ / "LISTED.BOO"), "listed");
  std::vector<std::string> requests;
  for (const std::string &line : peer->logLines())
    for (const char *lead : {"GET /BOOKS", "GET /books", "HEAD /BOOKS", "HEAD /books"})
      if (line.rfind(lead, 0) == 0) requests.push_back(line.substr(0, line.rfind(' ')));
  // The listing asks for each book's length by its headers alone; the
  // fetch asks in the descriptor's case first, then in lower case once.
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /books/", "HEAD /books/mybook.boo", "GET /BOOKS/MYBOOK.BOO",
                                                "GET /books/mybook.boo"}));
}

// Uploads into a host through a session; the calling thread stands in for
// the transfer thread whose "StopGo" the fetcher reads.
TEST_F(FetchTest, UploadsGetTheHostsNamesAndAStopKeepsTheOldFile)
{
  writeFile(site_ / "MYBOOK.BOO", "the book");
  writeFile(site_ / "MyShelf.BKI", "the index");
  auto http = kvt::test::startHttpPeer(site_);
  useAddress("http://" + http->hostAndPort());

  struct {
    const char *name;
    const char *dialect;
    unsigned char hostType;
    const char *file;
    const char *stored;
  } cases[] = {
      {"data-set host: book", "dataset", 1, "MYBOOK.BOO", "MYBOOK.BOOK"},
      {"data-set host: index, stem upper-cased", "dataset", 1, "MyShelf.BKI", "MYSHELF.BKINDEX"},
      {"HFS host: lower case", "unix", 3, "MYBOOK.BOO", "mybook.boo"},
      {"other host: unchanged", "unix", 0, "MYBOOK.BOO", "MYBOOK.BOO"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir_ / (std::string("host-") + c.dialect + std::to_string(c.hostType));
    fs::create_directories(root);
    auto peer = kvt::test::startFtpPeer(root, c.dialect);
    AFtpSession session(0, nullptr);
    AFtpLogonParameters values(peer->host(), kvt::test::kPeerFtpUser, kvt::test::kPeerFtpPassword, "",
                               IString(unsigned(peer->port())));
    ASSERT_EQ(session.ftpOpenConnection(&values), 2);
    session.setFtpHostType(c.hostType);
    AInetFtpObject fetcher(&session);
    EXPECT_EQ(fetcher.fetchEntry(APathObject(c.file, "BOO", IString("/") + c.file, 0.01)), 1)
        << fetcher.getErrorMessage();
    bool stored = false;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name.size() >= strlen(c.stored) && name.compare(name.size() - strlen(c.stored), std::string::npos, c.stored) == 0)
        stored = readFile(entry.path()) == readFile(site_ / c.file);
    }
    EXPECT_TRUE(stored) << c.stored;

    if (std::string(c.dialect) == "unix" && c.hostType == 0) {
      // A stop during the upload: "User stopped", the host's file as it was.
      writeFile(root / "MYBOOK.BOO", "old book");
      self_.setVariable("StopGo", "STOP");
      AInetFtpObject stopped(&session);
      EXPECT_EQ(stopped.fetchEntry(APathObject("MYBOOK.BOO", "BOO", "/MYBOOK.BOO", 0.01)), 0);
      EXPECT_EQ(stopped.getErrorMessage(), "User stopped");
      EXPECT_EQ(readFile(root / "MYBOOK.BOO"), "old book");
      EXPECT_EQ(namesIn(root), std::vector<std::string>{"MYBOOK.BOO"});
      self_.setVariable("StopGo", "");
    }
    session.ftpIssueCommand(".QUIT");
  }
}

TEST(FetchNames, HostNames)
{
  struct {
    const char *name;
    bool dataSets;
    bool lower;
    const char *expected;
  } cases[] = {
      {"mybook.boo", true, false, "MYBOOK.BOOK"}, {"MYSHELF.BKI", true, false, "MYSHELF.BKINDEX"},
      {"MYSHELF.BKS", true, false, "MYSHELF.BKS"}, {"MYBOOK.BOO", false, true, "mybook.boo"},
      {"MYBOOK.BOO", false, false, "MYBOOK.BOO"},
  };
  for (const auto &c : cases) EXPECT_EQ(AInetFtpObject::hostFileName(c.name, c.dataSets, c.lower), c.expected) << c.name;
}
