#include "platform/os/blockpool.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KVT_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVT_POOL_PASS_THROUGH 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KVT_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVT_SANITIZED_HEAP 1
#endif
#endif
#ifndef KVT_POOL_PASS_THROUGH
#define KVT_POOL_PASS_THROUGH 0
#endif
#ifndef KVT_SANITIZED_HEAP
#define KVT_SANITIZED_HEAP KVT_POOL_PASS_THROUGH
#endif

namespace kvt::os {

namespace {

// The size of a huge page on x86-64; pieces are aligned to it so that the
// system can back each with one.
constexpr std::size_t kPieceSize = std::size_t{2} << 20;
// The pieces prepareRoom keeps ready before allocate takes them.
constexpr std::size_t kReadyAhead = 16;
// Small pages within a piece that is not backed by a huge one.
constexpr std::size_t kSmallPage = 4096;

// A piece aligned to kPieceSize, or null when the system has no memory.
void *mapPiece()
{
  void *mapped = ::mmap(nullptr, 2 * kPieceSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kPieceSize - 1) & ~(kPieceSize - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const std::uintptr_t tail = start + 2 * kPieceSize - (aligned + kPieceSize); tail > 0)
    ::munmap(reinterpret_cast<void *>(aligned + kPieceSize), tail);
  // Advice only: without huge pages the piece still works with small ones.
  ::madvise(reinterpret_cast<void *>(aligned), kPieceSize, MADV_HUGEPAGE);
  return reinterpret_cast<void *>(aligned);
}

// One line of /proc/self/maps: an anonymous private mapping (no file
// behind it) with its protection.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  char perms[5] = {};
  bool anonymous = false;
  bool named = false;  // the main heap
};

bool parseMapping(const char *line, Mapping &m)
{
  unsigned long start = 0, end = 0, offset = 0, inode = 0;
  char dev[16] = {};
  int used = 0;
  if (std::sscanf(line, "%lx-%lx %4s %lx %15s %lu %n", &start, &end, m.perms, &offset, dev, &inode, &used) < 6)
    return false;
  m.start = start;
  m.end = end;
  const char *rest = line + used;
  // The main heap is named; other arenas' heaps have no name.
  m.named = std::strncmp(rest, "[heap]", 6) == 0;
  m.anonymous = inode == 0 && (*rest == '\0' || *rest == '\n' || m.named);
  return true;
}

// The advice for the heap the calling thread allocates from.
bool adviseThreadHeap(int advice)
{
  if (KVT_SANITIZED_HEAP) return false;
  // A block just freed lies in the arena the thread allocates from; one
  // too large for the thread's cache of freed blocks, which may hold
  // blocks of other arenas.
  void *probe = std::malloc(4096);
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  std::FILE *maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return false;
  char line[512];
  Mapping heap;
  bool found = false;
  while (std::fgets(line, sizeof line, maps)) {
    Mapping m;
    if (!parseMapping(line, m)) continue;
    if (!found) {
      if (m.start <= at && at < m.end && m.anonymous && m.perms[0] == 'r' && m.perms[1] == 'w') {
        heap = m;
        found = true;
      }
      continue;
    }
    // A thread's heap is followed by the inaccessible rest of its
    // reservation, into which it grows.
    if (m.start == heap.end && m.anonymous && std::strcmp(m.perms, "---p") == 0) heap.end = m.end;
    break;
  }
  std::fclose(maps);
  if (!found) return false;
  // The heaps of arenas other than the main one are 64 MB, aligned to
  // their size, and those of two arenas can lie side by side in one
  // mapping: only the one that holds the probe is advised.
  if (!heap.named) {
    constexpr std::uintptr_t kThreadHeapSize = std::uintptr_t{64} << 20;
    const std::uintptr_t own = at & ~(kThreadHeapSize - 1);
    heap.start = std::max(heap.start, own);
    heap.end = std::min(heap.end, own + kThreadHeapSize);
  }
  return ::madvise(reinterpret_cast<void *>(heap.start), heap.end - heap.start, advice) == 0;
}

} // namespace

bool adviseHugePagesForThreadHeap() { return adviseThreadHeap(MADV_HUGEPAGE); }

bool endHugePagesForThreadHeap() { return adviseThreadHeap(MADV_NOHUGEPAGE); }

void adviseHugePages(void *data, std::size_t size)
{
  if (KVT_SANITIZED_HEAP) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kPieceSize - 1) & ~(kPieceSize - 1);
  const std::uintptr_t last = (start + size) & ~(kPieceSize - 1);
  if (last > first) ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void releaseFreeHeapMemory()
{
  if (KVT_SANITIZED_HEAP) return;
  ::malloc_trim(0);
}

