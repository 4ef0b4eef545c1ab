// The host connection of a definition and the managed bookshelf list,
// against the FTP peer (pyftpdlib) in its UNIX and data-set dialects.
#include <gtest/gtest.h>

#include <algorithm>

#include "ftp/aftplogonwindow.h"
#include "ftp/aftpsession.h"
#include "peers/peerprocess.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbookcase.h"
#include "repository/catalogfile.h"
#include "repositorytestsupport.h"
#include "support/filecontents.h"

namespace {

using kvt::test::kPeerFtpPassword;
using kvt::test::kPeerFtpUser;
using Lines = std::vector<std::string>;

// The commands after the logon (USER, PASS, SYST) up to the end.
Lines afterLogon(const Lines &log)
{
  // Looks for the first SYST and leaves it out itself: USER, PASS, SYST, STRU F, QUIT gives STRU
  // F, QUIT. A log without SYST gives an empty list, the same as a logon that nothing followed.
  auto syst = std::find(log.begin(), log.end(), "SYST");
  return syst == log.end() ? Lines{} : Lines(syst + 1, log.end());
}

bool contains(const Lines &lines, const std::string &line)
{
  // Compares whole lines: "SITE" would not be found in a log that holds only "SITE CD".
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// No peer runs until a test calls startPeer, which fills in host, port and user but no password. A
// test that wants to connect without the logon window calls savePassword as well.
class HostTest : public ::testing::Test {
protected:
  // Ends the peer while the profile, whose directory it serves, still exists.
  void TearDown() override { peer_.reset(); }

  void startPeer(const std::string &dialect, const std::string &config = {})
  {
    // The peer serves this directory, so it has to be there before the peer starts.
    std::filesystem::create_directories(root_);
    peer_ = kvt::test::startFtpPeer(root_, dialect, config);
    // Host and port are read from the running peer, so these lines must follow its start.
    repository_.setFtpHost(peer_->host());
    repository_.setFtpPort(IString(unsigned(peer_->port())));
    repository_.setFtpUserid(kPeerFtpUser);
  }
  void savePassword()
  {
    repository_.setFtpPassword(kPeerFtpPassword);
    repository_.setFtpSavePassword(1);
  }
  int connectOnce()
  {
    // Each call logs on with a session of its own. Whatever spares a second question must
    // therefore be kept in the definition, not in the session.
    AFtpSession session(0, nullptr);
    const int rc = repository_.openFtpConnection(&session);
    // QUIT is sent only after a successful logon, which is why it closes the command lists the
    // tests expect.
    if (rc == 0) session.ftpIssueCommand(".QUIT");
    return rc;
  }
  Lines log() const { return peer_->logLines(); }

  kvt::test::RepositoryProfile profile_;
  // Built from profile_, which must therefore stay declared above it: members are initialised in
  // the order of their declaration.
  const std::filesystem::path root_ = profile_.base() / "host";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
  ARepository repository_;
};

TEST_F(HostTest, SavedPasswordConnectsWithoutWindowAndSendsTheOneTimeCommands)
{
  startPeer("dataset");
  savePassword();
  ASSERT_EQ(vaskProfile->repository(), nullptr);  // outside a job
  EXPECT_EQ(connectOnce(), 0);
  EXPECT_TRUE(kvt::uitest::modalRuns().empty());
  // Of the definition's seven one-time commands five arrive, since the two that begin with # are
  // not sent. QUIT comes from connectOnce.
  const Lines expected = {"STRU F", "MODE S", "SITE CD", "SITE DATASETMODE", "SITE NOAUTORECALL", "QUIT"};
  EXPECT_EQ(afterLogon(log()), expected);
}

TEST_F(HostTest, HaldenQuellixHostAlsoGetsSiteHfs)
{
  startPeer("unix");
  savePassword();
  repository_.setHostType(ARepository::HaldenQuellix);
  EXPECT_EQ(connectOnce(), 0);
  const Lines commands = afterLogon(log());
  // Guards the index below: the size is unsigned, so taking 2 from a shorter list would wrap round
  // to a huge number.
  ASSERT_GE(commands.size(), 2u);
  // The last command is connectOnce's QUIT, so SITE HFS has to be the one before it, after all the
  // other one-time commands.
  EXPECT_EQ(commands[commands.size() - 2], "SITE HFS");
}

TEST_F(HostTest, UnsavedPasswordIsAskedForOncePerRun)
{
  startPeer("unix");
  int windows = 0;
  kvt::uitest::onModal(AFtpLogonWindow::windowId, [&](IFrameWindow &frame) {
    ++windows;
    static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::passwordFieldId))
        ->setText(kPeerFtpPassword);
    kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::logonButtonId));
  });
  EXPECT_EQ(connectOnce(), 0);
  EXPECT_EQ(windows, 1);
  // The typed password is kept in the definition and marked as verified, though it was never set
  // to be saved. This is what lets the next connection do without the window.
  EXPECT_EQ(repository_.ftpPassword(), kPeerFtpPassword);
  EXPECT_EQ(repository_.ftpPasswordVerified(), 1);
  ARepository copy(&repository_);
  EXPECT_EQ(copy.ftpPasswordVerified(), 1);
  EXPECT_EQ(connectOnce(), 0);
  EXPECT_EQ(windows, 1);
  const Lines received = log();
  // The host still sees two logons, one per session; only the question to the user is spared.
  EXPECT_EQ(std::count(received.begin(), received.end(), std::string("PASS ") + kPeerFtpPassword), 2);
}

