// Catalogues of host repositories against the FTP peer (pyftpdlib): HFS
// directories in its UNIX dialect, data sets in its data-set dialect. Built,
// cancelled without a trace, and files deleted with DELE.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "catalogbuildsupport.h"
#include "librarian/buildquestionboxes.h"
#include "peers/peerprocess.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/arepository.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repositorytestsupport.h"
#include "support/deadline.h"

namespace fs = std::filesystem;
using kvt::buildtest::placeholders;
using kvt::buildtest::realFile;
using kvt::buildtest::shelfRecord;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

// The tree under root_ is the host's file space, which the peer serves and the tests look into
// directly. Tree, profile and repository_ outlive a peer, so a test can end one peer and start
// another with different faults over the same files and cache.
class HostCatalogTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directories(root_); }
  // Some tests call this in their middle to end one peer before the next start. Resetting an empty
  // pointer does nothing, so the later call by the framework does no harm.
  void TearDown() override { peer_.reset(); }

  // Only DPX gets the data-set dialect; other host types get the UNIX one. The config is JSON for
  // the peer, such as a list of faults, and is fixed for that peer's life.
  void start(ARepository::hostTypeEnum hostType, const std::string &config = {})
  {
    peer_ = kvt::test::startFtpPeer(root_, hostType == ARepository::DPX ? "dataset" : "unix", config);
    kvt::test::describeOnPeer(repository_, "Host", hostType, *peer_);
  }

  // Matches the verb at the start of a log line and keeps the whole line, arguments included, in
  // log order. The log grows as long as the peer lives, so a check on a later step has to compare
  // with an earlier count.
  std::vector<std::string> commands(const std::string &verb) const
  {
    std::vector<std::string> found;
    for (const std::string &line : peer_->logLines())
      if (line.rfind(verb, 0) == 0)
        found.push_back(line);
    return found;
  }

  fs::path cache() const { return fs::path(repository_.cacheDirectory().text().str()); }

  kvt::test::RepositoryProfile profile_;
  // Initialised from profile_, so it must stay declared after it.
  const fs::path root_ = profile_.base() / "root";
  std::unique_ptr<kvt::test::PeerProcess> peer_;
  ARepository repository_;
};

}  // namespace

