// Installing a whole internet site into a PC repository, as the librarian's
// internet road runs it: the descriptor of the run (a site's master
// descriptor or the listing of an FTP site), then the copy under library
// management, against the HTTP peer and the FTP peer (anonymous and with a
// logon) serving a medium with upper-case directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "descriptor/adescfilelistwindow.h"
#include "descriptor/adescriptor.h"
#include "foundation/atracestream.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/sitelogon.h"
#include "ftp/aftplogonwindow.h"
#include "ftp/statuswindow.h"
#include "peers/peerprocess.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "support/filecontents.h"
#include "tools/kvtmedium.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/copyobject.h"
#include "transfertestkit.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using namespace kvt::test;
using kvt::testtools::makeMedium;
using kvt::testtools::Medium;
using kvt::testtools::MediumOptions;
using kvt::testtools::NameCase;

namespace {

constexpr unsigned long frameId = 15000;
constexpr int ignoreAnswer = 5;

enum class Server { Http, FtpAnonymous, FtpLogon, FtpLogonAsked };

// The password of a site whose password is known neither from the address
// nor from the user's store (its user: askedUser_).
constexpr const char *askedPassword = "typed-in-window";
enum class Road { Master, Listing };

struct Site {
  const char *name;
  Server server;
  Road road;
};

const Site sites[] = {
    {"HTTP, master descriptor", Server::Http, Road::Master},
    {"FTP anonymous, master descriptor", Server::FtpAnonymous, Road::Master},
    {"FTP with a logon, master descriptor", Server::FtpLogon, Road::Master},
    {"HTTP, site listing", Server::Http, Road::Listing},
    {"FTP anonymous, site listing", Server::FtpAnonymous, Road::Listing},
    {"FTP with a logon, site listing", Server::FtpLogon, Road::Listing},
};

// Every file under dir holding text, other than the user's profile store.
std::vector<fs::path> filesHolding(const fs::path &dir, const std::string &text, const fs::path &store)
{
  std::vector<fs::path> found;
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    if (entry.path().string().rfind(store.string(), 0) == 0) continue;
    if (readFile(entry.path()).find(text) != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

class InternetInstallTest : public TransferTest {
protected:
  InternetInstallTest()
  {
    package = &package_;
    debug_file.open((base() / "debug.txt").string());
  }
  ~InternetInstallTest() override
  {
    debug_file.close();
    aDescriptor = nullptr;
    package = nullptr;
    profile_->setRepository(nullptr);
    profile_->setUsingLibraryManagement(0);
    profile_->setUsingInternet(0);
  }

  fs::path base() const { return fs::path(dir_.path()); }
  fs::path root() const { return base() / "served"; }
  // The medium lies under "site" on the server: the site's address has a path.
  fs::path siteDir() const { return root() / "site"; }

  void serve(const Site &site)
  {
    MediumOptions options;
    options.shelves = 2;
    options.books = 4;
    options.nameCase = NameCase::Upper;
    medium_ = makeMedium(siteDir(), options);
    if (site.road == Road::Master) {
      // The medium's own descriptor as the category's descriptor.
      fs::create_directories(siteDir() / "df");
      kvt::test::writeFile(siteDir() / "df/medium.des", kvt::testtools::descriptorText(medium_, 1));
      const std::string master = "FILENAME CATEGORY\n/df/medium.des Sample softcopy\n";
      kvt::test::writeFile(siteDir() / (site.server == Server::Http ? "kvtvask.des" : "df/kvtvask.des"), master);
    }
    if (site.server == Server::Http) {
      peer_ = startHttpPeer(root());
      address_ = "http://" + peer_->hostAndPort() + "/site";
    } else if (site.server == Server::FtpAnonymous) {
      peer_ = startFtpPeer(root(), "unix", {}, {"--anonymous"});
      address_ = "ftp://" + peer_->hostAndPort() + "/site";
    } else if (site.server == Server::FtpLogonAsked) {
      peer_ = startFtpPeer(root(), "unix", {}, {"--user", askedUser_, "--password", askedPassword});
      address_ = "ftp://" + askedUser_ + "@" + peer_->hostAndPort() + "/site";
    } else {
      peer_ = startFtpPeer(root());
      address_ = "ftp://" + std::string(kPeerFtpUser) + "@" + peer_->hostAndPort() + "/site";
      // As the location window leaves it: the password held for the run.
      kvt::foundation::rememberSitePassword(IString("ftp://" + std::string(kPeerFtpUser) + ":" + kPeerFtpPassword +
                                                    "@" + peer_->hostAndPort() + "/site"));
    }
    profile_->setUsingInternet(1);
    profile_->lastInternetAddress = AVaskDirectory(address_);
  }

  void useRepository()
  {
    repository_ = std::make_unique<ARepository>();
    repository_->setTitle("Repo");
    repository_->setHostType(ARepository::PC);
    repository_->setAccessMethod(ARepository::LOCAL);
    repository_->setSoftcopyDirectories(IString((base() / "repo/books").string()));
    repository_->setShelvesDirectories(IString((base() / "repo/shelves").string()));
    repository_->setCatalog(new ACatalog(repository_.get(), nullptr));
    fs::create_directories(base() / "repo/books");
    fs::create_directories(base() / "repo/shelves");
    // The shelf rewrite writes into the repository's directory of the work directory.
    fs::create_directories(repository_->cacheDirectory().text().str());
    profile_->setRepository(repository_.get());
    profile_->setUsingLibraryManagement(1);
  }

  // The descriptor of the run, as the librarian makes it; the category
  // window is answered with the first category.
  int readSite()
  {
    kvt::uitest::onModal(frameId, [](IFrameWindow &frame) {
      kvt::uitest::click(*kvt::uitest::control(frame, frameId + ADescFileListWindow::okId));
    });
    descriptor_ = std::make_unique<ADescriptor>(0, nullptr, frameId, IWindow::desktopWindow(),
                                                ADescriptor::defaultFramingSpec(), ADescriptor::defaultStyle(),
                                                ADescriptor::defaultTitle());
    aDescriptor = descriptor_.get();
    pkg_ = std::make_unique<pkgObject>(" ", " ", " ", "0", "0", "0", "0", "0");
    return descriptor_->processDF(pkg_.get());
  }

  // Installs every file the descriptor lists, as the Process List does;
  // the end message holds endText.
  void install(const char *endText = "Transfer complete")
  {
    list_ = std::make_unique<ProcessListStandIn>();
    for (fileObject *file : descriptor_->elmTable)
      if (file) list_->container.addObject(file);
    copyObject process(&list_->container, list_.get());
    process.setLogDirectory(IString((base() / "work").string()));
    kvt::uitest::answerMessageBox(1, endText);
    process.reset();
    EXPECT_EQ(process.start(), 0);
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return list_->eventCount(copyObject::copyCompleteEvent) == 1; }, kvt::test::eventDeadlineMs));
    EXPECT_TRUE(process.waitForEnd(kvt::test::eventDeadlineMs));
    list_->container.removeAllObjects();
  }

