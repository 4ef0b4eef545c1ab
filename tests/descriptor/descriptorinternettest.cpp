// Descriptors and shelves from internet sites, against the HTTP peer and the
// pyftpdlib peer on loopback; the category window answered as a user would.

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "descriptor/adescfilelistwindow.h"
#include "descriptor/descriptorformat.h"
#include "descriptor/interneterrortext.h"
#include "descriptortestkit.h"
#include "foundation/atracestream.h"
#include "foundation/savedpasswords.h"
#include "foundation/sitelogon.h"
#include "peers/peerprocess.h"
#include "platform/inet/internetlasterror.h"
#include "platform/os/paths.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/iwindow.h"
#include "tools/kvtmedium.h"

namespace descriptortest {
namespace {

// The scripted answers wait for a window with this frame id and find its controls at this id plus
// the control's own offset. A window opened under another id would not be answered.
constexpr unsigned long categoryFrameId = 15000;
// The first line is a heading and gives no entry. In the others the path runs to the first blank
// and the rest is the text shown to the user.
constexpr const char *masterText = "FILENAME CATEGORY\n/df/alpha.des Alpha products\n/df/beta.des Beta\n";
// Line ends are mixed on purpose and two bytes are not plain text, so a transfer that converts
// line ends or characters would change the content and fail the byte comparison.
const std::string descriptorBytes = "PACKAGE\r\nPKG_NAME=\"Site\"\r\nPKG_NUM=\"1\"\n\x01\xff end\r\n";

// Answers the next category window: chooses the entry at index (-1: closes
// the window), and keeps what the list showed and which entry was selected.
struct CategoryAnswer {
  std::vector<std::string> shown;
  std::vector<unsigned long> selected;
  // Set by the caller, unlike the two fields above: when it holds a path, the open window is also
  // saved there as a picture.
  std::string png;
};

// Only registers the answer; the handler runs later, while the modal window is open. It must
// therefore be called before the code that opens the window, and the object behind seen has to
// live until that window has closed.
void answerCategory(long index, CategoryAnswer *seen = nullptr)
{
  kvt::uitest::onModal(categoryFrameId, [index, seen](IFrameWindow &frame) {
    IWindow *list = kvt::uitest::control(frame, categoryFrameId + ADescFileListWindow::listId);
    ASSERT_NE(list, nullptr);
    if (seen) {
      for (const IString &item : kvt::uitest::shownItems(*list)) seen->shown.push_back(item.str());
      // The selection is read before the handler changes anything, so it shows what the window had
      // chosen by itself.
      seen->selected = kvt::uitest::shownSelection(*list);
      if (!seen->png.empty()) {
        EXPECT_TRUE(kvt::uitest::grab(frame, seen->png));
      }
    }
    if (index < 0) {
      kvt::uitest::pressCloseBox(frame);
      return;
    }
    // An index past the end leaves the selection alone and just presses OK. Rows use 99 for this,
    // to test the preselected entry and the empty list.
    if (static_cast<std::size_t>(index) < kvt::uitest::shownItems(*list).size()) kvt::uitest::selectItem(*list, index);
    kvt::uitest::click(*kvt::uitest::control(frame, categoryFrameId + ADescFileListWindow::okId));
  });
}

std::string screenshot(const std::string &name)
{
  // The picture goes next to the test's executable, wherever the test was started from. It thus
  // lies outside the test's temporary directory.
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// A test writes files under site, starts a peer that serves that directory and lets a descriptor
// read from it. The outcome is then judged from four sides: the return value and message, the
// debug trace, the request log of the peer and what is left in the temporary directory.
class InternetTest : public DescriptorTest {
protected:
  void SetUp() override
  {
    DescriptorTest::SetUp();
    settings.usingInternet = 1;
    site = tmp_.path() / "site";
    fs::create_directories(site);
    // The trace stream is shared by the whole process. Each test points it at a file of its own
    // here, and TearDown closes it again.
    debug_file.open((tmp_.path() / "debug.txt").string());
  }
  void TearDown() override
  {
    debug_file.close();
    // The publication host is kept outside the fixture, so the one a test set has to be taken back
    // here or it would still hold in the next test.
    kvt::descriptor::setPublicationHost("");
    DescriptorTest::TearDown();
  }
  // Reads the whole file anew on each call. The trace grows through a test, so a search also
  // covers what earlier rows and earlier runs wrote.
  std::string trace() const { return readFile(tmp_.path() / "debug.txt"); }
  bool traced(const std::string &text) const { return trace().find(text) != std::string::npos; }

  // The new peer is started before the assignment destroys the old one, so for a moment both
  // exist. After the call, address and log are those of the new peer, which is why gets() in a
  // loop sees the requests of the current row alone.
  void startHttp(const std::string &config = {}) { http = kvt::test::startHttpPeer(site, config); }
  void startFtp(const std::string &config = {})
  {
    // Anonymous logon lets a test use an address without a user. Tests about passwords start the
    // peer themselves with a user and a password.
    ftp = kvt::test::startFtpPeer(site, "unix", config, {"--anonymous"});
  }
  std::string ftpAddress() const { return "ftp://" + ftp->hostAndPort(); }
  // The request lines the HTTP peer received ("GET /path").
  std::vector<std::string> gets() const
  {
    std::vector<std::string> lines;
    // Cutting at the last blank removes the final word of the log line, leaving method and path.
    // HEAD requests are passed over, so tests that care about them count them in the log
    // themselves.
    for (const std::string &line : http->logLines())
      if (line.rfind("GET ", 0) == 0) lines.push_back(line.substr(0, line.rfind(' ')));
    return lines;
  }
  // Each logon begins with a USER command, so counting these in the log tells how often the client
  // logged on, whatever it did in between.
  int ftpLogons() const
  {
    const auto lines = ftp->logLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const std::string &l) { return l.rfind("USER ", 0) == 0; }));
  }
  fs::path downloaded() const { return temp / kvt::descriptor::descriptorFileName; }
  // Nothing but what the test put there: no temporary file left behind.
  std::set<std::string> tempNames() const
  {
    // A set gives a comparison that does not depend on the order in which the directory is read.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(temp)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path site;
  std::unique_ptr<kvt::test::PeerProcess> http;
  std::unique_ptr<kvt::test::PeerProcess> ftp;
};

// ---- Texts ---------------------------------------------------------------------

TEST(InternetErrorText, KnownCodesAndTheRest)
{
  // The rows from 0 on have no text of their own: 0 and -1, the gaps 306, 416 and 12035 between
  // known codes, and 12173, which lies just past the known 12172. They share one fallback text.
  const std::pair<int, const char *> rows[] = {
      {200, "The request completed successfully."},
      {401, "The requested resource requires user authentication."},
      {403, "The server understood the request, but is refusing to fulfill it."},
      {404, "The server has not found anything matching the requested URI (Uniform Resource Identifier)."},
      {407, "Proxy authentication required."},
      {500, "The server encountered an unexpected condition that prevented it from fulfilling the request."},
      {12003, "Extended error"},
      {12007, "Internet name not resolved"},
      {12018, "Incorrrect handle type"},
      {12029, "Internet cannot connect"},
      {12157, "Security channed error"},
      {12172, "Internet not initialized"},
      {0, "Unknown internet error"},
      {-1, "Unknown internet error"},
      {306, "Unknown internet error"},
      {416, "Unknown internet error"},
      {12035, "Unknown internet error"},
      {12173, "Unknown internet error"},
  };
  for (const auto &[code, text] : rows) EXPECT_EQ(internetErrorText(code).str(), text) << code;
}

TEST(Ebcdic, PrintableCodesAndTheSevenOfTheHosts)
{
  // Some characters have two codes: 0x6A and 0x4F both give '|', 0x8B and 0xC0 give '{', 0x9B and
  // 0xD0 give '}'. A code without a counterpart becomes '?', but 0x00 stays NUL.
  const std::pair<unsigned char, char> rows[] = {
      {0x15, '\n'}, {0x5F, '^'}, {0x6A, '|'}, {0x8B, '{'}, {0x9B, '}'}, {0xAD, '['}, {0xBD, ']'},
      {0x4F, '|'},  {0xC0, '{'}, {0xD0, '}'}, {0x00, 0},   {0x05, '\t'}, {0x0D, '\r'}, {0x40, ' '},
      {0xC1, 'A'},  {0xE9, 'Z'}, {0x81, 'a'}, {0xA9, 'z'}, {0xF0, '0'}, {0xF9, '9'}, {0x7F, '"'},
      {0xE0, '\\'}, {0x4B, '.'}, {0x25, '?'}, {0xFF, '?'},
  };
  for (const auto &[code, ascii] : rows) EXPECT_EQ(kvt::descriptor::ebcdicToAscii(code), ascii) << int(code);
}

// ---- The category window --------------------------------------------------------

TEST_F(InternetTest, CategoryWindowChoosesByTheShownText)
{
  struct Row {
    const char *name;
    const char *master;
    long choose;  // -1 closes
    std::vector<std::string> shown;
    unsigned long result;
    const char *file;
  };
  // The path is found through the shown text, so of two entries called "Same" the later one wins:
  // choosing index 0 gives /b.des. Blanks before the text are dropped, those within and after it
  // stay. OK on an empty list still returns 1, with an empty file name, so a caller has to look at
  // both.
  const Row rows[] = {
      {"first selected, OK at once", "FILENAME x\n/a.des Alpha\n/b.des Beta\n", 99, {"Alpha", "Beta"}, 1, "/a.des"},
      {"second chosen", "FILENAME x\n/a.des Alpha\n/b.des Beta\n", 1, {"Alpha", "Beta"}, 1, "/b.des"},
      {"same text twice gives the later path", "H\n/a.des Same\n/b.des Same\n/c.des Other\n", 0,
       {"Same", "Same", "Other"}, 1, "/b.des"},
      {"blank lines add nothing", "H\n\n/a.des  Two  blanks \n\n", 0, {"Two  blanks "}, 1, "/a.des"},
      {"close is Cancel", "H\n/a.des Alpha\n", -1, {"Alpha"}, 0, ""},
      {"heading only", "FILENAME\n", 99, {}, 1, ""},
      {"nothing at all", "", 99, {}, 1, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CategoryAnswer seen;
    if (&row == &rows[0]) seen.png = screenshot("categorywindow.png");
    // Registered before the window is shown, since showModally does not return until the window
    // has been answered.
    answerCategory(row.choose, &seen);
    ADescFileListWindow window(row.master, nullptr, categoryFrameId, IWindow::desktopWindow(),
                               ADescFileListWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                               ADescFileListWindow::defaultTitle());
    window.initializePart();
    EXPECT_EQ(window.showModally(), row.result);
    EXPECT_EQ(window.selectedFile().str(), row.file);
    EXPECT_EQ(seen.shown, row.shown);
    if (!row.shown.empty()) {
      // The first entry is already selected when the window opens, which is what lets the user
      // press OK at once.
      EXPECT_EQ(seen.selected, std::vector<unsigned long>{0});
    }
  }
  // The records of all rows are still there, since nothing resets them in this loop; the front one
  // belongs to the first row.
  EXPECT_EQ(kvt::uitest::modalRuns().front().title.str(), "Tomewarden - Select Product Category");
}

// CR LF and LF both end a line; blank lines (also "\r" alone or blanks) are
// no entries.
TEST(CategoryMaster, LineEndsAndBlankLines)
{
  // The heading is dropped and each remaining line is cut at its first blank: "/a.des Alpha one"
  // gives the category "Alpha one". A line without a blank, like "single", serves as both path and
  // category.
  const auto items =
      ADescFileListWindow::parseMaster("FILENAME\r\n/a.des Alpha one\r\n\r\n  \r\nsingle\n\n/b.des Beta\r\n");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].descriptorFile().str(), "/a.des");
  EXPECT_EQ(items[0].category().str(), "Alpha one");
  EXPECT_EQ(items[1].descriptorFile().str(), "single");
  EXPECT_EQ(items[1].category().str(), "single");
  EXPECT_EQ(items[2].descriptorFile().str(), "/b.des");
  EXPECT_EQ(items[2].category().str(), "Beta");
}

