// The catalogue in memory: records, linking shelves to books and indexes,
// placeholders for what a repository lacks, and re-keying.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "catalogtestsupport.h"
#include "repository/acomparisonname.h"
#include "repository/adirectoryobject.h"
#include "repository/arepository.h"
#include "repository/catalogshelves.h"
#include "repository/recordkeyindex.h"
#include "platform/ui/iwindow.h"
#include "platform/ui/uitest.h"
#include "repositorytestsupport.h"

namespace {

using kvt::test::ShelfBook;
using kvt::test::fileNamesOf;
using kvt::test::fileRecord;
using kvt::test::findFile;
using kvt::test::addShelfRecord;
using kvt::test::writeShelf;
using Names = std::vector<std::string>;

TEST(CatalogRecords, ComparisonNamesSplitStubAndLevel)
{
  // The upper-cased name loses its last character as the suffix only when it has more than two:
  // "abc" gives AB and C, while "ab" stays whole as the stub and gets the stand-by suffix "0", as
  // does the empty name.
  struct Case {
    const char *name, *text, *stub, *suffix;
  } cases[] = {
      {"ABC1", "ABC1", "ABC", "1"}, {"ab", "AB", "AB", "0"}, {"", "", "", "0"}, {"abc", "ABC", "AB", "C"}};
  for (const Case &c : cases) {
    AComparisonName n(c.name);
    EXPECT_EQ(n.text(), c.text) << c.name;
    EXPECT_EQ(n.stub(), c.stub) << c.name;
    EXPECT_EQ(n.suffix(), c.suffix) << c.name;
  }
}

TEST(CatalogRecords, DatesCountersAndCopies)
{
  ACatalogFileObject f("abc", "boo", "book", "'HLQ.ABC'", "T", IDate(0UL), IDate(2460001UL), nullptr, nullptr);
  f.setDate(IString("20240315"));
  EXPECT_EQ(f.date().monthOfYear(), IDate::March);
  EXPECT_EQ(f.date().dayOfMonth(), 15);
  f.setDate(0UL);
  EXPECT_EQ(f.date(0).julianDate(), 0u);
  // With the file date at zero, date(1) falls back to the install date 2460001, while date(0)
  // reports the bare zero.
  EXPECT_EQ(f.date(1).julianDate(), 2460001u);
  f.setInstallDate(0UL);
  EXPECT_EQ(f.installDate().julianDate(), 0u);
  // The count stops at zero: a decrement without a matching reference must not make it negative.
  EXPECT_EQ(f.decrementReferenceCount(), 0);
  EXPECT_EQ(f.referenceCount(), 0);
  // setKeyField raises the key to upper case, which is why lookups elsewhere in these tests pass
  // upper-case keys.
  f.setKeyField("abc.boo");
  EXPECT_EQ(f.keyField(), "ABC.BOO");
  EXPECT_EQ(f.fileName(), "ABC");
  EXPECT_EQ(f.nameInRepository(), "'HLQ.ABC'");

  ACatalogGroupObject shelf("s", "bks", "bkshelf", "'HLQ.S'", "Shelf", IDate(5UL), IDate(6UL));
  f.setReferenceCount(2);
  f.setMissingFromGroup(&shelf);
  ACatalogFileObject fileCopy(&f);
  // A copy is a record of its own: it takes a new index and starts without a key, but keeps the
  // reference count and the shelf it is missing from.
  EXPECT_NE(fileCopy.index(), f.index());
  EXPECT_EQ(fileCopy.referenceCount(), 2);
  EXPECT_EQ(fileCopy.missingFromGroup(), &shelf);
  EXPECT_TRUE(fileCopy.keyField().isEmpty());
  shelf.fileObjectsSet()->add(&f);
  ACatalogGroupObject shelfCopy(&shelf);
  EXPECT_NE(shelfCopy.index(), shelf.index());
  EXPECT_EQ(shelfCopy.title(), "Shelf");
  // Copying a shelf takes its texts but none of its links; otherwise f would be listed by two
  // shelves although its reference count was never raised for the second.
  EXPECT_EQ(shelfCopy.fileObjectsSet()->numberOfElements(), 0u);
  EXPECT_EQ(shelfCopy.fileObjectPtr(), nullptr);
  // Unlinks f while both records are alive, so that the shelf on the stack is destroyed with an
  // empty set.
  shelf.fileObjectsSet()->removeAll();

  ADirectoryObject dir("c:\\Books");
  // Unlike a file record's key, a directory's key keeps the case it was given.
  EXPECT_EQ(dir.keyField(), "c:\\Books");
}

TEST(CatalogRecords, OneKeyMayHoldSeveralRecords)
{
  ACatalogFileObjectsSet set;
  ACatalogFileObject a, b;
  a.setKeyField("K");
  // The lower-case "k" is stored as "K", so both records share one key.
  b.setKeyField("k");
  set.add(&a);
  set.add(&b);
  ACatalogFileObjectsSet::Cursor cursor(set);
  // Records of one key come back in the order they were added: locateElementWithKey places the
  // cursor on the first, and locateNextElementWithKey moves it on until it returns false after the
  // last.
  ASSERT_TRUE(set.locateElementWithKey("K", cursor));
  EXPECT_EQ(cursor.element(), &a);
  ASSERT_TRUE(set.locateNextElementWithKey("K", cursor));
  EXPECT_EQ(cursor.element(), &b);
  EXPECT_FALSE(set.locateNextElementWithKey("K", cursor));
}

TEST(CatalogRecords, KeyIndexKeepsTheFirstRecordOfAKeyAndFindsEveryOtherAfterRemovals)
{
  // Enough records to grow the table several times and to leave long runs
  // of neighbouring slots for removals to close.
  std::vector<std::unique_ptr<ACatalogFileObject>> records;
  for (int i = 0; i < 300; ++i) {
    records.push_back(std::make_unique<ACatalogFileObject>());
    records.back()->setKeyField("B" + std::to_string(i) + ".BOO");
  }
  // Grown from the least table, and made for the records at once: its
  // fullest, where runs wrap past the table's end.
  for (const std::size_t expected : {std::size_t{0}, records.size()}) {
    SCOPED_TRACE("made for " + std::to_string(expected));
    // A second record with the key of records[6], used to tell apart "this key is held" and "this
    // very record is held".
    ACatalogFileObject twin;
    twin.setKeyField("B6.BOO");
    kvt::catalog::RecordKeyIndex index(expected);
    for (const auto &r : records)
      EXPECT_TRUE(index.add(r.get()));
    EXPECT_FALSE(index.add(&twin));
    // Removal goes by the record and not by its key alone: the twin was refused, so removing it
    // must fail and leave records[6] in place.
    EXPECT_FALSE(index.remove(&twin));
    EXPECT_EQ(index.find("B6.BOO"), records[6].get());
    // The index compares keys exactly as given. The stored keys are already upper case, so a
    // caller must fold the case before it asks.
    EXPECT_EQ(index.find("b6.boo"), nullptr);
    EXPECT_EQ(index.find("B300.BOO"), nullptr);

    // Takes out records 0, 3, 6 up to 297, a hundred in all, which leaves 200.
    for (int i = 0; i < 300; i += 3)
      EXPECT_TRUE(index.remove(records[i].get()));
    EXPECT_EQ(index.size(), 200u);
    // A survivor may have been placed past a slot that is now free, so each one is looked up
    // again: record 7 must still be found, record 6 must not.
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(index.find(records[i]->keyField().str()), i % 3 ? records[i].get() : nullptr) << i;
    // With records[6] gone its key is free, and the twin refused before is now accepted.
    EXPECT_TRUE(index.add(&twin));
    EXPECT_EQ(index.find("B6.BOO"), &twin);
  }
}

TEST(CatalogRecords, KeyIndexMadeInPiecesHoldsWhatAddingOneByOneHolds)
{
  // More records than one piece of hashing takes, with keys given twice
  // and thrice, far apart and side by side, so that a key's records lie
  // in different pieces: the first in the order given must be held.
  std::vector<std::unique_ptr<ACatalogFileObject>> records;
  std::vector<ACatalogFileObject *> order;
  for (int i = 0; i < 50000; ++i) {
    records.push_back(std::make_unique<ACatalogFileObject>());
    // Multiples of 7 take the key i / 7, other multiples of 11 the key of their neighbour below,
    // and the rest their own number. Key 10 is thus given by records 10 and 11, side by side, and
    // again by record 70; record 10 must be the one held.
    const int key = i % 7 == 0 ? i / 7 : i % 11 == 0 ? i - 1 : i;
    records.back()->setKeyField("B" + std::to_string(key) + ".BOO");
    order.push_back(records.back().get());
  }
  // The reference for the comparison: adding in order refuses later records of a key, so it holds
  // the first of each.
  kvt::catalog::RecordKeyIndex oneByOne(order.size());
  for (ACatalogFileObject *r : order) oneByOne.add(r);
  // Made for fewer records than it gets: it grows while they are placed.
  for (const std::size_t expected : {order.size(), std::size_t{100}}) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE("made for " + std::to_string(expected) + ", " + std::to_string(threads) + " threads");
      kvt::catalog::RecordKeyIndex inPieces(expected);
      inPieces.addAll(order, threads);
      EXPECT_EQ(inPieces.size(), oneByOne.size());
      for (const auto &r : records)
        ASSERT_EQ(inPieces.find(r->keyField().str()), oneByOne.find(r->keyField().str())) << r->keyField().str();
      EXPECT_EQ(inPieces.find("B50000.BOO"), nullptr);
      // Record 7 has the key 7 / 7 = 1, which record 1 gave first, so it is refused here as well.
      EXPECT_FALSE(inPieces.add(records[7].get()));
    }
  }
  // Guards the test's own data: without repeated keys both ways of building would agree trivially.
  EXPECT_LT(oneByOne.size(), order.size());
}