  // The end of the run: the descriptor goes with what it fetched.
  void endRun()
  {
    aDescriptor = nullptr;
    descriptor_.reset();
  }

  std::set<std::string> tempNames() const
  {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(base() / "temp")) names.insert(entry.path().filename().string());
    return names;
  }

  // Files of the medium that arrived byte for byte, shelves and books.
  void expectInstalled(const std::set<std::string> &missing = {})
  {
    ACatalog *catalog = repository_->catalog();
    for (const auto &book : medium_.books) {
      const std::string name = book.name + ".BOO";
      SCOPED_TRACE(name);
      if (missing.count(name)) {
        EXPECT_FALSE(fs::exists(base() / "repo/books" / name));
        continue;
      }
      EXPECT_EQ(readFile(base() / "repo/books" / name), readFile(book.file));
      ASSERT_TRUE(catalog->fileObjectsSet()->containsElementWithKey(IString(name)));
      EXPECT_EQ(catalog->fileObjectsSet()->elementWithKey(IString(name))->title().str(), book.title);
    }
    for (const auto &shelf : medium_.shelves) {
      const std::string name = shelf.name + ".BKS";
      SCOPED_TRACE(name);
      if (missing.count(name)) {
        EXPECT_FALSE(fs::exists(base() / "repo/shelves" / name));
        continue;
      }
      // The installed shelf is the site's shelf, CR LF lines kept.
      EXPECT_NE(readFile(base() / "repo/shelves" / name).find("BKSTITLE=" + shelf.title + "\r\n"),
                std::string::npos);
      ASSERT_TRUE(catalog->fileObjectsSet()->containsElementWithKey(IString(name)));
      EXPECT_EQ(catalog->fileObjectsSet()->elementWithKey(IString(name))->title().str(), shelf.title);
      const std::string index = shelf.name + ".BKI";
      EXPECT_EQ(readFile(base() / "repo/books" / index), readFile(shelf.indexFile));
    }
  }

  pkgObject package_{"P", "1", "", "", "", "", "", ""};
  std::unique_ptr<pkgObject> pkg_;
  std::unique_ptr<ProcessListStandIn> list_;
  std::unique_ptr<ADescriptor> descriptor_;
  std::unique_ptr<ARepository> repository_;
  std::unique_ptr<PeerProcess> peer_;
  std::string address_;
  // A user of each run's own, so that no password held before fits.
  std::string askedUser_;
  Medium medium_;
};

}  // namespace

