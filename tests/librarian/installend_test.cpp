// The install job end to end, offscreen: a sample medium installed by the
// receiver under library management into a repository defined through the
// repository list file, then the catalogue created by its job and read
// back from its file.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>

#include "librarian/installjobtest.h"
#include "librarian/repositoryjobs.h"
#include "platform/os/refusedcalls.h"
#include "platform/os/temporaries.h"
#include "platform/ui/imessagebox.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindow.h"
#include "receiver/receiverglobals.h"
#include "receiver/receivertestsupport.h"
#include "receiver/views/aprocesslistwindow.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/catalogfile.h"
#include "foundation/baseobject.h"
#include "foundation/savedpasswords.h"
#include "foundation/workfilesmove.h"
#include "platform/os/lockfile.h"
#include "peers/peerprocess.h"
#include "support/currentdirectory.h"
#include "support/filecontents.h"
#include "support/injectedself.h"
#include "transfer/processobject.h"

namespace {

using namespace receivertest;
class InstallEndToEnd : public kvt::test::InstallJobTest {
protected:
  // A PC repository of books and shelves in repo, defined and installed into.
  ARepository *definePcIn(const fs::path &repo)
  {
    fs::create_directories(repo / "books");
    fs::create_directories(repo / "shelves");
    return definePc(repo / "books", repo / "shelves");
  }

  // The catalogue file read into a fresh catalogue lists every book and
  // shelf of the medium.
  void expectCatalogued()
  {
    ARepositoryListFile file{AVaskDirectory(work().string())};
    ARepositoryListFile::List reread;
    ASSERT_EQ(file.readRepositories(reread), 0);
    ASSERT_EQ(reread.size(), 1u);
    ARepository &repository = *reread.front();
    ACatalog catalog(&repository, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    repository.setCatalog(&catalog);
    EXPECT_EQ(catalogFile.read(), 0) << repository.catalogFilename();
    std::set<std::string> files, shelves;
    ACatalogFileObjectsSet::Cursor record(*catalog.fileObjectsSet());
    for (record.setToFirst(); record.isValid(); record.setToNext()) files.insert(record.element()->fileNameType().str());
    ACatalogGroupObjectsSet::Cursor shelf(*catalog.groupObjectsSet());
    for (shelf.setToFirst(); shelf.isValid(); shelf.setToNext()) shelves.insert(shelf.element()->fileNameType().str());
    std::string listed;
    for (const auto &name : files) listed += name + " ";
    for (const auto &name : shelves) listed += name + " ";
    for (const auto &book : medium.books) EXPECT_EQ(files.count(book.name + ".BOO"), 1u) << listed;
    for (const auto &one : medium.shelves) {
      EXPECT_EQ(shelves.count(one.name + ".BKS"), 1u) << one.name;
      EXPECT_EQ(files.count(one.name + ".BKI"), 1u) << one.name;
    }
    // Every shelf was read: its title, and each book counted once for each
    // shelf that lists it.
    std::map<std::string, int> listedBy;
    for (const auto &one : medium.shelves)
      for (int book : one.books) ++listedBy[medium.books[std::size_t(book)].name + ".BOO"];
    std::map<std::string, std::string> titles;
    for (shelf.setToFirst(); shelf.isValid(); shelf.setToNext())
      titles[shelf.element()->fileNameType().str()] = shelf.element()->title().str();
    for (const auto &one : medium.shelves) EXPECT_EQ(titles[one.name + ".BKS"], one.title) << one.name;
    std::map<std::string, int> counted;
    for (record.setToFirst(); record.isValid(); record.setToNext())
      if (!record.element()->missingFromGroup())
        counted[record.element()->fileNameType().str()] = record.element()->referenceCount();
    for (const auto &book : medium.books) EXPECT_EQ(counted[book.name + ".BOO"], listedBy[book.name + ".BOO"]) << book.name;
    repository.setCatalog(nullptr);
  }

};

// The librarian's road with a fresh profile store (no temporary directory
// set) from a read-only current directory: the transfer and the catalogue
// read every shelf, nothing is made or removed in the current directory,
// and the installed files have the mode of a new file.
TEST_F(InstallEndToEnd, MediumIntoAPcRepositoryThenCatalogued)
{
  const fs::path here = dir_.path() / "here";
  fs::create_directories(here);
  kvt::test::writeFile(here / "SHELF0001.BKS", "a file of the current directory");
  kvt::test::ScopedCurrentDirectory inside(here);
  const mode_t savedMask = ::umask(022);
  const fs::path repo = dir_.path() / "repo";
  fs::create_directories(repo / "books");
  fs::create_directories(repo / "shelves");
  ARepository *repository = definePc(repo / "books", repo / "shelves");
  ASSERT_NE(repository, nullptr);
  // No catalogue yet: go on; the copy reports its end, once the catalogue
  // that lists what it installed is on disk.
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Catalog file not found");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Transfer complete");
  std::string atCompletion;
  kvt::uitest::onMessageBox("Transfer complete", [&] {
    std::error_code ec;
    if (fs::is_regular_file(repository->catalogFilename().str(), ec))
      atCompletion = kvt::test::readFile(repository->catalogFilename().str());
  });
  install(repository, AVaskWindow::copyItem);
  for (const auto &book : medium.books)
    EXPECT_NE(atCompletion.find(book.name + ".BOO"), std::string::npos)
        << book.name << " not in the catalogue when the completion was shown";
  for (const auto &shelf : medium.shelves)
    EXPECT_NE(atCompletion.find(shelf.name + ".BKS"), std::string::npos) << shelf.name;
  for (const auto &book : medium.books) EXPECT_TRUE(fs::exists(repo / "books" / (book.name + ".BOO"))) << book.name;
  for (const auto &shelf : medium.shelves)
    EXPECT_TRUE(fs::exists(repo / "shelves" / (shelf.name + ".BKS"))) << shelf.name;
  for (const auto &entry : fs::recursive_directory_iterator(repo)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
          << entry.path();
    }
  }
  ::umask(savedMask);

  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  createCatalog(repository);
  expectCatalogued();
  EXPECT_EQ(inside.contents(), inside.before());
}