struct BlockPool::State {
  mutable std::mutex mutex;
  std::vector<void *> pieces;
  void *freeList = nullptr;     // freed blocks, each holding the next one's address
  std::size_t freeCount = 0;
  char *next = nullptr;         // the current piece's unused part
  char *end = nullptr;
  std::size_t inUse = 0;
  std::vector<void *> ready;    // pieces touched by prepareRoom, not yet cut
  std::condition_variable taken; // allocate took a ready piece
};

BlockPool::BlockPool(std::size_t blockSize)
    : blockSize_((std::max(blockSize, sizeof(void *)) + alignof(std::max_align_t) - 1) &
                 ~(alignof(std::max_align_t) - 1)),
      state_(std::make_unique<State>())
{
}

BlockPool::~BlockPool()
{
  // Objects that outlive the pool would lose their memory: the pieces of a
  // pool that still lends blocks stay mapped.
  if (state_->inUse != 0) return;
  for (void *piece : state_->pieces) ::munmap(piece, kPieceSize);
}

void *BlockPool::allocate(std::size_t size)
{
  if (size > blockSize_ || blockSize_ > kPieceSize) return ::operator new(size);
  State &s = *state_;
  std::lock_guard lock(s.mutex);
  void *block = nullptr;
  if (KVT_POOL_PASS_THROUGH) {
    block = ::operator new(size);
  } else if (s.freeList) {
    block = s.freeList;
    s.freeList = *static_cast<void **>(block);
    --s.freeCount;
  } else {
    if (static_cast<std::size_t>(s.end - s.next) < blockSize_) {
      void *piece = nullptr;
      if (!s.ready.empty()) {
        piece = s.ready.back();
        s.ready.pop_back();
        s.taken.notify_all();
      } else {
        piece = mapPiece();
        if (!piece) throw std::bad_alloc();
        s.pieces.push_back(piece);
      }
      s.next = static_cast<char *>(piece);
      s.end = s.next + kPieceSize;
    }
    block = s.next;
    s.next += blockSize_;
  }
  ++s.inUse;
  return block;
}

void BlockPool::deallocate(void *block, std::size_t size) noexcept
{
  if (!block) return;
  if (size > blockSize_ || blockSize_ > kPieceSize) {
    ::operator delete(block);
    return;
  }
  State &s = *state_;
  std::lock_guard lock(s.mutex);
  if (KVT_POOL_PASS_THROUGH) {
    ::operator delete(block);
  } else {
    *static_cast<void **>(block) = s.freeList;
    s.freeList = block;
    ++s.freeCount;
  }
  --s.inUse;
}

void BlockPool::prepareRoom(std::size_t total, const std::atomic<bool> &stop)
{
  if (KVT_POOL_PASS_THROUGH || blockSize_ > kPieceSize) return;
  State &s = *state_;
  const std::size_t perPiece = kPieceSize / blockSize_;
  std::unique_lock lock(s.mutex);
  while (!stop.load()) {
    const std::size_t room = s.inUse + s.freeCount + static_cast<std::size_t>(s.end - s.next) / blockSize_ +
                             s.ready.size() * perPiece;
    if (room >= total) return;
    if (s.ready.size() >= kReadyAhead) {
      // Woken when allocate takes one; the stop is looked at now and then.
      s.taken.wait_for(lock, std::chrono::milliseconds(10));
      continue;
    }
    lock.unlock();
    char *piece = static_cast<char *>(mapPiece());
    if (!piece) return;
    // Written, not read: a read would map the shared zero page.
    for (std::size_t at = 0; at < kPieceSize; at += kSmallPage) static_cast<volatile char *>(piece)[at] = 0;
    lock.lock();
    s.pieces.push_back(piece);
    s.ready.push_back(piece);
  }
}

void BlockPool::releaseRoom()
{
  State &s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.ready.empty()) return;
  // At most kReadyAhead of them.
  std::erase_if(s.pieces,
                [&s](void *piece) { return std::find(s.ready.begin(), s.ready.end(), piece) != s.ready.end(); });
  for (void *piece : s.ready) ::munmap(piece, kPieceSize);
  s.ready.clear();
  s.taken.notify_all();
}

std::size_t BlockPool::blocksInUse() const
{
  std::lock_guard lock(state_->mutex);
  return state_->inUse;
}

} // namespace kvt::os