TEST_F(InternetInstallTest, AWholeSiteArrivesByteForByte)
{
  for (const Site &site : sites) {
    SCOPED_TRACE(site.name);
    fs::remove_all(root());
    fs::remove_all(base() / "repo");
    kvt::uitest::resetScripts();
    serve(site);
    useRepository();
    ASSERT_EQ(readSite(), 0) << kvt::uitest::messageBoxes().size();
    install();
    expectInstalled();
    for (const auto &box : kvt::uitest::messageBoxes())
      EXPECT_NE(box.text.str().find("Transfer complete"), std::string::npos) << box.text;
    // One logon serves the descriptor, its shelves and every book.
    if (site.server != Server::Http) {
      const auto lines = peer_->logLines();
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("USER ", 0) == 0; }),
                1);
    }
    endRun();
    EXPECT_TRUE(tempNames().empty()) << *tempNames().begin();
    EXPECT_TRUE(filesHolding(base(), kPeerFtpPassword, base() / "profiles").empty());
    peer_.reset();
  }
}

// The README's example: the sample medium as tools/run.sh makes it, served
// as it lies (its own descriptor at the site's root, no master), is read as
// that medium and every file is fetched relative to its descriptor.
TEST_F(InternetInstallTest, AMediumServedAsItLiesIsReadAsThatMedium)
{
  medium_ = makeMedium(root(), kvt::testtools::sampleMediumOptions());
  kvt::testtools::writeDescriptor(medium_, kvt::testtools::sampleProducts, kvt::testtools::SharedShelf::No);
  peer_ = startHttpPeer(root());
  address_ = "http://" + peer_->hostAndPort();
  profile_->setUsingInternet(1);
  profile_->lastInternetAddress = AVaskDirectory(address_);
  useRepository();
  kvt::uitest::resetScripts();
  ASSERT_EQ(readSite(), 0) << kvt::uitest::messageBoxes().size();
  EXPECT_TRUE(kvt::uitest::modalRuns().empty());  // no category to choose
  EXPECT_TRUE(descriptor_->wasDescriptorFoundOnInternetSite());
  EXPECT_EQ(descriptor_->ElmCnt, medium_.fileCount());
  install();
  expectInstalled();
  for (const auto &box : kvt::uitest::messageBoxes())
    EXPECT_NE(box.text.str().find("Transfer complete"), std::string::npos) << box.text;
  endRun();
  EXPECT_TRUE(tempNames().empty()) << *tempNames().begin();
}

