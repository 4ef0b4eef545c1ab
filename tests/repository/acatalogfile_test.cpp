// The catalogue file: round trips with links and placeholders, header and
// record faults, and a failed write that keeps the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <sys/resource.h>

#include "catalogtestsupport.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"
#include "repository/catalogrecordreading.h"
#include "repository/catalogshelves.h"
#include "repository/previousrecords.h"
#include "repositorytestsupport.h"
#include "platform/os/digest.h"
#include "platform/ui/uitest.h"
#include "support/filecontents.h"
#include "support/deadline.h"
#include "support/spawnself.h"

namespace {

using kvt::test::fileRecord;
using kvt::test::readFile;
using kvt::test::addShelfRecord;
using kvt::test::writeFile;
using kvt::test::writeShelf;

// Readings hold so many bytes of the file at once while it lives (0: as
// the program does): small ones make records and lines cross refills.
struct ReadRoom {
  explicit ReadRoom(std::size_t bytes) { kvt::catalog::CatalogFile::setReadRoom(bytes); }
  ~ReadRoom() { kvt::catalog::CatalogFile::setReadRoom(0); }
  ReadRoom(const ReadRoom &) = delete;
  ReadRoom &operator=(const ReadRoom &) = delete;
};

class CatalogFileTest : public ::testing::Test {
protected:
  CatalogFileTest()
  {
    kvt::test::describeLocal(repository_, "Books");
  }
  std::string path() const { return repository_.catalogFilename().str(); }
  // A catalogue with two shelves: one book present on both, one missing
  // from the first, the index missing from both.
  void fill(ACatalog &catalog)
  {
    catalog.setCurrentKey(ACatalog::nameTypeKey);
    catalog.addFileObject(fileRecord("COMMON", "boo"));
    writeShelf(profile_.rewrites(), "S1", "First [shelf]", "IDX", {{"COMMON", "", true, "C"}, {"LACK", "", true, "L"}});
    writeShelf(profile_.rewrites(), "S2", "Second", "IDX", {{"COMMON", "", true, "C"}});
    kvt::catalog::addShelf(catalog, addShelfRecord(catalog, "S1"), 0);
    kvt::catalog::addShelf(catalog, addShelfRecord(catalog, "S2"), 0);
  }
  int readBack(ACatalog &catalog)
  {
    int rc = kvt::catalog::CatalogFile(catalog).read();
    return rc;
  }

