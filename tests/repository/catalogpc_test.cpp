// A LOCAL repository's catalogue built from real directories, rebuilt from
// the previous one, and files deleted from it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "catalogbuildsupport.h"
#include "foundation/aleafmarkshelf.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"
#include "repository/acatalog.h"
#include "repository/catalogdeletejob.h"
#include "repository/arepository.h"
#include "repository/acatalogscan.h"
#include "repository/catalogcreatejob.h"
#include "repository/catalogfile.h"
#include "repository/pcdirectory.h"
#include "repositorytestsupport.h"
#include "support/currentdirectory.h"
#include "support/plainuser.h"

namespace fs = std::filesystem;
using kvt::buildtest::fileRecords;
using kvt::buildtest::placeholders;
using kvt::buildtest::realFile;
using kvt::buildtest::shelfRecord;
using kvt::buildtest::ShelfBook;
using kvt::buildtest::shelfText;
using kvt::buildtest::writeShelf;

namespace {

// Takes the records a deletion handed back and frees them.
struct Deleted {
  // A test passes the addresses of both sets to the delete job, which then hands the removed
  // records over instead of destroying them. From then on this object owns them.
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  // The sets hold plain pointers and do not free them. After these loops the pointers no longer
  // lead to records, so this is done only when the sets themselves go.
  ~Deleted()
  {
    ACatalogGroupObjectsSet::Cursor g(groups);
    for (g.setToFirst(); g.isValid(); g.setToNext())
      delete g.element();
    ACatalogFileObjectsSet::Cursor f(files);
    for (f.setToFirst(); f.isValid(); f.setToNext())
      delete f.element();
  }
  // Sorted, so that a test can compare the names without relying on the order of the set.
  std::vector<std::string> fileNames()
  {
    std::vector<std::string> out;
    ACatalogFileObjectsSet::Cursor f(files);
    for (f.setToFirst(); f.isValid(); f.setToNext())
      out.push_back(f.element()->fileNameType().str());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A books directory with a shelf among the books, two shelves directories, and a directory outside
// the repository that links lead to. Each test builds its own catalogue from this tree, and the
// counts they expect follow from which shelf lists which book.
class PcCatalogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // No shelf lists u1, u2 or u3, so their reference count is zero and a deletion may take them.
    for (const char *name : {"a.boo", "b.boo", "my book.boo", "u1.boo", "u2.boo", "u3.boo"})
      writeShelf(books_ / name, "book");
    writeShelf(outside_ / "far.boo", "far");
    // The same names as in the books directory but with other text, so that a removal which
    // followed a wrong path would be noticed.
    for (const char *name : {"u1.boo", "u2.boo", "u3.boo"})
      writeShelf(outside_ / name, "outside");
    // A link to a single file is catalogued like a file. The directory link below gives a path
    // that starts inside the books directory and ends outside it.
    fs::create_symlink(outside_ / "far.boo", books_ / "far.boo");
    fs::create_directory_symlink(outside_, books_ / "out");
    // Neither x.boo here nor the index idx.bki of s1.bks exists; both must turn up as
    // placeholders.
    writeShelf(books_ / "among.bks", shelfText("among.bks", "Among", {{"a", "Book A", ""}, {"x", "Book X", ""}}));
    writeShelf(shelves1_ / "s1.bks",
               shelfText("s1.bks", "Shelf One", {{"a", "Book A", ""}, {"b", "Book B", ""}}, "idx"));
    writeShelf(shelves2_ / "s2.bks", shelfText("s2.bks", "Shelf Two", {{"my book", "Mine", ""}}));

    kvt::test::describeLocal(repository_, "Local", IString(books_.string()));
    // The books directory named again among the shelves is read once.
    repository_.setShelvesDirectories(IString(shelves1_.string() + "\r\n" + shelves2_.string() + "\r\n" +
                                              books_.string()));
  }

  fs::path cache() const { return fs::path(repository_.cacheDirectory().text().str()); }

  // Without a previous catalogue nothing is carried over. The check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  std::unique_ptr<ACatalog> build(ACatalog *previous = nullptr)
  {
    auto catalog = std::make_unique<ACatalog>(&repository_, nullptr);
    EXPECT_EQ(kvt::catalog::CreateJob(*catalog).run(previous), 0);
    return catalog;
  }

  // Declared first because the paths below are made from its base directory.
  kvt::test::RepositoryProfile profile_;
  const fs::path books_ = profile_.base() / "books";
  const fs::path shelves1_ = profile_.base() / "shelves1";
  const fs::path shelves2_ = profile_.base() / "shelves2";
  const fs::path outside_ = profile_.base() / "outside";
  ARepository repository_;
};

}  // namespace