// The catalogue cannot be written at the end of a transfer (a directory
// holds its name, which the layer refuses to replace): the books are
// installed, and the transfer ends with a box that says that the catalogue
// was not written, which file, why, that the install has not completed
// and that the write is tried again; "Transfer complete" is never shown.
// Closing the receiver tries the write once more and says how it ended.
TEST_F(InstallEndToEnd, CatalogueThatCannotBeWrittenIsNamedAtTheEnd)
{
  const fs::path repo = dir_.path() / "repo";
  ARepository *repository = definePcIn(repo);
  ASSERT_NE(repository, nullptr);
  const std::string catalogue = repository->catalogFilename().str();
  ASSERT_EQ(catalogue.front(), '/') << catalogue;
  fs::create_directory(catalogue);
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog file could not be opened");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The catalog file was not written");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The catalog file was not written");
  install(repository, AVaskWindow::copyItem,
          [&] { return kvt::uitest::messageBoxes().size() == boxes + 2; });
  for (const auto &book : medium.books) EXPECT_TRUE(fs::exists(repo / "books" / (book.name + ".BOO"))) << book.name;
  const auto shown = kvt::uitest::messageBoxes();
  std::string texts;
  for (const auto &box : shown) texts += box.text.str() + "\n--\n";
  ASSERT_EQ(shown.size(), boxes + 3) << texts;
  EXPECT_EQ(texts.find("Transfer complete"), std::string::npos) << texts;
  for (std::size_t i : {boxes + 1, boxes + 2}) {
    const std::string text = shown[i].text.str();
    EXPECT_NE(text.find(catalogue), std::string::npos) << text;
    EXPECT_NE(text.find("because it is a directory"), std::string::npos) << text;
    EXPECT_NE(text.find("has not completed"), std::string::npos) << text;
  }
  EXPECT_NE(shown[boxes + 1].text.str().find("is written again with the next transfer"), std::string::npos);
  EXPECT_EQ(shown[boxes + 2].text.str().find("written again"), std::string::npos) << shown[boxes + 2].text;
  EXPECT_NE(shown[boxes + 2].text.str().find("select \"Create or re-create the catalog\""), std::string::npos);
  EXPECT_TRUE(fs::is_directory(catalogue));
}

// The transfer's write fails, and the write tried again as the receiver
// closes succeeds: a box says so, and the catalogue file lists the books.
TEST_F(InstallEndToEnd, ACatalogueWrittenAtTheEndAfterAFailedWriteIsTold)
{
  const fs::path repo = dir_.path() / "repo";
  ARepository *repository = definePcIn(repo);
  ASSERT_NE(repository, nullptr);
  const std::string catalogue = repository->catalogFilename().str();
  fs::create_directory(catalogue);
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog file could not be opened");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The catalog file was not written");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The catalog file " + catalogue + " was written:");
  // The cause goes once the transfer has named it.
  kvt::uitest::onMessageBox("The catalog file was not written", [&] { fs::remove(catalogue); });
  install(repository, AVaskWindow::copyItem, [&] { return kvt::uitest::messageBoxes().size() == boxes + 2; });
  const auto shown = kvt::uitest::messageBoxes();
  std::string texts;
  for (std::size_t i = boxes; i < shown.size(); ++i) texts += shown[i].text.str() + "\n--\n";
  ASSERT_EQ(shown.size(), boxes + 3) << texts;
  EXPECT_EQ(shown[boxes + 2].text.str(), "The catalog file " + catalogue +
                                             " was written:\r\nit lists the files of the transfers whose catalog "
                                             "write had failed now.\r\n");
  expectCatalogued();
}