  kvt::test::RepositoryProfile profile_;
  ARepository repository_;
};

TEST_F(CatalogFileTest, RoundTripKeepsRecordsLinksAndPlaceholders)
{
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  fill(catalog);
  ASSERT_EQ(catalogFile.write(1), 0);
  EXPECT_EQ(catalog.changed(), 0);
  const std::string text = readFile(path());
  EXPECT_EQ(text.rfind("[catalogVersion]1\r\n[numberFiles]6\r\n[numberGroups]2\r\n", 0), 0u) << text;

  ACatalog back(&repository_, nullptr);
  kvt::catalog::CatalogFile backFile(back);
  ASSERT_EQ(backFile.read(), 0);
  EXPECT_EQ(back.currentKey(), ACatalog::indexKey);
  EXPECT_EQ(back.changed(), 0);
  EXPECT_EQ(back.fileObjectsSet()->numberOfElements(), 6u);
  ASSERT_EQ(back.groupObjectsSet()->numberOfElements(), 2u);
  ACatalogGroupObjectsSet::Cursor shelves(*back.groupObjectsSet());
  for (shelves.setToFirst(); shelves.isValid(); shelves.setToNext()) {
    ACatalogGroupObject *shelf = shelves.element();
    ASSERT_NE(shelf->fileObjectPtr(), nullptr);
    EXPECT_EQ(shelf->fileObjectPtr()->groupObjectPtr(), shelf);
    const bool first = shelf->fileName() == "S1";
    EXPECT_EQ(shelf->title(), first ? "First [shelf]" : "Second");
    EXPECT_EQ(kvt::test::fileNamesOf(*shelf->fileObjectsSet()), std::vector<std::string>{"COMMON.BOO"});
    EXPECT_EQ(kvt::test::fileNamesOf(*shelf->missingFileObjectsSet()),
              first ? (std::vector<std::string>{"IDX.BKI", "LACK.BOO"}) : std::vector<std::string>{"IDX.BKI"});
    ACatalogFileObjectsSet::Cursor missing(*shelf->missingFileObjectsSet());
    for (missing.setToFirst(); missing.isValid(); missing.setToNext()) {
      EXPECT_EQ(missing.element()->missingFromGroup(), shelf);
      EXPECT_EQ(missing.element()->shelfFileName(), shelf->fileName());
    }
  }
  // Written again, the same bytes; records added later get higher indexes.
  ASSERT_EQ(backFile.write(1), 0);
  EXPECT_EQ(readFile(path()), text);
  ACatalogFileObject *later = fileRecord("LATER", "boo");
  ACatalogFileObjectsSet::Cursor all(*back.fileObjectsSet());
  for (all.setToFirst(); all.isValid(); all.setToNext()) EXPECT_LT(all.element()->index(), later->index());
  delete later;
}

// The file as the format gives it, field by field, from the records'
// accessors: the writer must give these bytes.
std::string formatText(const ACatalog &catalog)
{
  std::string text = "[catalogVersion]1\r\n[numberFiles]" +
                     std::to_string(catalog.fileObjectsSet()->numberOfElements()) + "\r\n[numberGroups]" +
                     std::to_string(catalog.groupObjectsSet()->numberOfElements()) + "\r\n";
  auto field = [&](const std::string &prefix, const char *code, std::string value) {
    for (char &c : value)
      if (c == '\r' || c == '\n') c = ' ';
    text += prefix + code + "]" + value + "\r\n";
  };
  auto common = [&](ACatalogBaseObject *r, const std::string &tag) {
    const std::string prefix = "[" + tag + std::to_string(r->index()) + " ";
    field(prefix, "01", std::to_string(r->index()));
    field(prefix, "02", r->fileName().str());
    field(prefix, "03", r->pcFileType().str());
    field(prefix, "04", r->title().str());
    field(prefix, "05", r->hostFileType().str());
    field(prefix, "06", r->nameInRepository().str());
    field(prefix, "07", std::to_string(r->date().julianDate()));
    field(prefix, "08", std::to_string(r->installDate().julianDate()));
    return prefix;
  };
  ACatalogFileObjectsSet::Cursor file(*catalog.fileObjectsSet());
  for (file.setToFirst(); file.isValid(); file.setToNext()) {
    ACatalogFileObject *f = file.element();
    const std::string prefix = common(f, "F ");
    field(prefix, "09", std::to_string(f->referenceCount()));
    field(prefix, "10", std::to_string(f->groupObjectPtr() ? f->groupObjectPtr()->index() : 0));
    field(prefix, "11", std::to_string(f->missingFromGroup() ? f->missingFromGroup()->index() : 0));
  }
  ACatalogGroupObjectsSet::Cursor group(*catalog.groupObjectsSet());
  for (group.setToFirst(); group.isValid(); group.setToNext()) {
    ACatalogGroupObject *g = group.element();
    const std::string prefix = common(g, "G ");
    field(prefix, "12", std::to_string(g->fileObjectPtr() ? g->fileObjectPtr()->index() : 0));
    for (ACatalogFileObjectsSet *set : {g->fileObjectsSet(), g->missingFileObjectsSet()}) {
      std::string list;
      ACatalogFileObjectsSet::Cursor listed(*set);
      for (listed.setToFirst(); listed.isValid(); listed.setToNext())
        list += (list.empty() ? "" : " ") + std::to_string(listed.element()->index());
      field(prefix, set == g->fileObjectsSet() ? "13" : "14", list);
    }
  }
  kvt::os::Sha256 digest;
  digest.update(text.data(), text.size());
  return text + "[catalogCheck]" + digest.finish() + "\r\n";
}

TEST_F(CatalogFileTest, WrittenBytesAreTheFieldLinesOfEveryRecord)
{
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  fill(catalog);
  // Values the writer must keep or mend: brackets, line ends, empty and
  // long texts, no dates, a large day number, an index of its own.
  ACatalogFileObject *odd = fileRecord("ODD", "boo", std::string(300, 'p') + "/ODD.BOO");
  odd->setTitle("a]b [c]\r\nline\rend\n");
  odd->setDate(0UL);
  odd->setInstallDate(4294967295UL);
  catalog.addFileObject(odd);
  ACatalogFileObject *bare = fileRecord("BARE", "pdf");
  bare->setTitle("");
  bare->setNameInRepository("");
  bare->setIndex(1234567890);
  catalog.addFileObject(bare);
  // Day numbers past 32 bits, kept whole.
  ACatalogFileObject *wide = fileRecord("WIDE", "boo");
  wide->setDate(4294967296UL);
  wide->setInstallDate(18446744073709551615UL);
  catalog.addFileObject(wide);
  // A shelf that lists nothing and misses nothing.
  writeShelf(profile_.rewrites(), "EMPTY", "", "", {});
  kvt::catalog::addShelf(catalog, addShelfRecord(catalog, "EMPTY"), 0);
  // Many records, so the text crosses the writer's buffer several times
  // and its records are formatted in several batches of several parts.
  for (int i = 0; i < 70000; ++i) catalog.addFileObject(fileRecord("M" + std::to_string(i), "boo"));
  ASSERT_EQ(catalogFile.write(1), 0);
  EXPECT_EQ(readFile(path()), formatText(catalog));

  ACatalog back(&repository_, nullptr);
  kvt::catalog::CatalogFile backFile(back);
  ASSERT_EQ(backFile.read(), 0);
  EXPECT_EQ(formatText(back), formatText(catalog));
}

TEST_F(CatalogFileTest, ReadResultsForHeadersAndRecords)
{
  ACatalog source(&repository_, nullptr);
  kvt::catalog::CatalogFile sourceFile(source);
  fill(source);
  ASSERT_EQ(sourceFile.write(1), 0);
  const std::string good = readFile(path());
  auto replaced = [&](const std::string &from, const std::string &to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // One file record whose field lines 01-08 and 09-11 carry these index
  // texts in their keys (blanks around them become part of the key), and
  // whose field 01 holds index.
  auto oneRecord = [](const std::string &first, const std::string &rest, const std::string &index) {
    std::string text = "[catalogVersion]1\r\n[numberFiles]1\r\n[numberGroups]0\r\n";
    const std::string values[] = {"", index, "a", "boo", "A title", "boo", "/a.boo", "2460000", "0", "0", "0", "0"};
    for (int code = 1; code <= 11; ++code) {
      const std::string &key = code <= 8 ? first : rest;
      text += "[F" + std::string(key.front() == ' ' ? "" : " ") + key + (code < 10 ? " 0" : " ") +
              std::to_string(code) + "]" + values[code] + "\r\n";
    }
    return text;
  };
  auto unknownIndex = [&] {
    std::string text = good;
    const std::size_t field = text.find(" 13]", text.find("[G ")) + 4;
    return text.insert(field, "999 ");
  };
  struct Case {
    const char *name;
    std::string text;
    int rc;
  } cases[] = {
      {"no records", "[catalogVersion]1\r\n[numberFiles]0\r\n[numberGroups]0\r\n", 0},
      {"version 01", "[catalogVersion]01\r\n[numberFiles]0\r\n[numberGroups]0\r\n", 0},
      {"LF line ends", "[catalogVersion]1\n[numberFiles]0\n[numberGroups]0\n", 0},
      {"version 2", "[catalogVersion]2\r\n[numberFiles]0\r\n[numberGroups]0\r\n", 4},
      {"empty file", "", 4},
      {"not a catalogue", "hello\r\n", 4},
      {"count with blank", "[catalogVersion]1\r\n[numberFiles]0 \r\n[numberGroups]0\r\n", 4},
      {"more records announced", replaced("[numberGroups]2", "[numberGroups]3"), 4},
      // Cut before the end of its format: read again, then being changed.
      {"last line without line end", good.substr(0, good.size() - 2), 7},
      {"cut after a whole line of a record", good.substr(0, good.find("[G ")), 7},
      {"cut in the header", "[catalogVersion]1\r\n[numberFiles]6\r\n", 7},
      {"whole without its check line", good.substr(0, good.find("[catalogCheck]")), 0},
      {"cut without its check line", replaced("[numberGroups]2", "[numberGroups]3").substr(0, good.find("[catalogCheck]")), 7},
      {"shelf lists an unknown index", unknownIndex(), 4},
      {"reference count not a number", replaced(" 09]", " 09]x"), 4},
      // Fields 02-08 carry the index as field 01 gives it, 09-11 as a number.
      {"index with leading zeros", oneRecord("007", "7", "007"), 0},
      {"leading zeros after field 08", oneRecord("007", "007", "007"), 4},
      {"field 01 another index than its key", oneRecord("7", "7", "8"), 4},
      {"blanks inside the keys", oneRecord(" 7 ", "7 ", "7"), 0},
  };
  for (const std::size_t room : {std::size_t{0}, std::size_t{16}})
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", room " + std::to_string(room));
      const ReadRoom held(room);
      writeFile(path(), c.text);
      ACatalog catalog(&repository_, nullptr);
      kvt::catalog::CatalogFile catalogFile(catalog);
      catalogFile.setRereadWait(std::chrono::milliseconds(0));
      EXPECT_EQ(catalogFile.read(), c.rc);
      if (c.rc == 7) {
        EXPECT_TRUE(catalogFile.beingChangedText().includes("being changed on another machine"));
      }
    }
  std::filesystem::remove(path());
  ACatalog none(&repository_, nullptr);
  kvt::catalog::CatalogFile noneFile(none);
  EXPECT_EQ(noneFile.read(), 1);