TEST_F(PcCatalogTest, BuildLinksBooksAndRecordsWhatShelvesLack)
{
  auto catalog = build();
  // A null title is not compared. A.BOO has two references, from s1.bks and among.bks; U1.BOO is
  // on no shelf, so it has none and gets the title *Unknown*.
  struct Row {
    const char *nameType;
    int references;
    const char *title;
  } const rows[] = {
      {"A.BOO", 2, nullptr}, {"B.BOO", 1, "Book B"}, {"MY BOOK.BOO", 1, "Mine"}, {"U1.BOO", 0, "*Unknown*"},
      {"FAR.BOO", 0, "*Unknown*"}, {"AMONG.BKS", 0, "Among"}, {"S1.BKS", 0, "Shelf One"}, {"S2.BKS", 0, "Shelf Two"},
  };
  for (const Row &r : rows) {
    ACatalogFileObject *f = realFile(*catalog, r.nameType);
    ASSERT_TRUE(f) << r.nameType;
    EXPECT_EQ(f->referenceCount(), r.references) << r.nameType;
    if (r.title) {
      EXPECT_EQ(f->title(), r.title) << r.nameType;
    }
  }
  // The record holds the path of the link, not that of the file it leads to, so a later deletion
  // takes the link.
  EXPECT_EQ(realFile(*catalog, "FAR.BOO")->nameInRepository(), IString(books_.string() + "/far.boo"));
  EXPECT_EQ(realFile(*catalog, "S1.BKS")->nameInRepository(), IString(shelves1_.string() + "/s1.bks"));
  EXPECT_EQ(placeholders(*catalog), (std::vector<std::string>{"IDX.BKI<S1.BKS", "X.BOO<AMONG.BKS"}));
  EXPECT_EQ(kvt::buildtest::shelfRecords(*catalog).size(), 3u);
  EXPECT_EQ(catalog->currentKey(), ACatalog::nameTypeKey);
  EXPECT_TRUE(catalog->changed());
  // The build works on temporary copies of the shelves and has to clear them away when it ends.
  EXPECT_TRUE(fs::is_empty(profile_.temp()));
  const auto cached = kvt::buildtest::directoryContents(cache());
  ASSERT_EQ(cached.size(), 3u);
  // Cached copies are named by the file name and type in upper case, although the file on disk is
  // among.bks.
  EXPECT_EQ(cached[0].first, "AMONG.BKS");
}

// A profile that gives no temporary directory, and a build started from
// inside a shelves directory whose shelf names are those the temporary
// copies take: every file there stays as it was, and the shelves are read.
TEST_F(PcCatalogTest, BuildFromInsideAShelvesDirectoryWithoutATemporaryDirectoryKeepsEveryFile)
{
  AProfileObject fresh(std::vector<IString>{"prog"});
  fresh.readProfile();
  profile_.profile().tempDirectory = fresh.tempDirectory;
  writeShelf(shelves2_ / "S3.BKS", shelfText("S3.BKS", "Shelf Three", {{"b", "Book B", ""}}));
  // Has the same key as s1.bks in the first shelves directory, which is read earlier and therefore
  // holds the record. A temporary copy of that shelf written to the current directory would
  // overwrite this file.
  writeShelf(shelves2_ / "S1.BKS", "not a shelf of the catalogue's: a file of the directory");
  std::unique_ptr<ACatalog> catalog;
  {
    kvt::test::ScopedCurrentDirectory inside(shelves2_);
    catalog = build();
    // Compared while this directory is still the current one and the catalogue is already built.
    EXPECT_EQ(inside.contents(), inside.before());
  }
  EXPECT_EQ(realFile(*catalog, "S3.BKS")->title(), "Shelf Three");
  EXPECT_EQ(realFile(*catalog, "S2.BKS")->title(), "Shelf Two");
  // Listed by s1.bks and S3.BKS. The count shows that the real s1.bks was read, not the plain text
  // that bears its name here.
  EXPECT_EQ(realFile(*catalog, "B.BOO")->referenceCount(), 2);
  EXPECT_EQ(realFile(*catalog, "MY BOOK.BOO")->referenceCount(), 1);
}