TEST_F(InternetInstallTest, FailuresOfASiteAreNamedAndPassedOver)
{
  struct Case {
    const char *name;
    Site site;
    // What is done to the served medium before the run.
    enum class Fault { MissingBook, DamagedShelf, Down } fault;
  };
  const Case cases[] = {
      {"HTTP, a missing book", sites[0], Case::Fault::MissingBook},
      {"FTP, a missing book", sites[2], Case::Fault::MissingBook},
      {"HTTP, a damaged shelf", sites[0], Case::Fault::DamagedShelf},
      {"FTP, a damaged shelf", sites[1], Case::Fault::DamagedShelf},
      {"HTTP listing, a damaged shelf", sites[3], Case::Fault::DamagedShelf},
      {"FTP listing, a damaged shelf", sites[5], Case::Fault::DamagedShelf},
      {"HTTP, the site is down", sites[0], Case::Fault::Down},
      {"FTP, the site is down", sites[2], Case::Fault::Down},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(base() / "repo");
    kvt::uitest::resetScripts();
    serve(c.site);
    useRepository();
    const auto &book = medium_.books[1];
    const auto &shelf = medium_.shelves[0];
    const std::string shownAddress = address_;
    if (c.fault == Case::Fault::MissingBook) fs::remove(book.file);
    if (c.fault == Case::Fault::DamagedShelf) {
      std::string garbage(394, '\0');
      for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 37 + 11) % 251);
      kvt::test::writeFile(shelf.file, garbage);
    }
    if (c.fault == Case::Fault::Down) {
      peer_.reset();
      kvt::uitest::answerMessageBox(1, "cannot connect");
    }

    if (c.fault == Case::Fault::DamagedShelf && c.site.road == Road::Listing)
      kvt::uitest::answerMessageBox(1, "This file is corrupt and will not be downloaded");
    const int read = readSite();
    if (c.fault == Case::Fault::Down) {
      EXPECT_NE(read, 0);
      const auto boxes = kvt::uitest::messageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      // The address in use, without a password, and the reason.
      const std::string host = shownAddress.substr(shownAddress.find('@') == std::string::npos
                                                       ? shownAddress.find("://") + 3
                                                       : shownAddress.find('@') + 1);
      EXPECT_NE(boxes[0].text.str().find(host.substr(0, host.find('/'))), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.str().find("cannot connect"), std::string::npos) << boxes[0].text;
      endRun();
      EXPECT_TRUE(tempNames().empty());
      continue;
    }
    ASSERT_EQ(read, 0);
    const bool listed = c.site.road == Road::Listing;
    // Ignore passes over the file that failed; the transfer goes on.
    if (!listed) kvt::uitest::answerMessageBox(ignoreAnswer, "File ");
    // The end names what was passed over; a listing that refused a shelf passed nothing over.
    install(listed ? "Transfer complete" : "1 file was not transferred:");
    std::set<std::string> missing = {c.fault == Case::Fault::MissingBook ? book.name + ".BOO" : shelf.name + ".BKS"};
    if (listed) {
      // A shelf the listing refused lists none of its books: those on no
      // other shelf are not installed.
      for (int b : shelf.books) {
        const auto &other = medium_.shelves[1].books;
        if (std::find(other.begin(), other.end(), b) == other.end())
          missing.insert(medium_.books[static_cast<std::size_t>(b)].name + ".BOO");
      }
    }
    expectInstalled(missing);
    std::vector<std::string> asked;
    for (const auto &box : kvt::uitest::messageBoxes())
      if (box.text.str().rfind("File ", 0) == 0) asked.push_back(box.text.str());
    if (listed) {
      // The listing refused the shelf: the run offers it not at all.
      EXPECT_TRUE(asked.empty());
      EXPECT_NE(readFile(base() / "debug.txt").find("This file is corrupt and will not be downloaded"),
                std::string::npos);
      // The refused shelf was shown in a box during the listing, as the master road shows it.
      bool shown = false;
      for (const auto &box : kvt::uitest::messageBoxes()) {
        EXPECT_EQ(box.text.str().find("not transferred"), std::string::npos) << box.text;
        if (box.text.str().find(shelf.name) != std::string::npos &&
            box.text.str().find("This file is corrupt and will not be downloaded") != std::string::npos)
          shown = true;
      }
      EXPECT_TRUE(shown);
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_NE(asked[0].find(c.fault == Case::Fault::MissingBook ? "/BOOKS/" + book.name + ".BOO"
                                                                     : "/SHELVES/" + shelf.name + ".BKS"),
                std::string::npos)
          << asked[0];
      if (c.fault == Case::Fault::DamagedShelf) {
        EXPECT_NE(asked[0].find("This file is corrupt and will not be downloaded"), std::string::npos) << asked[0];
      }
      const std::string skipped = c.fault == Case::Fault::MissingBook ? book.name + ".BOO" : shelf.name + ".BKS";
      bool named = false;
      for (const auto &box : kvt::uitest::messageBoxes())
        if (box.text.str().find("not transferred:") != std::string::npos) {
          named = box.text.str().find(skipped) != std::string::npos;
          EXPECT_EQ(box.text.str().find("Transfer complete"), std::string::npos) << box.text;
        }
      EXPECT_TRUE(named) << skipped;
      // A shelf with the book passed over is not Installed; the others are.
      for (int i = 1; i < ADescriptor::fileTableSize; ++i) {
        groupObject *group = descriptor_->grpTable[i];
        if (!group) continue;
        bool holdsSkipped = IString::upperCase(group->fileName()).str().find(shelf.name) != std::string::npos &&
                            c.fault == Case::Fault::DamagedShelf;
        for (unsigned long f = 1; f <= group->fileList.numberOfElements(); ++f)
          if (fileObject *file = group->fileList.elementAtPosition(f).fileptr())
            if (c.fault == Case::Fault::MissingBook && file->fileName().str() == book.name + ".BOO")
              holdsSkipped = true;
        EXPECT_EQ(group->chgStat().str() == "Installed", !holdsSkipped) << group->fileName();
      }
    }
    endRun();
    EXPECT_TRUE(tempNames().empty());
  }
}