  writeFile(path(), replaced("[numberFiles]6", "[numberFiles]7"));
  ACatalog counted(&repository_, nullptr);
  kvt::catalog::CatalogFile countedFile(counted);
  EXPECT_EQ(countedFile.read(), 4);
  EXPECT_GT(countedFile.lineCounter(), 3 + 6 * 11);
}

// A catalogue cut short whose writing ends while it is read again is read
// whole, by both kinds of reading.
TEST_F(CatalogFileTest, ACutCatalogueIsReadAgainUntilItIsWhole)
{
  ACatalog source(&repository_, nullptr);
  kvt::catalog::CatalogFile sourceFile(source);
  fill(source);
  ASSERT_EQ(sourceFile.write(1), 0);
  const std::string good = readFile(path());
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "for a build" : "full");
    writeFile(path(), good.substr(0, good.size() / 2));
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      writeFile(path() + ".new", good);
      std::filesystem::rename(path() + ".new", path());
    });
    ACatalog catalog(&repository_, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    catalogFile.setRereadWait(std::chrono::milliseconds(kvt::test::eventDeadlineMs));
    kvt::catalog::PreviousRecords records;
    EXPECT_EQ(previous ? catalogFile.readPrevious(records) : catalogFile.read(), 0);
    writer.join();
  }
}

TEST_F(CatalogFileTest, ValuesKeepBracketsAndLoseLineEnds)
{
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  ACatalogFileObject *f = fileRecord("ODD", "boo");
  f->setTitle("a]b [c]");
  ACatalogFileObject *g = fileRecord("BROKEN", "boo");
  g->setTitle("one\r\ntwo\nthree");
  catalog.addFileObject(f);
  catalog.addFileObject(g);
  ASSERT_EQ(catalogFile.write(1), 0);
  ACatalog back(&repository_, nullptr);
  kvt::catalog::CatalogFile backFile(back);
  ASSERT_EQ(backFile.read(), 0);
  std::vector<std::string> titles;
  ACatalogFileObjectsSet::Cursor cursor(*back.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) titles.push_back(cursor.element()->title().str());
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"a]b [c]", "one  two three"}));
}

TEST_F(CatalogFileTest, UnchangedCatalogueIsNotWrittenAndAFailedWriteKeepsTheOldFile)
{
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  fill(catalog);
  ASSERT_EQ(catalogFile.write(1), 0);
  const std::string old = readFile(path());
  ACatalog back(&repository_, nullptr);
  kvt::catalog::CatalogFile backFile(back);
  ASSERT_EQ(backFile.read(), 0);
  std::filesystem::remove(path());
  EXPECT_EQ(backFile.write(0), 0);
  EXPECT_FALSE(std::filesystem::exists(path())) << "nothing to write";
  writeFile(path(), old);

  // A file size limit below the catalogue's size: the write fails part way,
  // in the writing thread itself (small) or in the threads that take a
  // large text's pieces.
  const struct {
    int records;
    rlim_t limit;
  } cases[] = {{2000, 70000}, {30000, 2500000}};
  int added = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.records);
    for (; added < c.records; ++added) back.fileObjectsSet()->add(fileRecord("N" + std::to_string(added), "boo"));
    back.setChanged(1);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = c.limit;
    setrlimit(RLIMIT_FSIZE, &small);
    const int rc = backFile.write(1);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(rc, 1);
    // The reason reaches the caller also from a writing thread of its own.
    EXPECT_EQ(backFile.writeFailure().str(), std::strerror(EFBIG));
    EXPECT_EQ(back.changed(), 1);
    EXPECT_EQ(readFile(path()), old);
    for (const auto &entry : std::filesystem::directory_iterator(profile_.work()))
      EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
  }

  // Without the limit the large text lands whole, its records in the
  // catalogue's order.
  ASSERT_EQ(backFile.write(1), 0);
  const std::string text = readFile(path());
  ASSERT_GT(text.size(), std::size_t(2500000));
  std::vector<std::string> written;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t field = line.find(" 01]");
    if (line.rfind("[F ", 0) == 0 && field != std::string::npos) written.push_back(line.substr(3, field - 3));
  }
  std::vector<std::string> held;
  ACatalogFileObjectsSet::Cursor cursor(*back.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) held.push_back(std::to_string(cursor.element()->index()));
  EXPECT_EQ(written, held);
  ACatalog again(&repository_, nullptr);
  kvt::catalog::CatalogFile againFile(again);
  EXPECT_EQ(againFile.read(), 0);
  EXPECT_EQ(again.fileObjectsSet()->numberOfElements(), back.fileObjectsSet()->numberOfElements());
}