// No temporary directory at all (none could be made): nothing is made or
// removed anywhere but the cache; shelves are read where they lie.
TEST_F(PcCatalogTest, AScanWithoutATemporaryDirectoryWritesNothingInTheCurrentDirectory)
{
  writeShelf(shelves2_ / "S3.BKS", shelfText("S3.BKS", "Shelf Three", {{"b", "Book B", ""}}));
  kvt::test::ScopedCurrentDirectory inside(shelves2_);
  // The scan is driven directly here, without the create job, so that it can be given empty paths.
  ACatalogScan scan(fs::path(), fs::path(), false);
  const kvt::catalog::LineResolver resolve = [](const IString &line) { return pcDirectoryPath(line); };
  // Gives each configured directory once, the books directory before the shelves directories, as
  // in a full build.
  const auto lines = kvt::catalog::scanLines(repository_.softcopyDirectories(), repository_.shelvesDirectories(),
                                             kvt::catalog::DirectoryLineKind::Path);
  std::vector<kvt::catalog::ListedFile> taken;
  // This callback keeps each file it is offered; it does not drop duplicate keys.
  ASSERT_EQ(scan.listPc(lines, resolve, [&](kvt::catalog::ListedFile &f) {
    taken.push_back(f);
    return true;
  }), 0);
  std::vector<std::string> linked, titles;
  // The first callback gets the file that was read together with the parsed shelf, so the test can
  // see where each shelf was read from.
  ASSERT_EQ(scan.processShelves(nullptr, false, resolve,
                                [&](std::size_t, const fs::path &copy, const ALeafmarkShelf &shelf) {
                                  linked.push_back(copy.string());
                                  titles.push_back(shelf.shelfTitle().str());
                                },
                                [](std::size_t) {}), 0);
  // Checked first because the loop uses one index for both lists.
  ASSERT_EQ(linked.size(), scan.shelves().size());
  // Without a temporary directory there is no copy: the path handed over is the shelf's own place
  // in the repository.
  for (std::size_t i = 0; i < linked.size(); ++i)
    EXPECT_EQ(linked[i], scan.shelves()[i].nameInRepository.str());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Shelf Three"), titles.end());
  EXPECT_EQ(inside.contents(), inside.before());
}

TEST_F(PcCatalogTest, RebuildFollowsChangedShelvesAndCarriesWhatWasKnown)
{
  auto first = build();
  // No shelf lists this book, so a build from the directories alone would call it *Unknown*. The
  // title and dates set here can reach the second catalogue only from the first.
  ACatalogFileObject *unshelved = realFile(*first, "U1.BOO");
  unshelved->setTitle("Kept Title");
  unshelved->setDate(IDate(IDate::March, 15, 2021));
  unshelved->setInstallDate(IDate(IDate::March, 16, 2021));
  // The shelf on disk changes: the rebuild links it as it is now and its
  // cached copy follows; a shelf that went has its cached copy removed.
  writeShelf(shelves1_ / "s1.bks", shelfText("s1.bks", "Shelf One", {{"a", "Book A", ""}}));
  fs::remove(shelves2_ / "s2.bks");

  // The first catalogue must still exist during this call, as the build looks up earlier records
  // in it.
  auto second = build(first.get());
  ACatalogFileObject *kept = realFile(*second, "U1.BOO");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title(), "Kept Title");
  EXPECT_EQ(kept->date(), IDate(IDate::March, 15, 2021));
  EXPECT_EQ(kept->installDate(), IDate(IDate::March, 16, 2021));
  // Only s1.bks had listed book b, and its new text no longer does, so the count falls from 1 to
  // 0.
  EXPECT_EQ(realFile(*second, "B.BOO")->referenceCount(), 0) << "the shelf as it is on disk";
  // The changed s1.bks and among.bks both still list book a.
  EXPECT_EQ(realFile(*second, "A.BOO")->referenceCount(), 2);
  EXPECT_FALSE(fs::exists(cache() / "S2.BKS"));
  // The whole text is compared, because a cached copy left from the first build would have the
  // same name.
  EXPECT_EQ(kvt::test::readFile(cache() / "S1.BKS"), kvt::test::readFile(shelves1_ / "s1.bks"));
}

