// The container's model without a window: order, tree, objects shared by
// containers, states, notes for the handlers, operations for the window,
// and sorts, filters and walks over a copy.
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrstore.h"
#include "platform/ui/internal/blockslots.h"
#include "platform/ui/internal/pointerindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using kvt::ui::CnrStore;
using Emphasis = CnrStore::Emphasis;
using Origin = CnrStore::Origin;

namespace {

struct Item : ICnrObj {
  explicit Item(const IString &name, int key = 0) : ICnrObj(name), key(key) {}
  int key;
};

CnrStore::Texts texts(const IString &text)
{
  return CnrStore::Texts(std::vector<IString>{text});
}

std::vector<IString> names(const std::vector<ICnrObj *> &objects)
{
  std::vector<IString> out;
  for (ICnrObj *o : objects)
    out.push_back(o->iconText());
  return out;
}

std::vector<IString> v(std::initializer_list<const char *> list)
{
  return std::vector<IString>(list.begin(), list.end());
}

class CnrStoreTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (const char *name : {"a", "b", "c", "d", "e"})
      items.push_back(std::make_unique<Item>(name));
  }
  ICnrObj *item(int i) { return items[static_cast<std::size_t>(i)].get(); }
  void addAll(CnrStore &s)
  {
    for (auto &i : items)
      ASSERT_TRUE(s.add(i.get(), nullptr, texts(i->iconText())));
  }
  std::vector<std::unique_ptr<Item>> items;
};

} // namespace

TEST_F(CnrStoreTest, KeepsATreeInOrderAndRefusesDoublesAndUnknownParents)
{
  CnrStore s;
  ASSERT_TRUE(s.add(item(0), nullptr, texts("a")));
  ASSERT_TRUE(s.add(item(1), item(0), texts("b")));
  ASSERT_TRUE(s.add(item(2), item(0), texts("c")));
  ASSERT_TRUE(s.addAfter(item(3), nullptr, item(0), texts("d")));  // first child
  EXPECT_FALSE(s.add(item(1), nullptr, texts("b")));               // once per container
  EXPECT_FALSE(s.add(item(4), item(4), texts("e")));               // parent not here
  EXPECT_EQ(names(s.objects()), v({"a", "d", "b", "c"}));
  EXPECT_EQ(s.parentOf(item(1)), item(0));

  // Taking a parent out takes its children along; none is deleted.
  ASSERT_TRUE(s.remove(item(0)));
  EXPECT_EQ(s.count(), 0u);
  EXPECT_FALSE(s.contains(item(2)));
  EXPECT_EQ(item(2)->containerCount(), 0u);
}

TEST_F(CnrStoreTest, AnObjectSharedByContainersLeavesAllOfThemAtOnce)
{
  CnrStore first, second;
  addAll(first);
  addAll(second);
  EXPECT_EQ(item(2)->containerCount(), 2u);

  CnrStore::removeFromAll(item(2));
  EXPECT_FALSE(first.contains(item(2)));
  EXPECT_FALSE(second.contains(item(2)));
  EXPECT_EQ(names(first.objects()), v({"a", "b", "d", "e"}));

  // Deleting an object takes it out too: no container keeps a dangling one.
  items[3].reset();
  EXPECT_EQ(first.count(), 3u);
  EXPECT_EQ(second.count(), 3u);
}

TEST_F(CnrStoreTest, AnObjectInThreeContainersLeavesThemInAnyOrder)
{
  CnrStore first, second, third;
  for (CnrStore *s : {&first, &second, &third})
    addAll(*s);
  ASSERT_EQ(item(1)->containerCount(), 3u);
  ASSERT_TRUE(first.remove(item(1)));  // the first one it entered
  EXPECT_EQ(item(1)->containerCount(), 2u);
  ASSERT_TRUE(third.remove(item(1)));
  EXPECT_EQ(item(1)->containerCount(), 1u);
  ASSERT_TRUE(first.add(item(1), nullptr, texts("b")));
  EXPECT_EQ(item(1)->containerCount(), 2u);
  items[1].reset();
  EXPECT_EQ(first.count(), 4u);
  EXPECT_EQ(second.count(), 4u);
  EXPECT_EQ(third.count(), 4u);
}

TEST_F(CnrStoreTest, NewTextsReachTheWindowOnlyForRowsWhoseTextsChanged)
{
  CnrStore s;
  addAll(s);
  const CnrStore::Texts before = s.textsOf(item(0));
  bool full = false;
  s.takeOps(full);
  // Every row gets a new block; only c's texts differ.
  std::vector<std::pair<ICnrObj *, CnrStore::Texts>> fresh;
  for (int i = 0; i < 5; ++i)
    fresh.emplace_back(item(i), texts(i == 2 ? IString("C") : item(i)->iconText()));
  EXPECT_EQ(s.setTextsMany(fresh), 1u);
  EXPECT_TRUE(s.textsOf(item(0)) == before);  // the same block, not only the same texts
  EXPECT_EQ(s.textsOf(item(2))[0], "C");
  const auto ops = s.takeOps(full);
  EXPECT_FALSE(full);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, CnrStore::Op::newTexts);
  EXPECT_EQ(ops[0].object, item(2));
  EXPECT_EQ(ops[0].texts[0], "C");
}

