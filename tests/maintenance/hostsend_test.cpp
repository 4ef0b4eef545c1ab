// Shelf sends and fetches of the notebook against the FTP peer (pyftpdlib)
// in its UNIX and data-set dialects: the command lines in the peer's log,
// a refused STOR or CD, a cancelled logon.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "foundation/windowtestsupport.h"
#include "ftp/aftplogonwindow.h"
#include "maintenance/maintenanceentry.h"
#include "maintenance/mynotebook.h"
#include "peers/peerprocess.h"
#include "support/hosttempnames.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/catalogbuildsupport.h"
#include "repository/catalogcreatejob.h"
#include "repository/repositorytestsupport.h"
#include "support/filecontents.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

class HostSendTest : public ::testing::Test {
protected:
  static std::string shelf() {
    return shelfText("s1.bks", "Shelf One", {{"a", "Book A", ""}}) +
           "SH=2\r\nST Gone\r\nBKNAME=gone\r\nBKMDSN=HLQ.GONE\r\nBKFLAG=I\r\n";
  }
  void start(const std::string &config = {})
  {
    writeShelf(root_ / "books" / "a.boo", "book");
    writeShelf(root_ / "shelves" / "s1.bks", shelf());
    peer_ = kvt::test::startFtpPeer(root_, "unix", config);
    open(ARepository::HaldenQuellix, "/books", "\r\n /shelves \r\n/books");
  }
  // A data-set host: every file a data set under the user's prefix.
  void startDataSet(const std::string &config = {})
  {
    writeShelf(root_ / "KVTUSER.BOOKS.A.BOOK", "book");
    writeShelf(root_ / "KVTUSER.SHELVES.S1.BKSHELF", shelf());
    peer_ = kvt::test::startFtpPeer(root_, "dataset", config);
    // The bookshelf list as the setup names it, under the user's prefix.
    auto *list = repository_.getARepositorySettingsObjectByType(ARepository::BKLShelf);
    list->setHLQ("'KVTUSER'");
    list->setBklShelfName("KVTMGMT.BKLSHELF");
    open(ARepository::DPX, "'KVTUSER.BOOKS'", "'KVTUSER.SHELVES'");
  }
  void open(ARepository::hostTypeEnum type, const char *softcopy, const char *shelves)
  {
    kvt::test::describeOnPeer(repository_, "Host", type, *peer_);
    repository_.setSoftcopyDirectories(softcopy);
    repository_.setShelvesDirectories(shelves);
    auto *catalog = new ACatalog(&repository_, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(*catalog).run(nullptr), 0);
    repository_.setCatalog(catalog);
    kvt::uitest::resetScripts();
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    worker_ = std::make_unique<Worker>([this] { mainRepositoryMGMT(&repository_, nullptr); });
    frame_ = dynamic_cast<MyNoteBook *>(kvt::uitest::shownTopLevel(15000, MyNoteBook::defaultTitle()));
    ASSERT_NE(frame_, nullptr);
    // The first analysis has ended and its menu items are back.
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->analysesEnded() >= 1; }));
  }
  void TearDown() override
  {
    if (frame_) {
      kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
      EXPECT_TRUE(worker_->join());
    }
    kvt::uitest::disableScripts();
    delete repository_.catalog();
    repository_.setCatalog(nullptr);
    peer_.reset();
  }
  void exclude(const char *afterwards = nullptr) { exclude(afterwards ? std::vector<const char *>{afterwards} : std::vector<const char *>{}); }
  // The boxes shown after the question, in order, each answered with OK.
  void exclude(const std::vector<const char *> &afterwards)
  {
    const unsigned long changes = frame_->pageChanges();
    const bool shown = frame_->pageShown() == 3;
    frame_->notebook()->turnToPage(frame_->page(3));
    if (!shown) {
      ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->pageChanges() > changes; }));
    }
    for (ICnrObj *o : frame_->missingContainer()->objects()) frame_->missingContainer()->setSelected(o);
    kvt::uitest::answerMessageBox(IMessageBox::yes, "will be removed from its shelf");
    for (const char *box : afterwards) kvt::uitest::answerMessageBox(IMessageBox::ok, box);
    const unsigned long before = frame_->sendsEnded();
    kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() > before; }, kvt::test::eventDeadlineMs));
  }
  // The last session's lines from its first CWD on, without PORT.
  std::vector<std::string> lastSession() const
  {
    std::vector<std::string> lines;
    bool from = false;
    for (const std::string &line : peer_->logLines()) {
      if (line.rfind("USER", 0) == 0) {
        lines.clear();
        from = false;
      }
      from = from || line.rfind("CWD", 0) == 0;
      if (from && line.rfind("PORT", 0) != 0) lines.push_back(line);
    }
    return kvt::test::numberTempNames(lines);
  }
  std::vector<std::string> sendLines() const
  {
    std::vector<std::string> found;
    bool after = false;
    for (const std::string &line : peer_->logLines()) {
      if (line.rfind("CD", 0) == 0 || line.rfind("CWD", 0) == 0) after = true;
      if (after && (line.rfind("CWD", 0) == 0 || line.rfind("DELE", 0) == 0 || line.rfind("STOR", 0) == 0 ||
                    line.rfind("SITE", 0) == 0))
        found.push_back(line);
    }
    return found;
  }

  kvt::test::RepositoryProfile profile_;
  const fs::path root_ = profile_.base() / "root";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
  ARepository repository_;
  std::unique_ptr<Worker> worker_;
  MyNoteBook *frame_ = nullptr;
};

