// Fixed-size blocks for objects that a program makes by the hundred
// thousand at once (the records of a catalogue).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace kvt::os {

// Blocks of one size cut from 2 MB pieces of memory that the system is
// asked to back with huge pages: a fresh piece costs one page fault where
// the same objects from the heap cost one fault (and, on a new thread, one
// heap extension) per 4 KB page. Freed blocks are kept for the next
// objects of the size; the pieces stay with the process. Requests larger
// than a block go to the global operator new, so a class that uses a pool
// can be derived from. Safe to use from any thread.
//
// Under AddressSanitizer every request goes to the global operator new, so
// the sanitizer still sees each object's life.
class BlockPool {
public:
  explicit BlockPool(std::size_t blockSize);
  ~BlockPool();
  BlockPool(const BlockPool &) = delete;
  BlockPool &operator=(const BlockPool &) = delete;

  void *allocate(std::size_t size);
  // size: what was asked of allocate for this block.
  void deallocate(void *block, std::size_t size) noexcept;

  std::size_t blockSize() const { return blockSize_; }
  // Blocks of the pool's size given out and not yet given back.
  std::size_t blocksInUse() const;

  // Maps and touches pieces on the calling thread until the pool holds
  // room for total blocks (lent, free and not yet cut), so that a thread
  // about to make that many objects finds their pages already there and
  // takes no fault for them. At most 16 such pieces (32 MB) wait for
  // allocate at a time; returns early once stop is set or the system has
  // no memory.
  void prepareRoom(std::size_t total, const std::atomic<bool> &stop);
  // Gives the pieces prepareRoom touched and allocate has not yet cut back
  // to the system: for a reading that ended before it made its objects.
  // Call once prepareRoom has returned.
  void releaseRoom();

private:
  struct State;
  std::size_t blockSize_;
  std::unique_ptr<State> state_;
};

// Asks the system to back the calling thread's heap (the malloc arena it
// allocates from, and the room reserved for its growth) with huge pages,
// as the pools' pieces are: for a thread that is about to make a great
// many small objects (a catalogue's bags and strings, a container's rows).
// Advice only: false when it could not be given (under a sanitizer,
// whose allocator owns the heap, it is never given).
bool adviseHugePagesForThreadHeap();
// Takes that advice back once the work is done: memory the heap gives
// back and later reuses sparsely then comes back in small pages, not in
// whole huge pages. Pages already huge stay so.
bool endHugePagesForThreadHeap();

// The same advice for the whole 2 MB pages inside [data, data + size),
// for one large buffer about to be filled (a file's text read whole).
void adviseHugePages(void *data, std::size_t size);

// Gives what the process's heaps hold free back to the system (glibc's
// malloc_trim): for the end of a large piece of work (a notebook closed
// on 100,000 records frees some 30 MB). A heap otherwise keeps freed
// memory resident for the next thread that takes it, and the next such
// piece of work, given another heap by its new threads, grows the process
// again. Nothing under a sanitizer, whose allocator owns the heap.
void releaseFreeHeapMemory();

} // namespace kvt::os