TEST(CnrTextsTest, SameTextsAreTheSameWhateverTheBlock)
{
  using T = CnrStore::Texts;
  const struct {
    const char *name;
    T a, b;
    bool same;
  } cases[] = {
      {"equal texts in two blocks", T(v({"x", "yz", ""})), T(v({"x", "yz", ""})), true},
      {"a text moved to the next one", T(v({"x", "yz"})), T(v({"xy", "z"})), false},
      {"one more text", T(v({"x", "yz"})), T(v({"x", "yz", ""})), false},
      {"a byte differs", T(v({"abc"})), T(v({"abd"})), false},
      {"no texts and none at all", T(std::vector<IString>{}), T(), false},
      {"none and none", T(), T(), true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.a.sameAs(c.b), c.same) << c.name;
    EXPECT_EQ(c.b.sameAs(c.a), c.same) << c.name;
  }
}

TEST_F(CnrStoreTest, MovesWithinTheTreeButNeverUnderItself)
{
  CnrStore s;
  addAll(s);
  ASSERT_TRUE(s.move(item(1), item(0), nullptr, true));  // b under a
  ASSERT_TRUE(s.move(item(2), item(1), nullptr, true));  // c under b
  EXPECT_FALSE(s.move(item(0), item(2), nullptr, true));  // a under its grandchild
  EXPECT_FALSE(s.move(item(0), item(0), nullptr, true));
  ASSERT_TRUE(s.move(item(4), nullptr, nullptr, false));  // e first
  EXPECT_EQ(names(s.objects()), v({"e", "a", "b", "c", "d"}));
}

TEST_F(CnrStoreTest, SelectionStylesDecideHowManyStaySelected)
{
  struct Case {
    CnrStore::Selection style;
    std::size_t selectedAfterThree;
  } cases[] = {
      {CnrStore::Selection::single, 1},
      {CnrStore::Selection::extended, 3},
      {CnrStore::Selection::multiple, 3},
  };
  for (const Case &c : cases) {
    CnrStore s;
    addAll(s);
    s.setSelection(c.style);
    for (int i : {0, 2, 4})
      s.setEmphasis(item(i), Emphasis::selected, true);
    auto selected = s.objectsWhere(
        [](const CnrStore &st, ICnrObj *o) { return st.hasEmphasisLocked(o, Emphasis::selected); });
    EXPECT_EQ(selected.size(), c.selectedAfterThree);
    if (c.style == CnrStore::Selection::single) {
      EXPECT_EQ(selected.front(), item(4));  // the last chosen
    }
  }

  // Going to single selection keeps the first selected object only.
  CnrStore s;
  addAll(s);
  for (int i : {3, 1})
    s.setEmphasis(item(i), Emphasis::selected, true);
  s.setSelection(CnrStore::Selection::single);
  EXPECT_TRUE(s.hasEmphasis(item(1), Emphasis::selected));
  EXPECT_FALSE(s.hasEmphasis(item(3), Emphasis::selected));
}

TEST_F(CnrStoreTest, NotesTellTheHandlersOfEveryChangeOfSelectionAndCursor)
{
  CnrStore s;
  int announced = 0;
  s.setCallbacks(nullptr, [&] { ++announced; });
  addAll(s);
  s.setEmphasis(item(0), Emphasis::cursored, true);
  s.setEmphasis(item(1), Emphasis::cursored, true, Origin::view);  // the user moved it
  s.setEmphasis(item(1), Emphasis::selected, true);
  s.setEmphasis(item(1), Emphasis::selected, true);  // no change, no note
  EXPECT_EQ(announced, 1);                           // once until taken

  auto notes = s.takeNotes();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_TRUE(notes[0].kind == CnrStore::Note::cursoredChange && notes[0].object == item(0) && notes[0].on);
  EXPECT_TRUE(notes[1].kind == CnrStore::Note::cursoredChange && notes[1].object == item(0) && !notes[1].on);
  EXPECT_TRUE(notes[2].kind == CnrStore::Note::cursoredChange && notes[2].object == item(1) && notes[2].on);
  EXPECT_TRUE(notes[3].kind == CnrStore::Note::selectedChange && notes[3].on);

  // Notes of an object that leaves go with it, and so does the cursor.
  s.setEmphasis(item(2), Emphasis::selected, true);
  s.setEmphasis(item(2), Emphasis::cursored, true);
  s.remove(item(2));
  for (const auto &note : s.takeNotes())
    EXPECT_NE(note.object, item(2));
  EXPECT_EQ(s.cursored(), nullptr);
}