TEST_F(InternetInstallTest, ARepairedSiteGivesItsFreshShelf)
{
  for (const Site &site : {sites[0], sites[1]}) {
    SCOPED_TRACE(site.name);
    fs::remove_all(root());
    fs::remove_all(base() / "repo");
    kvt::uitest::resetScripts();
    serve(site);
    useRepository();
    const auto &shelf = medium_.shelves[0];
    const std::string good = readFile(shelf.file);
    kvt::test::writeFile(shelf.file, std::string("BKS\0garbage", 11));
    ASSERT_EQ(readSite(), 0);
    kvt::uitest::answerMessageBox(ignoreAnswer, "File ");
    install("1 file was not transferred:");
    EXPECT_FALSE(fs::exists(base() / "repo/shelves" / (shelf.name + ".BKS")));
    endRun();
    // A stale shelf left in the temporary directory is not taken either.
    kvt::test::writeFile(base() / "temp" / (shelf.name + ".BKS"), "stale");

    kvt::test::writeFile(shelf.file, good);
    kvt::uitest::resetScripts();
    ASSERT_EQ(readSite(), 0);
    install();
    expectInstalled();
    endRun();
    EXPECT_TRUE(tempNames().empty());
  }
}

TEST_F(InternetInstallTest, AnUnknownSitePasswordIsAskedForInTheLogonWindow)
{
  kvt::ftp::installSiteLogonWindow();
  struct Prompt {
    const char *name;
    bool cancel;
  };
  int runs = 0;
  // Cancel first: the next run asks again.
  for (const Site &site : {Site{"master descriptor", Server::FtpLogonAsked, Road::Master},
                           Site{"site listing", Server::FtpLogonAsked, Road::Listing}}) {
    for (const Prompt prompt : {Prompt{"Cancel", true}, Prompt{"Logon", false}}) {
      SCOPED_TRACE(std::string(site.name) + ", " + prompt.name);
      askedUser_ = "asked" + std::to_string(++runs);
      fs::remove_all(root());
      fs::remove_all(base() / "repo");
      kvt::uitest::resetScripts();
      serve(site);
      useRepository();
      int asked = 0;
      IString shownMessage;
      bool passwordOnly = false;
      kvt::uitest::onModal(AFtpLogonWindow::windowId, [&](IFrameWindow &frame) {
        ++asked;
        shownMessage = kvt::uitest::shownText(*kvt::uitest::control(frame, AFtpLogonWindow::messageId));
        passwordOnly =
            static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::useridFieldId))->isReadOnly() &&
            !static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::passwordFieldId))->isReadOnly();
        if (prompt.cancel) {
          EXPECT_TRUE(kvt::uitest::grab(frame, screenshotPath("site-logon.png")));
          kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
          return;
        }
        static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::passwordFieldId))
            ->setText(askedPassword);
        kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::logonButtonId));
      });
      if (prompt.cancel) kvt::uitest::answerMessageBox(1, "Logon cancelled");
      const int read = readSite();
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(passwordOnly);
      // The window names the user and the site, never a password.
      EXPECT_NE(shownMessage.str().find(askedUser_), std::string::npos) << shownMessage;
      EXPECT_NE(shownMessage.str().find(peer_->hostAndPort() + "/site"), std::string::npos) << shownMessage;
      if (prompt.cancel) {
        EXPECT_NE(read, 0);
        const auto boxes = kvt::uitest::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.str().find(peer_->hostAndPort() + "/site"), std::string::npos) << boxes[0].text;
        endRun();
        EXPECT_TRUE(tempNames().empty());
        EXPECT_TRUE(fs::is_empty(base() / "repo/books"));
        EXPECT_TRUE(fs::is_empty(base() / "repo/shelves"));
      } else {
        ASSERT_EQ(read, 0) << kvt::uitest::messageBoxes().size();
        // Every file of the run takes the password typed once.
        install();
        EXPECT_EQ(asked, 1);
        expectInstalled();
        for (const auto &box : kvt::uitest::messageBoxes())
          EXPECT_NE(box.text.str().find("Transfer complete"), std::string::npos) << box.text;
        endRun();
        EXPECT_TRUE(tempNames().empty());
      }
      // Not saved: no file holds the password, the user's store neither.
      EXPECT_TRUE(filesHolding(base(), askedPassword, base() / "no store").empty());
      peer_.reset();
    }
  }
  kvt::foundation::setSiteLogonPrompt({});
}