// Fixture of a local repository and an empty catalogue keyed by name and type. Shelf files are
// written to temp(), where addShelf looks for them, and shelf() adds the record that addShelf then
// fills from such a file.
class CatalogTest : public ::testing::Test {
protected:
  CatalogTest()
  {
    kvt::test::describeLocal(repository_, "Books");
    catalog_.setCurrentKey(ACatalog::nameTypeKey);
  }
  std::filesystem::path temp() const { return profile_.rewrites(); }
  ACatalogGroupObject *shelf(const std::string &name) { return addShelfRecord(catalog_, name); }

  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
  // Declared after repository_, whose address it takes: members are built in this order and
  // destroyed in reverse, so the repository outlives the catalogue.
  ACatalog catalog_{&repository_, nullptr};
};

TEST_F(CatalogTest, ShelfLinksPresentBooksAndRecordsMissingOnes)
{
  catalog_.addFileObject(fileRecord("HAVE", "boo"));
  catalog_.addFileObject(fileRecord("IDX", "bki"));
  writeShelf(temp(), "S1", "Shelf One", "IDX",
             {{"HAVE", "", true, "Have it"}, {"LACK", "", true, "Lack it"}, {"SKIP", "", false, "Excluded"}});
  ACatalogGroupObject *s1 = shelf("S1");
  // Clears the mark left by adding the records, so that the check below sees the change made by
  // addShelf alone.
  catalog_.setChanged(0);
  kvt::catalog::addShelf(catalog_, s1, 0);
  EXPECT_EQ(catalog_.changed(), 1);
  EXPECT_EQ(s1->title(), "Shelf One");
  EXPECT_EQ(s1->fileObjectPtr()->title(), "Shelf One");
  // The shelf's index is linked in the same set as its books.
  EXPECT_EQ(fileNamesOf(*s1->fileObjectsSet()), (Names{"HAVE.BOO", "IDX.BKI"}));
  EXPECT_EQ(fileNamesOf(*s1->missingFileObjectsSet()), (Names{"LACK.BOO"}));

  ACatalogFileObject *have = findFile(catalog_, "HAVE.BOO", false);
  EXPECT_EQ(have->referenceCount(), 1);
  EXPECT_EQ(have->title(), "Have it");
  ACatalogFileObject *index = findFile(catalog_, "IDX.BKI", false);
  EXPECT_EQ(index->title(), "Shelf One (index)");
  EXPECT_EQ(index->date().julianDate(), IDate(IDate::March, 14, 2024).julianDate());

  // The last argument of findFile chooses between placeholders (true) and real records (false) of
  // the same key.
  ACatalogFileObject *lack = findFile(catalog_, "LACK.BOO", true);
  ASSERT_NE(lack, nullptr);
  EXPECT_EQ(lack->missingFromGroup(), s1);
  EXPECT_EQ(lack->hostFileType(), "BOO");
  EXPECT_EQ(lack->nameInRepository(), "LACK.BOO");
  EXPECT_EQ(lack->installDate().julianDate(), 0u);
  EXPECT_EQ(lack->shelfFileName(), "S1");
  EXPECT_EQ(lack->shelfTitle(), "Shelf One");
  // A book the shelf marks as excluded is neither linked nor given a placeholder.
  EXPECT_EQ(findFile(catalog_, "SKIP.BOO", true), nullptr);

  // The book arrives: it takes the placeholder's place.
  const unsigned long before = catalog_.fileObjectsSet()->numberOfElements();
  ACatalogFileObject *arrived = fileRecord("LACK", "boo");
  // A result of 1 means the catalogue took the record. The placeholder leaves the catalogue in the
  // same call, so lack must not be used after this line.
  EXPECT_EQ(catalog_.addFileObject(arrived), 1);
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElements(), before);
  // The link of the shelf that lacked the book now counts as a reference to the real record.
  EXPECT_EQ(arrived->referenceCount(), 1);
  EXPECT_EQ(s1->missingFileObjectsSet()->numberOfElements(), 0u);
  EXPECT_EQ(fileNamesOf(*s1->fileObjectsSet()), (Names{"HAVE.BOO", "IDX.BKI", "LACK.BOO"}));
  EXPECT_EQ(findFile(catalog_, "LACK.BOO", true), nullptr);
}