TEST_F(CnrStoreTest, TheWindowsPickOfACursorYieldsToAShownOne)
{
  CnrStore s;
  addAll(s);
  EXPECT_TRUE(s.setCursorIfNoneShown(item(0), Origin::view));  // none yet
  EXPECT_EQ(s.cursored(), item(0));

  s.setEmphasis(item(3), Emphasis::cursored, true);
  EXPECT_FALSE(s.setCursorIfNoneShown(item(0), Origin::view));
  EXPECT_EQ(s.cursored(), item(3));

  s.setFiltered(item(3), true);  // a hidden cursor gives way
  EXPECT_TRUE(s.setCursorIfNoneShown(item(1), Origin::view));
  EXPECT_EQ(s.cursored(), item(1));

  auto stranger = std::make_unique<Item>("x");
  EXPECT_FALSE(s.setCursorIfNoneShown(stranger.get(), Origin::view));
}

TEST_F(CnrStoreTest, TheWindowGetsBatchesOfChangesAndOneRereadForBigOnes)
{
  CnrStore s;
  int announced = 0;
  s.setCallbacks([&] { ++announced; }, nullptr);
  addAll(s);
  s.setFiltered(item(3), true);
  bool full = false;
  s.takeOps(full);
  EXPECT_TRUE(full);  // a filter change rereads the shown tree
  EXPECT_EQ(announced, 1);

  // A new object goes after the nearest shown sibling, past hidden ones.
  Item f("f");
  s.add(&f, nullptr, texts("f"));
  s.setFiltered(&f, false);                                     // no change
  s.setEmphasis(item(0), Emphasis::selected, true);             // from the program: shown
  s.setEmphasis(item(1), Emphasis::selected, true, Origin::view);  // from the window: shown there already
  s.remove(item(3));                                            // hidden: nothing to show
  auto ops = s.takeOps(full);
  EXPECT_FALSE(full);
  EXPECT_EQ(announced, 2);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind, CnrStore::Op::insertRow);
  EXPECT_EQ(ops[0].after, item(4));
  EXPECT_EQ(ops[1].kind, CnrStore::Op::newFlags);
  EXPECT_EQ(ops[1].object, item(0));

  // What the window reads: shown objects only, a parent before its children.
  s.move(item(1), item(0), nullptr, true);
  s.setFiltered(item(4), true);
  std::vector<ICnrObj *> shown;
  for (const auto &row : s.shown().rows)
    shown.push_back(row.object);
  EXPECT_EQ(names(shown), v({"a", "b", "c", "f"}));
}

TEST_F(CnrStoreTest, SortIsStableAndKeepsObjectsAddedWhileItRan)
{
  CnrStore s;
  std::vector<std::unique_ptr<Item>> keyed;
  int keys[] = {3, 1, 2, 1, 3};
  for (int i = 0; i < 5; ++i) {
    keyed.push_back(std::make_unique<Item>(IString("k") + IString(i), keys[i]));
    s.add(keyed.back().get(), nullptr, texts("x"));
  }
  Item late("late", 0);
  bool added = false;
  s.sort([&](ICnrObj *a, ICnrObj *b) {
    if (!added) {
      // Another change while the sort works on its copy.
      added = true;
      s.add(&late, nullptr, texts("late"));
    }
    return static_cast<Item *>(a)->key - static_cast<Item *>(b)->key;
  });
  EXPECT_EQ(names(s.objects()), v({"k1", "k3", "k2", "k0", "k4", "late"}));
}

TEST_F(CnrStoreTest, FilterAppliesItsAnswersInOneStepAndMayShowObjectsItself)
{
  CnrStore s;
  addAll(s);
  s.setFiltered(item(0), true);
  int calls = 0;
  s.filter([&](ICnrObj *o) {
    ++calls;
    if (o == item(0))
      s.setFiltered(o, false);  // the test may show an object first
    return o != item(2);
  });
  EXPECT_EQ(calls, 5);
  EXPECT_FALSE(s.isFiltered(item(0)));
  EXPECT_TRUE(s.isFiltered(item(2)));
  EXPECT_FALSE(s.isShown(item(2)));
}

