#include "platform/base/ikeycollection.h"
#include "platform/base/iqueue.h"
#include "platform/base/isequence.h"
#include "platform/base/iset.h"
#include "platform/base/istring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <new>
#include <string>
#include <vector>

// Allocation failure on demand: the next allocation of failingBytes bytes
// on this thread throws, as it would where memory runs out.
namespace {
thread_local std::size_t failingBytes = 0;
}  // namespace

// Not inlined: a caller sees a new and a delete, never malloc and free.
[[gnu::noinline]] void *operator new(std::size_t size) {
  if (size == failingBytes && size != 0) {
    failingBytes = 0;
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {


template <class Collection> auto contents(const Collection &c) {
  std::vector<std::decay_t<decltype(*c.begin())>> out;
  typename Collection::Cursor cursor(c);
  forCursor(cursor) out.push_back(c.elementAt(cursor));
  return out;
}

using Strings = std::vector<IString>;

TEST(ISet, KeepsInsertionOrderAndEachElementOnce) {
  ISet<IString> set(100);
  EXPECT_TRUE(set.add("BOOK"));
  EXPECT_TRUE(set.add("BKSHELF"));
  EXPECT_TRUE(set.add("ABC"));
  EXPECT_FALSE(set.add("BOOK"));
  EXPECT_EQ(contents(set), (Strings{"BOOK", "BKSHELF", "ABC"}));
  EXPECT_TRUE(set.contains("ABC"));
  EXPECT_TRUE(set.remove("BKSHELF"));
  EXPECT_FALSE(set.remove("BKSHELF"));
  EXPECT_EQ(contents(set), (Strings{"BOOK", "ABC"}));

  ISet<IString> copy = set;  // sets are passed by value
  copy.add("NEW");
  EXPECT_EQ(set.numberOfElements(), 2u);
  EXPECT_EQ(copy.numberOfElements(), 3u);

  IGSetCursor<IString, ICOps<IString>> cursor(set);
  EXPECT_FALSE(set.add("ABC", cursor));
  EXPECT_EQ(set.elementAt(cursor), "ABC");
}

TEST(ICollection, CursorsSurviveOtherChangesAndFailWhenTheirElementGoes) {
  ISet<int> set;
  for (int i = 1; i <= 4; ++i) set.add(i);
  ISet<int>::Cursor a(set), b(set);
  set.locate(2, a);
  set.locate(3, b);
  set.remove(3);
  EXPECT_FALSE(b.isValid());
  EXPECT_THROW(set.elementAt(b), IInvalidRequest);
  set.add(5);
  EXPECT_EQ(set.elementAt(a), 2);
  EXPECT_TRUE(a.setToNext());
  EXPECT_EQ(a.element(), 4);
  EXPECT_TRUE(a.setToPrevious());
  EXPECT_EQ(a.element(), 2);

  // Removing while walking: removeAt leaves the cursor invalid, so walk on
  // from a copy taken before.
  ISet<int>::Cursor walk(set);
  for (walk.setToFirst(); walk.isValid();) {
    ISet<int>::Cursor here = walk;
    walk.setToNext();
    if (set.elementAt(here) % 2 == 0) set.removeAt(here);
  }
  EXPECT_EQ(contents(set), (std::vector<int>{1, 5}));

  ISet<int> other;
  ISet<int>::Cursor foreign(other);
  foreign.setToFirst();
  EXPECT_THROW(set.elementAt(foreign), IInvalidRequest);
  EXPECT_THROW(other.firstElement(), IInvalidRequest);

  auto doomed = std::make_unique<ISet<int>>();
  doomed->add(1);
  ISet<int>::Cursor orphan(*doomed);
  orphan.setToFirst();
  doomed.reset();
  EXPECT_FALSE(orphan.isValid());
}

TEST(ISequence, CountsPositionsFromOne) {
  ISequenceAsList<IString> seq;
  seq.add("b");
  seq.addAsFirst("a");
  seq.addAsLast("d");
  seq.addAtPosition(3, "c");
  seq.addAtPosition(5, "e");
  EXPECT_EQ(contents(seq), (Strings{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(seq.elementAtPosition(1), "a");
  EXPECT_EQ(seq.elementAtPosition(5), "e");
  EXPECT_THROW(seq.elementAtPosition(0), IInvalidParameter);
  EXPECT_THROW(seq.elementAtPosition(6), IInvalidParameter);
  EXPECT_THROW(seq.addAtPosition(7, "x"), IInvalidParameter);
  seq.add("a");  // a sequence keeps duplicates
  ISequence<IString>::Cursor cursor(seq);
  seq.setToPosition(4, cursor);
  EXPECT_EQ(seq.elementAt(cursor), "d");
  EXPECT_EQ(seq.position(cursor), 4u);
  seq.removeAtPosition(2);
  seq.removeFirst();
  seq.removeLast();
  seq.replaceAtPosition(1, "C");
  EXPECT_EQ(contents(seq), (Strings{"C", "d", "e"}));
  EXPECT_EQ(seq.position(cursor), 2u);
  EXPECT_EQ(seq.lastElement(), "e");
}

TEST(IQueue, IsFirstInFirstOut) {
  IQueue<IString> queue(100);
  queue.add("one\r\n");
  queue.enqueue("two\r\n");
  EXPECT_EQ(queue.dequeue(), "one\r\n");
  IString next;
  queue.dequeue(next);
  EXPECT_EQ(next, "two\r\n");
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_THROW(queue.dequeue(), IInvalidRequest);
}

struct Record {
  IString keyField;
  int id;
};
const IString &key(Record *const &r) { return r->keyField; }

std::vector<int> ids(const auto &collection) {
  std::vector<int> out;
  for (Record *r : collection) out.push_back(r->id);
  return out;
}

TEST(IKeyBag, FindsAllElementsOfAKeyInOrder) {
  Record a{"A", 1}, b1{"B", 2}, c{"C", 3}, b2{"B", 4}, b3{"B", 5};
  IKeyBag<Record *, IString> bag(200);
  for (Record *r : {&a, &b1, &c, &b2, &b3}) EXPECT_TRUE(bag.add(r));
  EXPECT_EQ(ids(bag), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(bag.numberOfElementsWithKey("B"), 3u);
  EXPECT_TRUE(bag.containsElementWithKey("C"));
  EXPECT_FALSE(bag.containsElementWithKey("c"));  // exact text

  std::vector<int> found;
  IKeyBag<Record *, IString>::Cursor cursor(bag);
  for (bool ok = bag.locateElementWithKey("B", cursor); ok; ok = bag.locateNextElementWithKey("B", cursor))
    found.push_back(bag.elementAt(cursor)->id);
  EXPECT_EQ(found, (std::vector<int>{2, 4, 5}));
  EXPECT_FALSE(cursor.isValid());
  EXPECT_FALSE(bag.locateElementWithKey("Z", cursor));

  EXPECT_EQ(bag.elementWithKey("B")->id, 2);
  EXPECT_THROW(bag.elementWithKey("Z"), IInvalidRequest);
  EXPECT_TRUE(bag.removeElementWithKey("B"));
  EXPECT_EQ(bag.elementWithKey("B")->id, 4);
  bag.locateElementWithKey("C", cursor);
  bag.removeAt(cursor);
  EXPECT_EQ(ids(bag), (std::vector<int>{1, 4, 5}));
  EXPECT_EQ(bag.removeAllElementsWithKey("B"), 2u);
  EXPECT_EQ(bag.removeAllElementsWithKey("B"), 0u);
  EXPECT_EQ(ids(bag), (std::vector<int>{1}));

  IKeyBag<Record *, IString> copy = bag;  // the copy has its own index
  bag.removeAll();
  EXPECT_TRUE(copy.containsElementWithKey("A"));
  EXPECT_FALSE(bag.containsElementWithKey("A"));
}

TEST(IKeySet, RefusesASecondElementWithAKey) {
  Record first{"N", 1}, second{"N", 2};
  IKeySet<Record *, IString> set(50);
  EXPECT_TRUE(set.add(&first));
  IKeySet<Record *, IString>::Cursor cursor(set);
  EXPECT_FALSE(set.add(&second, cursor));
  EXPECT_EQ(set.elementAt(cursor)->id, 1);
  EXPECT_FALSE(set.addOrReplaceElementWithKey(&second));
  EXPECT_EQ(set.elementWithKey("N")->id, 2);
  EXPECT_EQ(set.numberOfElements(), 1u);
}

TEST(IKeyBag, AddUnlessKeyPresentAddsOnlyANewKey) {
  Record a{"A", 1}, b{"B", 2}, a2{"A", 3}, c{"C", 4};
  IKeyBag<Record *, IString> bag;
  IKeySortedBag<Record *, IString> sorted;
  for (Record *r : {&b, &a, &a2, &c}) {
    EXPECT_EQ(bag.addUnlessKeyPresent(r), r != &a2) << r->id;
    EXPECT_EQ(sorted.addUnlessKeyPresent(r), r != &a2) << r->id;
  }
  EXPECT_EQ(ids(bag), (std::vector<int>{2, 1, 4}));
  EXPECT_EQ(ids(sorted), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(bag.numberOfElementsWithKey("A"), 1u);
  EXPECT_TRUE(bag.add(&a2));  // add still takes a second one
  EXPECT_EQ(bag.numberOfElementsWithKey("A"), 2u);
}

TEST(IKeySortedBag, OrdersByKeyBytesAndKeepsEqualKeysInAddedOrder) {
  Record r[] = {{"b", 1}, {"B", 2}, {"a", 3}, {"b", 4}, {"\xe9", 5}, {"A", 6}};
  IKeySortedBag<Record *, IString> bag;
  for (Record &x : r) bag.add(&x);
  EXPECT_EQ(ids(bag), (std::vector<int>{6, 2, 3, 1, 4, 5}));
  IKeySortedSet<Record *, IString> set;
  for (Record &x : r) set.add(&x);
  EXPECT_EQ(ids(set), (std::vector<int>{6, 2, 3, 1, 5}));
}

std::vector<int> idsWithKey(const IKeyBag<Record *, IString> &bag, const IString &k) {
  std::vector<int> found;
  IKeyBag<Record *, IString>::Cursor cursor(bag);
  for (bool ok = bag.locateElementWithKey(k, cursor); ok; ok = bag.locateNextElementWithKey(k, cursor))
    found.push_back(bag.elementAt(cursor)->id);
  return found;
}

TEST(IKeyBag, RemovingAnyElementOfAKeyKeepsTheOthersInOrder) {
  for (int gone = 1; gone <= 4; ++gone) {
    Record r[] = {{"K", 1}, {"K", 2}, {"X", 9}, {"K", 3}, {"K", 4}};
    IKeyBag<Record *, IString> bag;
    for (Record &x : r) bag.add(&x);
    IKeyBag<Record *, IString>::Cursor cursor(bag);
    for (bool ok = bag.locateElementWithKey("K", cursor); ok; ok = bag.locateNextElementWithKey("K", cursor))
      if (bag.elementAt(cursor)->id == gone) break;
    bag.removeAt(cursor);
    std::vector<int> expected;
    for (int id = 1; id <= 4; ++id)
      if (id != gone) expected.push_back(id);
    EXPECT_EQ(idsWithKey(bag, "K"), expected) << gone;
    EXPECT_EQ(bag.numberOfElementsWithKey("K"), 3u) << gone;
    Record *const *even = bag.findElementWithKey("K", [](Record *x) { return x->id % 2 == 0; });
    ASSERT_NE(even, nullptr);
    EXPECT_EQ((*even)->id, gone == 2 ? 4 : 2) << gone;
  }
}

TEST(IKeyBag, ManyKeysStayFoundThroughGrowthRemovalsAndReindex) {
  // Enough keys to grow the hashed index several times; removals close up
  // runs of neighbouring slots and move entries.
  std::vector<Record> r;
  for (int i = 0; i < 2000; ++i) r.push_back({"K" + IString(i % 1000), i});
  IKeyBag<Record *, IString> bag;
  for (Record &x : r) bag.add(&x);
  for (int i = 0; i < 1000; i += 3) EXPECT_EQ(bag.removeAllElementsWithKey("K" + IString(i)), 2u);
  for (int i = 1; i < 1000; i += 3) EXPECT_TRUE(bag.removeElementWithKey("K" + IString(i)));
  const auto check = [&](const char *when) {
    for (int i = 0; i < 1000; ++i) {
      const std::vector<int> expected = i % 3 == 0 ? std::vector<int>{} : i % 3 == 1 ? std::vector<int>{i + 1000}
                                                                                     : std::vector<int>{i, i + 1000};
      EXPECT_EQ(idsWithKey(bag, "K" + IString(i)), expected) << when << " " << i;
    }
  };
  check("after removals");
  EXPECT_EQ(bag.numberOfElements(), 2000u - 2 * 334 - 333);
  for (Record &x : r) x.keyField = "N" + x.keyField;
  bag.reindex();
  for (Record &x : r) x.keyField = x.keyField.subString(2);
  bag.reindex();
  check("after reindex");
}

TEST(IKeyBag, KeysStayFoundAroundTheSizeWhereTheIndexTakesATable) {
  // Small bags are searched without a table; the table comes with the
  // seventeenth key. Each size: two elements a key, every third key
  // removed, keys added again, then the whole bag emptied key by key.
  for (int keys : {1, 2, 15, 16, 17, 18, 33, 100}) {
    std::vector<Record> r;
    for (int i = 0; i < 2 * keys; ++i) r.push_back({"S" + IString(i % keys), i});
    IKeyBag<Record *, IString> bag(keys % 2 ? 0 : static_cast<unsigned long>(keys));
    for (Record &x : r) bag.add(&x);
    for (int i = 0; i < keys; ++i) EXPECT_EQ(idsWithKey(bag, "S" + IString(i)), (std::vector<int>{i, i + keys})) << keys;
    EXPECT_FALSE(bag.containsElementWithKey("S" + IString(keys))) << keys;
    for (int i = 0; i < keys; i += 3) EXPECT_EQ(bag.removeAllElementsWithKey("S" + IString(i)), 2u) << keys;
    for (int i = 0; i < keys; ++i)
      EXPECT_EQ(bag.numberOfElementsWithKey("S" + IString(i)), i % 3 == 0 ? 0u : 2u) << keys << " " << i;
    for (int i = 0; i < keys; i += 3) bag.add(&r[static_cast<std::size_t>(i)]);
    for (int i = 0; i < keys; ++i)
      EXPECT_EQ(idsWithKey(bag, "S" + IString(i)), (i % 3 == 0 ? std::vector<int>{i} : std::vector<int>{i, i + keys}))
          << keys << " " << i;
    for (int i = keys - 1; i >= 0; --i) EXPECT_GE(bag.removeAllElementsWithKey("S" + IString(i)), 1u) << keys;
    EXPECT_EQ(bag.numberOfElements(), 0u) << keys;
    EXPECT_FALSE(bag.containsElementWithKey("S0")) << keys;
  }
}

// A bag whose KeyOf gives the key an element holds refers to that key: it
// must follow the first element of a key when that one is removed or
// replaced and then freed, and remove an element whose key changed.
struct HeldKeyOf {
  const IString &operator()(Record *const &r) const { return r->keyField; }
};
using HeldBag = IKeyBag<Record *, IString, HeldKeyOf>;

TEST(IKeyBag, HeldKeysFollowTheirElementsThroughRemovalReplacementAndKeyChange) {
  for (int keys : {3, 20, 200}) {  // searched without a table, with one, grown
    std::vector<std::unique_ptr<Record>> r;
    for (int i = 0; i < 3 * keys; ++i) r.push_back(std::make_unique<Record>(Record{"H" + IString(i % keys), i}));
    HeldBag bag;
    for (auto &x : r) bag.add(x.get());
    const auto idsOf = [&](int k) {
      std::vector<int> found;
      HeldBag::Cursor cursor(bag);
      const IString key = "H" + IString(k);
      for (bool ok = bag.locateElementWithKey(key, cursor); ok; ok = bag.locateNextElementWithKey(key, cursor))
        found.push_back(bag.elementAt(cursor)->id);
      return found;
    };
    // The first of every key goes and is freed; the first of every other
    // key is replaced by a fresh element and freed.
    std::vector<std::unique_ptr<Record>> fresh;
    for (int k = 0; k < keys; ++k) {
      HeldBag::Cursor cursor(bag);
      ASSERT_TRUE(bag.locateElementWithKey("H" + IString(k), cursor));
      bag.removeAt(cursor);
      r[static_cast<std::size_t>(k)].reset();
      if (k % 2 == 0) {
        fresh.push_back(std::make_unique<Record>(Record{"H" + IString(k), 1000 + k}));
        EXPECT_FALSE(bag.addOrReplaceElementWithKey(fresh.back().get()));
        r[static_cast<std::size_t>(k + keys)].reset();
      }
    }
    for (int k = 0; k < keys; ++k)
      EXPECT_EQ(idsOf(k), (k % 2 == 0 ? std::vector<int>{1000 + k, k + 2 * keys} : std::vector<int>{k + keys, k + 2 * keys}))
          << keys << " " << k;
    // The last element of a key is still removed from its place after its
    // key changed.
    ASSERT_TRUE(bag.removeElementWithKey("H1"));
    Record *moved = r[static_cast<std::size_t>(1 + 2 * keys)].get();
    HeldBag::Cursor cursor(bag);
    for (cursor.setToFirst(); bag.elementAt(cursor) != moved; cursor.setToNext()) {}
    moved->keyField = "CHANGED";
    bag.removeAt(cursor);
    EXPECT_FALSE(bag.containsElementWithKey("H1")) << keys;
    for (int k = 2; k < keys; ++k) EXPECT_EQ(bag.numberOfElementsWithKey("H" + IString(k)), 2u) << keys << " " << k;
    EXPECT_FALSE(bag.containsElementWithKey("CHANGED")) << keys;
  }
}

TEST(IKeyBag, FindElementWithKeyStopsAtTheFirstThatIsWanted) {
  Record a{"A", 1}, b1{"B", 2}, b2{"B", 3}, b3{"B", 4};
  IKeyBag<Record *, IString> bag;
  for (Record *r : {&a, &b1, &b2, &b3}) bag.add(r);
  std::vector<int> asked;
  Record *const *found = bag.findElementWithKey("B", [&](Record *r) {
    asked.push_back(r->id);
    return r->id >= 3;
  });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ((*found)->id, 3);
  EXPECT_EQ(asked, (std::vector<int>{2, 3}));
  EXPECT_EQ(bag.findElementWithKey("B", [](Record *) { return false; }), nullptr);
  EXPECT_EQ(bag.findElementWithKey("Z", [](Record *) { return true; }), nullptr);
}

TEST(IKeyCollection, ReindexReadsChangedKeysAndKeepsElementsAndCursors) {
  Record r[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  IKeyBag<Record *, IString> bag;
  IKeySet<Record *, IString> set;
  IKeySortedBag<Record *, IString> sorted;
  for (Record &x : r) {
    bag.add(&x);
    set.add(&x);
    sorted.add(&x);
  }
  IKeyBag<Record *, IString>::Cursor onThird(bag);
  bag.locateElementWithKey("c", onThird);
  const char *keys[] = {"z", "y", "z", "x"};
  for (int i = 0; i < 4; ++i) r[i].keyField = keys[i];
  bag.reindex();
  set.reindex();
  sorted.reindex();

  EXPECT_EQ(ids(bag), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(idsWithKey(bag, "z"), (std::vector<int>{1, 3}));
  EXPECT_FALSE(bag.containsElementWithKey("a"));
  ASSERT_TRUE(onThird.isValid());
  EXPECT_EQ(bag.elementAt(onThird)->id, 3);
  EXPECT_EQ(ids(set), (std::vector<int>{1, 2, 4}));  // the second "z" goes
  EXPECT_EQ(set.elementWithKey("z")->id, 1);
  EXPECT_EQ(ids(sorted), (std::vector<int>{4, 2, 1, 3}));
  sorted.add(&r[1]);
  EXPECT_EQ(ids(sorted), (std::vector<int>{4, 2, 2, 1, 3}));
}

// A hashed bag keeps its elements in places of a vector and closes up the
// holes of removed ones when they outnumber the rest; up to 16 elements it
// has no index. Each pattern removes elements of 12 or 300 (40 keys),
// walking with a cursor that moves on from a copy taken before the
// removal, while other cursors stay on kept elements; then elements are
// added again. The bag must agree with a plain vector at each step: order
// both ways, each key's elements, the cursors.
TEST(IKeyBag, RemovalsWhileWalkingKeepOrderKeysAndCursors) {
  struct Pattern {
    const char *name;
    bool (*gone)(int id);
  };
  const Pattern patterns[] = {
      {"every other", [](int id) { return id % 2 == 0; }},
      {"all but every tenth", [](int id) { return id % 10 != 3; }},
      {"ids below 290", [](int id) { return id < 290; }},
      {"ids from 10", [](int id) { return id >= 10; }},
      {"all", [](int) { return true; }},
  };
  for (int size : {12, 300}) {
    for (const Pattern &pattern : patterns) {
      std::vector<std::unique_ptr<Record>> r;
      for (int i = 0; i < size; ++i) r.push_back(std::make_unique<Record>(Record{"W" + IString(i % 40), i}));
      HeldBag bag(10);
      std::vector<Record *> model;
      for (auto &x : r) {
        bag.add(x.get());
        model.push_back(x.get());
      }
      std::vector<std::pair<std::unique_ptr<HeldBag::Cursor>, Record *>> held;
      for (auto &x : r)
        if (!pattern.gone(x->id)) {
          held.emplace_back(std::make_unique<HeldBag::Cursor>(bag), x.get());
          HeldBag::Cursor &on = *held.back().first;
          for (on.setToFirst(); bag.elementAt(on) != x.get(); on.setToNext()) {}
        }
      HeldBag::Cursor walk(bag);
      for (walk.setToFirst(); walk.isValid();) {
        HeldBag::Cursor here = walk;
        walk.setToNext();
        if (pattern.gone(bag.elementAt(here)->id)) bag.removeAt(here);
      }
      std::erase_if(model, [&](Record *x) { return pattern.gone(x->id); });
      const auto agree = [&](const char *when) {
        std::vector<int> forward, backward, expected;
        for (Record *x : model) expected.push_back(x->id);
        HeldBag::Cursor c(bag);
        forCursor(c) forward.push_back(bag.elementAt(c)->id);
        for (c.setToLast(); c.isValid(); c.setToPrevious()) backward.insert(backward.begin(), bag.elementAt(c)->id);
        EXPECT_EQ(ids(bag), expected) << size << " " << pattern.name << " " << when;
        EXPECT_EQ(forward, expected) << size << " " << pattern.name << " " << when;
        EXPECT_EQ(backward, expected) << size << " " << pattern.name << " " << when;
        EXPECT_EQ(bag.numberOfElements(), model.size()) << size << " " << pattern.name << " " << when;
        if (!model.empty()) {
          EXPECT_EQ(bag.firstElement(), model.front()) << size << " " << pattern.name << " " << when;
          EXPECT_EQ(bag.lastElement(), model.back()) << size << " " << pattern.name << " " << when;
        }
        for (int k = 0; k < 40; ++k) {
          std::vector<int> withKey;
          for (Record *x : model)
            if (x->keyField == "W" + IString(k)) withKey.push_back(x->id);
          std::vector<int> found;
          const IString key = "W" + IString(k);
          for (bool ok = bag.locateElementWithKey(key, c); ok; ok = bag.locateNextElementWithKey(key, c))
            found.push_back(bag.elementAt(c)->id);
          EXPECT_EQ(found, withKey) << size << " " << pattern.name << " " << when << " " << k;
        }
        for (auto &[cursor, record] : held) {
          ASSERT_TRUE(cursor->isValid()) << size << " " << pattern.name << " " << when;
          EXPECT_EQ(bag.elementAt(*cursor), record) << size << " " << pattern.name << " " << when;
        }
      };
      agree("after the walk");
      // Added again: they come after the kept ones, also where the holes at
      // the end were dropped.
      for (auto &x : r)
        if (pattern.gone(x->id) && x->id % 3 == 0) {
          bag.add(x.get());
          model.push_back(x.get());
        }
      agree("after adding again");
      HeldBag copy = bag;
      EXPECT_EQ(ids(copy), ids(bag)) << pattern.name;
      // Removed by key, one at a time from the front of each key.
      for (int k = 0; k < 40; k += 2) {
        while (bag.removeElementWithKey("W" + IString(k))) {}
        std::erase_if(model, [&](Record *x) { return x->keyField == "W" + IString(k); });
      }
      std::erase_if(held, [](auto &h) { return !h.first->isValid(); });
      agree("after removals by key");
      bag.removeAll();
      model.clear();
      held.clear();
      agree("emptied");
      for (auto &x : r)
        if (x->id % 7 == 0) {
          bag.add(x.get());
          model.push_back(x.get());
        }
      agree("filled again");
      EXPECT_EQ(ids(copy).size(), copy.numberOfElements()) << pattern.name;
    }
  }
}

// Bags of values whose key function gives the key an element holds.
struct Entry {
  IString name;
  int id = 0;
};
struct EntryName {
  const IString &operator()(const Entry &e) const { return e.name; }
};
using EntryBag = IKeyBag<Entry, IString, EntryName>;

// The key passed may be the very key of an element the call removes: it
// still names every element of the key. 12 elements (no index) and 40, the
// key taken from the first and from the last element of the key.
TEST(IKeyBag, RemovesAllOfAKeyNamedByOneOfItsOwnElements) {
  for (int size : {12, 40}) {
    for (bool fromLast : {false, true}) {
      EntryBag bag;
      for (int i = 0; i < size; ++i) bag.add({i % 4 == 1 ? IString("K") : "X" + IString(i), i});
      EntryBag::Cursor on(bag);
      ASSERT_TRUE(bag.locateElementWithKey("K", on));
      while (fromLast && bag.numberOfElementsWithKey("K") > 1) {
        EntryBag::Cursor next = on;
        if (!bag.locateNextElementWithKey("K", next)) break;
        on = next;
      }
      EXPECT_EQ(bag.removeAllElementsWithKey(bag.elementAt(on).name), static_cast<unsigned long>(size / 4))
          << size << " " << fromLast;
      EXPECT_FALSE(bag.containsElementWithKey("K")) << size << " " << fromLast;
      EXPECT_EQ(bag.numberOfElements(), static_cast<unsigned long>(size - size / 4)) << size << " " << fromLast;
    }
  }
}

// An element whose copy fails (as an allocation may) when its id is
// failingCopy, and whose key cannot be read when its id is failingKey.
struct Fragile {
  static constexpr int kNone = -1;  // not an id, nor a hole's 0
  static inline int failingCopy = kNone;
  static inline int failingKey = kNone;
  IString name;
  int id = 0;
  Fragile() = default;
  Fragile(IString n, int i) : name(std::move(n)), id(i) {}
  Fragile(const Fragile &other) : name(other.name), id(other.id) {
    if (id == failingCopy) throw std::bad_alloc();
  }
  Fragile &operator=(const Fragile &other) {
    if (other.id == failingCopy) throw std::bad_alloc();
    name = other.name;
    id = other.id;
    return *this;
  }
  Fragile(Fragile &&) noexcept = default;
  Fragile &operator=(Fragile &&) noexcept = default;
};
struct FragileName {
  IString operator()(const Fragile &f) const {
    if (f.id == Fragile::failingKey) throw std::bad_alloc();
    return f.name;
  }
};
using FragileBag = IKeyBag<Fragile, IString, FragileName>;

// An assignment that fails part way, copying the elements or indexing
// them, leaves the bag assigned to as it was: its elements in order, each
// found by its key, its cursor on its element. Bags with holes, small (no
// index) and indexed, both ways.
TEST(IKeyBag, AFailedAssignmentLeavesTheBagAsItWas) {
  const auto filled = [](int size, int firstId) {
    FragileBag bag;
    for (int i = 0; i < size; ++i) bag.add(Fragile("F" + IString((firstId + i) % 7), firstId + i));
    for (int i = 0; i < size / 3; ++i) {
      FragileBag::Cursor c(bag);
      c.setToFirst();
      bag.removeAt(c);
    }
    return bag;
  };
  const auto state = [](const FragileBag &bag) {
    std::vector<std::pair<std::string, int>> out;
    FragileBag::Cursor c(bag);
    forCursor(c) out.emplace_back(bag.elementAt(c).name.str(), bag.elementAt(c).id);
    for (int k = 0; k < 7; ++k) {
      const IString key = "F" + IString(k);
      for (bool ok = bag.locateElementWithKey(key, c); ok; ok = bag.locateNextElementWithKey(key, c))
        out.emplace_back(key.str(), bag.elementAt(c).id);
    }
    return out;
  };
  struct Case {
    const char *fails;
    int *failing;
    int size, from;
  };
  const Case cases[] = {
      {"a copy", &Fragile::failingCopy, 9, 9},  {"a copy", &Fragile::failingCopy, 9, 60},
      {"a copy", &Fragile::failingCopy, 60, 9}, {"a copy", &Fragile::failingCopy, 60, 60},
      {"a key", &Fragile::failingKey, 9, 60},   {"a key", &Fragile::failingKey, 60, 60},
  };
  for (const Case &c : cases) {
    FragileBag bag = filled(c.size, 1);
    const FragileBag source = filled(c.from, 1000);
    FragileBag::Cursor on(bag);
    on.setToLast();
    const int onId = bag.elementAt(on).id;
    const auto before = state(bag);
    *c.failing = 1000 + c.from / 2;
    EXPECT_THROW(bag = source, std::bad_alloc) << c.fails << " " << c.size << " " << c.from;
    *c.failing = Fragile::kNone;
    EXPECT_EQ(state(bag), before) << c.fails << " " << c.size << " " << c.from;
    EXPECT_EQ(bag.numberOfElements(), static_cast<unsigned long>(c.size - c.size / 3)) << c.fails << " " << c.size;
    ASSERT_TRUE(on.isValid()) << c.fails << " " << c.size << " " << c.from;
    EXPECT_EQ(bag.elementAt(on).id, onId) << c.fails << " " << c.size << " " << c.from;
  }
}

// A reindex that cannot read a key part way leaves every element found by
// its key: 40 elements, the key of the 30th failing.
TEST(IKeyBag, AReindexThatFailsLeavesEveryElementFound) {
  FragileBag bag;
  for (int i = 1; i <= 40; ++i) bag.add(Fragile("F" + IString(i % 7), i));
  Fragile::failingKey = 30;
  EXPECT_THROW(bag.reindex(), std::bad_alloc);
  Fragile::failingKey = Fragile::kNone;
  FragileBag::Cursor c(bag);
  for (int k = 0; k < 7; ++k) {
    std::vector<int> found, expected;
    for (int i = 1; i <= 40; ++i)
      if (i % 7 == k) expected.push_back(i);
    const IString key = "F" + IString(k);
    for (bool ok = bag.locateElementWithKey(key, c); ok; ok = bag.locateNextElementWithKey(key, c))
      found.push_back(bag.elementAt(c).id);
    EXPECT_EQ(found, expected) << k;
  }
  bag.add(Fragile("F0", 41));
  EXPECT_EQ(bag.numberOfElementsWithKey("F0"), 6u);
}

// A removal whose one allocation (the room to mark a hole) fails leaves the
// bag as it was: the element in its place, found by its key, the cursor on
// it; it removes once memory is there. 12 records (no index) and 130 (an
// index), each way of removing.
TEST(IKeyBag, ARemovalThatCannotAllocateLeavesTheBagAsItWas) {
  enum class Way { cursor, key, allOfKey };
  for (int size : {12, 130}) {
    for (Way way : {Way::cursor, Way::key, Way::allOfKey}) {
      std::vector<Record> r;
      for (int i = 0; i < size; ++i) r.push_back({"R" + IString(i % 5), i});
      HeldBag bag;
      for (Record &x : r) bag.add(&x);
      const auto state = [&] {
        std::vector<int> out = ids(bag);
        HeldBag::Cursor c(bag);
        for (int k = 0; k < 5; ++k) {
          const IString key = "R" + IString(k);
          for (bool ok = bag.locateElementWithKey(key, c); ok; ok = bag.locateNextElementWithKey(key, c))
            out.push_back(bag.elementAt(c)->id);
        }
        return out;
      };
      HeldBag::Cursor on(bag);
      on.setToFirst();  // the first place: its removal leaves a hole
      const IString key = "R0";
      const auto remove = [&] {
        if (way == Way::cursor) bag.removeAt(on);
        else if (way == Way::key) bag.removeElementWithKey(key);
        else bag.removeAllElementsWithKey(key);
      };
      const std::vector<int> before = state();
      bool failed = false;
      failingBytes = (static_cast<std::size_t>(size) + 63) / 64 * sizeof(std::uint64_t);
      try {
        remove();
      } catch (const std::bad_alloc &) {
        failed = true;
      }
      failingBytes = 0;
      const int row = size * 10 + static_cast<int>(way);
      ASSERT_TRUE(failed) << row;
      EXPECT_EQ(state(), before) << row;
      ASSERT_TRUE(on.isValid()) << row;
      EXPECT_EQ(bag.elementAt(on), &r[0]) << row;
      remove();
      EXPECT_FALSE(on.isValid()) << row;
      EXPECT_EQ(bag.numberOfElementsWithKey(key), way == Way::allOfKey ? 0u : static_cast<unsigned long>((size + 4) / 5 - 1))
          << row;
      EXPECT_EQ(ids(bag).front(), 1) << row;
    }
  }
}

struct Numbered {
  std::uint64_t key;
  int id;
};
struct NumberOf {
  std::uint64_t operator()(const Numbered &n) const { return n.key; }
};

TEST(IKeyBag, NumericKeysStayFoundInTablesOfAnySize) {
  // An integer key hashes to itself, and a table made for a count need not
  // be a power of two: keys in a run and keys alike in their low bits,
  // added and removed at random, so that probes and the runs that removals
  // close up wrap round the table's end; every key is then counted.
  std::mt19937 random(7);
  for (const unsigned long reserved : {0ul, 40ul, 1000ul, 3001ul})
    for (const std::uint64_t spacing : {std::uint64_t{1}, std::uint64_t{1} << 16}) {
      SCOPED_TRACE(testing::Message() << reserved << " " << spacing);
      IKeyBag<Numbered, std::uint64_t, NumberOf> bag(reserved);
      std::map<std::uint64_t, unsigned long> held;
      for (int round = 0; round < 6000; ++round) {
        const std::uint64_t key = random() % 1500 * spacing;
        if (random() % 3 == 0) {
          EXPECT_EQ(bag.removeAllElementsWithKey(key), held[key]) << key;
          held.erase(key);
        } else {
          bag.add({key, round});
          ++held[key];
        }
      }
      unsigned long total = 0;
      for (std::uint64_t k = 0; k < 1500; ++k) {
        const auto at = held.find(k * spacing);
        const unsigned long count = at == held.end() ? 0 : at->second;
        EXPECT_EQ(bag.numberOfElementsWithKey(k * spacing), count) << k;
        total += count;
      }
      EXPECT_EQ(bag.numberOfElements(), total);
    }
}

struct ByLength {
  std::size_t operator()(const std::string &s) const { return s.size(); }
};

TEST(IKeyBag, TakesAKeyFunctionObject) {
  IKeySortedBag<std::string, std::size_t, ByLength> bag;
  for (const char *s : {"ccc", "a", "bb", "d"}) bag.add(s);
  EXPECT_EQ(contents(bag), (std::vector<std::string>{"a", "d", "bb", "ccc"}));
  EXPECT_EQ(bag.key("four"), 4u);
}

}  // namespace
