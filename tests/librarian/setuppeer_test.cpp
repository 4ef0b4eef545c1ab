// Definitions set up through the wizard, written to the repository list
// and read back, in use against the FTP peer (pyftpdlib): the logon with a
// saved or unsaved password, the data-set settings of the notebook, and the
// Quellix host's HFS mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "ftp/aftplogonwindow.h"
#include "ftp/aftpsession.h"
#include "librarian/ageneralnotebookpage.h"
#include "librarian/asetupwindowa.h"
#include "librarian/asetupwindowb.h"
#include "librarian/asetupwindowd.h"
#include "librarian/asetupwindowe.h"
#include "peers/peerprocess.h"
#include "platform/ui/ientryfield.h"
#include "repository/acatalog.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogfile.h"
#include "foundation/savedpasswords.h"
#include "support/filecontents.h"
#include "wizardtestsupport.h"

namespace fs = std::filesystem;
using kvt::test::kPeerFtpPassword;
using kvt::test::kPeerFtpUser;
using kvt::uitest::waitUntil;
using Lines = std::vector<std::string>;
using P = AGeneralNotebookPage;

namespace {

// Fills in the wizard pages against a running FTP peer, saves the finished definition to the
// repository list and uses the copy read back from it. What matters is what survives that round
// trip: directories, site commands, host type and the password, which is looked up separately from
// the list file. The peer's log and its directory on disk then show what was really sent. The peer
// must be started before the logon page is filled, since its host and port are typed there.
bool contains(const Lines &lines, const std::string &line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Adds an FTP peer to the wizard fixture, with steps shared by the tests. The helpers return null
// when a page does not appear or nothing is read back, so callers assert on the result before
// using it.
class SetupPeerTest : public kvt::test::WizardTest {
protected:
  // The peer is let go here, before the members are destroyed and with them the profile whose
  // directory it serves.
  void TearDown() override { peer_.reset(); }
  void startPeer(const std::string &dialect)
  {
    // The directory has to exist before the peer is started on it.
    fs::create_directories(root_);
    peer_ = kvt::test::startFtpPeer(root_, dialect);
  }
  // Pages A and B as a user fills them for the peer.
  IWindow *logOnPages(ARepository *r, unsigned long hostButton, bool savePassword, const char *next)
  {
    start(r);
    IWindow *a = page(ASetupWindowA::defaultTitle());
    if (!a) return nullptr;
    setText(a, ASetupWindowA::titleFieldId, "Peer");
    click(a, hostButton);
    // The click is handled on the wizard's thread, so the choice must have taken effect before
    // Next reads it. A timeout is not reported here; it shows when the expected page fails to
    // come.
    waitUntil([&] { return kvt::uitest::isChecked(*control(a, hostButton)); });
    click(a, ASetupWindowA::nextButtonId);
    IWindow *b = page(ASetupWindowB::defaultTitle());
    if (!b) return nullptr;
    setText(b, ASetupWindowB::hostFieldId, peer_->host());
    setText(b, ASetupWindowB::portFieldId, IString(unsigned(peer_->port())));
    setText(b, ASetupWindowB::useridFieldId, kPeerFtpUser);
    setText(b, ASetupWindowB::passwordFieldId, kPeerFtpPassword);
    // A click toggles the box, so it is made only when the present state differs from the wanted
    // one.
    if (savePassword != kvt::uitest::isChecked(*control(b, ASetupWindowB::savePasswordId))) {
      click(b, ASetupWindowB::savePasswordId);
      waitUntil([&] { return kvt::uitest::isChecked(*control(b, ASetupWindowB::savePasswordId)) == savePassword; });
    }
    click(b, ASetupWindowB::nextButtonId);
    return page(next);
  }
  // Written as the librarian writes a finished set-up, and read back.
  std::unique_ptr<ARepository> writtenAndReadBack(ARepository *r)
  {
    ARepositoryListFile file(profile_.profile().workDirectory);
    ARepositoryListFile::List list;
    EXPECT_EQ(file.applyChange(ARepositoryListFile::Change::add, r, list), 0);
    // Adding also filled the list. It is emptied so that the definition returned can come only
    // from the file.
    list.clear();
    EXPECT_EQ(file.readRepositories(list), 0);
    EXPECT_EQ(list.size(), 1u);
    // Ownership passes to the caller, so the definition outlives the list.
    return list.empty() ? nullptr : std::move(list.front());
  }
  IWindow *tabField(IWindow *d, unsigned long viewPort, unsigned long offset)
  {
    // The notebook's tabs use the same offsets for their fields, so the view port of the wanted
    // tab is found first and the field is searched for inside it.
    return kvt::uitest::control(*control(d, viewPort), pageId + offset);
  }
  int connectOnce(ARepository &r)
  {
    AFtpSession session(0, nullptr);
    const int rc = r.openFtpConnection(&session);
    // Only a session that was opened is told to quit; after a failed logon the return code is
    // simply handed on.
    if (rc == 0) session.ftpIssueCommand(".QUIT");
    return rc;
  }

  // Built from the base class's profile, which is already constructed when this member is
  // initialised.
  const fs::path root_ = profile_.base() / "host";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
};

} // namespace

TEST_F(SetupPeerTest, DataSetDefinitionWithSavedPasswordUsesTheNotebookValues)
{
  startPeer("dataset");
  auto r = definition(ARepository::FTP, ARepository::DPX, "", true);
  IWindow *d = logOnPages(r.get(), ASetupWindowA::dpxId, true, ASetupWindowD::defaultTitle());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settle(d));
  tabField(d, ASetupWindowD::defaultViewPortId, P::dataClassId)->setText("DC1");
  tabField(d, ASetupWindowD::defaultViewPortId, P::commandsId)->setText("SITE TRK");
  tabField(d, ASetupWindowD::bookViewPortId, P::qualifiersId)->setText("KVT.BOOKS");
  tabField(d, ASetupWindowD::bookViewPortId, P::volumeId)->setText("VOL001");
  // Item 4 of the book sizes is 8192; the wait further down makes sure that it is shown before
  // Finish is pressed.
  kvt::uitest::selectItem(*tabField(d, ASetupWindowD::bookViewPortId, P::blockSizeId), 4);
  tabField(d, ASetupWindowD::bkshelfViewPortId, P::qualifierId)->setText("KVT.SHELVES");
  tabField(d, ASetupWindowD::bklshelfViewPortId, P::bklQualifierId)->setText("KVT.MGMT");
  tabField(d, ASetupWindowD::bklshelfViewPortId, P::bklShelfNameId)->setText("kvtmgmt");
  ASSERT_TRUE(waitUntil(
      [&] { return tabField(d, ASetupWindowD::bookViewPortId, P::blockSizeId)->text().word(1) == "8192"; }));
  click(d, ASetupWindowD::finishId);
  ASSERT_TRUE(ended());

