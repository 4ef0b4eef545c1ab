// The old contents of a file written in place, kept where they outlive the
// writer, so that a writer's kill never leaves a mix of old and new.
#pragma once

#include "platform/os/uniquefd.h"

#include <filesystem>

struct stat;

namespace kvt::os {

// A journal is the file "<device>-<inode>" in the user's journal directory
// (journal/ in userStateDirectory(), else in privateTemporaryDirectory(),
// mode 0700): a header with the target's identity and old size, the old
// contents, and a SHA-256 over both that marks it complete. It is written
// and synced before the target is touched, and removed only once the
// target's new contents are synced; its writer holds a lock on it
// meanwhile, so a journal whose lock can be taken belongs to a writer that
// is gone. Such a journal is written back over its target when complete,
// and simply removed when not (the target was never touched).
class RollbackJournal {
public:
  RollbackJournal() = default;
  // Still active: the old contents are put back.
  ~RollbackJournal();
  RollbackJournal(const RollbackJournal &) = delete;
  RollbackJournal &operator=(const RollbackJournal &) = delete;

  // Saves the whole contents of the file open for reading and writing on
  // target (which stays the caller's). Fails with KVT_ERROR_SHARING_VIOLATION
  // while another writer has a journal of the same file.
  bool begin(int target);
  bool isActive() const { return journal_.isValid(); }
  // The new contents are synced: the journal goes.
  bool finish();
  // Writes the old contents back over the target, syncs it and removes the
  // journal. Kept (false) when that fails, for the next opener.
  bool rollBack();

private:
  void close();
  int target_ = -1;
  UniqueFd journal_;
  std::filesystem::path path_;
};

// For anyone about to open path: when the file has a journal whose writer is
// gone, puts the old contents back (or drops an incomplete journal). True
// when the file is whole as far as this user can tell (no journal, a live
// writer's, or rolled back); false when a journal that must be written back
// could not be.
bool recoverInterruptedWrite(const std::filesystem::path &path);
// The same for a reader that has path open already on fd (status: fstat of
// fd): the journal is looked for by the descriptor's file, and the old
// contents go back through that very file, so fd reads them; status is
// read again after a journal was settled. The lookup is made anew on every
// call: a journal can appear at any time.
bool recoverInterruptedWrite(const std::filesystem::path &path, int fd, struct stat &status);

} // namespace kvt::os