// The catalogue lock the install runs under is taken by another machine
// meanwhile (a lock directory, as on a share whose exclusive create keeps
// no other mount out, broken and made again by the other machine):
// the transfer's catalogue write is refused, and one box says so and that
// the install has not completed. The job's end does not try the refused
// write again, which said the same a second time.
TEST_F(InstallEndToEnd, ACatalogueLockTakenMeanwhileIsNamedOnce)
{
  const fs::path repo = dir_.path() / "repo";
  ARepository *repository = definePcIn(repo);
  ASSERT_NE(repository, nullptr);
  const fs::path catalogue = repository->catalogFilename().str();
  const fs::path lock = kvt::foundation::catalogLockFileName(repository->catalogFilename()).str();
  kvt::os::prim::noteRefused(kvt::os::prim::deviceOfDirectory(lock.parent_path().string()),
                             kvt::os::prim::Refused::ExclusiveCreate);
  kvt::os::LockFile mine;
  ASSERT_TRUE(mine.acquire(lock));
  ASSERT_TRUE(fs::is_directory(lock));
  fs::remove_all(lock);
  fs::create_directory(lock);
  kvt::test::writeFile(lock / "holder", "machine B's stamp");
  ASSERT_TRUE(kvt::os::LockFile::takenMeanwhile(lock));

  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Catalog file not found");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The catalog file was not written");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "The catalog file was not written");
  install(repository, AVaskWindow::copyItem, [&] { return kvt::uitest::messageBoxes().size() == boxes + 2; });
  for (const auto &book : medium.books) EXPECT_TRUE(fs::exists(repo / "books" / (book.name + ".BOO"))) << book.name;
  const auto shown = kvt::uitest::messageBoxes();
  std::string texts;
  for (std::size_t i = boxes; i < shown.size(); ++i) texts += shown[i].text.str() + "\n--\n";
  ASSERT_EQ(shown.size(), boxes + 2) << texts;
  const std::string failure = shown[boxes + 1].text.str();
  EXPECT_NE(failure.find(kvt::os::LockFile::takenMeanwhileText(lock)), std::string::npos) << failure;
  EXPECT_NE(failure.find("has not completed"), std::string::npos) << failure;
  EXPECT_EQ(texts.find("Transfer complete"), std::string::npos) << texts;
  EXPECT_FALSE(fs::exists(catalogue));
  for (const auto &entry : fs::directory_iterator(catalogue.parent_path()))
    EXPECT_FALSE(kvt::os::prim::isTemporaryName(entry.path().filename().string())) << entry.path();
  EXPECT_TRUE(mine.release());
  EXPECT_EQ(kvt::test::readFile(lock / "holder"), "machine B's stamp");
}

