/*
 * Exercises a fixed-size block pool through allocate and deallocate, from one thread and from
 * several, and checks how it prepares memory ahead of use. The pool tests write to their blocks or
 * compare the addresses, and hand each block back with the size it was requested with before the
 * pool goes out of scope. Effects that no return value shows are read from /proc: the resident set
 * tells whether prepared room was touched or given back, and the mapping flags tell whether a
 * thread's heap was advised for huge pages. Memory figures are compared only in builds without the
 * sanitizers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/blockpool.h"

namespace {

using kvt::os::BlockPool;

TEST(BlockPool, BlocksAreDistinctAlignedAndWritable)
{
  BlockPool pool(100);
  std::set<void *> seen;
  std::vector<void *> blocks;
  // More than one 2 MB piece of 112-byte blocks.
  for (int i = 0; i < 40000; ++i) {
    void *block = pool.allocate(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, i & 0xff, 100);
    EXPECT_TRUE(seen.insert(block).second);
    blocks.push_back(block);
  }
  EXPECT_EQ(pool.blocksInUse(), blocks.size());
  // Read back only after every block was written, so blocks that overlap would show a later
  // pattern. Byte 99 is the last one requested; block 300, for example, must still hold 300 & 0xff
  // = 44.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    ASSERT_EQ(static_cast<unsigned char *>(blocks[i])[99], static_cast<unsigned char>(i & 0xff));
  for (void *block : blocks) pool.deallocate(block, 100);
  EXPECT_EQ(pool.blocksInUse(), 0u);
}

TEST(BlockPool, FreedBlocksServeTheNextRequests)
{
  BlockPool pool(64);
  void *first = pool.allocate(64);
  void *second = pool.allocate(64);
  pool.deallocate(first, 64);
  pool.deallocate(second, 64);
  // A set, because the order in which freed blocks come back does not matter.
  const std::set<void *> again{pool.allocate(64), pool.allocate(64)};
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(again, (std::set<void *>{first, second}));
#endif
  for (void *block : again) pool.deallocate(block, 64);
}

TEST(BlockPool, LargerRequestsComeFromTheHeap)
{
  BlockPool pool(64);
  // A class derived from a pooled one asks for more than a block.
  void *larger = pool.allocate(200);
  std::memset(larger, 1, 200);
  EXPECT_EQ(pool.blocksInUse(), 0u);
  void *smaller = pool.allocate(16);
  EXPECT_EQ(pool.blocksInUse(), 1u);
  // Must leave the count alone: if the heap request were counted down too, the two returns would
  // not end at zero.
  pool.deallocate(larger, 200);
  pool.deallocate(smaller, 16);
  EXPECT_EQ(pool.blocksInUse(), 0u);
}

TEST(BlockPool, ThreadsShareOnePool)
{
  BlockPool pool(48);
  constexpr int perThread = 20000;
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread's reference stays valid and
  // needs no lock.
  std::vector<std::vector<void *>> taken(4);
  for (auto &mine : taken)
    threads.emplace_back([&pool, &mine] {
      for (int i = 0; i < perThread; ++i) {
        mine.push_back(pool.allocate(48));
        std::memset(mine.back(), 7, 48);
        // Frees are mixed in with the other threads' allocations. Of 20000 blocks each thread
        // gives back 6667 and keeps 13333.
        if (i % 3 == 0) {
          pool.deallocate(mine.back(), 48);
          mine.pop_back();
        }
      }
    });
  for (auto &t : threads) t.join();
  std::set<void *> all;
  std::size_t count = 0;
  for (const auto &mine : taken) {
    all.insert(mine.begin(), mine.end());
    count += mine.size();
  }
  // A block handed to two threads would appear once in the set but twice in the count.
  EXPECT_EQ(all.size(), count);
  EXPECT_EQ(pool.blocksInUse(), count);
  for (const auto &mine : taken)
    for (void *block : mine) pool.deallocate(block, 48);
  EXPECT_EQ(pool.blocksInUse(), 0u);
}

// The process's resident set in kB (VmRSS).
[[maybe_unused]] long residentKb()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  // The number follows the six characters of "VmRSS:"; stol skips the blanks before it and stops
  // at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(BlockPool, PreparedRoomIsTouchedBeforeTheBlocksAreTaken)
{
  BlockPool pool(100);
  constexpr std::size_t count = 40000;  // 4.3 MB of 112-byte blocks
  std::vector<void *> blocks;
  // Reserved up front so that no regrowth disturbs the readings. Filling it still touches about
  // 313 kB of 8-byte pointers, which the 1024 kB limits below leave room for.
  blocks.reserve(count);
  const std::atomic<bool> go{false};
  [[maybe_unused]] const long before = residentKb();
  pool.prepareRoom(count, go);
  [[maybe_unused]] const long prepared = residentKb();
  for (std::size_t i = 0; i < count; ++i) {
    blocks.push_back(pool.allocate(100));
    std::memset(blocks.back(), 1, 100);
  }
  [[maybe_unused]] const long taken = residentKb();
  // Room enough already: nothing more is touched.
  pool.prepareRoom(count, go);
  [[maybe_unused]] const long again = residentKb();
  // A sanitizer's own allocator or shadow memory moves the resident set.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_GE(prepared - before, static_cast<long>(count * 112 / 1024)) << "the room was not touched";
  EXPECT_LT(taken - prepared, 1024) << "the blocks were not taken from the room prepared";
  EXPECT_LT(again - taken, 1024) << "room was prepared twice";
#endif
  EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()).size(), count);
  EXPECT_EQ(pool.blocksInUse(), count);
  for (void *block : blocks) pool.deallocate(block, 100);
  EXPECT_EQ(pool.blocksInUse(), 0u);
}

TEST(BlockPool, RoomNotTakenGoesBack)
{
  BlockPool pool(100);
  const std::atomic<bool> go{false};
  // Taken before the first reading, so the piece in use is already counted and must survive
  // releaseRoom.
  void *first = pool.allocate(100);
  std::memset(first, 3, 100);
  [[maybe_unused]] const long before = residentKb();
  // A header that promised far more than came: the room waits unused.
  pool.prepareRoom(200000, go);
  [[maybe_unused]] const long prepared = residentKb();
  pool.releaseRoom();
  [[maybe_unused]] const long released = residentKb();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Asks for 8 MB, well under the 21 MB that 200000 blocks of 112 bytes would fill.
  EXPECT_GE(prepared - before, 8 * 1024) << "no room was prepared";
  EXPECT_LT(released - before, 1024) << "the room stayed resident";
#endif
  // The piece in use stays, and the pool goes on from it.
  EXPECT_EQ(*static_cast<unsigned char *>(first), 3);
  EXPECT_EQ(pool.blocksInUse(), 1u);
  std::vector<void *> blocks;
  // These need about 5.6 million bytes, more than two 2 MB pieces, so the pool has to obtain
  // memory again after the release.
  for (int i = 0; i < 50000; ++i) blocks.push_back(pool.allocate(100));
  EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()).size(), blocks.size());
  pool.deallocate(first, 100);
  for (void *block : blocks) pool.deallocate(block, 100);
  EXPECT_EQ(pool.blocksInUse(), 0u);
}

TEST(BlockPool, PreparingWaitsForTheTakerAndEndsWhenStopped)
{
  BlockPool pool(64);
  std::atomic<bool> stop{false};
  // Far more room than is ever taken: the thread keeps a few pieces ready
  // and waits for them to be taken until it is stopped.
  std::thread preparer([&] { pool.prepareRoom(std::size_t{1} << 32, stop); });
  std::vector<void *> blocks;
  for (int i = 0; i < 200000; ++i) {
    blocks.push_back(pool.allocate(64));
    std::memset(blocks.back(), 2, 64);
  }
  // Must come before the join: the room asked for is never used up, so only the flag ends the
  // preparer.
  stop = true;
  preparer.join();
  EXPECT_EQ(std::set<void *>(blocks.begin(), blocks.end()).size(), blocks.size());
  for (void *block : blocks) pool.deallocate(block, 64);
  EXPECT_EQ(pool.blocksInUse(), 0u);
}

// The VmFlags of the mapping that holds the address, from /proc/self/smaps.
[[maybe_unused]] std::string flagsOfMappingWith(const void *address)
{
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    // Only a mapping's header line reads as hex, dash, hex. "Anonymous:" also begins with a hex
    // digit, but an n follows where the dash should be.
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      // The end address is exclusive; it may already belong to the next mapping.
      inside = start <= at && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

TEST(BlockPool, ThreadHeapIsAdvisedForHugePages)
{
  // Runs in a new thread so that the heap examined is that thread's own, not the main one.
  std::thread([] {
    // The thread's heap is made by its first request.
    void *before = std::malloc(4096);
    const bool advised = kvt::os::adviseHugePagesForThreadHeap();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_FALSE(advised);
#else
    ASSERT_TRUE(advised);
    EXPECT_NE(flagsOfMappingWith(before).find(" hg"), std::string::npos) << flagsOfMappingWith(before);
    // Blocks made afterwards, as the heap grows, lie in advised memory.
    std::vector<void *> later;
    // About 8 MB in requests small enough to come from the heap, not from mappings of their own,
    // so the heap has to grow.
    for (int i = 0; i < 2000; ++i) later.push_back(std::malloc(4000));
    EXPECT_NE(flagsOfMappingWith(later.back()).find(" hg"), std::string::npos);
    for (void *block : later) std::free(block);
#endif
    std::free(before);
  }).join();
}

}  // namespace