TEST_F(CatalogTest, TwoShelvesLackingTheSameBookAndIndexAreBothLinkedWhenTheyArrive)
{
  writeShelf(temp(), "S1", "One", "IDX", {{"BOOK", "", true, "B"}});
  writeShelf(temp(), "S2", "Two", "IDX", {{"BOOK", "", true, "B"}});
  kvt::catalog::addShelf(catalog_, shelf("S1"), 0);
  kvt::catalog::addShelf(catalog_, shelf("S2"), 0);
  // Each shelf has a placeholder of its own for the book and the index.
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElementsWithKey("BOOK.BOO"), 2u);
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElementsWithKey("IDX.BKI"), 2u);

  ACatalogFileObject *book = fileRecord("BOOK", "boo");
  ACatalogFileObject *index = fileRecord("IDX", "bki");
  catalog_.addFileObject(book);
  catalog_.addFileObject(index);
  // One arrival settles the placeholders of both shelves, and each adds a reference; stopping at
  // the first match would leave the count at 1 and the second shelf unlinked.
  EXPECT_EQ(book->referenceCount(), 2);
  EXPECT_EQ(index->referenceCount(), 2);
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElementsWithKey("BOOK.BOO"), 1u);
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElementsWithKey("IDX.BKI"), 1u);
  ACatalogGroupObjectsSet::Cursor cursor(*catalog_.groupObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    EXPECT_EQ(fileNamesOf(*cursor.element()->fileObjectsSet()), (Names{"BOOK.BOO", "IDX.BKI"}));
    EXPECT_EQ(cursor.element()->missingFileObjectsSet()->numberOfElements(), 0u);
  }
}