TEST_F(InternetInstallTest, ARefusedSitePasswordIsAskedForAgainAndTheRightOneInstalls)
{
  kvt::ftp::installSiteLogonWindow();
  // One user on one server twice: the first run types a wrong password,
  // sees the refusal in the window asked again and cancels; the second
  // run is asked anew (the wrong one is not kept) and installs.
  askedUser_ = "twice";
  serve(Site{"master descriptor", Server::FtpLogonAsked, Road::Master});
  useRepository();
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "wrong, then Cancel" : "right");
    kvt::uitest::resetScripts();
    std::vector<std::string> shown;
    const std::string png = screenshotPath("site-logon-refused.png");
    // Each window the run shows: the first run types a wrong password and
    // cancels the window that asks again; the second types the right one.
    const auto answer = [&](IFrameWindow &frame) {
      shown.push_back(kvt::uitest::shownText(*kvt::uitest::control(frame, AFtpLogonWindow::messageId)).str());
      if (cancel && shown.size() == 2) {
        EXPECT_TRUE(kvt::uitest::grab(frame, png));
        kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::cancelButtonId));
        return;
      }
      static_cast<IEntryField *>(kvt::uitest::control(frame, AFtpLogonWindow::passwordFieldId))
          ->setText(cancel ? "mistyped" : askedPassword);
      kvt::uitest::click(*kvt::uitest::control(frame, AFtpLogonWindow::logonButtonId));
    };
    kvt::uitest::onModal(AFtpLogonWindow::windowId, answer);
    if (cancel) kvt::uitest::onModal(AFtpLogonWindow::windowId, answer);
    if (cancel) {
      kvt::uitest::answerMessageBox(1, "530 ");
      EXPECT_NE(readSite(), 0);
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0].find("refused"), std::string::npos) << shown[0];
      EXPECT_NE(shown[1].find("refused"), std::string::npos) << shown[1];
      EXPECT_NE(shown[1].find("530 "), std::string::npos) << shown[1];
      // The box names the address and carries the server's reply.
      const auto boxes = kvt::uitest::messageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].text.str().find(peer_->hostAndPort() + "/site"), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.str().find("530 "), std::string::npos) << boxes[0].text;
      endRun();
      EXPECT_TRUE(fs::is_empty(base() / "repo/books"));
      continue;
    }
    ASSERT_EQ(readSite(), 0) << kvt::uitest::messageBoxes().size();
    install();
    ASSERT_EQ(shown.size(), 1u);
    expectInstalled();
    for (const auto &box : kvt::uitest::messageBoxes())
      EXPECT_NE(box.text.str().find("Transfer complete"), std::string::npos) << box.text;
    endRun();
    EXPECT_TRUE(tempNames().empty());
  }
  EXPECT_TRUE(filesHolding(base(), "mistyped", base() / "no store").empty());
  peer_.reset();
  kvt::foundation::setSiteLogonPrompt({});
}

