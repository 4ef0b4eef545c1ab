#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/filesbyindex.h"

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
using Positions = kvt::catalog::IndexTable<std::uint32_t, kNone>;

// What the files' bag finds by the key a number makes, beside the table of
// records (as a full reading keeps it) and the table of positions (as a
// reading that keeps no records does), over files with the indexes given
// (in the bag's order). A number from 0 up is asked as a link list gives
// it (unsigned) and as a record's field gives it (int); a negative one as
// a field only.
void expectAsTheBag(const std::string &name, const std::vector<int> &indexes, const std::vector<long long> &asked)
{
  std::vector<std::unique_ptr<ACatalogFileObject>> files;
  ACatalogFileObjectsSet bag(indexes.size());
  for (const int index : indexes) {
    files.push_back(std::make_unique<ACatalogFileObject>());
    files.back()->setIndex(index);
    files.back()->setKeyField(IString(index));
    bag.add(files.back().get());
  }
  kvt::catalog::FilesByIndex records;
  records.assign(bag);
  Positions positions;
  positions.assign(
      kvt::catalog::PositionRange{static_cast<std::uint32_t>(indexes.size())},
      [&](std::uint32_t f) { return indexes[f]; }, [](std::uint32_t f) { return f; });
  const auto positionOf = [&](const ACatalogFileObject *file) {
    for (std::uint32_t f = 0; f < files.size(); ++f)
      if (files[f].get() == file) return f;
    return kNone;
  };
  for (const long long number : asked) {
    const IString key = number < 0 ? IString(static_cast<int>(number)) : IString(static_cast<unsigned long>(number));
    ACatalogFileObject *const *inBag = bag.findElementWithKey(key, [](ACatalogFileObject *) { return true; });
    ACatalogFileObject *const expected = inBag ? *inBag : nullptr;
    if (number >= 0) {
      const auto asLink = static_cast<unsigned long>(number);
      EXPECT_EQ(records.find(asLink), expected) << name << ": link " << number;
      EXPECT_EQ(positions.find(asLink), positionOf(expected)) << name << ": link " << number;
    }
    if (number >= INT_MIN && number <= INT_MAX) {
      const int asField = static_cast<int>(number);
      EXPECT_EQ(records.find(asField), expected) << name << ": field " << number;
      EXPECT_EQ(positions.find(asField), positionOf(expected)) << name << ": field " << number;
    }
  }
  records.clear();
  positions.clear();
  for (const int index : indexes) {
    EXPECT_EQ(records.find(index), nullptr) << name << ": cleared";
    EXPECT_EQ(positions.find(index), kNone) << name << ": cleared";
  }
}

TEST(FilesByIndex, FindsWhatTheBagFindsByTheNumbersText)
{
  const long long aboveInt = static_cast<long long>(INT_MAX) + 1;
  struct Case {
    const char *name;
    std::vector<int> indexes;
    std::vector<long long> asked;
  };
  const Case cases[] = {
      {"numbered in order", {1, 2, 3, 4}, {0, 1, 4, 5, aboveInt, -1}},
      {"out of order with gaps", {9, 3, 40, 7}, {3, 7, 8, 40, 41}},
      {"one index twice: the first in the bag", {5, 6, 5, 6}, {5, 6}},
      {"far apart (no direct table)", {2, 1000000000, INT_MAX, 17}, {2, 17, 1000000000, INT_MAX, 999999999, aboveInt}},
      {"far apart, one index twice", {INT_MAX, 3, INT_MAX}, {3, INT_MAX}},
      {"a negative index: found as a field, no link number", {-4, 4, -4}, {4, 0, -4, -5}},
      {"only negative indexes", {-1, -7}, {-1, -7, 1, 7}},
      {"index 0", {0, 1}, {0, 1, 2}},
      {"no files", {}, {0, 1, -1}},
  };
  for (const Case &c : cases) expectAsTheBag(c.name, c.indexes, c.asked);
}

}  // namespace