TEST_F(CatalogTest, AddingRulesForPresentShelvesRecordsAndKeys)
{
  // A shelf without an index, listing one book twice.
  catalog_.addFileObject(fileRecord("TWICE", "boo"));
  writeShelf(temp(), "S1", "One", "", {{"TWICE", "", true, "T"}, {"TWICE", "", true, "T"}});
  ACatalogGroupObject *s1 = shelf("S1");
  kvt::catalog::addShelf(catalog_, s1, 1);
  // References count listings, not shelves: one shelf naming the book twice gives two.
  EXPECT_EQ(findFile(catalog_, "TWICE.BOO", false)->referenceCount(), 2);
  EXPECT_EQ(s1->fileObjectsSet()->numberOfElements(), 2u);
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElements(), 2u);  // the book and the shelf file
  EXPECT_FALSE(std::filesystem::exists(temp() / "S1.bks")) << "removed after linking";

  // The same shelf again: ignored, catalogue unchanged.
  writeShelf(temp(), "S1", "Other", "X", {});
  catalog_.setChanged(0);
  auto *again = new ACatalogGroupObject(s1->fileObjectPtr());
  again->setKeyField(s1->keyField());
  kvt::catalog::addShelf(catalog_, again, 0);
  EXPECT_EQ(catalog_.changed(), 0);
  EXPECT_EQ(catalog_.groupObjectsSet()->numberOfElements(), 1u);
  EXPECT_EQ(s1->title(), "One");

  // A record whose key a real record has is refused, but marks a change.
  ACatalogFileObject *duplicate = fileRecord("TWICE", "boo");
  EXPECT_EQ(catalog_.addFileObject(duplicate), 0);
  EXPECT_EQ(catalog_.changed(), 1);
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElements(), 2u);
  // After a result of 0 the record still belongs to the caller. addRecords below differs: it
  // disposes of the refused ones itself.
  delete duplicate;

  // Handed over in sets, a refused record is freed (the leak check sees it)
  // and the one held stays.
  ACatalogFileObject *held = findFile(catalog_, "TWICE.BOO", false);
  ACatalogFileObjectsSet files(4);
  files.add(fileRecord("TWICE", "boo"));
  files.add(fileRecord("FRESH", "boo"));
  ACatalogGroupObjectsSet shelves(1);
  kvt::catalog::addRecords(catalog_, &files, &shelves, 0);
  EXPECT_EQ(findFile(catalog_, "TWICE.BOO", false), held);
  EXPECT_NE(findFile(catalog_, "FRESH.BOO", false), nullptr);
  // TWICE, the shelf's own file and FRESH.
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElements(), 3u);
}

