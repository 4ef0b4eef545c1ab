// The ReplacedBy rule: one result whatever the order of the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/replacedby.h"
#include "repository/acatalogfileobject.h"
#include "repository/catalogtestsupport.h"

namespace {

// Checks the two ways of marking records as replaced: by the names of the records themselves
// (replacedByMarks) and by a list of exceptions (exceptionMarks). Both tables run each case
// through all orders of its records, so a result that depends on which record comes first fails.
// Marks point to records, so they are turned into maps of names before they are compared with the
// table. A Rec gives what a case may vary; its default day makes dates equal unless the case sets
// one.
struct Rec {
  std::string name, type, inRepository;
  unsigned long day = 2460000;
};

// "name.type[@inRepository]" -> "replacer's name in the repository", for
// every record, in every order of the records.
void expectMarks(const std::vector<Rec> &recs, const std::map<std::string, std::string> &expected)
{
  // Owns the records for the whole check; the plain pointers in the second list stay valid when
  // this vector grows, as only the unique_ptrs move.
  std::vector<std::unique_ptr<ACatalogFileObject>> owned;
  std::vector<ACatalogBaseObject *> records;
  for (const Rec &r : recs) {
    owned.emplace_back(kvt::test::fileRecord(r.name, r.type, r.inRepository));
    owned.back()->setDate(r.day);
    records.push_back(owned.back().get());
  }
  std::vector<std::size_t> order(records.size());
  // next_permutation goes through all orders only from a sorted start. Shuffling indices instead
  // of pointers keeps the sequence independent of addresses: four records give 24 rounds, three
  // give 6.
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  do {
    std::vector<ACatalogBaseObject *> shuffled;
    for (std::size_t k : order) shuffled.push_back(records[k]);
    // Both forms: the one that keeps the list and the one that frees it.
    std::vector<kvt::maintenance::Mark> marks;
    std::vector<kvt::maintenance::Mark> freedMarks;
    ASSERT_TRUE(kvt::maintenance::replacedByMarks(shuffled, marks));
    std::vector<ACatalogBaseObject *> list = shuffled;
    // The move selects the form that takes the list over, so it gets a copy of its own. The
    // vectors are compared element by element, so both forms must also agree on the order of the
    // marks.
    ASSERT_TRUE(kvt::maintenance::replacedByMarks(std::move(list), freedMarks));
    EXPECT_EQ(freedMarks, marks);
    // Marks come sorted by the address of the marked record, whatever the order of the input.
    EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end(),
                               [](const auto &a, const auto &b) { return a.first < b.first; }));
    // Keyed by the name in the repository, since file names can repeat: the two SAME1 records stay
    // apart as A/SAME1.BOO and B/SAME1.BOO. Comparing whole maps also catches a mark that should
    // not be there.
    std::map<std::string, std::string> got;
    for (const auto &[record, by] : marks) got[record->nameInRepository().str()] = by->nameInRepository().str();
    EXPECT_EQ(got, expected);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ReplacedByRule, Table)
{
  struct Case {
    const char *name;
    std::vector<Rec> recs;
    std::map<std::string, std::string> marks;
  };
  // The last character of a name is its level and the rest its stub: EZ2VX301 is stub EZ2VX30 at
  // level 1. Lower levels point straight to the highest, so 301 gets 303 and not 302. In the case
  // with several at the top, day 2460001 rules out C/TOP2.BOO, and of the two left with day
  // 2460005 the name A/TOP2.BOO is the lower.
  const Case cases[] = {
      {"three levels", {{"EZ2VX301", "BOO", ""}, {"EZ2VX302", "BOO", ""}, {"EZ2VX303", "BOO", ""}},
       {{"EZ2VX301.BOO", "EZ2VX303.BOO"}, {"EZ2VX302.BOO", "EZ2VX303.BOO"}}},
      {"9 below A", {{"BOOK9", "BOO", ""}, {"BOOKA", "BOO", ""}}, {{"BOOK9.BOO", "BOOKA.BOO"}}},
      // "AB" is stub "AB" at level "0", so "ABC" replaces it.
      {"two characters are level 0", {{"AB", "BOO", ""}, {"ABC", "BOO", ""}}, {{"AB.BOO", "ABC.BOO"}}},
      {"one character", {{"A", "BOO", ""}, {"AB", "BOO", ""}}, {}},
      {"other types do not mark", {{"DOC1", "BOO", ""}, {"DOC2", "BKS", ""}}, {}},
      {"type case is ignored", {{"DOC1", "boo", ""}, {"DOC2", "BOO", ""}}, {{"DOC1.boo", "DOC2.BOO"}}},
      {"same name never marks", {{"SAME1", "BOO", "A/SAME1.BOO"}, {"SAME1", "BOO", "B/SAME1.BOO"}}, {}},
      {"same name, both below a higher level",
       {{"SAME1", "BOO", "A/SAME1.BOO"}, {"SAME1", "BOO", "B/SAME1.BOO"}, {"SAME2", "BOO", ""}},
       {{"A/SAME1.BOO", "SAME2.BOO"}, {"B/SAME1.BOO", "SAME2.BOO"}}},
      {"several at the top: latest date, then lowest name",
       {{"TOP1", "BOO", ""}, {"TOP2", "BOO", "B/TOP2.BOO", 2460005}, {"TOP2", "BOO", "A/TOP2.BOO", 2460005},
        {"TOP2", "BOO", "C/TOP2.BOO", 2460001}},
       {{"TOP1.BOO", "A/TOP2.BOO"}}},
      {"other stubs apart", {{"ONE1", "BOO", ""}, {"TWO2", "BOO", ""}}, {}},
      // DADUI and DB2FI hash alike in the grouping: still two groups.
      {"stubs of one hash apart",
       {{"DADUI1", "BOO", ""}, {"DADUI3", "BOO", ""}, {"DB2FI2", "BOO", ""}, {"DB2FI4", "BOO", ""}},
       {{"DADUI1.BOO", "DADUI3.BOO"}, {"DB2FI2.BOO", "DB2FI4.BOO"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expectMarks(c.recs, c.marks);
  }
}

// The flag is set before the call, so false reports the stop and not a lack of marks: the table's
// cases without marks still return true.
TEST(ReplacedByRule, AStopRequestEndsIt)
{
  std::unique_ptr<ACatalogFileObject> a(kvt::test::fileRecord("X1", "BOO"));
  std::atomic<bool> stop{true};
  std::vector<kvt::maintenance::Mark> marks;
  EXPECT_FALSE(kvt::maintenance::replacedByMarks({a.get()}, marks, &stop));
}

}  // namespace

namespace {

// An entry pairs a file with a list of files it replaces. The listed file gets a mark only if the
// entry's own file and a lower level of it are both among the records: EZOLD100 is marked with
// EZ2VX302 because EZ2VX301 is there too. EZ2VX301 itself gets no mark here.
TEST(ExceptionComparison, Table)
{
  using kvt::maintenance::ExceptionEntry;
  struct Case {
    const char *name;
    std::vector<const char *> files;  // type BOO
    ExceptionEntry entry;
    std::map<std::string, std::string> marks;
  };
  // The own file, its lower level and the listed file: all that a mark needs. Cases that use this
  // set and expect no mark therefore fail on the form of the entry alone.
  const std::vector<const char *> all = {"EZ2VX302", "EZ2VX301", "EZOLD100"};
  const Case cases[] = {
      {"own file and a lower level", all, {"EZ2VX302.BOO", "EZOLD100.BOO"}, {{"EZOLD100", "EZ2VX302"}}},
      {"no lower level", {"EZ2VX302", "EZOLD100"}, {"EZ2VX302.BOO", "EZOLD100.BOO"}, {}},
      {"own file missing", {"EZ2VX301", "EZOLD100"}, {"EZ2VX302.BOO", "EZOLD100.BOO"}, {}},
      {"lower case", all, {"ez2vx302.boo", "EZOLD100.BOO"}, {}},
      {"empty list", all, {"EZ2VX302.BOO", ""}, {}},
      {"wrong type", all, {"EZ2VX302.BKI", "EZOLD100.BOO"}, {}},
      {"no dot in the name", all, {"EZ2VX302", "EZOLD100.BOO"}, {}},
      {"first word only", all, {"EZ2VX302.BOO", "NOSUCH01.BOO EZOLD100.BOO"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ACatalogFileObject>> owned;
    std::vector<ACatalogBaseObject *> records;
    for (const char *f : c.files) {
      owned.emplace_back(kvt::test::fileRecord(f, "BOO"));
      records.push_back(owned.back().get());
    }
    std::vector<std::size_t> order(records.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    do {
      std::vector<ACatalogBaseObject *> shuffled;
      for (std::size_t k : order) shuffled.push_back(records[k]);
      std::vector<kvt::maintenance::NameMark> marks;
      ASSERT_TRUE(kvt::maintenance::exceptionMarks(shuffled, {c.entry}, marks));
      std::map<std::string, std::string> got;
      // These marks carry a name instead of a record. The file name without its type is enough as
      // a key, as all files here are BOO.
      for (const auto &[record, name] : marks) got[record->fileName().str()] = name.str();
      EXPECT_EQ(got, c.marks);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

}  // namespace
