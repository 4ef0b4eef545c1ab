#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "repository/acatalogfileobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/filesbyindex.h"

namespace {

// What the files' bag finds by the key a shelf's number makes, beside the
// table, over files with the indexes given (in the bag's order).
void expectAsTheBag(const std::string &name, const std::vector<int> &indexes, const std::vector<unsigned long> &asked)
{
  std::vector<std::unique_ptr<ACatalogFileObject>> files;
  ACatalogFileObjectsSet bag(indexes.size());
  for (const int index : indexes) {
    files.push_back(std::make_unique<ACatalogFileObject>());
    files.back()->setIndex(index);
    files.back()->setKeyField(IString(index));
    bag.add(files.back().get());
  }
  kvt::catalog::FilesByIndex table;
  table.assign(bag);
  for (const unsigned long number : asked) {
    ACatalogFileObject *const *inBag = bag.findElementWithKey(IString(number), [](ACatalogFileObject *) { return true; });
    EXPECT_EQ(table.find(number), inBag ? *inBag : nullptr) << name << ": " << number;
  }
  table.clear();
  EXPECT_EQ(table.find(asked.empty() ? 0 : asked.front()), nullptr) << name;
}

TEST(FilesByIndex, FindsWhatTheBagFindsByTheNumbersText)
{
  const unsigned long aboveInt = static_cast<unsigned long>(INT_MAX) + 1;
  struct Case {
    const char *name;
    std::vector<int> indexes;
    std::vector<unsigned long> asked;
  };
  const Case cases[] = {
      {"numbered in order", {1, 2, 3, 4}, {0, 1, 4, 5, aboveInt}},
      {"out of order with gaps", {9, 3, 40, 7}, {3, 7, 8, 40, 41}},
      {"one index twice: the first in the bag", {5, 6, 5, 6}, {5, 6}},
      {"far apart (no direct table)", {2, 1000000000, INT_MAX, 17}, {2, 17, 1000000000, INT_MAX, 999999999, aboveInt}},
      {"far apart, one index twice", {INT_MAX, 3, INT_MAX}, {3, INT_MAX}},
      {"a negative index is no number", {-4, 4}, {4, 0}},
      {"index 0", {0, 1}, {0, 1, 2}},
      {"no files", {}, {0, 1}},
  };
  for (const Case &c : cases) expectAsTheBag(c.name, c.indexes, c.asked);
}

}  // namespace