TEST_F(CatalogTest, ShelfNameThatIsNoLeafNameReadsAndRemovesNothing)
{
  std::filesystem::create_directories(temp() / "sub");
  writeShelf(temp() / "sub", "S1", "Outside", "", {{"BOOK", "", true, "B"}});
  ACatalogGroupObject *odd = shelf("SUB/S1");
  // The last argument asks for the file's removal after linking, so the check at the end covers
  // deleting as well as reading.
  kvt::catalog::addShelf(catalog_, odd, 1);
  EXPECT_TRUE(odd->title().isEmpty());
  // Had the shelf been read, BOOK would appear in one of the two sets.
  EXPECT_EQ(odd->fileObjectsSet()->numberOfElements() + odd->missingFileObjectsSet()->numberOfElements(), 0u);
  EXPECT_TRUE(std::filesystem::exists(temp() / "sub" / "S1.bks"));
}

TEST_F(CatalogTest, DataSetRepositoriesLinkByNameInTheRepository)
{
  repository_.setHostType(ARepository::DPX);
  // Links are now found by the name in the repository, so records must be added with keys of that
  // kind too.
  catalog_.setCurrentKey(ACatalog::repositoryNameKey);
  catalog_.addFileObject(fileRecord("ABOOK", "boo", "'HLQ.ABOOK'", ACatalog::repositoryNameKey));
  // The shelf gives data set names in lower case and without quotes; they are matched as upper
  // case in quotes, hlq.abook as 'HLQ.ABOOK'.
  writeShelf(temp(), "S1", "One", "IDX", {{"ABOOK", "hlq.abook", true, "A"}, {"GONE", "hlq.gone", true, "G"}},
             "hlq.idx");
  ACatalogGroupObject *s1 = addShelfRecord(catalog_, "S1", "'HLQ.S1'", ACatalog::repositoryNameKey);
  kvt::catalog::addShelf(catalog_, s1, 0);
  EXPECT_EQ(fileNamesOf(*s1->fileObjectsSet()), (Names{"ABOOK.BOO"}));
  ACatalogFileObject *gone = findFile(catalog_, "GONE.BOO", true);
  ASSERT_NE(gone, nullptr);
  // Placeholders take the host's type names here, BOOK and BKINDEX, where the local repository
  // above gave BOO.
  EXPECT_EQ(gone->hostFileType(), "BOOK");
  EXPECT_EQ(gone->nameInRepository(), "'HLQ.GONE'");
  ACatalogFileObject *index = findFile(catalog_, "IDX.BKI", true);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->hostFileType(), "BKINDEX");
  EXPECT_EQ(index->keyField(), "'HLQ.IDX'");
}

TEST_F(CatalogTest, KeyedByIndexEveryBookIsMissing)
{
  catalog_.addFileObject(fileRecord("HAVE", "boo"));
  // Keys are now record numbers, which a shelf file does not know, so even the book that is
  // present cannot be matched by name and gets a placeholder.
  catalog_.changeKey(ACatalog::indexKey);
  writeShelf(temp(), "S1", "One", "", {{"HAVE", "", true, "H"}});
  ACatalogGroupObject *s1 = addShelfRecord(catalog_, "S1", "", ACatalog::indexKey);
  kvt::catalog::addShelf(catalog_, s1, 0);
  EXPECT_EQ(s1->fileObjectsSet()->numberOfElements(), 0u);
  EXPECT_EQ(fileNamesOf(*s1->missingFileObjectsSet()), (Names{"HAVE.BOO"}));
}