TEST_F(HostCatalogTest, HfsBuildLinksBooksAndKeepsTheFirstOfOneKey)
{
  // The names vary in case and type: b.BOO must get the key B.BOO, long.bkshelf is catalogued as
  // BKS, and dup.boo exists in both book directories.
  for (const char *name : {"a.boo", "b.BOO", "long.bkshelf", "dup.boo"})
    writeShelf(root_ / "books" / name, "book");
  writeShelf(root_ / "more" / "dup.boo", "later");
  // No file x.boo or idx.bki exists, so this shelf must leave two placeholders.
  writeShelf(root_ / "shelves" / "s1.bks",
             shelfText("s1.bks", "Shelf One", {{"a", "Book A", ""}, {"b", "Book B", ""}, {"x", "X", ""}}, "idx"));
  writeShelf(root_ / "shelves" / "my shelf.bks", shelfText("my shelf.bks", "Mine", {{"a", "Book A", ""}}));
  writeShelf(root_ / "shelves" / "refused.bks", shelfText("refused.bks", "Refused", {{"b", "Book B", ""}}));
  start(ARepository::HaldenQuellix, R"({"faults": [{"command": "RETR", "match": "refused", "reply": "550 No"}]})");
  // The answer has to be set before the build, which asks while it runs. With ok the build goes on
  // without the shelf; the cancel test below shows the other answer.
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Download of /shelves/refused.bks failed.");
  // /books stands in both lists, yet the CWD check further down expects it to be entered once.
  repository_.setSoftcopyDirectories("/books\r\n/more");
  repository_.setShelvesDirectories("/shelves\r\n/books");

  ACatalog catalog(&repository_, nullptr);
  BuildQuestionBoxes questions;
  ASSERT_EQ(kvt::catalog::CreateJob(catalog, &questions).run(nullptr), 0);
  // Both s1.bks and my shelf.bks list book a, which makes two references.
  EXPECT_EQ(realFile(catalog, "A.BOO")->referenceCount(), 2);
  EXPECT_EQ(realFile(catalog, "B.BOO")->title(), "Book B");
  // /books is scanned before /more, so its dup.boo holds the key DUP.BOO and the later file is
  // dropped.
  EXPECT_EQ(realFile(catalog, "DUP.BOO")->nameInRepository(), "/books/dup.boo");
  // The record keeps the host's own type beside the type it is catalogued under, here BKSHELF
  // beside BKS.
  EXPECT_EQ(realFile(catalog, "LONG.BKS")->hostFileType(), "BKSHELF");
  EXPECT_FALSE(shelfRecord(catalog, "LONG.BKS")) << "only the type BKS makes a shelf";
  EXPECT_TRUE(shelfRecord(catalog, "MY SHELF.BKS"));
  // Each string reads as the missing file, then "<", then the shelf that lists it.
  EXPECT_EQ(placeholders(catalog), (std::vector<std::string>{"IDX.BKI<S1.BKS", "X.BOO<S1.BKS"}));
  EXPECT_FALSE(realFile(catalog, "REFUSED.BKS")) << "a shelf that could not be fetched is left out";
  EXPECT_FALSE(shelfRecord(catalog, "REFUSED.BKS"));
  // refused.bks lists book b as well, but as it was never read only s1.bks counts.
  EXPECT_EQ(realFile(catalog, "B.BOO")->referenceCount(), 1);

  // Together with the single QUIT below, this shows that the build lists and fetches within one
  // session.
  EXPECT_EQ(commands("SITE HFS").size(), 1u);
  EXPECT_EQ(commands("CWD"), (std::vector<std::string>{"CWD /books", "CWD /more", "CWD /shelves"}));
  // The refused shelf is asked for once and not retried. long.bkshelf is missing here because it
  // makes no shelf record and so is not fetched.
  EXPECT_EQ(commands("RETR"), (std::vector<std::string>{"RETR /shelves/my shelf.bks", "RETR /shelves/refused.bks",
                                                        "RETR /shelves/s1.bks"}));
  EXPECT_EQ(commands("SITE AUTORECALL").size(), 1u);
  EXPECT_EQ(commands("QUIT").size(), 1u);
  EXPECT_TRUE(fs::is_empty(profile_.temp()));
}

TEST_F(HostCatalogTest, DataSetBuildLinksByDataSetNameInBothListingForms)
{
  writeShelf(root_ / "KVT.BOOKS.ABC1.BOOK", "book");
  writeShelf(root_ / "KVT.BOOKS.IDX1.BKINDEX", "index");
  // The shelf gives full data set names for its books and its index, and the links are made by
  // those names. GONE1 has no file, so it must become a placeholder.
  writeShelf(root_ / "KVT.SHELVES.SHELF1.BKSHELF",
             shelfText("shelf1.bks", "Shelf One",
                       {{"abc1", "Book", "KVT.BOOKS.ABC1.BOOK"}, {"gone1", "Gone", "KVT.BOOKS.GONE1.BOOK"}}, "idx1",
                       "KVT.BOOKS.IDX1.BKINDEX"));
  // The peer lists names either relative to the qualifier or complete in apostrophes. Both forms
  // must give the same records.
  for (const char *form : {"relative", "quoted"}) {
    SCOPED_TRACE(form);
    start(ARepository::DPX, std::string(R"({"listing_names": ")") + form + "\"}");
    repository_.setSoftcopyDirectories("'KVT.BOOKS'");
    // The second line is the softcopy qualifier in lower case. Qualifiers are compared in upper
    // case, so three configured lines lead to two CWD commands.
    repository_.setShelvesDirectories("'KVT.SHELVES'\r\n'kvt.books'");
    ACatalog catalog(&repository_, nullptr);
    ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
    // Shelves name their books by data set here, so the build leaves the catalogue keyed by
    // repository name and not by name and type.
    EXPECT_EQ(catalog.currentKey(), ACatalog::repositoryNameKey);
    ACatalogFileObject *book = realFile(catalog, "ABC1.BOO");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->nameInRepository(), "'KVT.BOOKS.ABC1.BOOK'");
    EXPECT_EQ(book->referenceCount(), 1);
    EXPECT_EQ(book->title(), "Book");
    EXPECT_NE(book->installDate().julianDate(), 0u) << "from the listing's date";
    EXPECT_EQ(realFile(catalog, "IDX1.BKI")->referenceCount(), 1);
    EXPECT_EQ(placeholders(catalog), (std::vector<std::string>{"GONE1.BOO<SHELF1.BKS"}));
    EXPECT_EQ(commands("SITE LISTFMT=QVX").size(), 1u);
    EXPECT_EQ(commands("CWD").size(), 2u) << "a line repeated in another case is read once";
    // Ends this peer so that the next form starts with a fresh log; the counts above hold for one
    // build only.
    TearDown();
  }
}