// An install meets a failure or a kill at the sync of the installed files
// (under strace, in a child process; the catalogue's write failing is the
// test above). A failure is the transfer's: one box names the directory,
// the reason and that the transfer has not completed, and "Transfer
// complete" is never shown; no file says Installed, and a second Copy
// takes every file again.
// After each row the catalogue lists no file that is not there, and the
// next build lists exactly the files there are. Before, a failed sync
// named no directory and the catalogue listed the books all the same.
TEST_F(InstallEndToEnd, AFailureOrAKillAtEachStepLeavesNoRecordOfWhatIsNotThere)
{
  if (kvt::test::straceProgram().empty()) GTEST_SKIP() << "strace is not installed: no failure can be injected";
  const fs::path books = dir_.path() / "repo" / "books";
  const struct {
    const char *name;
    const char *calls;
    const char *fault;
    const char *shown;  // the transfer's box; "" when the child is killed
  } rows[] = {
      {"the installed files not synced", "syncfs", "error=EIO", "could not be written to disk"},
      {"killed at the sync of the installed files", "syncfs", "error=EIO:signal=SIGKILL", ""},
  };
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    const auto &r = rows[row];
    SCOPED_TRACE(r.name);
    fs::remove_all(dir_.path() / "repo");
    fs::remove_all(work());
    fs::create_directories(books);
    fs::create_directories(work());
    const fs::path &at = books;
    // A killed child leaves its scratch and its own temporary directory:
    // both in this test's directory.
    const fs::path childTemp = dir_.path() / ("child" + std::to_string(row));
    fs::create_directories(childTemp);
    fs::permissions(childTemp, fs::perms::owner_all);
    const auto run = kvt::test::runSelfWithInjectedFault(
        "InstallEndToEnd.InstallChild",
        {"TMPDIR=" + childTemp.string(), "XDG_RUNTIME_DIR=" + childTemp.string(),
         "KVT_INSTALL_BOOKS=" + books.string(), "KVT_INSTALL_WORK=" + work().string(),
         "KVT_INSTALL_SHOWN=" + std::string(r.shown), "KVT_INSTALL_NAMED=" + at.string()},
        at, r.calls, r.fault, dir_.path() / ("strace" + std::to_string(row) + ".txt"));
    ASSERT_TRUE(run.injected) << run.trace;
    if (*r.shown) {
      EXPECT_EQ(run.exitCode, 0) << "the child's checks failed (-1: it did not end)\n" << run.trace;
    } else {
      EXPECT_EQ(run.exitCode, -1) << "the child was not killed";
    }
    for (const auto &book : medium.books) EXPECT_TRUE(fs::exists(books / (book.name + ".BOO"))) << book.name;
    ARepository *repository = definePc(books, books);
    ASSERT_NE(repository, nullptr);
    const auto disk = [&] {
      std::set<std::string> names;
      for (const auto &entry : fs::directory_iterator(books)) names.insert(entry.path().filename().string());
      return names;
    };
    const auto catalogued = [&] {
      std::set<std::string> names;
      if (!fs::exists(repository->catalogFilename().str())) return names;
      ACatalog catalog(repository, nullptr);
      kvt::catalog::CatalogFile catalogFile(catalog);
      repository->setCatalog(&catalog);
      EXPECT_EQ(catalogFile.read(), 0);
      ACatalogFileObjectsSet::Cursor record(*catalog.fileObjectsSet());
      for (record.setToFirst(); record.isValid(); record.setToNext())
        if (!record.element()->missingFromGroup()) names.insert(record.element()->fileNameType().str());
      repository->setCatalog(nullptr);
      return names;
    };
    const std::set<std::string> there = disk();
    for (const std::string &name : catalogued()) EXPECT_EQ(there.count(name), 1u) << name << " is listed but not there";
    kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
    createCatalog(repository);
    delete repository->catalog();
    repository->setCatalog(nullptr);
    EXPECT_EQ(catalogued(), disk());
    vaskProfile->setRepository(nullptr);
    list_.clear();
  }
}

// The child side of the test above: books and shelves in one directory
// (whose file system is synced once), the catalogue in the work directory
// given. A box expected is the transfer's last, and names the path given;
// the view and the Process List then show the statuses they had before.
TEST_F(InstallEndToEnd, InstallChild)
{
  const char *where = std::getenv("KVT_INSTALL_BOOKS");
  const char *workDirectory = std::getenv("KVT_INSTALL_WORK");
  const char *shown = std::getenv("KVT_INSTALL_SHOWN");
  const char *named = std::getenv("KVT_INSTALL_NAMED");
  if (!where || !workDirectory || !shown || !named) GTEST_SKIP() << "run by the install's on-disk test only";
  const fs::path books = where;
  ARepository *repository = definePc(books, books);
  ASSERT_NE(repository, nullptr);
  vaskProfile->workDirectory = AVaskDirectory(workDirectory);
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Catalog file not found");
  const std::size_t boxes = kvt::uitest::messageBoxes().size();
  kvt::uitest::answerMessageBox(IMessageBox::ok, shown);
  // The status of each object of the view and of the Process List.
  const auto statuses = [] {
    std::map<std::string, std::string> status;
    for (ICnrCtl *objects : {viewTable[vaskProfile->activeView()]->container(), aProcessListWindow->container()})
      for (ICnrObj *o : objects->objects())
        if (auto *object = dynamic_cast<baseObject *>(o))
          status[object->objectType().str() + " " + object->fileName().str()] = object->chgStat().str();
    return status;
  };
  std::map<std::string, std::string> before, after;
  std::size_t listed = 0;
  int again = -1;
  std::size_t toCopyAgain = 0;
  // The question about the missing catalogue, then the transfer's end,
  // where a second Copy would take the files of the Process List.
  install(
      repository, AVaskWindow::copyItem,
      [&] {
        if (kvt::uitest::messageBoxes().size() != boxes + 2) return false;
        after = statuses();
        listed = aProcessListWindow->container()->objectCount();
        processObject second(aProcessListWindow->container(), nullptr);
        again = second.createSetOfFiles();
        toCopyAgain = second.files().size();
        return true;
      },
      [&] { before = statuses(); });
  const auto boxesShown = kvt::uitest::messageBoxes();
  std::string texts;
  for (const auto &box : boxesShown) texts += box.text.str() + "\n--\n";
  ASSERT_EQ(boxesShown.size(), boxes + 2) << texts;
  const std::string text = boxesShown.back().text.str();
  EXPECT_NE(text.find(shown), std::string::npos) << text;
  EXPECT_NE(text.find(named), std::string::npos) << text;
  EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << text;
  EXPECT_NE(text.find("has not completed"), std::string::npos) << text;
  EXPECT_EQ(texts.find("Transfer complete"), std::string::npos) << texts;
  // Nothing says Installed of files that may not be on disk, and a second
  // Copy takes them all again.
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  for (const auto &[object, status] : after) EXPECT_NE(status, "Installed") << object;
  EXPECT_EQ(again, 0);
  EXPECT_EQ(toCopyAgain, listed);
}