TEST_F(HostSendTest, AnExclusionIsStoredWithItsSiteCommand)
{
  start();
  exclude();
  const std::string stored = kvt::test::readFile(root_ / "shelves" / "s1.bks");
  EXPECT_NE(stored.find("BKNAME=gone\nBKMDSN=\nBKFLAG=X\n"), std::string::npos) << stored;
  // The send's own session (the last), from the shelves directory (the
  // first line of the list, trimmed) on.
  // A UNIX host takes the new copy over the old one in one rename.
  EXPECT_EQ(lastSession(), (std::vector<std::string>{"CWD /shelves", "DELE /shelves/TEMP1.bks", "SITE NOAUTORECALL",
                                             "SITE RETPD", "SITE QUOTESOVERRIDE", "TYPE A",
                                             "STOR /shelves/TEMP1.bks", "RNFR /shelves/TEMP1.bks",
                                             "RNTO /shelves/s1.bks", "SITE CHMOD 666 /shelves/s1.bks", "QUIT"}));
}

// Each refused shelf is named with the command the host refused and its
// reply, as the transfer's boxes show them.
TEST_F(HostSendTest, ARefusedStorNamesTheShelfTheCommandAndTheReply)
{
  start(R"({"faults": [{"command": "STOR", "reply": "550 No room here"}]})");
  exclude("The shelf file /shelves/s1.bks could not be sent to the repository:\n   ");
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 2u);
  const std::string text = kvt::uitest::messageBoxes().back().text.str();
  EXPECT_NE(text.find("STOR /shelves/"), std::string::npos) << text;
  EXPECT_NE(text.find("550 No room here"), std::string::npos) << text;
  // The send's private copy is no name the user knows.
  EXPECT_EQ(text.find(".send"), std::string::npos) << text;
  // The send was part of the exclusion: nothing was excluded.
  EXPECT_NE(text.find("\n   550 No room here\nNothing was excluded"), std::string::npos) << text;
  EXPECT_EQ(frame_->missingContainer()->objectCount(), 1u);
  // Delete comes back once no send runs.
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsRunning() == 0; }));
}

// A send cut at its rename names what it left on the host, which the next
// session with the host removes.
TEST_F(HostSendTest, ACutSendNamesWhatItLeftOnTheHost)
{
  start(R"({"faults": [{"command": "RNTO", "drop": "before_reply", "times": 1}]})");
  exclude({"Left on the host: /shelves/KVT", "The shelf file /shelves/s1.bks could not be sent to the repository"});
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsRunning() == 0; }));
}

TEST_F(HostSendTest, DataSetHostGetsTheShelfAllocationBeforeTheStor)
{
  startDataSet();
  exclude();
  const std::string stored = kvt::test::readFile(root_ / "KVTUSER.SHELVES.S1.BKSHELF");
  EXPECT_NE(stored.find("BKNAME=gone\nBKMDSN=\nBKFLAG=X\n"), std::string::npos) << stored;
  EXPECT_EQ(lastSession(),
            (std::vector<std::string>{"CWD 'KVTUSER.SHELVES'", "DELE 'KVTUSER.SHELVES.TEMP1.BKSHELF'",
                                      "SITE NOAUTORECALL", "SITE RETPD", "SITE QUOTESOVERRIDE", "SITE",
                                      "SITE TRACK PRIMARY=1 SECONDARY=1 RECFM=VB LRECL=259", "TYPE A",
                                      "STOR 'KVTUSER.SHELVES.TEMP1.BKSHELF'", "RNFR 'KVTUSER.SHELVES.S1.BKSHELF'",
                                      "RNTO 'KVTUSER.SHELVES.TEMP2.BKSHELF'", "RNFR 'KVTUSER.SHELVES.TEMP1.BKSHELF'",
                                      "RNTO 'KVTUSER.SHELVES.S1.BKSHELF'", "DELE 'KVTUSER.SHELVES.TEMP2.BKSHELF'",
                                      "QUIT"}));
}