// A catalogue of one shelf (file 2, shelf 5) listing book 1 as present and
// missing the index 3 and book 4; fields is "record code" -> value, the
// changes to make to it.
std::string linkedCatalogue(const std::map<std::string, std::string> &changes = {})
{
  std::map<std::string, std::string> fields = {
      {"F 1 09", "1"}, {"F 1 10", "0"}, {"F 1 11", "0"}, {"F 2 09", "0"}, {"F 2 10", "5"}, {"F 2 11", "0"},
      {"F 3 09", "0"}, {"F 3 10", "0"}, {"F 3 11", "5"}, {"F 4 09", "0"}, {"F 4 10", "0"}, {"F 4 11", "5"},
      {"G 5 12", "2"}, {"G 5 13", "1"}, {"G 5 14", "3 4"}};
  for (const auto &[key, value] : changes) fields[key] = value;
  const char *names[] = {"", "BOOK", "SHELF", "IDX", "LACK", "SHELF"};
  const char *types[] = {"", "BOO", "BKS", "BKI", "BOO", "BKS"};
  std::string text = "[catalogVersion]1\r\n[numberFiles]4\r\n[numberGroups]1\r\n";
  for (int i = 1; i <= 5; ++i) {
    const std::string record = std::string(i < 5 ? "F " : "G ") + std::to_string(i);
    const std::string common[] = {std::to_string(i), names[i], types[i], "Title", types[i], names[i], "2460000", "0"};
    for (int code = 1; code <= 8; ++code)
      text += "[" + record + " 0" + std::to_string(code) + "]" + common[code - 1] + "\r\n";
    for (int code : i < 5 ? std::vector<int>{9, 10, 11} : std::vector<int>{12, 13, 14}) {
      const std::string key = record + (code < 10 ? " 0" : " ") + std::to_string(code);
      text += "[" + key + "]" + fields.at(key) + "\r\n";
    }
  }
  return text;
}