// A data-set host: the FTP process logs on with the definition's saved
// password, sends the books and shelves into their qualifiers, and the
// catalogue is made from the host's listings.
TEST_F(InstallEndToEnd, MediumIntoADpxRepositoryWithASavedPasswordThenCatalogued)
{
  // The medium again with shelf names that are valid qualifiers.
  kvt::testtools::MediumOptions options;
  options.shelves = 3;
  options.books = 6;
  options.shelfPrefix = "SHLF";
  fs::remove_all(cd());
  medium = kvt::testtools::makeMedium(cd(), options);
  kvt::testtools::writeDescriptor(medium, 2);
  const fs::path root = dir_.path() / "host";
  fs::create_directories(root);
  std::unique_ptr<kvt::test::PeerProcess> peer = kvt::test::startFtpPeer(root, "dataset");
  ARepository definition;
  definition.setTitle("Host");
  definition.setHostType(ARepository::DPX);
  definition.setAccessMethod(ARepository::FTP);
  definition.setFtpHost(IString(peer->host()));
  definition.setFtpPort(IString(unsigned(peer->port())));
  definition.setFtpUserid(kvt::test::kPeerFtpUser);
  definition.setFtpPassword(kvt::test::kPeerFtpPassword);
  definition.setFtpSavePassword(1);
  for (auto [type, qualifiers] : {std::pair{ARepository::Book, "'KVT.BOOKS'\r\n"},
                                  std::pair{ARepository::BKShelf, "'KVT.SHELVES'"}}) {
    ARepositorySettings *settings = definition.getARepositorySettingsObjectByType(type);
    if (!settings) {
      definition.repositorySettingsSet().push_back(std::make_unique<ARepositorySettings>(static_cast<ARepositorySettings::fileTypeEnum>(type)));
      settings = definition.repositorySettingsSet().back().get();
    }
    settings->setHLQS(qualifiers);
  }
  // Both forms of the qualifiers, as the set-up wizard stores them.
  definition.setSoftcopyDirectories("'KVT.BOOKS'");
  definition.setShelvesDirectories("'KVT.SHELVES'");
  ARepository *repository = define(definition);
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(savedFtpPassword(IString(peer->host()), IString(unsigned(peer->port())), kvt::test::kPeerFtpUser)
                .value_or("")
                .str(),
            kvt::test::kPeerFtpPassword);
  EXPECT_EQ(repository->ftpPassword(), kvt::test::kPeerFtpPassword);

  AProfileObject &p = makeProfile();
  p.setUsingLibraryManagement(1);
  p.setActiveView(1);
  p.setRepository(repository);
  kvt::uitest::answerMessageBox(IMessageBox::yes, "Catalog file not found");
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Transfer complete");
  install(repository, AVaskWindow::ftpItem);
  // The saved password logs on: no logon or other window was shown.
  EXPECT_TRUE(kvt::uitest::modalRuns().empty());
  std::set<std::string> sent;
  for (const auto &entry : fs::directory_iterator(root)) sent.insert(entry.path().filename().string());
  std::string listed;
  for (const auto &name : sent) listed += name + " ";
  for (const auto &book : medium.books) EXPECT_EQ(sent.count("KVT.BOOKS." + book.name + ".BOOK"), 1u) << listed;
  for (const auto &shelf : medium.shelves)
    EXPECT_EQ(sent.count("KVT.SHELVES." + shelf.name + ".BKSHELF"), 1u) << listed;

  kvt::uitest::answerMessageBox(IMessageBox::ok, "Catalog created");
  createCatalog(repository);
  expectCatalogued();
}

} // namespace