  auto read = writtenAndReadBack(r.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(savedFtpPassword(peer_->host(), IString(unsigned(peer_->port())), kPeerFtpUser).value_or("").str(),
            kPeerFtpPassword);
  const std::string file = kvt::test::readFile(profile_.work() / "Repository.fil");
  // The password is looked for in its encoded form, because a search for the plain text would miss
  // an encoded copy in the file.
  EXPECT_EQ(file.find(read->encodeText(kPeerFtpPassword).str()), std::string::npos);
  // Settings of two tabs meet in one command: the data class comes from the default tab, the block
  // size and volume from the book tab. The default tab's own command follows as a second entry.
  EXPECT_EQ(read->ftpSiteCommands(ARepository::Book),
            (ARepository::CommandList{"SITE DATACLASS=DC1 BLOCKSIZE=8192 VOLUME=VOL001 ", "SITE TRK"}));
  EXPECT_EQ(read->directories(ARepository::Book).str(), "'KVT.BOOKS'\r\n");
  EXPECT_EQ(read->directories(ARepository::BKShelf).str(), "'KVT.SHELVES'");
  EXPECT_EQ(read->bklShelfName().str(), "KVTMGMT.BKLSHELF");

  // The managed bookshelf list goes where page D said, with no logon window.
  ACatalog catalog(read.get(), nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  // Writing the catalogue is what makes the peer receive the bookshelf list. The file name joins
  // the qualifier KVT.MGMT with KVTMGMT.BKLSHELF, the form made from the typed "kvtmgmt".
  ASSERT_EQ(catalogFile.write(1), 0);
  // No modal window ran, so the logon took the saved password instead of asking for one.
  EXPECT_TRUE(kvt::uitest::modalRuns().empty());
  EXPECT_TRUE(fs::exists(root_ / "KVT.MGMT.KVTMGMT.BKLSHELF"));
  EXPECT_TRUE(contains(peer_->logLines(), "CWD 'KVT.MGMT'"));
}

TEST_F(SetupPeerTest, QuellixDefinitionSendsSiteHfs)
{
  startPeer("unix");
  auto r = definition(ARepository::FTP, ARepository::DPX, "", true);
  IWindow *e = logOnPages(r.get(), ASetupWindowA::zuId, true, ASetupWindowE::defaultTitle());
  ASSERT_NE(e, nullptr);
  // Typed without a leading slash and with a trailing one; the definition read back must hold
  // "/books".
  setText(e, ASetupWindowE::booksListId, "books/");
  setText(e, ASetupWindowE::shelvesFieldId, "shelves");
  click(e, ASetupWindowE::finishId);
  ASSERT_TRUE(ended());
  auto read = writtenAndReadBack(r.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->hostType(), ARepository::HaldenQuellix);
  EXPECT_EQ(read->directories(ARepository::Book).str(), "/books");
  EXPECT_EQ(read->directories(ARepository::BKShelf).str(), "/shelves");
  // The connection comes before the look at the log, since SITE HFS is sent in the course of it.
  EXPECT_EQ(connectOnce(*read), 0);
  EXPECT_TRUE(contains(peer_->logLines(), "SITE HFS"));
}

TEST_F(SetupPeerTest, SavePasswordTurnedOffAsksOnceAndForgetsTheStoredOne)
{
  startPeer("unix");
  // A password is stored beforehand, so that its absence at the end shows it was removed and not
  // merely never saved.
  ASSERT_TRUE(saveFtpPassword(peer_->host(), IString(unsigned(peer_->port())), kPeerFtpUser, kPeerFtpPassword));
  auto r = definition(ARepository::FTP, ARepository::UNIX);
  r->setFtpSavePassword(1);
  r->setFtpPassword(kPeerFtpPassword);
  r->setFtpHost(peer_->host());
  r->setFtpPort(IString(unsigned(peer_->port())));
  r->setFtpUserid(kPeerFtpUser);
  start(r.get());
  IWindow *a = page(ASetupWindowA::defaultTitle());
  ASSERT_NE(a, nullptr);
  click(a, ASetupWindowA::nextButtonId);
  IWindow *b = page(ASetupWindowB::defaultTitle());
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(settle(b));
  // The definition was given with saving turned on, so the box must start checked; the click below
  // then turns it off.
  ASSERT_TRUE(kvt::uitest::isChecked(*control(b, ASetupWindowB::savePasswordId)));
  click(b, ASetupWindowB::savePasswordId);
  ASSERT_TRUE(waitUntil([&] { return !kvt::uitest::isChecked(*control(b, ASetupWindowB::savePasswordId)); }));
  click(b, ASetupWindowB::nextButtonId);
  IWindow *d = page(ASetupWindowD::defaultTitle());  // UNIX hosts go to page D
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(settle(d));
  tabField(d, ASetupWindowD::bookViewPortId, P::qualifiersId)->setText("A");
  tabField(d, ASetupWindowD::bkshelfViewPortId, P::qualifierId)->setText("B");
  tabField(d, ASetupWindowD::bklshelfViewPortId, P::bklQualifierId)->setText("C");
  click(d, ASetupWindowD::finishId);
  ASSERT_TRUE(ended());
  EXPECT_FALSE(r->ftpSavePassword());

  auto read = writtenAndReadBack(r.get());
  ASSERT_NE(read, nullptr);
  // Looked up after the list has been written, with the same host, port and user under which it
  // was stored above.
  EXPECT_FALSE(savedFtpPassword(peer_->host(), IString(unsigned(peer_->port())), kPeerFtpUser).has_value());
  int windows = 0;
  // The handler is set before connecting, because the logon window is modal and openFtpConnection
  // does not return until it has been answered.
  kvt::uitest::onModal(AFtpLogonWindow::windowId, [&](IFrameWindow &frame) {
    ++windows;
    static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::passwordFieldId))
        ->setText(kPeerFtpPassword);
    kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::logonButtonId));
  });
  EXPECT_EQ(connectOnce(*read), 0);
  // The second connection through the same definition must succeed without a window, so the count
  // stays at 1.
  EXPECT_EQ(connectOnce(*read), 0);
  EXPECT_EQ(windows, 1);
}