TEST_F(CatalogFileTest, LinksBetweenFilesAndShelvesMustAgree)
{
  writeFile(path(), linkedCatalogue());
  {
    ACatalog catalog(&repository_, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    ASSERT_EQ(catalogFile.read(), 0);
    ACatalogGroupObjectsSet::Cursor shelf(*catalog.groupObjectsSet());
    shelf.setToFirst();
    ASSERT_TRUE(shelf.isValid());
    EXPECT_EQ(shelf.element()->fileObjectPtr()->groupObjectPtr(), shelf.element());
    EXPECT_EQ(kvt::test::fileNamesOf(*shelf.element()->missingFileObjectsSet()),
              (std::vector<std::string>{"IDX.BKI", "LACK.BOO"}));
  }
  // Each of these, taken as it stands, leaves a freed record linked once a
  // file arrives for a placeholder or a shelf is deleted.
  struct Case {
    const char *name;
    std::map<std::string, std::string> changes;
  } const cases[] = {
      {"the shelf's own file is a placeholder", {{"G 5 12", "3"}}},
      {"a placeholder listed as present", {{"G 5 13", "1 3"}}},
      {"a real file listed as missing", {{"G 5 14", "1 3 4"}}},
      {"a placeholder listed twice", {{"G 5 14", "3 4 3"}}},
      {"a placeholder its shelf does not list", {{"G 5 14", "3"}}},
      {"a file naming a shelf whose own file it is not", {{"F 1 10", "5"}}},
      {"the shelf's own file naming no shelf", {{"F 2 10", "0"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path(), linkedCatalogue(c.changes));
    ACatalog catalog(&repository_, nullptr);
    kvt::catalog::CatalogFile catalogFile(catalog);
    EXPECT_EQ(catalogFile.read(), 4);
    EXPECT_EQ(catalog.fileObjectsSet()->numberOfElements(), 0u) << "a failed read adds nothing";
    EXPECT_EQ(catalog.groupObjectsSet()->numberOfElements(), 0u);
  }
}

// The reading for a build keeps only what a build carries over; over
// varied and damaged catalogues it must give what a full reading gives:
// the same result and line count, and the same files, names, titles, dates
// and shelves. The variants of each of four catalogues are a case of their
// own (the parameter), so that no case runs long under the sanitizers.
class ReadingForABuild : public CatalogFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadingForABuild, AgreesWithAFullReading)
{
  std::vector<std::pair<std::string, std::string>> variants;
  const auto lines = [](const std::string &text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at + 1));
      at = end + 1;
    }
    return out;
  };
  const auto joined = [](const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &part : parts) text += part;
    return text;
  };
  ACatalog source(&repository_, nullptr);
  kvt::catalog::CatalogFile sourceFile(source);
  fill(source);
  ASSERT_EQ(sourceFile.write(1), 0);
  std::vector<std::string> written = lines(readFile(path()));
  written.pop_back();  // the check line: without it every change is read through to the links
  // The third: a shelf whose own file is the first of two records of one
  // index once its file takes the book's index. The fourth: names in
  // directories, one of them left and come back to.
  std::string inDirectories = linkedCatalogue();
  for (const auto &[from, to] : {std::pair{"[F 1 06]BOOK", "[F 1 06]/R/A/BOOK"},
                                 {"[F 2 06]SHELF", "[F 2 06]/R/B/SHELF"},
                                 {"[F 3 06]IDX", "[F 3 06]/R/A/IDX"},
                                 {"[F 4 06]LACK", "[F 4 06]R/LACK"}})
    inDirectories.replace(inDirectories.find(from), std::strlen(from), to);
  // Values as wide as a reading for a build holds beside its record, and
  // wider, in one record: a title of 65,535 bytes, a name of 70,000, days
  // of 2^32 - 1 and more.
  std::string wide = linkedCatalogue();
  for (const auto &[from, to] : {std::pair{std::string("[F 2 04]Title"), "[F 2 04]" + std::string(65535, 'T')},
                                 {"[F 2 06]SHELF", "[F 2 06]/R/" + std::string(70000, 'N')},
                                 {"[F 2 07]2460000", "[F 2 07]4294967295"},
                                 {"[F 2 08]0", "[F 2 08]4294967296"}})
    wide.replace(wide.find(from), from.size(), to);
  if (GetParam() == 0) variants.emplace_back("wide values", wide);
  // Names in mixed case, and bytes past ASCII: a key is the upper case of
  // the ASCII letters only.
  std::string mixed = linkedCatalogue();
  for (const auto &[from, to] : {std::pair{"[F 1 02]BOOK", "[F 1 02]Bo\xc3\xa9k-z"}, {"[F 1 03]BOO", "[F 1 03]bOo"},
                                 {"[F 2 02]SHELF", "[F 2 02]shelf"}})
    mixed.replace(mixed.find(from), std::strlen(from), to);
  if (GetParam() == 0) variants.emplace_back("mixed case", mixed);
  int catalogue = 0;
  for (const std::vector<std::string> &base :
       {lines(linkedCatalogue()), written, lines(linkedCatalogue({{"G 5 12", "1"}})), lines(inDirectories)}) {
    if (catalogue++ != GetParam()) continue;
    variants.emplace_back("as written", joined(base));
    for (std::size_t i = 0; i < base.size(); ++i) {
      std::vector<std::string> text = base;
      text.erase(text.begin() + long(i));
      variants.emplace_back("line " + std::to_string(i) + " left out", joined(text));
      const std::size_t close = base[i].find(']');
      if (close == std::string::npos) continue;
      for (const char *value :
           {"", "0", "1", "2", "3", "4", "5", "6", "99", "007", "-1", "1 2", "1 1", "3 3", "3 4 3", "4294967295",
            "4294967297", "x", "/", "D/", "/D/E.BOO"}) {
        text = base;
        text[i] = base[i].substr(0, close + 1) + value + "\r\n";
        variants.emplace_back("line " + std::to_string(i) + " = " + value, joined(text));
      }
    }
    // A record under another index in all its lines: duplicates, zero,
    // indexes wider than an int.
    for (const char *from : {"F 1 ", "F 2 ", "F 3 ", "G 5 ", "F 4 ", "G 6 "})
      for (const char *to : {"F 1 ", "F 2 ", "F 0 ", "G 5 ", "G 4 ", "F 4294967297 ", "F 4294967298 "}) {
        std::vector<std::string> text = base;
        const std::string number = std::string(to).substr(2, std::strlen(to) - 3);
        for (std::string &line : text)
          if (line.compare(1, std::strlen(from), from) == 0) {
            line.replace(1, std::strlen(from), to);
            // Field 01 holds the index too.
            if (line.compare(1 + std::strlen(to), 3, "01]") == 0)
              line = line.substr(0, std::strlen(to) + 4) + number + "\r\n";
          }
        variants.emplace_back(std::string(from) + "-> " + to, joined(text));
      }
  }
  int agreeing = 0;
  for (const std::size_t room : {std::size_t{0}, std::size_t{512}})
  for (const auto &[name, text] : variants) {
    SCOPED_TRACE(name + ", room " + std::to_string(room));
    const ReadRoom holding(room);
    // A new file each time: one cut to nothing and written again is
    // written out at its close (ext4's replace heuristic), some
    // milliseconds each over thousands of variants.
    std::filesystem::remove(path());
    writeFile(path(), text);
    ACatalog full(&repository_, nullptr);
    kvt::catalog::CatalogFile fullFile(full);
    fullFile.setRereadWait(std::chrono::milliseconds(0));
    const int fullResult = fullFile.read();
    ACatalogBaseObject::resetIndexCounter(0);
    ACatalogBaseObject::resetIndexCounter(3);
    ACatalog reading(&repository_, nullptr);
    kvt::catalog::CatalogFile readingFile(reading);
    readingFile.setRereadWait(std::chrono::milliseconds(0));
    kvt::catalog::PreviousRecords carried;
    ASSERT_EQ(readingFile.readPrevious(carried), fullResult);
    EXPECT_EQ(ACatalogBaseObject::indexCounter(), 3) << "the reading for a build leaves the counter alone";
    EXPECT_EQ(readingFile.lineCounter(), fullFile.lineCounter());
    EXPECT_EQ(reading.fileObjectsSet()->numberOfElements(), 0u);
    if (fullResult != 0) continue;
    ++agreeing;
    const kvt::catalog::PreviousRecords held(full);
    ASSERT_EQ(carried.files().size(), held.files().size());
    // Both forms hold values alike: each is checked against the records too.
    auto record = full.fileObjectsSet()->begin();
    for (std::size_t i = 0; i < held.files().size(); ++i, ++record) {
      const kvt::catalog::PreviousFile &a = carried.files()[i], &b = held.files()[i];
      EXPECT_EQ(carried.fileNameType(a), held.fileNameType(b));
      EXPECT_EQ(carried.fileNameType(a), (*record)->fileNameType().str());
      EXPECT_EQ(carried.nameInRepository(a), held.nameInRepository(b));
      EXPECT_EQ(carried.nameInRepository(a), (*record)->nameInRepository().str());
      EXPECT_EQ(carried.title(a), held.title(b));
      EXPECT_EQ(carried.title(a), (*record)->title().str());
      EXPECT_EQ(carried.date(a), held.date(b));
      EXPECT_EQ(carried.date(a), (*record)->date());
      EXPECT_EQ(carried.installDate(a), held.installDate(b));
      EXPECT_EQ(carried.installDate(a), (*record)->installDate());
      EXPECT_EQ(a.index, b.index);
      EXPECT_EQ(a.shelf, b.shelf) << i;
    }
    // Each key made for a previous file is the one its record would have.
    for (const ACatalog::keyType key : {ACatalog::nameTypeKey, ACatalog::repositoryNameKey, ACatalog::indexKey}) {
      const auto all = [&](const kvt::catalog::PreviousRecords &records) {
        std::string text;
        std::vector<std::string_view> views;
        kvt::catalog::PreviousKeys(records, key).make(
            records.files().size(), [&](std::size_t i) -> const auto & { return records.files()[i]; }, text, views);
        return std::vector<std::string>(views.begin(), views.end());
      };
      std::vector<std::string> wanted;
      for (const ACatalogFileObject *file : *full.fileObjectsSet()) wanted.push_back(ACatalog::keyFor(file, key).str());
      EXPECT_EQ(all(carried), wanted) << int(key);
      EXPECT_EQ(all(held), wanted) << int(key);
    }
  }
  // The third catalogue reads whole only where a change mends it.
  EXPECT_GT(agreeing, GetParam() == 2 ? 0 : 20) << "of " << variants.size();
}

INSTANTIATE_TEST_SUITE_P(CatalogFileTest, ReadingForABuild, ::testing::Range(0, 4));

TEST(CatalogReadRoom, TheHeadersCountWithinWhatTheFileCanHold)
{
  // A record takes 99 bytes at least: eleven lines of a tag and an LF.
  struct Case {
    const char *name;
    long count;
    std::uint64_t fileBytes;
    std::size_t room;
  };
  const Case cases[] = {
      {"1.2 million records in the 367 MB a job writes of them", 1200000, 367419791, 1200000},
      {"a count the file holds exactly", 10000, 990000, 10000},
      {"a count one more than the file can hold", 10001, 990000, 10000},
      {"a header that claims a billion records", 999999999, 990000, 10000},
      {"a few records", 3, 400, 200},
      {"a negative count", -5, 1 << 20, 200},
      {"a billion claimed in an empty file", 999999999, 0, 200},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kvt::catalog::roomFor(c.count, c.fileBytes), c.room) << c.name;
}