// A book a shelf names that the source lacks, on a medium without a
// descriptor and on an FTP site read by its listing: the end names it, its
// shelf is not Installed, the rest installs.
TEST_F(InternetInstallTest, ABookAShelfNamesThatTheSourceLacksIsNamedAtTheEnd)
{
  struct Case {
    const char *name;
    const Site *site;  // null: a local medium
  };
  const Case cases[] = {{"medium without a descriptor", nullptr}, {"FTP anonymous, site listing", &sites[4]}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(base() / "repo");
    kvt::uitest::resetScripts();
    if (c.site) {
      serve(*c.site);
    } else {
      MediumOptions options;
      options.shelves = 2;
      options.books = 4;
      options.nameCase = NameCase::Upper;
      medium_ = makeMedium(siteDir(), options);
      profile_->setUsingInternet(0);
      profile_->cdromDirectory = AVaskDirectory(IString(siteDir().string()));
      profile_->setDesFileCreate(1);
    }
    useRepository();
    const auto &book = medium_.books[1];
    fs::remove(book.file);
    ASSERT_EQ(readSite(), 0) << kvt::uitest::messageBoxes().size();
    EXPECT_TRUE(kvt::uitest::messageBoxes().empty());  // nothing asked about the book
    install("1 file was not transferred:");
    expectInstalled({book.name + ".BOO"});
    bool named = false;
    for (const auto &box : kvt::uitest::messageBoxes()) {
      EXPECT_EQ(box.text.str().find("Transfer complete"), std::string::npos) << box.text;
      if (box.text.str().find("not transferred:") != std::string::npos)
        named = box.text.str().find(book.name + ".BOO") != std::string::npos;
    }
    EXPECT_TRUE(named);
    int shelves = 0;
    for (int i = 1; i < ADescriptor::fileTableSize; ++i) {
      groupObject *group = descriptor_->grpTable[i];
      if (!group) continue;
      ++shelves;
      bool holdsBook = false;
      for (unsigned long f = 1; f <= group->fileList.numberOfElements(); ++f)
        if (fileObject *file = group->fileList.elementAtPosition(f).fileptr())
          holdsBook = holdsBook || file->fileName().str() == book.name + ".BOO";
      EXPECT_EQ(group->chgStat().str() == "Installed", !holdsBook) << group->fileName();
    }
    EXPECT_EQ(shelves, 2);
    endRun();
    peer_.reset();
    profile_->setDesFileCreate(0);
  }
}