// The librarian's job rebuilds from the catalogue read from its file,
// which is keyed by index, not as the build keys its records.
TEST_F(PcCatalogTest, RebuildCarriesWhatWasKnownFromTheCatalogueFile)
{
  {
    // The first catalogue is gone at the end of this block, so what the rebuild knows can come
    // only from the file.
    auto first = build();
    ACatalogFileObject *unshelved = realFile(*first, "U1.BOO");
    unshelved->setTitle("Kept Title");
    unshelved->setDate(IDate(IDate::March, 15, 2021));
    unshelved->setInstallDate(IDate(IDate::March, 16, 2021));
    ASSERT_EQ(kvt::catalog::CatalogFile(*first).write(1), 0);
  }
  ACatalog fromFile(&repository_, nullptr);
  kvt::catalog::CatalogFile fromFileReading(fromFile);
  ASSERT_EQ(fromFileReading.read(), 0);
  // The point of the test depends on this: with the key that a build leaves behind, the lookup
  // would not be tried on an index-keyed catalogue.
  ASSERT_EQ(fromFile.currentKey(), ACatalog::indexKey);
  fs::remove(shelves2_ / "s2.bks");

  auto second = build(&fromFile);
  ACatalogFileObject *kept = realFile(*second, "U1.BOO");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title(), "Kept Title");
  EXPECT_EQ(kept->date(), IDate(IDate::March, 15, 2021));
  EXPECT_EQ(kept->installDate(), IDate(IDate::March, 16, 2021));
  EXPECT_FALSE(fs::exists(cache() / "S2.BKS")) << "the shelf that went loses its cached copy";
  // Only the copy of the vanished shelf goes; that of a shelf still on disk stays.
  EXPECT_TRUE(fs::exists(cache() / "S1.BKS"));
}

TEST_F(PcCatalogTest, DeletingAShelfDeletesWhatOnlyItListed)
{
  auto catalog = build();
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  // The shelf goes in as a group, which also takes the books that no other shelf lists. Putting
  // its file into the other set has a different effect, as the next test shows.
  groups.add(shelfRecord(*catalog, "S1.BKS"));
  Deleted deleted;
  EXPECT_EQ(kvt::catalog::DeleteJob(*catalog).run(&files, &groups, &deleted.files, &deleted.groups), 0);

  // B.BOO falls from 1 to 0 and goes, and so does IDX.BKI, which was only a placeholder. A.BOO
  // falls from 2 to 1 and stays because among.bks lists it.
  EXPECT_EQ(deleted.fileNames(), (std::vector<std::string>{"B.BOO", "IDX.BKI", "S1.BKS"}));
  EXPECT_EQ(deleted.groups.numberOfElements(), 1u);
  EXPECT_FALSE(fs::exists(shelves1_ / "s1.bks"));
  EXPECT_FALSE(fs::exists(books_ / "b.boo"));
  EXPECT_TRUE(fs::exists(books_ / "a.boo"));
  EXPECT_EQ(realFile(*catalog, "A.BOO")->referenceCount(), 1);
  // The cached copy goes with its shelf, while that of s2.bks is not touched.
  EXPECT_FALSE(fs::exists(cache() / "S1.BKS"));
  EXPECT_TRUE(fs::exists(cache() / "S2.BKS"));
  EXPECT_EQ(placeholders(*catalog), (std::vector<std::string>{"X.BOO<AMONG.BKS"}));
  EXPECT_EQ(catalog->currentKey(), ACatalog::indexKey);
  EXPECT_FALSE(catalog->deleteInProgress());
}

TEST_F(PcCatalogTest, DeletingAShelfsOwnFileTakesTheShelfButNoneOfItsBooks)
{
  auto catalog = build();
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  // The shelf is named here by its file, not as a group. Its shelf record goes too, but the books
  // it listed keep their files.
  files.add(realFile(*catalog, "AMONG.BKS"));
  files.add(realFile(*catalog, "FAR.BOO"));
  // Destroyed rather than handed back: no result sets.
  EXPECT_EQ(kvt::catalog::DeleteJob(*catalog).run(&files, &groups, nullptr, nullptr), 0);

  EXPECT_FALSE(shelfRecord(*catalog, "AMONG.BKS"));
  EXPECT_FALSE(realFile(*catalog, "AMONG.BKS"));
  EXPECT_FALSE(fs::exists(books_ / "among.bks"));
  EXPECT_EQ(placeholders(*catalog), (std::vector<std::string>{"IDX.BKI<S1.BKS"}));
  // One of the two references came from among.bks and is taken back with the shelf.
  EXPECT_EQ(realFile(*catalog, "A.BOO")->referenceCount(), 1);
  EXPECT_TRUE(fs::exists(books_ / "a.boo"));
  // The link was catalogued and goes; the file it named stays.
  EXPECT_FALSE(fs::exists(fs::symlink_status(books_ / "far.boo")));
  EXPECT_EQ(kvt::test::readFile(outside_ / "far.boo"), "far");
}