TEST_F(CnrStoreTest, ApplyStopsWhenAskedAndSkipsObjectsTakenOutOnTheWay)
{
  CnrStore s;
  addAll(s);
  std::vector<IString> seen;
  bool completed = s.apply([&](ICnrObj *o) {
    seen.push_back(o->iconText());
    if (o == item(1))
      s.remove(item(2));
    return o != item(3);
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(seen, v({"a", "b", "d"}));
}

TEST_F(CnrStoreTest, TakingObjectsOutWaitsForAWalkOfAnotherThread)
{
  // While a sort calls its compare with an object, no other thread can
  // take that object out (and delete it).
  CnrStore s;
  std::vector<std::unique_ptr<Item>> many;
  for (int i = 0; i < 3000; ++i) {
    many.push_back(std::make_unique<Item>("x", (i * 7919) % 3001));
    s.add(many.back().get(), nullptr, texts("x"));
  }
  ICnrObj *victim = many[1500].get();
  std::atomic<bool> started{false}, removed{false}, usedAfterRemoval{false};
  std::thread remover;
  int compares = 0;
  s.sort([&](ICnrObj *a, ICnrObj *b) {
    if (!started.exchange(true))
      remover = std::thread([&] {
        s.remove(victim);
        removed = true;
      });
    if (removed && (a == victim || b == victim))
      usedAfterRemoval = true;
    // A chance for the remover on one core; beside busy threads each yield
    // gives up a whole time slice, so not at every compare.
    if (++compares % 64 == 0) std::this_thread::yield();
    return static_cast<Item *>(a)->key - static_cast<Item *>(b)->key;
  });
  remover.join();
  EXPECT_FALSE(usedAfterRemoval);
  EXPECT_FALSE(s.contains(victim));
  EXPECT_EQ(s.count(), 2999u);
}

// The window's index of its rows: entries added, replaced and taken out in
// a random order (neighbouring addresses, so that runs of taken slots wrap
// around the table's end and removals move entries back) always find what
// a plain map finds.
TEST(PointerIndexTest, FindsWhatAMapFindsThroughAddsAndRemovals)
{
  std::vector<int> values(5000);
  std::vector<char> keys(5000);
  kvt::ui::PointerIndex<int> index;
  std::unordered_map<const void *, int *> expected;
  std::mt19937 random(44);
  for (int round = 0; round < 200000; ++round) {
    const std::size_t k = random() % (round < 100000 ? 5000 : 300);
    const void *key = &keys[k];
    switch (random() % 3) {
    case 0:
    case 1: {
      int *value = &values[random() % values.size()];
      index.insert(key, value);
      expected[key] = value;
      break;
    }
    case 2:
      EXPECT_EQ(index.erase(key), expected.erase(key) == 1);
      break;
    }
    if (round % 997 == 0) {
      ASSERT_EQ(index.size(), expected.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        auto it = expected.find(&keys[i]);
        ASSERT_EQ(index.find(&keys[i]), it == expected.end() ? nullptr : it->second) << "key " << i << " round " << round;
      }
    }
  }
  std::size_t visited = 0;
  index.forEach([&](int *) { ++visited; });
  EXPECT_EQ(visited, expected.size());
  index.clear();
  EXPECT_EQ(index.find(&keys[0]), nullptr);
  EXPECT_EQ(index.size(), 0u);
}

// The slots that the window's rows and the store's entries live in: slots
// given back in two blocks serve the next takes, last given first, and
// every other value stays at its address with its value.
TEST(BlockSlotsTest, SlotsGivenBackServeTheNextTakesAndNothingElseMoves)
{
  struct Value {
    int number = -1;
    std::string text;
  };
  kvt::ui::BlockSlots<Value> slots;
  const std::size_t taken = kvt::ui::BlockSlots<Value>::slotsPerBlock + 10;
  std::vector<Value *> values;
  for (std::size_t i = 0; i < taken; ++i) {
    Value *value = slots.take();
    EXPECT_EQ(value->number, -1);
    *value = {static_cast<int>(i), std::string(40, 'a')};
    values.push_back(value);
  }
  ASSERT_EQ(slots.count(), taken);
  EXPECT_EQ(&slots[taken - 1], values.back());

  const std::size_t givenBack[] = {3, taken - 2};
  for (std::size_t i : givenBack) {
    slots.giveBack(values[i]);
    EXPECT_EQ(slots[i].number, -1);
    EXPECT_TRUE(slots[i].text.empty());
  }
  EXPECT_EQ(slots.count(), taken);
  EXPECT_EQ(slots.take(), values[taken - 2]);
  EXPECT_EQ(slots.take(), values[3]);
  EXPECT_EQ(slots.count(), taken);
  for (std::size_t i = 0; i < taken; ++i) {
    if (i == 3 || i == taken - 2)
      continue;
    ASSERT_EQ(&slots[i], values[i]);
    ASSERT_EQ(values[i]->number, static_cast<int>(i));
  }
  EXPECT_EQ(slots.take(), &slots[taken]);

  slots.clear();
  EXPECT_EQ(slots.count(), 0u);
  EXPECT_EQ(slots.take()->number, -1);
  EXPECT_EQ(slots.count(), 1u);
}