TEST_F(HostCatalogTest, ACancelledBuildLeavesTheCatalogueFileAndTheCacheAsTheyWere)
{
  // One shelf for the first build, so that there is a cached copy and a catalogue file which the
  // cancelled build could damage.
  writeShelf(root_ / "shelves" / "s0.bks", shelfText("s0.bks", "Zero", {}));
  start(ARepository::HaldenQuellix);
  repository_.setShelvesDirectories("/shelves");
  ACatalog first(&repository_, nullptr);
  kvt::catalog::CatalogFile firstFile(first);
  ASSERT_EQ(kvt::catalog::CreateJob(first).run(nullptr), 0);
  ASSERT_EQ(firstFile.write(1), 0);
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "s" + std::to_string(i) + ".bks";
    writeShelf(root_ / "shelves" / name, shelfText(name, "Shelf", {}));
  }
  const std::string catalogueBefore = kvt::test::readFile(repository_.catalogFilename().str());
  const auto cacheBefore = kvt::buildtest::directoryContents(cache());
  // Makes sure that the later comparison has something to compare: an empty cache would match too
  // easily.
  ASSERT_EQ(cacheBefore.size(), 1u);
  TearDown();

  // The fourth retrieval is refused and the user cancels.
  start(ARepository::HaldenQuellix, R"({"faults": [{"command": "RETR", "match": "s4", "reply": "550 Busy"}]})");
  kvt::uitest::answerMessageBox(IMessageBox::cancel, "Download of /shelves/s4.bks failed.");
  ACatalog second(&repository_, nullptr);
  BuildQuestionBoxes questions;
  // A cancel gives -1, apart from 0 for a finished build and the 1 that a host type without a scan
  // gives.
  EXPECT_EQ(kvt::catalog::CreateJob(second, &questions).run(&first), -1);
  // These are s1 to s4. The shelf s0 is known from the first catalogue and is not fetched again,
  // and the cancel ends the build before s5 and s6.
  EXPECT_EQ(commands("RETR").size(), 4u);
  EXPECT_EQ(kvt::test::readFile(repository_.catalogFilename().str()), catalogueBefore);
  // Three shelves had arrived before the cancel, and none of them may show up in the cache.
  EXPECT_EQ(kvt::buildtest::directoryContents(cache()), cacheBefore);
  EXPECT_TRUE(fs::is_empty(profile_.temp()));
}