TEST(CatalogLineCursor, SkipEndsWhereAsManyLinesReadEnd)
{
  // Lines of 0 to 299 bytes, CR LF and LF ends, some blocks of 4 KB
  // holding no line end, and a last line without one.
  std::string text;
  std::mt19937 random(7);
  int whole = 0;
  while (text.size() < 40000) {
    const std::size_t length = text.size() > 20000 && text.size() < 30000 ? 9000 : random() % 300;
    text += std::string(length, 'x') + (random() % 2 ? "\r\n" : "\n");
    ++whole;
  }
  text += "no end";
  for (const int first : {0, 1, 37}) {
    kvt::catalog::LineCursor start(text);
    for (int i = 0; i < first; ++i) start.next();
    for (int n = 0; n <= whole - first + 1; ++n) {
      SCOPED_TRACE(std::to_string(first) + " + " + std::to_string(n));
      kvt::catalog::LineCursor reading(text, start.position()), skipping(text, start.position());
      for (int i = 0; i < n; ++i) reading.next();
      const bool skipped = skipping.skip(static_cast<std::size_t>(n));
      ASSERT_EQ(skipped, n <= whole - first);
      if (skipped) {
        ASSERT_EQ(skipping.position(), reading.position());
      }
    }
  }
  // next: the line without its end, "" once no whole line is left.
  kvt::catalog::LineCursor lines("a\r\nb\n\r\nlast");
  EXPECT_EQ(lines.next(), "a");
  EXPECT_EQ(lines.next(), "b");
  EXPECT_EQ(lines.next(), "");
  EXPECT_EQ(lines.next(), "");
  EXPECT_EQ(lines.count(), 4);
  EXPECT_EQ(lines.position(), 7u);
}

// The lines of a catalogue of shelves of nine books each, with their
// ends: shelf k's own file has index 10k + 1, its books the nine after,
// and the shelf itself index 10 * shelves + k + 1.
std::vector<std::string> manyShelves(int shelves)
{
  const int files = shelves * 10;
  std::vector<std::string> lines = {"[catalogVersion]1\r\n", "[numberFiles]" + std::to_string(files) + "\r\n",
                                    "[numberGroups]" + std::to_string(shelves) + "\r\n"};
  const auto record = [&](const std::string &key, int index, const std::string &name, const std::string &type,
                          const std::vector<std::string> &links) {
    const std::string values[] = {std::to_string(index), name, type, "Title " + name, type, name, "2460000", "0"};
    for (int code = 1; code <= 8; ++code)
      lines.push_back("[" + key + " 0" + std::to_string(code) + "]" + values[code - 1] + "\r\n");
    const int first = key[0] == 'F' ? 9 : 12;
    for (int i = 0; i < 3; ++i)
      lines.push_back("[" + key + (first + i < 10 ? " 0" : " ") + std::to_string(first + i) + "]" + links[i] + "\r\n");
  };
  for (int f = 1; f <= files; ++f) {
    const bool own = f % 10 == 1;
    const std::string shelf = std::to_string(files + (f - 1) / 10 + 1);
    record("F " + std::to_string(f), f, (own ? "S" : "B") + std::to_string(f), own ? "BKS" : "BOO",
           {own ? "0" : "1", own ? shelf : "0", "0"});
  }
  for (int k = 0; k < shelves; ++k) {
    std::string books;
    for (int b = 2; b <= 10; ++b) books += (b > 2 ? " " : "") + std::to_string(10 * k + b);
    record("G " + std::to_string(files + k + 1), files + k + 1, "S" + std::to_string(10 * k + 1), "BKS",
           {std::to_string(10 * k + 1), books, ""});
  }
  return lines;
}

TEST_F(CatalogFileTest, ALargeCatalogueReadOnThreadsFailsWhereAReadingInOrderDoes)
{
  // 8,500 files and 850 shelves: read in parts on several threads, and in
  // two batches of files (8,192 and 308 records: the second in two parts).
  // Each fault lies in another part or batch.
  constexpr int kShelves = 850, kFiles = 10 * kShelves;
  static_assert(kFiles > kvt::catalog::kReadBatch + kvt::catalog::kReadPartMin);
  // The whole text once, and where each of its lines starts: a case's text
  // is the good one with one line replaced or the text cut.
  std::string good;
  std::vector<std::size_t> starts;
  for (const std::string &line : manyShelves(kShelves)) {
    starts.push_back(good.size());
    good += line;
  }
  starts.push_back(good.size());
  // Record r (files first, then shelves), its line 1 to 11.
  const auto lineOf = [](int r, int line) { return 3 + static_cast<std::size_t>(r) * 11 + line - 1; };
  struct Case {
    const char *name;
    int record;   // the record that fails, -1 none
    int line;     // its line that fails
    int counter;  // the index counter after the reading
  } cases[] = {
      {"whole", -1, 0, kFiles + kShelves},
      {"first record, field 01", 0, 1, 0},
      {"first record, field 05", 0, 5, 1},
      {"second part of the first batch", 1300, 9, 1301},
      {"last record of the first batch", 8191, 11, 8192},
      {"first record of the second batch", 8192, 1, 8192},
      {"last file, second part of the second batch", kFiles - 1, 10, kFiles},
      {"first shelf", kFiles, 2, kFiles + 1},
      {"a later shelf's list", kFiles + 777, 10, kFiles + 778},
      {"text ends inside a record", 8300, 4, 8301},
  };
  for (const std::size_t room : {std::size_t{0}, std::size_t{4096}})
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", room " + std::to_string(room));
    const ReadRoom held(room);
    const bool cut = std::string(c.name) == "text ends inside a record";
    if (c.record < 0) {
      writeFile(path(), good);
    } else {
      const std::size_t line = lineOf(c.record, c.line);
      // Cut: the line without its last byte, so no whole line is left.
      writeFile(path(), cut ? good.substr(0, starts[line + 1] - 1)
                            : good.substr(0, starts[line]) + "[Q 1 01]x\r\n" + good.substr(starts[line + 1]));
    }
    ACatalogBaseObject::resetIndexCounter(0);
    ACatalog full(&repository_, nullptr);
    kvt::catalog::CatalogFile fullFile(full);
    fullFile.setRereadWait(std::chrono::milliseconds(0));
    const int rc = fullFile.read();
    EXPECT_EQ(rc, c.record < 0 ? 0 : cut ? 7 : 4);
    EXPECT_EQ(ACatalogBaseObject::indexCounter(), c.counter);
    const int counted = c.record < 0 ? 3 + (kFiles + kShelves) * 11 : static_cast<int>(lineOf(c.record, c.line)) + 1;
    EXPECT_EQ(fullFile.lineCounter(), counted);
    ACatalog reading(&repository_, nullptr);
    kvt::catalog::CatalogFile readingFile(reading);
    readingFile.setRereadWait(std::chrono::milliseconds(0));
    kvt::catalog::PreviousRecords carried;
    EXPECT_EQ(readingFile.readPrevious(carried), rc);
    EXPECT_EQ(readingFile.lineCounter(), counted);
    if (rc != 0) continue;
    ASSERT_EQ(full.fileObjectsSet()->numberOfElements(), unsigned(kFiles));
    ASSERT_EQ(full.groupObjectsSet()->numberOfElements(), unsigned(kShelves));
    // Records in the file's order, each linked to what its lines name.
    int expected = 0;
    for (const ACatalogFileObject *file : *full.fileObjectsSet()) {
      ASSERT_EQ(file->index(), ++expected);
      EXPECT_EQ(file->referenceCount(), expected % 10 == 1 ? 0 : 1);
    }
    for (const ACatalogGroupObject *group : *full.groupObjectsSet()) {
      const int k = group->index() - kFiles - 1;
      ASSERT_EQ(group->fileObjectPtr()->index(), 10 * k + 1);
      ASSERT_EQ(group->fileObjectsSet()->numberOfElements(), 9u);
      EXPECT_EQ(group->fileObjectsSet()->firstElement()->index(), 10 * k + 2);
      EXPECT_EQ(group->fileObjectPtr()->groupObjectPtr(), group);
    }
  }
  ACatalogBaseObject::resetIndexCounter(0);
}

