// Statuses under library management against a catalogue and the exception
// lists: each rule as a table of catalogue records and package names.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "receiver/changestatus.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/acomparisonname.h"
#include "repository/listobject.h"

namespace {

// Expected where nothing in the catalogue or the exception lists answers for the package and its
// own status is not "New"; a new package keeps "New" instead.
const char *notInstalled = "Not installed";

// Builds the record sets that the status functions search. The sets are handed plain pointers, so
// each record also goes into an owning vector that keeps it alive as long as the Catalogue. A
// growing vector moves only the unique_ptrs, not the records, so the pointers in the sets stay
// valid.
class Catalogue {
public:
  void shelf(const char *name)
  {
    auto record = std::make_unique<ACatalogGroupObject>(name, "BKS", "BKSHELF", name, "t", IDate(), IDate());
    // The key comes from the comparison name's stub and is set before the record is added, so the
    // set is never given a record without its key.
    record->setKeyField(AComparisonName(name).stub());
    shelves.add(record.get());
    ownedShelves_.push_back(std::move(record));
  }
  void file(const char *name, const char *type, bool missing = false)
  {
    // A file counts as missing through the last argument: a group object there marks it, null
    // means it is present.
    auto record = std::make_unique<ACatalogFileObject>(name, type, type, name, "t", IDate(), IDate(), nullptr,
                                                       missing ? placeholderShelf() : nullptr);
    record->setKeyField(AComparisonName(name).stub());
    files.add(record.get());
    ownedFiles_.push_back(std::move(record));
  }
  ACatalogFileObjectsSet files;
  ACatalogGroupObjectsSet shelves;

private:
  // Made on first use and shared by all missing files of this catalogue, which keeps ownership.
  ACatalogGroupObject *placeholderShelf()
  {
    if (!missingFrom_) missingFrom_ = std::make_unique<ACatalogGroupObject>();
    return missingFrom_.get();
  }
  std::vector<std::unique_ptr<ACatalogGroupObject>> ownedShelves_;
  std::vector<std::unique_ptr<ACatalogFileObject>> ownedFiles_;
  std::unique_ptr<ACatalogGroupObject> missingFrom_;
};

TEST(ChangeStatus, SplitFileName)
{
  EXPECT_EQ(splitFileName("ABC1.BOO").name, "ABC1");
  EXPECT_EQ(splitFileName("ABC1.BOO").type, "BOO");
  // The split is at the first dot, so further dots stay in the type.
  EXPECT_EQ(splitFileName("ABC1.X.Y").type, "X.Y");
  EXPECT_EQ(splitFileName("README").name, "README");
  EXPECT_EQ(splitFileName("README").type, "");
}

TEST(ChangeStatus, Shelves)
{
  // The order of records must not matter between levels: for ABC2, ABC3 gives "Downlevel" whether
  // it comes before or after ABC1. An exact name beats both, even when it comes last. The own
  // status shows only when no record is related.
  struct Row {
    const char *why;
    std::vector<const char *> records;
    const char *shelf, *own, *expected;
  } rows[] = {
      {"higher level first", {"ABC3", "ABC1"}, "ABC2", "U", "Downlevel"},
      {"higher level last", {"ABC1", "ABC3"}, "ABC2", "U", "Downlevel"},
      {"only lower levels", {"ABC1", "ABC3"}, "ABC5", "U", "Updated"},
      {"same name after others", {"ABC1", "ABC3", "ABC2"}, "ABC2", "U", "Installed"},
      {"case of the package name", {"ABC2"}, "abc2", "U", "Installed"},
      {"absent and new", {"XYZ1"}, "ABC2", "New", "New"},
      {"absent", {}, "ABC2", "C", notInstalled},
      {"short names share no stub", {"AB"}, "AC", "U", notInstalled},
  };
  for (const Row &row : rows) {
    // A new catalogue for each row, so no record carries over to the next.
    Catalogue c;
    for (const char *r : row.records) c.shelf(r);
    // Null for the exception lists leaves the decision to the catalogue alone.
    EXPECT_EQ(shelfChangeStatus(row.shelf, row.own, c.shelves, nullptr), row.expected) << row.why;
  }
}

TEST(ChangeStatus, ShelvesThroughExceptionLists)
{
  // The first word of an entry is the shelf asked about, the later words are names that may stand
  // in for it. ABC9 is absent, but its entry lists XYZ1.BKS, so a catalogue holding XYZ1 gives
  // "Updated". XYZ2 does not, although level comparison would relate the two names.
  ListObjectSet exceptions;
  exceptions.addEntry(new ListObject("ABC9.BKS QRS1 XYZ1.BKS"));
  exceptions.addEntry(new ListObject("LOW9.BKS xyz1.bks"));
  struct Row {
    const char *why;
    std::vector<const char *> records;
    const char *shelf, *expected;
  } rows[] = {
      {"a listed word names a catalogue shelf", {"XYZ1"}, "ABC9", "Updated"},
      {"the word must match exactly", {"XYZ2"}, "ABC9", notInstalled},
      {"lower case never matches", {"XYZ1"}, "LOW9", notInstalled},
      {"the catalogue decides first", {"ABC8", "XYZ1"}, "ABC9", "Updated"},
      {"no entry for the shelf", {"XYZ1"}, "DEF9", notInstalled},
  };
  for (const Row &row : rows) {
    Catalogue c;
    for (const char *r : row.records) c.shelf(r);
    EXPECT_EQ(shelfChangeStatus(row.shelf, "U", c.shelves, &exceptions), row.expected) << row.why;
  }
}

TEST(ChangeStatus, Files)
{
  struct Record {
    const char *name, *type;
    bool missing;
  };
  // Type must match before levels are compared, except for a missing record, which counts under
  // another type too. "Missing" replaces the "Updated" found from ABC1, but gives way to a present
  // ABC3 ("Downlevel") or a present ABC2 ("Installed").
  struct Row {
    const char *why;
    std::vector<Record> records;
    const char *file, *own, *expected;
  } rows[] = {
      {"same name", {{"ABC2", "BOO", false}}, "ABC2.BOO", "U", "Installed"},
      {"higher level", {{"ABC3", "BOO", false}}, "ABC2.BOO", "U", "Downlevel"},
      {"lower level", {{"ABC1", "BOO", false}}, "ABC2.BOO", "U", "Updated"},
      {"another type is absent", {{"ABC2", "BKI", false}}, "ABC2.BOO", "New", "New"},
      {"another type, not new", {{"ABC1", "BKI", false}}, "ABC2.BOO", "U", notInstalled},
      {"missing after updated", {{"ABC1", "BOO", false}, {"ABC2", "BOO", true}}, "ABC2.BOO", "U", "Missing"},
      {"missing then higher", {{"ABC2", "BOO", true}, {"ABC3", "BOO", false}}, "ABC2.BOO", "U", "Downlevel"},
      {"missing then same", {{"ABC2", "BOO", true}, {"ABC2", "BOO", false}}, "ABC2.BOO", "U", "Installed"},
      {"missing whatever its type", {{"ABC2", "BKI", true}}, "ABC2.BOO", "U", "Missing"},
      {"no dot: empty type", {{"README", "", false}}, "README", "U", "Installed"},
      {"lower-case package name", {{"ABC2", "BOO", false}}, "abc2.boo", "U", "Installed"},
  };
  for (const Row &row : rows) {
    Catalogue c;
    for (const Record &r : row.records) c.file(r.name, r.type, r.missing);
    EXPECT_EQ(fileChangeStatus(row.file, row.own, c.files), row.expected) << row.why;
  }
}

} // namespace