TEST_F(HostCatalogTest, HfsDeletionCountsWhatTheHostRefuses)
{
  for (const char *name : {"gone.boo", "busy.boo", "plain.boo", "climb.boo"})
    writeShelf(root_ / "books" / name, "book");
  writeShelf(root_ / "shelves" / "s1.bks", shelfText("s1.bks", "Shelf", {{"x", "X", ""}}));
  // All three replies say "does not exist" and differ in code and file kind. A book counts as gone
  // with 550 but stays with 450, while a shelf counts as gone even with 450.
  start(ARepository::HaldenQuellix, R"({"faults": [
      {"command": "DELE", "match": "gone", "reply": "550 /books/gone.boo does not exist"},
      {"command": "DELE", "match": "busy", "reply": "450 /books/busy.boo does not exist"},
      {"command": "DELE", "match": "s1.bks", "reply": "450 /shelves/s1.bks does not exist"}]})");
  repository_.setSoftcopyDirectories("/books");
  repository_.setShelvesDirectories("/shelves");
  ACatalog catalog(&repository_, nullptr);
  ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
  // Changed after the build, because a listing would not give such a name. The deletion must
  // refuse it before any command goes out.
  realFile(catalog, "CLIMB.BOO")->setNameInRepository("/books/../etc/climb.boo");

  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  groups.add(shelfRecord(catalog, "S1.BKS"));
  for (const char *name : {"GONE.BOO", "BUSY.BOO", "PLAIN.BOO", "CLIMB.BOO"})
    files.add(realFile(catalog, name));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Errors occurred during the delete process.");
  // The result is 0 although two books stay: refusals are told in the message box, not by the
  // return value.
  EXPECT_EQ(kvt::catalog::DeleteJob(catalog).run(&files, &groups, nullptr, nullptr), 0);

  EXPECT_FALSE(shelfRecord(catalog, "S1.BKS")) << "a shelf refused with \"does not exist\" counts as deleted";
  // The placeholder for X.BOO existed only through the shelf and goes with it.
  EXPECT_TRUE(placeholders(catalog).empty());
  EXPECT_FALSE(realFile(catalog, "GONE.BOO"));
  EXPECT_FALSE(realFile(catalog, "PLAIN.BOO"));
  EXPECT_TRUE(realFile(catalog, "BUSY.BOO")) << "a book refused with 4 stays";
  EXPECT_TRUE(realFile(catalog, "CLIMB.BOO"));
  EXPECT_FALSE(fs::exists(root_ / "books" / "plain.boo"));
  EXPECT_TRUE(fs::exists(root_ / "books" / "climb.boo"));
  // The box names each file that stays with the host's reply or the refusal.
  const IString shown = kvt::uitest::messageBoxes().back().text;
  EXPECT_TRUE(shown.includes("\n/books/busy.boo: 450 /books/busy.boo does not exist")) << shown;
  EXPECT_TRUE(shown.includes("\n/books/../etc/climb.boo: a name with \"..\" is not sent to the host")) << shown;
  // Sorted, because the order of the deletions is not part of this check. CLIMB.BOO must be absent
  // from the list.
  std::vector<std::string> deletes = commands("DELE");
  std::sort(deletes.begin(), deletes.end());
  EXPECT_EQ(deletes, (std::vector<std::string>{"DELE /books/busy.boo", "DELE /books/gone.boo",
                                               "DELE /books/plain.boo", "DELE /shelves/s1.bks"}));
  // One logon for the build, one for the delete.
  EXPECT_EQ(commands("USER").size(), 2u);
  EXPECT_EQ(kvt::uitest::messageBoxes().size(), 1u);
  // A deletion leaves the catalogue keyed by index, whatever key the build had chosen.
  EXPECT_EQ(catalog.currentKey(), ACatalog::indexKey);
}

TEST_F(HostCatalogTest, DataSetDeletionSendsTheNameAsItStands)
{
  // No shelves are configured, so both books have a reference count of zero and may be deleted.
  writeShelf(root_ / "KVT.BOOKS.ABC1.BOOK", "book");
  writeShelf(root_ / "KVT.BOOKS.ABC2.BOOK", "book");
  start(ARepository::DPX);
  repository_.setSoftcopyDirectories("'KVT.BOOKS'");
  ACatalog catalog(&repository_, nullptr);
  ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  files.add(realFile(catalog, "ABC1.BOO"));
  EXPECT_EQ(kvt::catalog::DeleteJob(catalog).run(&files, &groups, nullptr, nullptr), 0);
  // The catalogue written before the delete sends its bookcase, which
  // replaces a name of its own.
  const auto bookDeletes = [&] {
    std::vector<std::string> books;
    for (const std::string &command : commands("DELE"))
      if (command.find("KVT.BOOKS") != std::string::npos) books.push_back(command);
    return books;
  };
  // The name goes out with its apostrophes, which mark it as complete, and nothing is put before
  // it.
  EXPECT_EQ(bookDeletes(), (std::vector<std::string>{"DELE 'KVT.BOOKS.ABC1.BOOK'"}));
  EXPECT_FALSE(fs::exists(root_ / "KVT.BOOKS.ABC1.BOOK"));
  EXPECT_FALSE(realFile(catalog, "ABC1.BOO"));

  // Only a file that a shelf still lists: nothing is deleted, but the
  // delete logs on and off.
  ACatalogFileObject *listed = realFile(catalog, "ABC2.BOO");
  // The count alone protects a book: no shelf exists here, and a value of 1 is enough to keep the
  // file and its record.
  listed->setReferenceCount(1);
  ACatalogFileObjectsSet stillListed;
  stillListed.add(listed);
  const std::size_t logons = commands("USER").size();
  EXPECT_EQ(kvt::catalog::DeleteJob(catalog).run(&stillListed, &groups, nullptr, nullptr), 0);
  EXPECT_EQ(commands("USER").size(), logons + 1);
  EXPECT_EQ(bookDeletes().size(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "KVT.BOOKS.ABC2.BOOK"));
  EXPECT_TRUE(realFile(catalog, "ABC2.BOO"));
  // Keeping a book that is still listed is not an error, so no box appears.
  EXPECT_TRUE(kvt::uitest::messageBoxes().empty());
}