TEST_F(CatalogTest, ReKeyingByStubGroupsLevelsAndByIndexNamesEachRecord)
{
  catalog_.addFileObject(fileRecord("BOOKA", "boo"));
  catalog_.addFileObject(fileRecord("BOOKB", "boo"));
  EXPECT_EQ(catalog_.changeKey(ACatalog::nameTypeKey), 0);  // the current key: nothing to do
  EXPECT_EQ(catalog_.changeKey(ACatalog::stubKey), 0);
  EXPECT_EQ(catalog_.currentKey(), ACatalog::stubKey);
  // BOOKA and BOOKB differ only in their last character, the suffix, and so share the stub BOOK.
  EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElementsWithKey("BOOK"), 2u);
  EXPECT_EQ(catalog_.changeKey(ACatalog::indexKey), 0);
  ACatalogFileObjectsSet::Cursor cursor(*catalog_.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    EXPECT_EQ(cursor.element()->keyField(), IString(cursor.element()->index()));
}

TEST_F(CatalogTest, StopRequestWithNoReKeyRunningIsNotAcknowledgedAndDoesNotStopTheNext)
{
  catalog_.addFileObject(fileRecord("A", "boo"));
  // Zero says that no re-key was there to take the request. The next changeKey must start by
  // clearing it, or it would stop at once.
  EXPECT_EQ(catalog_.setChangeKeyEvent(), 0);
  EXPECT_EQ(catalog_.changeKey(ACatalog::indexKey), 0);
  EXPECT_EQ(catalog_.currentKey(), ACatalog::indexKey);
}

TEST_F(CatalogTest, ReKeyStoppedFromAnotherThreadLeavesNoKeyThenRebuildsFully)
{
  // Enough records that the re-key runs well after its progress window shows.
  for (int i = 0; i < 100000; ++i) {
    auto *f = fileRecord("F" + std::to_string(i), "boo");
    // Put straight into the set, without the duplicate check and placeholder search of
    // addFileObject.
    catalog_.fileObjectsSet()->add(f);
  }
  bool stopped = false;
  // A re-key may finish before the request reaches it, so the test tries up to five times.
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    // The target alternates because a finished attempt leaves its key current, and asking for the
    // current key does nothing: attempt 0 goes from name and type to index, attempt 1 back.
    const ACatalog::keyType target = attempt % 2 ? ACatalog::nameTypeKey : ACatalog::indexKey;
    int result = -1;
    std::thread worker([&] { result = catalog_.changeKey(target); });
    // The progress window opens once the stop request has been cleared.
    kvt::uitest::waitUntil([] { return kvt::uitest::topLevel(15000, 0) != nullptr; });
    const int acknowledged = catalog_.setChangeKeyEvent();
    // result is written by the worker and may be read only after this join.
    worker.join();
    if (acknowledged) {
      stopped = true;
      EXPECT_NE(result, 0);
      // A stopped re-key leaves some records with new keys and some with old ones, so no key is
      // declared current; the records themselves all stay.
      EXPECT_EQ(catalog_.currentKey(), ACatalog::noKey);
      EXPECT_EQ(catalog_.fileObjectsSet()->numberOfElements(), 100000u);
    }
    // Waits for this attempt's window to go, since the next attempt would otherwise take it for
    // its own and send the request too early.
    kvt::uitest::waitUntil([] { return IWindow::windowWithId(15000, IWindow::desktopWindow()) == nullptr; });
  }
  ASSERT_TRUE(stopped);
  // Starting from noKey, every record must get its key anew: F123, for example, ends up under F12.
  EXPECT_EQ(catalog_.changeKey(ACatalog::stubKey), 0);
  EXPECT_EQ(catalog_.currentKey(), ACatalog::stubKey);
  ACatalogFileObjectsSet::Cursor cursor(*catalog_.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    ASSERT_EQ(cursor.element()->keyField(), AComparisonName(cursor.element()->fileName()).stub());
}

} // namespace