TEST_F(CatalogFileTest, ReferenceCountsAreTheShelvesListingAFile)
{
  // Deleting the shelf must not free the book while another shelf lists
  // it, whatever count the file gives.
  writeFile(path(), linkedCatalogue({{"F 1 09", "0"}, {"G 5 13", "1 1"}}));
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  ASSERT_EQ(catalogFile.read(), 0);
  ACatalogFileObject *book = kvt::test::findFile(catalog, "BOOK.BOO", false);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->referenceCount(), 2);
  EXPECT_EQ(kvt::test::findFile(catalog, "IDX.BKI", true)->referenceCount(), 0);
}

TEST_F(CatalogFileTest, CancelInTheProgressWindowEndsTheRead)
{
  constexpr unsigned long progressFrame = 15000, cancelButton = progressFrame + 2;
  {
    ACatalog big(&repository_, nullptr);
    kvt::catalog::CatalogFile bigFile(big);
    for (int i = 0; i < 100000; ++i) big.fileObjectsSet()->add(fileRecord("F" + std::to_string(i), "boo"));
    ASSERT_EQ(bigFile.write(1), 0);
  }
  ACatalog catalog(&repository_, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  int rc = 0;
  std::thread reader([&] { rc = catalogFile.read(); });
  IWindow *frame = kvt::uitest::topLevel(progressFrame, kvt::test::eventDeadlineMs);
  if (frame) kvt::uitest::click(*kvt::uitest::control(*frame, cancelButton));
  reader.join();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(rc, -1);
  EXPECT_LT(catalog.fileObjectsSet()->numberOfElements(), 100000u);
}

} // namespace

namespace {

// A catalogue of count books titled after generation.
void writeGeneration(ARepository &repository, const std::string &generation, int count)
{
  ACatalog catalog(&repository, nullptr);
  kvt::catalog::CatalogFile catalogFile(catalog);
  // Every generation numbers its records from 100,000 (the counter
  // cleared, then raised), so that two writings have one length whatever
  // records the process made before.
  ACatalogBaseObject::resetIndexCounter(0);
  ACatalogBaseObject::resetIndexCounter(100000);
  for (int i = 0; i < count; ++i) {
    ACatalogFileObject *file = fileRecord("B" + std::to_string(i), "boo");
    file->setTitle(IString("Book " + std::to_string(i) + " of generation " + generation));
    catalog.fileObjectsSet()->add(file);
  }
  catalog.setChanged(1);
  ASSERT_EQ(catalogFile.write(1), 0);
}

} // namespace

// A file rewritten in place and cut short by a kill begins with one writing
// and ends with another; its last line then does not match, and the reading
// fails instead of taking the mix as a catalogue.
TEST_F(CatalogFileTest, ACatalogueThatMixesTwoWritingsIsRefused)
{
  writeGeneration(repository_, "one", 300);
  const std::string first = readFile(path());
  writeGeneration(repository_, "two", 300);
  const std::string second = readFile(path());
  ASSERT_EQ(second.size(), first.size()) << "a rewrite in place of a writing of the same length";
  ASSERT_EQ(second.compare(second.size() - 80, 14, "[catalogCheck]"), 0) << "a check line ends the file";
  {
    ACatalog whole(&repository_, nullptr);
    kvt::catalog::CatalogFile wholeFile(whole);
    EXPECT_EQ(wholeFile.read(), 0);
    EXPECT_EQ(whole.fileObjectsSet()->numberOfElements(), 300u);
  }
  for (const std::size_t room : {std::size_t{0}, std::size_t{4096}})
    for (const double at : {0.1, 0.5, 0.9, 0.999}) {
      SCOPED_TRACE(std::to_string(at) + ", room " + std::to_string(room));
      const ReadRoom held(room);
      const std::size_t cut = std::size_t(double(std::min(first.size(), second.size())) * at);
      writeFile(path(), second.substr(0, cut) + first.substr(cut));
      ACatalog mixed(&repository_, nullptr);
      kvt::catalog::CatalogFile mixedFile(mixed);
      EXPECT_EQ(mixedFile.read(), 4);
    }
  {
    // Read through refills, the whole writing still matches its check line.
    writeFile(path(), second);
    const ReadRoom held(4096);
    ACatalog whole(&repository_, nullptr);
    kvt::catalog::CatalogFile wholeFile(whole);
    EXPECT_EQ(wholeFile.read(), 0);
  }
  // A catalogue without a check line (as other writers leave it) is read.
  writeFile(path(), second.substr(0, second.size() - 80));
  ACatalog unchecked(&repository_, nullptr);
  kvt::catalog::CatalogFile uncheckedFile(unchecked);
  EXPECT_EQ(uncheckedFile.read(), 0);
  EXPECT_EQ(unchecked.fileObjectsSet()->numberOfElements(), 300u);
}