// A shelf that the cache lacks is fetched first, in a session of its own;
// the catalogue written with the exclusion replaces the host's bookshelf
// list in the next, and the send comes last.
TEST_F(HostSendTest, DataSetHostFetchThenSend)
{
  startDataSet();
  const fs::path cache(repository_.cacheDirectory().text().str());
  for (const auto &entry : fs::directory_iterator(cache)) fs::remove(entry.path());
  const std::size_t from = peer_->logLines().size();
  exclude();
  std::vector<std::vector<std::string>> sessions;
  const std::vector<std::string> lines = peer_->logLines();
  for (std::size_t k = from; k < lines.size(); ++k) {
    if (lines[k].rfind("USER", 0) == 0) sessions.emplace_back();
    if (!sessions.empty() && lines[k].rfind("PORT", 0) != 0 && lines[k].rfind("PASS", 0) != 0)
      sessions.back().push_back(lines[k]);
  }
  ASSERT_EQ(sessions.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(sessions[0], (std::vector<std::string>{"USER " + std::string(kvt::test::kPeerFtpUser), "SYST", "STRU F",
                                                   "MODE S", "SITE CD", "SITE DATASETMODE", "SITE NOAUTORECALL",
                                                   "CWD 'KVTUSER.SHELVES'", "TYPE A",
                                                   "RETR 'KVTUSER.SHELVES.S1.BKSHELF'", "QUIT"}));
  EXPECT_EQ(lastSession(),
            (std::vector<std::string>{"CWD 'KVTUSER.SHELVES'", "DELE 'KVTUSER.SHELVES.TEMP1.BKSHELF'",
                                      "SITE NOAUTORECALL", "SITE RETPD", "SITE QUOTESOVERRIDE", "SITE",
                                      "SITE TRACK PRIMARY=1 SECONDARY=1 RECFM=VB LRECL=259", "TYPE A",
                                      "STOR 'KVTUSER.SHELVES.TEMP1.BKSHELF'", "RNFR 'KVTUSER.SHELVES.S1.BKSHELF'",
                                      "RNTO 'KVTUSER.SHELVES.TEMP2.BKSHELF'", "RNFR 'KVTUSER.SHELVES.TEMP1.BKSHELF'",
                                      "RNTO 'KVTUSER.SHELVES.S1.BKSHELF'", "DELE 'KVTUSER.SHELVES.TEMP2.BKSHELF'",
                                      "QUIT"}));
  const std::string stored = kvt::test::readFile(root_ / "KVTUSER.SHELVES.S1.BKSHELF");
  EXPECT_NE(stored.find("BKNAME=gone\nBKMDSN=\nBKFLAG=X\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("BKSTITLE=Shelf One"), std::string::npos) << stored;
}

// A title edit's send held up by the host: the send is part of the edit
// (a refusal puts it back), so an exclusion meanwhile is refused, as Exit
// is. Once the send has ended the exclusion runs, and its send goes from
// the cache with both changes.
TEST_F(HostSendTest, AnEditWaitsForTheSendOfTheEditBefore)
{
  // The first STOR waits until the test lets it go.
  const fs::path release = profile_.base() / "release-stor";
  start(R"({"faults": [{"command": "STOR", "times": 1, "hold": ")" + release.string() + R"("}]})");
  for (ICnrObj *o : frame_->shelvesContainer()->objects()) frame_->shelvesContainer()->setSelected(o);
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::editTitleId);
  IWindow *field = kvt::uitest::openEditField(*frame_->shelvesContainer());
  ASSERT_NE(field, nullptr);
  kvt::uitest::setFocus(*field);
  kvt::uitest::typeText(*field, "Renamed");
  kvt::uitest::pressEnter(*field);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsRunning() == 1; }));
  const unsigned long changes = frame_->pageChanges();
  frame_->notebook()->turnToPage(frame_->page(3));
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->pageChanges() > changes; }));
  for (ICnrObj *o : frame_->missingContainer()->objects()) frame_->missingContainer()->setSelected(o);
  // The exclusion's refusal, then Exit's.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Ftp Process is still running for Edit Title/Exclude from Shelf");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Ftp Process is still running");
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::excludeId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 1; }));
  EXPECT_EQ(frame_->missingContainer()->objectCount(), 1u);
  kvt::uitest::chooseMenuItem(*frame_, MyNoteBook::exitId);
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return kvt::uitest::messageBoxes().size() == 2; }));
  EXPECT_TRUE(frame_->isValid());
  EXPECT_EQ(frame_->sendsRunning(), 1);
  kvt::test::writeFile(release, "");
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsEnded() == 1; }, kvt::test::eventDeadlineMs));
  std::string stored = kvt::test::readFile(root_ / "shelves" / "s1.bks");
  EXPECT_NE(stored.find("BKSTITLE=Renamed\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("BKFLAG=X\n"), std::string::npos) << stored;
  exclude();
  stored = kvt::test::readFile(root_ / "shelves" / "s1.bks");
  EXPECT_NE(stored.find("BKSTITLE=Renamed\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("BKNAME=gone\nBKMDSN=\nBKFLAG=X\n"), std::string::npos) << stored;
  std::vector<std::string> transfers;
  for (const std::string &line : peer_->logLines())
    if (line.rfind("STOR", 0) == 0 || line.rfind("RNTO", 0) == 0) transfers.push_back(line);
  // Each send's session stores under a name of its own.
  EXPECT_EQ(kvt::test::numberTempNames(transfers),
            (std::vector<std::string>{"STOR /shelves/TEMP1.bks", "RNTO /shelves/s1.bks", "STOR /shelves/TEMP2.bks",
                                      "RNTO /shelves/s1.bks"}));
}

TEST_F(HostSendTest, DataSetHostRefusingTheCdSendsNothing)
{
  // The catalogue is read from the shelves; the send then goes to a
  // prefix the host refuses.
  startDataSet(R"({"faults": [{"command": "CWD", "match": "REFUSED", "reply": "550 No"}]})");
  repository_.setShelvesDirectories("'KVTUSER.REFUSED'");
  exclude("The shelf file 'KVTUSER.SHELVES.S1.BKSHELF' could not be sent to the repository:\n   ");
  // The put-back's catalogue (the host's bookshelf list) went in a session
  // of its own; the send's ended at its CD.
  std::vector<std::string> cds;
  for (const std::string &line : peer_->logLines())
    if (line.rfind("CWD 'KVTUSER.REFUSED'", 0) == 0) cds.push_back(line);
  EXPECT_EQ(cds, (std::vector<std::string>{"CWD 'KVTUSER.REFUSED'"}));
  const std::string text = kvt::uitest::messageBoxes().back().text.str();
  EXPECT_NE(text.find("CD 'KVTUSER.REFUSED'\n   550 No"), std::string::npos) << text;
  EXPECT_NE(text.find("550 No"), std::string::npos) << text;
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsRunning() == 0; }));
}

TEST_F(HostSendTest, ACancelledLogonSendsNothing)
{
  startDataSet();
  repository_.setFtpPassword("");
  repository_.setFtpPasswordVerified(0);
  // Cancelled three times: the catalogue written with the exclusion logs
  // on for the data-set host's bookshelf list, then the send does, then
  // the catalogue written without the exclusion.
  for (int k = 0; k < 3; ++k)
    kvt::uitest::onModal(AFtpLogonWindow::windowId, [](IFrameWindow &frame) {
      kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
    });
  const std::size_t before = peer_->logLines().size();
  exclude("The shelf file 'KVTUSER.SHELVES.S1.BKSHELF' could not be sent to the repository.\nNothing was excluded");
  EXPECT_EQ(peer_->logLines().size(), before);
  EXPECT_EQ(kvt::uitest::modalRuns().size(), 3u);
  EXPECT_TRUE(kvt::uitest::waitUntil([&] { return frame_->sendsRunning() == 0; }));
  // Exit's catalogue write logs on again (the data-set host's book case).
  repository_.setFtpPassword(kvt::test::kPeerFtpPassword);
  repository_.setFtpPasswordVerified(1);
}

}  // namespace
