#pragma once

// The text of a catalogue's writing on its way to its temporary file:
// hashed for the check line and written on threads of its own.

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/atomicfile.h"
#include "platform/os/digest.h"
#include "platform/os/oserror.h"
#include "platform/os/parallel.h"
#include "platform/os/sameasfile.h"

namespace kvt::catalog {

// The text written is handed to the file and its digest in pieces of this
// size: few system calls, and the buffer stays small.
constexpr std::size_t kFlushSize = 1 << 20;

// The text of a writing on its way to the file, in pieces handed over in
// order. Once more than kFlushSize has come, threads of its own take the
// pieces, one hashing and one writing each in turn, while the caller
// formats the next; at most kQueuedMax bytes wait at once. Pieces written
// come back through spare() with their room. With the file the text is to
// replace, pieces are compared with it instead of written for as long as
// they are equal to it; at the first that is not, the part found equal is
// copied from it and the rest written.
class CatalogOutput {
public:
  CatalogOutput(kvt::os::AtomicFile &file, kvt::os::SameAsFile *same) : file_(file), same_(same)
  {
    spares_.reserve(kSparesKept);
  }
  ~CatalogOutput() { stopWorkers(true); }
  CatalogOutput(const CatalogOutput &) = delete;
  CatalogOutput &operator=(const CatalogOutput &) = delete;

  // An empty string, with the room of a piece written before if any.
  std::string spare()
  {
    std::lock_guard guard(lock_);
    if (spares_.empty()) return {};
    std::string piece = std::move(spares_.back());
    spares_.pop_back();
    return piece;
  }

  // Hands piece on; false once a write has failed.
  bool put(std::string &&piece)
  {
    if (!hasher_ && handed_ + piece.size() > kFlushSize) startWorkers();
    handed_ += piece.size();
    if (!hasher_ || !hasher_->hasThread()) {
      // Small so far, or no thread to be had: here and now.
      if (failed_) return false;
      digest_.update(piece.data(), piece.size());
      failed_ = !writePiece(piece);
      if (failed_) noteError(kvt::os::lastErrno());
      return !failed_;
    }
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return failed_ || queuedBytes_ < kQueuedMax; });
    if (failed_) return false;
    queuedBytes_ += piece.size();
    queue_.push_back({std::move(piece)});
    changed_.notify_all();
    return true;
  }

  // Waits for every piece, or with complete false stops at once and drops
  // the rest; true when all were written. digest is then the SHA-256 of
  // the text. Nothing is written after it returns.
  bool finish(bool complete, std::string &digest)
  {
    if (!complete) {
      stopWorkers(true);
      return false;
    }
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return failed_ || queue_.empty(); });
    }
    stopWorkers(false);
    digest = digest_.finish();
    return !failed_;
  }

  // The errno of the first failed write (0: none, or no system error),
  // taken on the thread that met it: errno is per thread.
  int error() const { return error_; }

private:
  static constexpr std::size_t kQueuedMax = 1u << 20;
  static constexpr std::size_t kSparesKept = 4;

  struct Piece {
    std::string text;
    bool hashed = false;
    bool written = false;
  };
  enum class Step { hash, write, both };

  void noteError(int error)
  {
    std::lock_guard guard(lock_);
    if (error_ == 0) error_ = error;
  }

  bool writePiece(const std::string &piece)
  {
    if (same_ && same_->same()) {
      if (same_->follows(piece)) return true;
      if (!same_->copyMatchedTo(file_.fd())) return false;
    }
    const bool written = file_.write(piece);
    // The commit's sync then finds most of the file on the disk already.
    if (written) file_.startSync();
    return written;
  }

  void startWorkers()
  {
    hasher_.emplace([this] { work(Step::hash); });
    if (!hasher_->hasThread()) return;
    writer_.emplace([this] { work(Step::write); });
    if (!writer_->hasThread()) {
      // One thread does both steps: the hasher, told before its first piece.
      std::lock_guard guard(lock_);
      both_ = true;
      changed_.notify_all();
    }
  }

  // Takes the pieces in order for its step. A piece's text is read without
  // the lock: the deque keeps an element in place, and a piece leaves only
  // once both steps are past it (firstSeq_ counts the pieces gone).
  void work(Step step)
  {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !queue_.empty() || ending_ || both_; });
    if (step == Step::hash && both_) step = Step::both;
    for (std::size_t seq = firstSeq_;; ++seq) {
      changed_.wait(guard, [&] { return seq - firstSeq_ < queue_.size() || ending_ || failed_; });
      if (failed_ || seq - firstSeq_ >= queue_.size()) return;
      Piece &piece = queue_[seq - firstSeq_];
      guard.unlock();
      bool ok = true;
      int error = 0;
      try {
        if (step != Step::write) digest_.update(piece.text.data(), piece.text.size());
        if (step != Step::hash) ok = writePiece(piece.text);
        if (!ok) error = kvt::os::lastErrno();
      } catch (...) {
        ok = false;
        error = ENOMEM;
      }
      guard.lock();
      if (!ok && error_ == 0) error_ = error;
      if (step != Step::write) piece.hashed = true;
      if (step != Step::hash) piece.written = true;
      if (!ok) failed_ = true;
      while (!queue_.empty() && queue_.front().hashed && queue_.front().written) {
        queuedBytes_ -= queue_.front().text.size();
        if (spares_.size() < kSparesKept) {
          queue_.front().text.clear();
          spares_.push_back(std::move(queue_.front().text));
        }
        queue_.pop_front();
        ++firstSeq_;
      }
      changed_.notify_all();
    }
  }

  // Without abandon, called once every piece has passed both steps.
  void stopWorkers(bool abandon)
  {
    {
      std::lock_guard guard(lock_);
      ending_ = true;
      if (abandon) failed_ = true;
      changed_.notify_all();
    }
    writer_.reset();
    hasher_.reset();
  }

  kvt::os::AtomicFile &file_;
  kvt::os::SameAsFile *same_;  // on the writing step only
  kvt::os::Sha256 digest_;
  std::size_t handed_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  std::size_t firstSeq_ = 0;
  std::size_t queuedBytes_ = 0;
  std::vector<std::string> spares_;
  bool both_ = false;
  bool ending_ = false;
  // Set by the workers under lock_, read without it only when no worker runs.
  bool failed_ = false;
  int error_ = 0;  // under lock_
  // Last: destroyed, and so waited for, first.
  std::optional<kvt::os::BackgroundCall> hasher_;
  std::optional<kvt::os::BackgroundCall> writer_;
};

}  // namespace kvt::catalog