TEST_F(HostCatalogTest, ASecondDeletionDuringARunReturnsAtOnce)
{
  writeShelf(root_ / "books" / "slow.boo", "book");
  // The host holds the DELE until the test lets it go.
  const fs::path release = profile_.base() / "release-dele";
  start(ARepository::HaldenQuellix, R"({"faults": [{"command": "DELE", "hold": ")" + release.string() + R"("}]})");
  repository_.setSoftcopyDirectories("/books");
  ACatalog catalog(&repository_, nullptr);
  ASSERT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 0);
  // Looked up before the thread starts, so that this thread does not search the catalogue while
  // the deletion works on it.
  ACatalogFileObject *slow = realFile(catalog, "SLOW.BOO");

  std::atomic<bool> firstDone{false};
  std::thread first([&] {
    ACatalogFileObjectsSet files;
    ACatalogGroupObjectsSet groups;
    files.add(slow);
    EXPECT_EQ(kvt::catalog::DeleteJob(catalog).run(&files, &groups, nullptr, nullptr), 0);
    firstDone = true;
  });
  // A logged DELE proves that the first run is under way and waiting for the host, so the second
  // call below really overlaps it.
  ASSERT_TRUE(kvt::uitest::waitUntil([&] { return !commands("DELE").empty(); }, kvt::test::eventDeadlineMs));
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  // A run that merely keeps its files returns 0, so a nonzero value marks the refusal of a second
  // run.
  EXPECT_NE(kvt::catalog::DeleteJob(catalog).run(&files, &groups, nullptr, nullptr), 0);
  EXPECT_FALSE(firstDone.load()) << "the second call did not wait for the first";
  // The temporary stream closes at the end of the statement, so the release file is there before
  // join waits for the first run.
  std::ofstream(release).put('\n');
  first.join();
  EXPECT_FALSE(fs::exists(root_ / "books" / "slow.boo"));
  // The mark is taken back when the run ends; if it stayed, each later deletion on this catalogue
  // would be refused.
  EXPECT_FALSE(catalog.deleteInProgress());
}

TEST_F(HostCatalogTest, HostTypesWithoutAScanFail)
{
  struct Case {
    ARepository::hostTypeEnum host;
    ARepository::accessMethodEnum access;
  } const cases[] = {{ARepository::Tarn, ARepository::FTP},
                     {ARepository::UNIX, ARepository::FTP},
                     {ARepository::PC, ARepository::FTP}};
  for (const auto &c : cases) {
    repository_.setHostType(c.host);
    repository_.setAccessMethod(c.access);
    ACatalog catalog(&repository_, nullptr);
    // The result is 1, not the -1 of a cancel. No peer is running in this test.
    EXPECT_EQ(kvt::catalog::CreateJob(catalog).run(nullptr), 1) << int(c.host);
    // The catalogue is marked as changed even though the build failed.
    EXPECT_TRUE(catalog.changed());
  }
}