TEST_F(HostTest, CancelSendsNothingAndARefusedLogonIsReported)
{
  startPeer("unix");
  kvt::uitest::onModal(AFtpLogonWindow::windowId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
  });
  // Two failures are told apart: -1 when the user cancels before anything is sent, and 1 further
  // down when the host has refused the logon and a box reports it.
  EXPECT_EQ(connectOnce(), -1);
  EXPECT_TRUE(log().empty()) << log().front();
  EXPECT_EQ(repository_.ftpPasswordVerified(), 0);

  // With a saved password the session tries the host first, so the window appears only after the
  // refusal.
  repository_.setFtpPassword("wrong");
  repository_.setFtpSavePassword(1);
  // The host refuses: the session asks again, the user cancels, the
  // definition reports why.
  kvt::uitest::onModal(AFtpLogonWindow::windowId, [](IFrameWindow &frame) {
    kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
  });
  kvt::uitest::answerMessageBox(1, "FTP session could not be established");
  EXPECT_EQ(connectOnce(), 1);
  // The one-time commands wait for a successful logon, so not even the first of them was sent.
  EXPECT_FALSE(contains(log(), "STRU F"));
}

class BookCaseTest : public HostTest {
protected:
  BookCaseTest()
  {
    repository_.setTitle("Data sets");
    repository_.setHostType(ARepository::DPX);
    auto *list = repository_.getARepositorySettingsObjectByType(ARepository::BKLShelf);
    list->setHLQ("'KVT.MGMT'");  // quoted: not below the user's prefix
    list->setBklShelfName("KVTMGMT.BKLSHELF");
  }
  void addShelf(ACatalog &catalog, const std::string &name, const std::string &dsn, const std::string &title)
  {
    auto *shelf = new ACatalogGroupObject(name, "bks", "BKSHELF", dsn, title, IDate(), IDate());
    // The key is the shelf's name in the repository, and it is set before the shelf enters the
    // set.
    shelf->setKeyField(shelf->nameInRepository());
    catalog.groupObjectsSet()->add(shelf);
  }
  // Writes a catalogue of one shelf whose list the host does not take (the
  // box is answered): the catalogue itself is written. The count of boxes
  // before.
  std::size_t writeRefusedOneShelfCatalogue()
  {
    ACatalog catalog(&repository_, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    addShelf(catalog, "S1", "'KVT.SHELVES.S1'", "First");
    // Taken before the write, so that the caller can check that exactly one box was added.
    const std::size_t boxes = kvt::uitest::messageBoxes().size();
    kvt::uitest::answerMessageBox(IMessageBox::ok, "could not be sent");
    // The write reports success although the list was refused: the catalogue file is the result,
    // and a list that fails only brings up a box.
    EXPECT_EQ(catalogFile.write(1), 0);
    EXPECT_TRUE(std::filesystem::exists(repository_.catalogFilename().str()));
    return boxes;
  }
  // The one box shown since boxes holds every part.
  void expectOneBoxHolding(std::size_t boxes, const std::vector<std::string> &parts)
  {
    const auto shown = kvt::uitest::messageBoxes();
    // Boxes add up over the whole test, so their number is compared with the earlier count. A
    // failed assertion leaves this helper before back() is called on what may be an empty list;
    // the calling test goes on.
    ASSERT_EQ(shown.size(), boxes + 1) << (shown.size() > boxes ? shown.back().text.str() : "none shown");
    const std::string text = shown.back().text.str();
    for (const std::string &part : parts)
      EXPECT_NE(text.find(part), std::string::npos) << part << " not in:\n" << text;
  }
  // The peer keeps a data set as one file, named by the prefix without its quotes, a dot and the
  // list's name.
  std::filesystem::path stored() const { return root_ / "KVT.MGMT.KVTMGMT.BKLSHELF"; }
  std::filesystem::path local() const { return profile_.temp() / "bookcase.fil"; }
};

TEST_F(BookCaseTest, WritingTheCatalogueStoresTheListOnTheHost)
{
  startPeer("dataset");
  savePassword();
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  addShelf(catalog, "S1", "'KVT.SHELVES.S1'", "First shelf, with blanks");
  ASSERT_EQ(catalogFile.write(1), 0);
  std::string content = kvt::test::readFile(stored());
  // Carriage returns are dropped so that the comparison does not depend on how the transfer leaves
  // the line ends.
  content.erase(std::remove(content.begin(), content.end(), '\r'), content.end());
  // A line holds the shelf's name, its data set without the quotes and then the title, which runs
  // to the end of the line and may hold blanks and commas.
  EXPECT_EQ(content, "SHELF S1 KVT.SHELVES.S1 First shelf, with blanks\n");
  EXPECT_FALSE(std::filesystem::exists(local()));
  const Lines commands = afterLogon(log());
  for (const char *line : {"SITE QUOTESOVERRIDE", "CWD 'KVT.MGMT'", "SITE RECFM=VB LRECL=259", "QUIT"})
    EXPECT_TRUE(contains(commands, line)) << line;
  EXPECT_TRUE(std::filesystem::exists(repository_.catalogFilename().str()));
}

TEST_F(BookCaseTest, EmptyCatalogueStoresAnEmptyList)
{
  startPeer("dataset");
  savePassword();
  // An old line is put there first, so that the empty content below shows the list was replaced
  // and the send not skipped for want of shelves.
  kvt::test::writeFile(stored(), "SHELF OLD X Old\r\n");
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  ASSERT_EQ(catalogFile.write(1), 0);
  EXPECT_EQ(kvt::test::readFile(stored()), "");
}

// A refused step keeps the host's old list and is shown with the list's
// name, the command the host refused and its reply; the catalogue itself
// is written.
TEST_F(BookCaseTest, ARefusedStepKeepsTheHostsListAndNamesTheListTheCommandAndTheReply)
{
  // The box names the command in the client's form, CD, while the fault has to name what travels
  // to the host, CWD.
  const struct {
    const char *name;
    const char *fault;
    const char *command;  // as the box shows it
    const char *reply;
    bool atDirectory;  // nothing stored
  } rows[] = {
      {"refused directory", R"({"command": "CWD", "reply": "550 No such prefix"})", "CD 'KVT.MGMT'",
       "550 No such prefix", true},
      {"refused store", R"({"command": "STOR", "reply": "550 No room here"})", "STOR ", "550 No room here", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new peer with just its own fault; the reset at the end of the loop stops it
    // before the next one starts.
    startPeer("dataset", std::string(R"({"faults": [)") + row.fault + "]}");
    savePassword();
    kvt::test::writeFile(stored(), "SHELF OLD X Old\r\n");
    const std::size_t boxes = writeRefusedOneShelfCatalogue();
    EXPECT_EQ(kvt::test::readFile(stored()), "SHELF OLD X Old\r\n");
    // Nothing of the refused send is left beside the old list.
    std::vector<std::string> onHost;
    // Every entry of the host's directory is listed, so a partial file stored under some other
    // name would be noticed too.
    for (const auto &entry : std::filesystem::directory_iterator(root_))
      onHost.push_back(entry.path().filename().string());
    EXPECT_EQ(onHost, std::vector<std::string>{stored().filename().string()});
    const Lines commands = afterLogon(log());
    // Matches the start of the line only, because STOR is followed by a file name.
    const bool storeTried = std::any_of(commands.begin(), commands.end(),
                                        [](const std::string &c) { return c.rfind("STOR", 0) == 0; });
    EXPECT_EQ(storeTried, !row.atDirectory);
    // After a refused store the session still ends with QUIT; after a refused directory neither
    // STOR nor QUIT is sent.
    EXPECT_EQ(contains(commands, "QUIT"), !row.atDirectory);
    // The local copy was this process's temporary: it goes either way.
    EXPECT_FALSE(std::filesystem::exists(local()));
    expectOneBoxHolding(boxes, {"KVTMGMT.BKLSHELF", row.command, row.reply, repository_.catalogFilename().str()});
    peer_.reset();
  }
}

// A failed logon is one box, the list's, with the host and its reply; the
// catalogue is written and the local copy goes.
TEST_F(BookCaseTest, AFailedLogonIsOneBoxNamingTheListTheHostAndTheReason)
{
  const struct {
    const char *name;
    bool hostListens;
    // A part of the text the box must hold: 530 is the FTP reply for a failed logon, and "onnect"
    // fits both "Connect" and "connect".
    const char *reason;
  } rows[] = {
      {"refused password", true, "530"},
      {"no server", false, "onnect"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    startPeer("dataset");
    repository_.setFtpPassword("wrong");
    repository_.setFtpSavePassword(1);
    // The host refuses and the session asks again: the user cancels.
    kvt::uitest::onModal(AFtpLogonWindow::windowId, [](IFrameWindow &frame) {
      kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
    });
    // The peer was started all the same, because the definition takes its host and port from it.
    // Stopping it now leaves an address where nobody listens.
    if (!row.hostListens) peer_.reset();
    const std::size_t boxes = writeRefusedOneShelfCatalogue();
    EXPECT_FALSE(std::filesystem::exists(local()));
    expectOneBoxHolding(boxes, {"KVTMGMT.BKLSHELF", repository_.ftpHost().str(), row.reason});
    // The next row sets its own answers; without this, one left unused here could be taken there.
    kvt::uitest::resetScripts();
    peer_.reset();
  }
}

// A definition that names no list keeps none: nothing is sent and nothing
// is reported.
TEST_F(BookCaseTest, ADefinitionWithoutAListNameSendsNothing)
{
  startPeer("dataset");
  savePassword();
  // A name of blanks counts as no name.
  repository_.getARepositorySettingsObjectByType(ARepository::BKLShelf)->setBklShelfName(" ");
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  addShelf(catalog, "S1", "'KVT.SHELVES.S1'", "First");
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  ASSERT_EQ(catalogFile.write(1), 0);
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), boxes);
  // Not even a logon reaches the host: the missing name is noticed before a connection is made.
  EXPECT_EQ(log(), Lines{});
}

TEST_F(BookCaseTest, ListLinesAreCutAt1023Characters)
{
  ACatalog catalog(&repository_, nullptr);
  // "SHELF LONG KVT.LONG " takes 20 characters, so 1003 of the 2000 title characters fit into the
  // 1023. The line end is not counted.
  addShelf(catalog, "LONG", "KVT.LONG", std::string(2000, 't'));
  // Carriage return and line feed each become a blank, hence the two blanks expected below. Left
  // in, they would break the shelf's entry into two lines.
  addShelf(catalog, "BROKEN", "'KVT.B'", "two\r\nlines");
  const std::string text = kvt::catalog::bookCaseText(catalog);
  const std::size_t first = text.find("\r\n");
  const std::string firstLine = text.substr(0, first);
  const std::string secondLine = text.substr(first + 2);
  // The test does not rely on the order in which the set gives its shelves, so it looks which line
  // came first. The second one still has its CR LF, which is taken off before its length is
  // compared.
  const bool longFirst = firstLine.rfind("SHELF LONG", 0) == 0;
  EXPECT_EQ((longFirst ? firstLine : secondLine.substr(0, secondLine.size() - 2)).size(), 1023u);
  EXPECT_NE(text.find("SHELF BROKEN KVT.B two  lines\r\n"), std::string::npos) << text;
}

} // namespace