// ---- HTTP road ----------------------------------------------------------------------

TEST_F(InternetTest, HttpMasterAndChosenDescriptorArriveByteForByte)
{
  writeFile(site / "kvtvask.des", masterText);
  writeFile(site / "df" / "beta.des", descriptorBytes);
  const struct {
    const char *name;
    // Without an announced length the reader has nothing to compare the received bytes with, so
    // this row shows that the download also works when just the end of the data marks its end.
    const char *config;
  } rows[] = {{"announced length", ""}, {"unknown length", R"({"rules": [{"no_length": true}]})"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    startHttp(row.config);
    auto d = makeDescriptor();
    answerCategory(1);
    // The checks that follow read the downloaded file, so the test stops here if there is none.
    ASSERT_EQ(d->getDescriptorUsingHttp(http->hostAndPort()), 1);
    EXPECT_EQ(readFile(downloaded()), descriptorBytes);
    EXPECT_EQ(gets(), (std::vector<std::string>{"GET /kvtvask.des", "GET /df/beta.des"}));
    EXPECT_TRUE(traced("Master descriptor file http://" + http->hostAndPort() + "/kvtvask.des found\r\n")) << trace();
    EXPECT_TRUE(traced("Descriptor file /df/beta.des downloaded\r\n"));
    // The chosen descriptor is saved under the same name the master has on the site. One file is
    // left, and the content check above shows that it is the descriptor and not the master.
    EXPECT_EQ(tempNames(), std::set<std::string>{"kvtvask.des"});
  }
}

TEST_F(InternetTest, PublicationHostTakesItsMasterFromEpubsInAnyCase)
{
  writeFile(site / "epubs" / "df" / "kvtvask.des", "filename lower-case heading\n/df/alpha.des Alpha\n");
  writeFile(site / "df" / "alpha.des", descriptorBytes);
  startHttp();
  // The host is set in capitals and asked for in small letters, port included, to show that the
  // comparison ignores case. The master then comes from /epubs/df, while the chosen path is still
  // taken from the root of the host.
  kvt::descriptor::setPublicationHost("LOCALHOST:" + std::to_string(http->port()));
  auto d = makeDescriptor();
  answerCategory(0);
  EXPECT_EQ(d->getDescriptorUsingHttp("localhost:" + std::to_string(http->port())), 1);
  EXPECT_EQ(gets(), (std::vector<std::string>{"GET /epubs/df/kvtvask.des", "GET /df/alpha.des"}));
}

TEST_F(InternetTest, HttpFailuresLeaveNoDescriptor)
{
  struct Row {
    const char *name;
    const char *master;      // nullptr: no master on the site
    const char *descriptor;  // at /df/alpha.des; nullptr: none
    const char *config;
    const char *traceLine;
    bool windowShown;
    const char *error;  // after "http://host:port"
  };
  // Every failure names the address and the reason.
  const Row rows[] = {
      {"another heading opens no window", "FILES x\n/df/alpha.des Alpha\n", "PACKAGE\n", "",
       "Invalid master descriptor file {site}/kvtvask.des\r\n", false, "/kvtvask.des: not a master descriptor file"},
      {"missing master: 404", nullptr, nullptr, "", "Error reading master descriptor file {site}/kvtvask.des - 404\r\n",
       false, "/kvtvask.des: 404 The server has not found"},
      {"missing descriptor: 404", masterText, nullptr, "", "Error reading descriptor file /df/alpha.des - 404\r\n",
       true, "/df/alpha.des: 404 "},
      {"not a descriptor", masterText, "PACKAGES\n", "", "Invalid descriptor file /df/alpha.des\r\n", true,
       "/df/alpha.des: not a descriptor file"},
      {"first word cut short", masterText, "PACK", "", "Invalid descriptor file /df/alpha.des\r\n", true,
       "/df/alpha.des: not a descriptor file"},
      {"body shorter than announced", masterText, "PACKAGE\nPKG_NAME=\"x\"\n",
       R"({"rules": [{"path": "/df/*", "short": 12}]})", "/df/alpha.des: Connection aborted\r\n", true,
       "/df/alpha.des: Connection aborted"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The site is emptied for each row, because a null master or descriptor stands for a file that
    // is absent, and one from the row before would answer in its place.
    fs::remove_all(site);
    fs::create_directories(site);
    if (row.master) writeFile(site / "kvtvask.des", row.master);
    if (row.descriptor) writeFile(site / "df" / "alpha.des", row.descriptor);
    // An older descriptor lies in place before each run. The empty directory at the end then
    // proves that a failure removes it too, so it cannot be mistaken for a fresh download, even
    // when the master was never read.
    writeFile(downloaded(), "an old descriptor");
    startHttp(row.config);
    // Clears the windows recorded for the previous row; otherwise the count below would include
    // them.
    kvt::uitest::resetScripts();
    if (row.windowShown) answerCategory(0);
    auto d = makeDescriptor();
    EXPECT_EQ(d->getDescriptorUsingHttp(http->hostAndPort()), 0);
    // Master lines name the whole address.
    std::string traceLine = row.traceLine;
    // The port is known only once the peer runs, so the table holds a mark of 6 characters that is
    // replaced here. Rows without the mark trace just the path.
    if (const auto at = traceLine.find("{site}"); at != std::string::npos)
      traceLine.replace(at, 6, "http://" + http->hostAndPort());
    EXPECT_TRUE(traced(traceLine)) << trace();
    EXPECT_EQ(kvt::uitest::modalRuns().size(), row.windowShown ? 1u : 0u);
    // The beginning is compared, since a 404 is followed by the full text of that code.
    EXPECT_EQ(d->getErrorMessage().str().rfind("http://" + http->hostAndPort() + row.error, 0), 0u)
        << d->getErrorMessage();
    EXPECT_TRUE(tempNames().empty());
  }
}

TEST_F(InternetTest, HttpHostWithADirectoryAndChosenPathsStayOnTheSite)
{
  startHttp();
  auto d = makeDescriptor();
  // A path in the address is the site's: its master lies below it.
  EXPECT_EQ(d->getDescriptorUsingHttp("http://" + http->hostAndPort() + "/dir"), 0);
  EXPECT_EQ(d->getErrorMessage().str().rfind("http://" + http->hostAndPort() + "/dir/kvtvask.des: 404 ", 0), 0u)
      << d->getErrorMessage();
  EXPECT_TRUE(traced("Searching for master descriptor file http://" + http->hostAndPort() + "/dir/kvtvask.des\r\n"))
      << trace();

  // A path that looks like another authority is a path on this host.
  writeFile(site / "kvtvask.des", "FILENAME\n//other.invalid/x Other\n@other.invalid/x At\n");
  // The doubled slash shrinks to one, and '@' is sent as %40 behind an added slash. Both requests
  // thus reach this peer as plain paths; neither file exists, so both runs return 0.
  for (long choice : {0, 1}) {
    answerCategory(choice);
    EXPECT_EQ(d->getDescriptorUsingHttp(http->hostAndPort()), 0);
  }
  // One request for the master below /dir, which fails and so leads to no second one, then a
  // master and a chosen path for each of the two choices.
  EXPECT_EQ(gets(), (std::vector<std::string>{"GET /dir/kvtvask.des", "GET /kvtvask.des", "GET /other.invalid/x",
                                              "GET /kvtvask.des", "GET /%40other.invalid/x"}));
}

// ---- FTP road ------------------------------------------------------------------------

TEST_F(InternetTest, FtpMasterAndChosenPathGiveCrLfLines)
{
  // The heading here is "anything": unlike the HTTP road, this one does not insist on FILENAME.
  // The master lies in df below the address, but the chosen path counts from the address itself,
  // so sub/one.des means /pub/sub/one.des.
  writeFile(site / "pub" / "df" / "kvtvask.des", "anything\nsub/one.des First\n");
  writeFile(site / "pub" / "sub" / "one.des", "PACKAGE\nPKG_NAME=\"x\"\r\nLAST\n\nNO END");
  startFtp();
  auto d = makeDescriptor();
  answerCategory(0);
  ASSERT_EQ(d->getDescriptorUsingFtp(ftpAddress() + "/pub"), 1);
  // A bare LF gains a CR, an existing CR LF is not doubled, the empty line stays, and a last line
  // without an end gets none.
  EXPECT_EQ(readFile(downloaded()), "PACKAGE\r\nPKG_NAME=\"x\"\r\nLAST\r\n\r\nNO END");
  EXPECT_TRUE(traced("Searching for master descriptor file " + ftpAddress() + "/pub/df/kvtvask.des\r\n")) << trace();
  EXPECT_TRUE(traced("Descriptor file " + ftpAddress() + "/pub/sub/one.des downloaded\r\n")) << trace();
}

TEST_F(InternetTest, FtpRefusalsAndDroppedData)
{
  // The peer cuts the data connection after 5 bytes of drop.des, so that transfer begins well and
  // then breaks.
  startFtp(R"({"faults": [{"command": "RETR", "match": "drop.des", "drop": "data", "after_bytes": 5}]})");
  auto d = makeDescriptor();
  // No master: the server's 550 reply is traced with the call's name.
  EXPECT_EQ(d->getDescriptorUsingFtp(ftpAddress()), 0);
  EXPECT_EQ(d->getErrorMessage().str().rfind(ftpAddress() + "/df/kvtvask.des: 550 ", 0), 0u) << d->getErrorMessage();
  const std::string line = trace();
  // The server's reply follows the error text directly, with no blank between "error" and "550".
  const auto at = line.find("InternetOpenURL error 12003, Message: Extended error550 ");
  EXPECT_NE(at, std::string::npos) << line;
  EXPECT_EQ(line.find("Master descriptor file not found"), std::string::npos);

  // The files are added while the peer runs. The run above needed a site without a master, the
  // ones below need one.
  writeFile(site / "df" / "kvtvask.des", "FILENAME\ndrop.des Dropped\nnone.des Missing\n");
  writeFile(site / "drop.des", std::string(100000, 'x'));
  writeFile(downloaded(), "an old descriptor");
  answerCategory(0);
  EXPECT_EQ(d->getDescriptorUsingFtp(ftpAddress()), 0);
  EXPECT_FALSE(d->getErrorMessage().isEmpty());
  // Neither the bytes that did arrive nor the older descriptor may remain.
  EXPECT_TRUE(tempNames().empty());

  // The second entry names a file that does not exist. This failure happens before any data flows,
  // and the message carries the server's 550 reply.
  answerCategory(1);
  EXPECT_EQ(d->getDescriptorUsingFtp(ftpAddress()), 0);
  EXPECT_EQ(d->getErrorMessage().str().rfind(ftpAddress() + "/none.des: 550 ", 0), 0u) << d->getErrorMessage();
  EXPECT_TRUE(tempNames().empty());

  // Cancel ends the road without a download.
  answerCategory(-1);
  EXPECT_EQ(d->getDescriptorUsingFtp(ftpAddress()), 0);
  const auto commands = ftp->logLines();
  // The missing descriptor was asked for once: by the second choice.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "SIZE none.des"), 1);
}

TEST(ErrorOut, TracesOnlyTheExtendedErrorWithTheReply)
{
  TempDir dir;
  // There is no fixture here to open the trace, so the test does it and has to close it again
  // before reading the file.
  debug_file.open((dir.path() / "debug.txt").string());
  // The last server reply is kept for the whole process, not per descriptor. It is set by hand to
  // stand for a failed call and emptied again below, so that nothing is left for later tests.
  kvt::setInternetLastResponseInfo("550 No such file.\r\n");
  ADescriptor d(0, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(), ADescriptor::defaultStyle(),
                ADescriptor::defaultTitle());
  // The return value is 1 for each of the three calls, whether or not anything is traced.
  EXPECT_EQ(d.ErrorOut(12029, "InternetOpenURL"), 1);
  EXPECT_EQ(d.ErrorOut(12003, "InternetOpenURL"), 1);
  kvt::setInternetLastResponseInfo("");
  EXPECT_EQ(d.ErrorOut(12003, "InternetOpenURL"), 1);
  debug_file.close();
  const std::string text = readFile(dir.path() / "debug.txt");
  const std::string line = "InternetOpenURL error 12003, Message: Extended error550 No such file.\r\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find("12029"), std::string::npos);
  // The first and the last occurrence are the same, so the line with the reply was written once.
  // The third call came after the reply was emptied and does not repeat it.
  EXPECT_EQ(text.find(line), text.rfind(line));
}

// ---- Site listing --------------------------------------------------------------------

TEST_F(InternetTest, ListedTreeGivesItsFilesAndDownloadsItsShelves)
{
  writeFile(site / "lf.bks", "BKSHELF=LF\nLINE TWO\n");
  writeFile(site / "crlf.BKS", "BKSHELF=CRLF\r\nLINE TWO\r\n");
  // The length of 15 is given because the text has a NUL after its first line and would otherwise
  // end there.
  writeFile(site / "nul.bks", std::string("BKSHELF=NUL\n\0x\n", 15));
  writeFile(site / "noline.bks", "BKSTITLE=No shelf line\n");
  writeFile(site / "book.boo", std::string(1234, 'b'));
  // A name with two dots and, below, one with no dot have no softcopy type, so neither appears in
  // the result.
  writeFile(site / "two.dots.boo", "x");
  writeFile(site / "nodot", "x");
  writeFile(site / "back\\slash.bks", "x\n");
  // "BKSHELF=", "AB", "C {}" in EBCDIC.
  writeFile(site / "sub" / "ebcdic.bks", "\xC2\xD2\xE2\xC8\xC5\xD3\xC6\x7E\x15\xC1\xC2\x15\xC3\x40\x8B\x9B\x15");
  writeFile(site / "sub" / "index.bki", "i");
  // Equals lf.bks except for case. Both would get one local name in the temporary directory, so
  // the shelf found first, in the root, is kept and this one is passed over.
  writeFile(site / "sub" / "LF.BKS", "another shelf of the same name\n");
  writeFile(site / "sub" / "deeper" / "locked.bkshelf", "never read\n");
  writeFile(site / "sub" / "deeper" / "old.book", "b");
  // The file shows up in the listing but cannot be fetched, which separates a failed download from
  // a file that was never seen.
  startFtp(R"({"faults": [{"command": "RETR", "match": "locked", "reply": "550 Permission denied."}]})");
  auto d = makeDescriptor();
  d->CreateDescFile("", "");  // makes the path set; the arguments fail at once
  // The call above fails and may show a box of its own; it must not be counted among the boxes
  // checked at the end.
  clearMessages();
  const std::string address = ftp->hostAndPort();
  EXPECT_EQ(d->DirectoriesOnInternetSite(address), 1);

  std::set<std::tuple<std::string, std::string, std::string, double>> found;
  for (const auto &p : *d->pathStringSet())
    found.emplace(p->softcopyFileName().str(), p->softcopyFileType().str(), p->absoluteFilePath().str(),
                  p->softcopyFileSize());
  // Names keep their case while types are in capitals, and each directory ends in a slash. Sizes
  // are those on the server, before conversion: lf.bks counts 20 bytes although its saved copy has
  // 22, one CR more for each of its two lines. Shelves that were refused are not in the path set
  // at all.
  const std::set<std::tuple<std::string, std::string, std::string, double>> expected = {
      {"lf.bks", "BKS", "/", 20},
      {"crlf.BKS", "BKS", "/", 24},
      {"book.boo", "BOO", "/", 1234},
      {"ebcdic.bks", "BKS", "/sub/", 17},
      {"index.bki", "BKI", "/sub/", 1},
      {"old.book", "BOOK", "/sub/deeper/", 1},
  };
  EXPECT_EQ(found, expected);
  // Three shelves were saved: lf.bks, crlf.BKS and ebcdic.bks. Books and the index file are listed
  // but not counted here.
  EXPECT_EQ(d->shelfCount(), 3);
  EXPECT_EQ(readFile(temp / "lf.bks"), "BKSHELF=LF\r\nLINE TWO\r\n");
  EXPECT_EQ(readFile(temp / "crlf.BKS"), "BKSHELF=CRLF\r\nLINE TWO\r\n");
  // The code 0x15 that ends a line on the host becomes CR LF, and the letters are converted on the
  // way.
  EXPECT_EQ(readFile(temp / "ebcdic.bks"), "BKSHELF=\r\nAB\r\nC {}\r\n");
  // A shelf with a NUL byte or without its shelf line is refused whole.
  for (const char *refused : {"nul.bks", "noline.bks"})
    EXPECT_TRUE(traced("Error Message : ftp://" + address + "/" + refused +
                       ": This file is corrupt and will not be downloaded\r\n"))
        << refused;
  EXPECT_EQ(tempNames(), (std::set<std::string>{"lf.bks", "crlf.BKS", "ebcdic.bks"}));
  EXPECT_TRUE(traced("Shelf file locked.bkshelf not downloaded\r\n"));
  EXPECT_TRUE(traced("a shelf of this name was taken before: ftp://" + address + "/sub/LF.BKS\r\n"));
  EXPECT_TRUE(traced("it cannot be a local name: ftp://" + address + "/back\\slash.bks\r\n")) << trace();
  // The run as a whole returned 1, yet the message of the shelf that failed in the deepest
  // directory remains. A caller cannot take a message as a sign that the listing failed.
  EXPECT_EQ(d->getErrorMessage().str(), "ftp://" + address + "/sub/deeper/locked.bkshelf: Extended error");
  // Each shelf refused is shown in a box, as the transfer shows a file it cannot fetch.
  const std::vector<std::string> boxes = messages();
  // One box each: the counting also catches a shelf that is reported twice.
  for (const std::string refused : {"/nul.bks: This file is corrupt", "/noline.bks: This file is corrupt",
                                    "/sub/deeper/locked.bkshelf: Extended error"})
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [&](const std::string &box) { return box == "ftp://" + address + refused ||
                                                                 box.rfind("ftp://" + address + refused, 0) == 0; }),
              1)
        << refused;
}

// A web site's listing takes each book's length from HEAD; where the server
// refuses HEAD it asks with GET, and a book the server gives no length for
// is listed with its size unknown. A book that neither answers is named in
// a box, never left out without a word.
TEST_F(InternetTest, HttpListingAsksWithGetWhereHeadIsRefused)
{
  writeFile(site / "head.boo", std::string(1234, 'h'));
  writeFile(site / "refused.boo", std::string(300, 'r'));
  writeFile(site / "sub" / "index.bki", std::string(77, 'i'));
  writeFile(site / "nolength.boo", "n");
  writeFile(site / "gone.boo", "g");
  // For nolength.boo two rules work together: HEAD fails with 500, and the GET that follows is
  // answered without a length. gone.boo fails for both methods.
  startHttp(R"({"rules": [
      {"path": "/refused.boo", "method": "HEAD", "status": 405},
      {"path": "/sub/*", "method": "HEAD", "status": 501},
      {"path": "/nolength.boo", "method": "HEAD", "status": 500},
      {"path": "/nolength.boo", "no_length": true},
      {"path": "/gone.boo", "status": 404}]})");
  auto d = makeDescriptor();
  d->CreateDescFile("", "");  // makes the path set; the arguments fail at once
  clearMessages();
  const std::string address = "http://" + http->hostAndPort();
  EXPECT_EQ(d->DirectoriesOnInternetSite(address), 1);

  std::set<std::tuple<std::string, std::string, double>> found;
  for (const auto &p : *d->pathStringSet())
    found.emplace(p->softcopyFileName().str(), p->absoluteFilePath().str(), p->softcopyFileSize());
  // An unknown size is recorded as 0, so nolength.boo stays in the list, while gone.boo is missing
  // from it.
  const std::set<std::tuple<std::string, std::string, double>> expected = {
      {"head.boo", "/", 1234}, {"refused.boo", "/", 300}, {"index.bki", "/sub/", 77}, {"nolength.boo", "/", 0}};
  EXPECT_EQ(found, expected);
  EXPECT_EQ(messages(), std::vector<std::string>{"Softcopy files not listed:\n" + address +
                                                 "/gone.boo: 404 " + internetErrorText(404).str()});
  // GET only where HEAD gave no length.
  EXPECT_EQ(gets(), (std::vector<std::string>{"GET /", "GET /gone.boo", "GET /nolength.boo", "GET /refused.boo",
                                              "GET /sub/", "GET /sub/index.bki"}));
}

// A site that refuses the HEAD method is asked with it once: the other
// books' lengths come from GET alone.
TEST_F(InternetTest, ASiteThatRefusesHeadIsAskedWithItOnce)
{
  for (const char *name : {"a.boo", "b.boo", "c.bki"}) writeFile(site / name, std::string(10, 'x'));
  // Here the refusal covers the whole site, so the answer for the first book is enough to give up
  // HEAD for the others.
  startHttp(R"({"rules": [{"path": "/*", "method": "HEAD", "status": 405}]})");
  auto d = makeDescriptor();
  d->CreateDescFile("", "");
  clearMessages();
  EXPECT_EQ(d->DirectoriesOnInternetSite("http://" + http->hostAndPort()), 1);
  EXPECT_EQ(d->pathStringSet()->size(), 3u);
  const auto lines = http->logLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("HEAD ", 0) == 0; }), 1);
  // a.boo is among the GET requests too: the book whose HEAD was refused is asked for again and
  // not lost.
  EXPECT_EQ(gets(), (std::vector<std::string>{"GET /", "GET /a.boo", "GET /b.boo", "GET /c.bki"}));
  EXPECT_TRUE(messages().empty());
}

// A descriptor made from a site of shelves in several directories: the
// missing master, the listings and every shelf share one logon.
TEST_F(InternetTest, CreationFromASiteLogsOnOnce)
{
  kvt::testtools::MediumOptions options;
  options.shelves = 6;
  options.books = 12;
  options.sharedBooks = 0;
  options.bookSize = 1000;
  // Leaves the medium without a master descriptor, so the creation first looks for one in vain and
  // then has to list the site.
  options.vaskDirectory = false;
  const auto medium = kvt::testtools::makeMedium(tmp_.path() / "made", options);
  int next = 0;
  // Moves files round-robin into dir0, dir1 and dir2. The counter is shared through the reference
  // capture, so 6 shelves give two in each directory and 12 books four. Source and target both lie
  // under the test's temporary directory, which keeps the rename within one file system.
  auto place = [&](const fs::path &file) {
    const fs::path to = site / ("dir" + std::to_string(next++ % 3)) / file.filename();
    fs::create_directories(to.parent_path());
    fs::rename(file, to);
  };
  for (const auto &shelf : medium.shelves) {
    place(shelf.file);
    // The index files are deleted and not moved, so the site holds shelves and books alone.
    fs::remove(shelf.indexFile);
  }
  for (const auto &book : medium.books) place(book.file);
  startFtp();
  auto d = makeDescriptor();
  const fs::path out = tmp_.path() / "out";
  fs::create_directories(out);
  ASSERT_EQ(d->CreateDescFile(out.string(), ftpAddress()), 1) << d->getErrorMessage() << trace();
  EXPECT_EQ(d->shelfCount(), 6);
  // Three directories and six shelves were read, so a client that opened a new session for any of
  // them would show more than one USER command.
  EXPECT_EQ(ftpLogons(), 1);
}

TEST_F(InternetTest, ARefusedSitePasswordIsForgottenAndAskedForAgain)
{
  writeFile(site / "df" / "kvtvask.des", "FILENAME\none.des One\n");
  writeFile(site / "one.des", "PACKAGE\r\n");
  // Where the wrong password comes from; each row has a user of its own.
  struct Row {
    const char *name;
    const char *user;
    bool saved;  // in the user's store, else held as the location window holds it
  };
  const Row rows[] = {{"held for the run", "heldwrong", false}, {"saved in the store", "savedwrong", true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Started without anonymous logon, so the password decides.
    ftp = kvt::test::startFtpPeer(site, "unix", "", {"--user", row.user, "--password", "right"});
    const std::string address = "ftp://" + std::string(row.user) + "@" + ftp->hostAndPort();
    if (row.saved)
      ASSERT_TRUE(saveFtpPassword("127.0.0.1", IString(static_cast<int>(ftp->port())), row.user, "wrong"));
    else
      kvt::foundation::rememberSitePassword(
          IString("ftp://" + std::string(row.user) + ":wrong@" + ftp->hostAndPort()));
    // The window is answered wrongly once more, then rightly.
    std::vector<std::string> refusals;
    // Stands in for the logon window: it notes the refusal that window would show, then types a
    // wrong password the first time and the right one after that. It holds a reference to
    // refusals, so it has to be taken out again before that vector goes out of scope.
    kvt::foundation::setSiteLogonPrompt([&](const IString &shown, const IString &user) -> std::optional<IString> {
      refusals.push_back(kvt::foundation::siteLogonRefusal(shown, user).str());
      return IString(refusals.size() == 1 ? "typed-wrong" : "right");
    });
    auto d = makeDescriptor();
    answerCategory(0);
    EXPECT_EQ(d->getDescriptorUsingFtp(address), 1) << d->getErrorMessage() << trace();
    // The password known beforehand is refused, which brings the first question; the typed one is
    // refused as well, which brings the second. Each question can show the server's 530 reply.
    ASSERT_EQ(refusals.size(), 2u);
    for (const std::string &refusal : refusals) EXPECT_NE(refusal.find("530 "), std::string::npos) << refusal;
    // The right one is held: the next run asks nothing.
    answerCategory(0);
    // This is a new descriptor object, so the accepted password must be held outside the
    // descriptor that asked for it.
    EXPECT_EQ(makeDescriptor()->getDescriptorUsingFtp(address), 1);
    EXPECT_EQ(refusals.size(), 2u);
    kvt::foundation::setSiteLogonPrompt({});
    // Stopped before the next row starts a peer with another user.
    ftp->stop();
  }
}

TEST_F(InternetTest, FtpMasterFailuresSayWhatFailed)
{
  writeFile(site / "df" / "kvtvask.des", "FILENAME\none.des One\n");
  ftp = kvt::test::startFtpPeer(site, "unix", "", {"--user", "cancelling", "--password", "right"});
  const std::string hostAndPort = ftp->hostAndPort();
  kvt::foundation::rememberSitePassword(IString("ftp://cancelling:wrong@" + hostAndPort));
  int asked = 0;
  // No value means that the user cancelled the window.
  kvt::foundation::setSiteLogonPrompt([&](const IString &, const IString &) -> std::optional<IString> {
    ++asked;
    return std::nullopt;
  });
  auto d = makeDescriptor();
  // A refused logon, and the window cancelled: the message carries the server's reply.
  EXPECT_EQ(d->getDescriptorUsingFtp("ftp://cancelling@" + hostAndPort + "/pub"), 0);
  kvt::foundation::setSiteLogonPrompt({});
  // A cancelled window is final: the logon is not tried again and the user is not asked a second
  // time.
  EXPECT_EQ(asked, 1);
  const std::string refused = d->getErrorMessage().str();
  // The address in the message has lost the user name that was part of the address passed in.
  EXPECT_EQ(refused.rfind("ftp://" + hostAndPort + "/pub/df/kvtvask.des: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("Login failure"), std::string::npos) << refused;
  EXPECT_NE(refused.find("530 "), std::string::npos) << refused;
  EXPECT_TRUE(traced("Searching for master descriptor file ftp://" + hostAndPort + "/pub/df/kvtvask.des\r\n"))
      << trace();
  EXPECT_TRUE(traced("Error reading master descriptor file ftp://" + hostAndPort + "/pub/df/kvtvask.des\r\n"))
      << trace();
  EXPECT_TRUE(traced("Error Message : " + refused)) << trace();
  // Nobody answers: the trace says so, not "not found".
  ftp->stop();
  EXPECT_EQ(makeDescriptor()->getDescriptorUsingFtp("127.0.0.1:" + hostAndPort.substr(hostAndPort.find(':') + 1)), 0);
  EXPECT_TRUE(traced("cannot connect")) << trace();
  // The trace covers the refused logon above as well, so neither failure may be reported as a
  // missing file.
  EXPECT_EQ(trace().find("not found"), std::string::npos) << trace();
}

TEST_F(InternetTest, ListingFailuresSetTheSearchFlag)
{
  startFtp();
  auto d = makeDescriptor();
  d->CreateDescFile("", "");
  clearMessages();
  // A directory the server refuses: its reply is traced, the flag is 1.
  EXPECT_EQ(d->DirectoriesOnInternetSite(ftp->hostAndPort() + "/missing"), 1);
  EXPECT_TRUE(traced("InternetOpenURL error 12003, Message: Extended error550 "));
  // Kept before the peer stops, so that the second address names a port where nobody listens any
  // more.
  const std::string port = std::to_string(ftp->port());
  ftp->stop();
  // Nobody answers: nothing to list, the flag is 0.
  EXPECT_EQ(d->DirectoriesOnInternetSite("127.0.0.1:" + port), 0);
  EXPECT_EQ(d->getErrorMessage().str(), "ftp://127.0.0.1:" + port + "/: Internet cannot connect");
  EXPECT_TRUE(traced("No files/folders in ftp://127.0.0.1:" + port + "/\r\n"));
}

TEST_F(InternetTest, ListingStopsBelow32Levels)
{
  fs::path deep = site;
  // Each directory from level 1 to 33 holds one book named after its level. The root is not
  // counted, so level32.boo is the last one found and 32 names come back.
  for (int level = 1; level <= 33; ++level) {
    deep /= "d";
    writeFile(deep / ("level" + std::to_string(level) + ".boo"), "b");
  }
  startFtp();
  auto d = makeDescriptor();
  d->CreateDescFile("", "");
  clearMessages();
  // Reaching the limit is no failure: the books above it are listed and the flag stays 1.
  EXPECT_EQ(d->DirectoriesOnInternetSite(ftp->hostAndPort()), 1);
  std::set<std::string> names;
  for (const auto &p : *d->pathStringSet()) names.insert(p->softcopyFileName().str());
  EXPECT_EQ(names.size(), 32u);
  EXPECT_TRUE(names.count("level32.boo"));
  EXPECT_FALSE(names.count("level33.boo"));
  EXPECT_TRUE(traced("deeper than 32 levels"));
}

// ---- Single shelves over HTTP -----------------------------------------------------------

TEST_F(InternetTest, ShelfFromTheSiteChecksItsSizeAndKeepsItsLastLine)
{
  struct Row {
    const char *name;
    std::size_t bytes;
    // The size as a descriptor writes it, in megabytes with two decimals.
    const char *objectSize;
    const char *config;
    int result;
    const char *error;
  };
  // The size check leaves room for rounding: 4000 bytes pass for 0.01, while 30000 bytes are three
  // times that and are refused. The same 30000 bytes pass when the server announces no length. In
  // the last row the size fits, but the connection ends 100 bytes early.
  const Row rows[] = {
      {"4000 bytes for 0.01", 4000, "0.01", "", 1, ""},
      {"30000 bytes for 0.01", 30000, "0.01", "", 0, ": This file is corrupt and will not be downloaded"},
      {"1500000 bytes for 1.50", 1500000, "1.50", "", 1, ""},
      {"unknown length: no size check", 30000, "0.01", R"({"rules": [{"no_length": true}]})", 1, ""},
      {"cut short", 30000, "0.03", R"({"rules": [{"short": 100}]})", 0, ": Connection aborted"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = "BKSHELF=S\n";
    while (text.size() < row.bytes) text += "LINE\n";
    // Cut to four bytes less than wanted and completed with "LAST", so the shelf is exactly
    // row.bytes long and its last line has no line end.
    text.resize(row.bytes - 4);
    text += "LAST";
    writeFile(site / "shelves" / "s.bks", text);
    // Removes what an accepted row before this one saved, so that the count of files below speaks
    // for this row.
    fs::remove(temp / "S.BKS");
    startHttp(row.config);
    settings.lastInternetAddress = AVaskDirectory("http://" + http->hostAndPort());
    auto d = makeDescriptor();
    // The path is in capitals while the file on the site is in small letters, so each row also
    // needs the second attempt with the lower-case form.
    fileObject shelf("U", "Shelf", "N", "S.BKS", "BKS", 0, std::atof(row.objectSize), "", IDate(), "ENU",
                     "/SHELVES/S.BKS", "", "", 0, "");
    EXPECT_EQ(d->getShelfFromInternetSite(&shelf), row.result);
    // A failure names the address the shelf came from.
    EXPECT_EQ(d->getErrorMessage().str(),
              row.result ? "" : "http://" + http->hostAndPort() + "/shelves/s.bks" + row.error);
    if (row.result) {
      std::string expected;
      for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
      // Each LF is saved as CR LF, and the last line gets an end although the site's file has
      // none. An FTP descriptor, by contrast, keeps its last line open.
      EXPECT_EQ(readFile(temp / "S.BKS"), expected + "\r\n");
    }
    // The result doubles as the number of files: one shelf after success, none after a refusal or
    // a broken transfer.
    EXPECT_EQ(tempNames().size(), static_cast<std::size_t>(row.result));
    // The descriptor's case first, then the lower-case form once.
    EXPECT_EQ(gets(), (std::vector<std::string>{"GET /SHELVES/S.BKS", "GET /shelves/s.bks"}));
  }
}

TEST_F(InternetTest, ShelfMissingFromTheSiteGivesTheTextOf404)
{
  startHttp();
  settings.lastInternetAddress = AVaskDirectory("http://" + http->hostAndPort());
  auto d = makeDescriptor();
  fileObject shelf("U", "Shelf", "N", "S.BKS", "BKS", 0, 0.01, "", IDate(), "ENU", "/SHELVES/S.BKS", "", "", 0,
                   "");
  EXPECT_EQ(d->getShelfFromInternetSite(&shelf), 0);
  // With no file in either case the message names the path as the descriptor spells it, and not
  // the lower-case form.
  EXPECT_EQ(d->getErrorMessage(), "http://" + http->hostAndPort() + "/SHELVES/S.BKS: 404 " + internetErrorText(404));
  EXPECT_TRUE(traced("Error in getting file (file does not exist) /SHELVES/S.BKS\r\n"));
  EXPECT_TRUE(tempNames().empty());
}

// ---- Mode 0 end to end ----------------------------------------------------------------------

class InternetEndToEnd : public InternetTest {
protected:
  // A medium's descriptor, made by the local creation.
  std::string localDescriptor(const fs::path &medium)
  {
    // The creation needs settings for a local medium, which would turn the following run into a
    // local one, so they are put back before returning.
    const auto saved = settings;
    settings.usingInternet = 0;
    settings.cdromDirectory = AVaskDirectory(medium.string());
    const fs::path out = tmp_.path() / "made";
    fs::create_directories(out);
    {
      // The inner block destroys the descriptor while the local settings are still in force. The
      // file it made in the output directory outlasts it and is read afterwards.
      auto d = makeDescriptor();
      EXPECT_EQ(d->CreateDescFile(out.string(), medium.string()), 1);
    }
    settings = saved;
    return readFile(out / kvt::descriptor::descriptorFileName);
  }
  // Returns the result of processDF, where 0 means success, unlike the transfer calls above, which
  // return 1. The descriptor is handed to the caller because destroying it removes its temporary
  // files, and the tests want to look before and after.
  int readSite(const std::string &address, std::unique_ptr<ADescriptor> &d)
  {
    settings.lastInternetAddress = AVaskDirectory(address);
    d = makeDescriptor();
    package_ = makePackage();
    return d->processDF(package_.get());
  }
  std::unique_ptr<pkgObject> package_;
};

TEST_F(InternetEndToEnd, HttpSiteWithMasterIsReadAndCleanedUp)
{
  kvt::testtools::MediumOptions options;
  options.shelves = 2;
  options.books = 3;
  const auto medium = kvt::testtools::makeMedium(tmp_.path() / "medium", options);
  writeFile(site / "df" / "all.des", localDescriptor(medium.root));
  writeFile(site / "kvtvask.des", "FILENAME\n/df/all.des Everything\n");
  startHttp();
  // Without a temporary directory in the profile the process's own is
  // used, for writing and reading alike; never the current directory.
  const auto own = kvt::os::processTemporaryDirectory();
  // The second pass of the loop dereferences this value, so the test cannot go on without it.
  ASSERT_TRUE(own);
  for (const bool profileTemp : {true, false}) {
    SCOPED_TRACE(profileTemp ? "the profile's temporary directory" : "none in the profile");
    settings.tempDirectory = profileTemp ? AVaskDirectory(temp.string()) : AVaskDirectory();
    const fs::path used = profileTemp ? temp : *own;
    std::unique_ptr<ADescriptor> d;
    answerCategory(0);
    ASSERT_EQ(readSite("http://" + http->hostAndPort(), d), 0);
    EXPECT_TRUE(d->wasDescriptorFoundOnInternetSite());
    // Each of the two shelves becomes a group, and each file on the medium an element.
    EXPECT_EQ(d->GrpCnt, 2);
    EXPECT_EQ(d->ElmCnt, medium.fileCount());
    EXPECT_TRUE(fs::exists(used / kvt::descriptor::descriptorFileName));
    EXPECT_FALSE(fs::exists(fs::current_path() / kvt::descriptor::descriptorFileName));
    // Destroying the descriptor is what removes the download. The check before this line shows
    // that the file was there, so its absence afterwards means something.
    d.reset();
    EXPECT_FALSE(fs::exists(used / kvt::descriptor::descriptorFileName));
    // Holds in both passes: in the second one the test's own temporary directory must not have
    // been used at all.
    EXPECT_TRUE(tempNames().empty());
  }
}

TEST_F(InternetEndToEnd, FtpSitesWithAndWithoutMaster)
{
  kvt::testtools::MediumOptions options;
  options.shelves = 3;
  options.books = 5;
  // The medium is made inside the served directory, so it is itself the site. It has no master
  // descriptor that this road finds, and the first run therefore has to list it.
  const auto medium = kvt::testtools::makeMedium(site / "cd", options);
  startFtp();
  // The site's password serves the transfer only.
  const std::string address = "ftp://" + std::string(kvt::test::kPeerFtpUser) + ":" +
                              kvt::test::kPeerFtpPassword + "@" + ftp->hostAndPort() + "/cd";

  std::unique_ptr<ADescriptor> d;
  // The whole way without a master: list the site, fetch the shelves, make a descriptor from them
  // and read that one.
  ASSERT_EQ(readSite(address, d), 0);
  EXPECT_FALSE(d->wasDescriptorFoundOnInternetSite());
  EXPECT_EQ(d->GrpCnt, 3);
  EXPECT_EQ(d->ElmCnt, medium.fileCount());
  EXPECT_EQ(d->shelfCount(), 3);
  EXPECT_EQ(tempNames().size(), 4u);  // three shelves and the descriptor
  EXPECT_TRUE(d->getErrorMessage().isEmpty()) << d->getErrorMessage();  // no master: listed
  // After a listing the downloaded shelves go too, not just the descriptor.
  d.reset();
  EXPECT_TRUE(tempNames().empty());

  // With a master in place the same address takes the other way: the finished descriptor is
  // downloaded and no listing is needed. The element count has to agree with that of the first
  // run.
  writeFile(site / "cd" / "df" / "kvtvask.des", "FILENAME\nready.des Ready\n");
  writeFile(site / "cd" / "ready.des", localDescriptor(medium.root));
  answerCategory(0);
  ASSERT_EQ(readSite(address, d), 0);
  EXPECT_TRUE(d->wasDescriptorFoundOnInternetSite());
  EXPECT_EQ(d->ElmCnt, medium.fileCount());
  d.reset();
  EXPECT_TRUE(tempNames().empty());
  // The password was part of the address in both runs, and the trace repeats addresses, so this
  // shows that it is taken out before they are written.
  EXPECT_EQ(trace().find(kvt::test::kPeerFtpPassword), std::string::npos);
}

}  // namespace
}  // namespace descriptortest