namespace {

constexpr int kWrittenBooks = 8000; // some 2 MB: the writing's threads take it

// The generation of a catalogue whose books all have one, else "".
std::string generationOf(const ACatalog &catalog)
{
  std::string generation;
  ACatalogFileObjectsSet::Cursor cursor(*catalog.fileObjectsSet());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const std::string title = cursor.element()->title().str();
    const std::size_t at = title.find(" of generation ");
    const std::string own = at == std::string::npos ? "?" : title.substr(at + 15);
    if (!generation.empty() && own != generation) return "";
    generation = own;
  }
  return generation;
}

} // namespace

// Two processes write one large catalogue over and over and are killed at
// a random moment: the file holds one whole writing, no older than the
// last one either writer reported done, and the next writer's open leaves
// no temporary of theirs.
TEST_F(CatalogFileTest, TwoWritersKilledAtRandomLeaveOneWholeWriting)
{
  const auto start = std::chrono::steady_clock::now();
  writeGeneration(repository_, "w0-0", kWrittenBooks);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(std::random_device{}());
  // Rounds after the third only within 30 s: a bound on the work, as
  // each round starts two sanitized writer processes.
  constexpr int kRounds = 8;
  constexpr int kLeastRounds = 3;
  constexpr auto kRoundsTime = std::chrono::seconds(30);
  for (int round = 0;
       round < kRounds && (round < kLeastRounds || std::chrono::steady_clock::now() - start < kRoundsTime);
       ++round) {
    SCOPED_TRACE(round);
    // A directory of its own each round, which this process has not swept.
    const std::filesystem::path dir = profile_.base() / ("round" + std::to_string(round));
    std::filesystem::create_directories(dir);
    vaskProfile->workDirectory = AVaskDirectory(dir.string());
    // A writer killed with its progress window open leaves that window's
    // entry in the window registry: a runtime directory of the round's own.
    const std::filesystem::path runtime = profile_.base() / ("runtime" + std::to_string(round));
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<pid_t> writers;
    for (const char *w : {"1", "2"})
      writers.push_back(kvt::test::spawnSelf(
          "CatalogWriterChild.Write", {"KVT_CATALOGWRITE_DIR=" + dir.string(), "KVT_CATALOGWRITE_ID=" + std::string(w),
                                       "KVT_CATALOGWRITE_INDEX=" + std::to_string(repository_.index()),
                                       "XDG_RUNTIME_DIR=" + runtime.string()}));
    ASSERT_GT(writers[0], 0);
    ASSERT_GT(writers[1], 0);
    const bool started = kvt::uitest::waitUntil(
        [&] { return std::filesystem::exists(dir / "started1") && std::filesystem::exists(dir / "started2"); },
        kvt::test::eventDeadlineMs);
    std::uniform_int_distribution<long> at(0, 3 * span.count());
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    for (const pid_t pid : writers) ::kill(pid, SIGKILL);
    for (const pid_t pid : writers) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "a writer ended by itself: " << status;
    }
    ASSERT_TRUE(started);

    // Each writer's last reported writing, if any.
    std::map<std::string, long> reported;
    for (const char *w : {"1", "2"}) {
      const std::filesystem::path log = dir / ("done" + std::string(w));
      std::istringstream done(std::filesystem::exists(log) ? readFile(log) : "");
      for (long g; done >> g;) reported[w] = g;
    }
    if (std::filesystem::exists(path())) {
      ACatalog found(&repository_, nullptr);
      kvt::catalog::CatalogFile foundFile(found);
      ASSERT_EQ(foundFile.read(), 0);
      EXPECT_EQ(found.fileObjectsSet()->numberOfElements(), std::size_t(kWrittenBooks));
      const std::string generation = generationOf(found);
      ASSERT_TRUE(generation.size() >= 4 && generation[0] == 'w') << "one writing: '" << generation << "'";
      const std::string writer = generation.substr(1, 1);
      const long number = std::stol(generation.substr(3));
      if (reported.count(writer)) {
        EXPECT_GE(number, reported[writer]) << "a writing reported done is gone";
      }
    } else {
      EXPECT_TRUE(reported.empty()) << "a writing reported done is not there";
    }
    // The next writer: its open sweeps what the killed ones left.
    writeGeneration(repository_, "w0-0", 10);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("done", 0) != 0 && name.rfind("started", 0) != 0) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{std::filesystem::path(path()).filename().string()});
  }
}

// The child side of the test above: writes the catalogue until it is
// killed, each writing a generation of its own, reported in "done<id>"
// once write has returned success. Skipped unless that test started it.
TEST(CatalogWriterChild, Write)
{
  const char *dir = std::getenv("KVT_CATALOGWRITE_DIR");
  const char *id = std::getenv("KVT_CATALOGWRITE_ID");
  const char *index = std::getenv("KVT_CATALOGWRITE_INDEX");
  if (!dir || !id || !index)
    GTEST_SKIP() << "run by the catalogue writers' test only";
  AProfileObject profile(std::vector<IString>{"prog"});
  profile.workDirectory = AVaskDirectory(dir);
  vaskProfile = &profile;
  ARepository repository;
  kvt::test::describeLocal(repository, "Books");
  // The parent's repository, whose number names the file.
  repository.setIndex(std::atoi(index));
  writeFile(std::filesystem::path(dir) / ("started" + std::string(id)), "");
  const std::filesystem::path done = std::filesystem::path(dir) / ("done" + std::string(id));
  for (long g = 1;; ++g) {
    writeGeneration(repository, "w" + std::string(id) + "-" + std::to_string(g), kWrittenBooks);
    const std::string line = std::to_string(g) + "\n";
    const int fd = ::open(done.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
    ::close(fd);
  }
}