TEST_F(PcCatalogTest, RecordsNamingFilesElsewhereRemoveNothingAndCountErrors)
{
  auto catalog = build();
  const std::string b = books_.string();
  // Three ways to lead out of the books directory: a plain path elsewhere, a path through "..",
  // and a path through the directory link. The last one looks as if it lay inside.
  realFile(*catalog, "U1.BOO")->setNameInRepository(IString(outside_.string() + "/u1.boo"));
  realFile(*catalog, "U2.BOO")->setNameInRepository(IString(b + "/../outside/u2.boo"));
  realFile(*catalog, "U3.BOO")->setNameInRepository(IString(b + "/out/u3.boo"));
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  // B.BOO is still listed by s1.bks. It is kept for that reason and must not be counted among the
  // errors.
  for (const char *name : {"U1.BOO", "U2.BOO", "U3.BOO", "B.BOO"})
    files.add(realFile(*catalog, name));
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Errors occurred during the delete process.");
  Deleted deleted;
  EXPECT_EQ(kvt::catalog::DeleteJob(*catalog).run(&files, &groups, &deleted.files, &deleted.groups), 0);

  for (const char *name : {"u1.boo", "u2.boo", "u3.boo"}) {
    // Neither the file outside nor the one of the same name in the books directory may be removed.
    EXPECT_EQ(kvt::test::readFile(outside_ / name), "outside") << name;
    EXPECT_TRUE(fs::exists(books_ / name)) << name;
  }
  EXPECT_TRUE(realFile(*catalog, "U1.BOO") && realFile(*catalog, "U2.BOO") && realFile(*catalog, "U3.BOO"));
  EXPECT_TRUE(deleted.fileNames().empty()) << "B.BOO is still listed by a shelf";
  EXPECT_TRUE(fs::exists(books_ / "b.boo"));
  const auto boxes = kvt::uitest::messageBoxes();
  // One box tells of all three files; there is no box for each.
  ASSERT_EQ(boxes.size(), 1u);
  // The known text, then each file that stays with the reason.
  const std::string shown = boxes[0].text.str();
  EXPECT_EQ(shown.rfind("Errors occurred during the delete process. \nCheck the status window for details. "
                        "\nYou may want to recreate the catalog.\n",
                        0),
            0u)
      << shown;
  for (const std::string &path : {outside_.string() + "/u1.boo", b + "/../outside/u2.boo", b + "/out/u3.boo"})
    EXPECT_NE(shown.find("\n" + path + ": "), std::string::npos) << path << "\n" << shown;
  EXPECT_NE(shown.find("its directory is not one that this removal may touch"), std::string::npos) << shown;
}

// A file the system refuses to remove (a directory this user may not
// write): the box names it and gives the system's reason.
TEST_F(PcCatalogTest, ARefusedRemovalIsNamedWithTheSystemsReason)
{
  auto catalog = build();
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  // U1.BOO is on no shelf, so only the system's refusal can keep it.
  files.add(realFile(*catalog, "U1.BOO"));
  // The order matters: the base directory is opened to the plain user first, then the books
  // directory loses its write permission, and only then does the process change user. Root is not
  // held back by permission bits, hence the change.
  kvt::test::openForPlainUser(profile_.base());
  ASSERT_EQ(::chmod(books_.c_str(), 0555), 0);
  kvt::test::AsPlainUser plain(profile_.base());
  if (!plain.active()) GTEST_SKIP() << plain.whyNot();
  kvt::uitest::answerMessageBox(IMessageBox::ok, "Errors occurred during the delete process.");
  Deleted deleted;
  EXPECT_EQ(kvt::catalog::DeleteJob(*catalog).run(&files, &groups, &deleted.files, &deleted.groups), 0);
  // Back to the first user before the permissions are restored and the results are looked at.
  plain.end();
  ::chmod(books_.c_str(), 0755);

  EXPECT_TRUE(fs::exists(books_ / "u1.boo"));
  EXPECT_TRUE(realFile(*catalog, "U1.BOO"));
  const auto boxes = kvt::uitest::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The box gives the path, a colon and the system's own text for the error.
  EXPECT_TRUE(boxes[0].text.includes("\n" + IString((books_ / "u1.boo").string()) + ": Permission denied"))
      << boxes[0].text;
}

TEST_F(PcCatalogTest, ASecondRunOnTheSameCatalogueDoesNothing)
{
  auto catalog = build();
  // Sets the mark that a running deletion sets, so that a second run can be tried without a
  // thread.
  catalog->setDeleteInProgress(1);
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet groups;
  files.add(realFile(*catalog, "U1.BOO"));
  EXPECT_NE(kvt::catalog::DeleteJob(*catalog).run(&files, &groups, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(books_ / "u1.boo"));
  // A deletion that goes ahead ends with the index key. The key of the build is still in force, so
  // the refused run left the catalogue's order alone.
  EXPECT_EQ(catalog->currentKey(), ACatalog::nameTypeKey);
}
