// The old contents of a file written in place, kept where they outlive the
// writer, so that a writer's kill never leaves a mix of old and new.
#pragma once

#include "platform/os/uniquefd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct stat;

namespace kvt::os {

// Where journals live: <base>/<suite>/journal, every level checked as
// below. The places come from the caller's policy of where the suite's
// state lives (paths.cpp sets them when the library loads: journal/ in
// userStateDirectory(), else vask-<uid>/journal beside the private
// temporary directories); they are asked for at every use, so a policy
// may follow the environment. A new journal goes to the first place that
// can be used; an old one is looked for in all. Without places no file is
// written in place.
struct JournalPlace {
  std::filesystem::path base;
  std::string suite;
};
using JournalPlaces = std::vector<JournalPlace> (*)();
void setJournalPlaces(JournalPlaces places);

// A journal is the file "<device>-<inode>" in the first journal directory
// that can be used: a header that names the target (device,
// inode, owner, birth time, file handle, path and mode), the old contents,
// and a SHA-256 over them that marks it complete. It is written and synced
// before the target is touched; then the target gets its in-flight mark
// (the sticky bit, which Linux ignores on a regular file), synced. At the
// end the mark goes first, then the journal. So a marked file whose writer
// is gone is torn, and an unmarked file is whole whatever journal names it.
//
// A journal that keeps the new text as well (records of what was written,
// each with its offset and digest, after the old contents) is written back
// only over a file whose every 4096-byte block holds the new text up to
// some byte and the old text (zeros past its end) from there, what a kill
// or an out-of-order flush leaves, its length between the old and the
// new; also over one that holds the new text whole, since its writer never
// reported it done. A file that holds
// anything else was changed by someone since the write began (restored by
// hand, say): it is left as it is, its mark cleared, and the journal is
// renamed "<name>.changed-since-write" (a number added when taken) in its
// directory, named once on stderr with the file. A journal of the previous
// format, or one whose writer stopped keeping, always goes back.
//
// A journal is trusted only when every level of the directory that holds
// it was opened without following a link and checked on its descriptor
// (root's or the user's, writable by nobody else; the suite's levels the
// user's own, the last one 0700), and it is a regular file of the user's
// with one link. Anything else is left alone, named on stderr, and never
// written anywhere. A journal is written back only over a marked file of
// the same identity, wherever it lives now; the first journal of a process
// sweeps its directory of journals whose stored path names a file that no
// longer matches or is not marked (one whose path leads nowhere is kept:
// its file may live on under a renamed directory).
//
// The writer (AtomicFile) holds an exclusive lock of the target's open file
// description for the whole write; readers hold a shared one while they
// read, so no reader of any user reads a live write.
class RollbackJournal {
public:
  RollbackJournal() = default;
  // Still active: the old contents are put back.
  ~RollbackJournal();
  RollbackJournal(const RollbackJournal &) = delete;
  RollbackJournal &operator=(const RollbackJournal &) = delete;

  // Saves the whole contents of the file open for reading and writing on
  // target (which stays the caller's, locked exclusively by it) and at
  // path, then marks the file. Fails with KVT_ERROR_SHARING_VIOLATION while
  // another writer has a journal of the same file, and with
  // KVT_ERROR_NOT_SUPPORTED (lastErrorText says why) where the file system
  // gives nothing that tells a reused inode number apart.
  // With NewText::Kept the journal also keeps what the writer writes
  // (keepNewText, before each write), so that the next opener tells a file
  // as the dead writer left it from one changed since by someone else.
  enum class NewText { Kept, NotKept };
  [[nodiscard]] bool begin(int target, const std::filesystem::path &path, NewText newText = NewText::NotKept);
  // Keeps data, about to be written at the target's file offset, synced,
  // before the write. Writes that are not kept in order (another offset,
  // a write past this class) stop the keeping: the journal then says so
  // and the next opener puts the old contents back whatever the file holds.
  [[nodiscard]] bool keepNewText(const void *data, std::size_t size);
  [[nodiscard]] bool stopKeepingNewText();
  // The permission bits finish() leaves the target with (the mark stays
  // until then); a rollback restores the old ones.
  [[nodiscard]] bool setFinalMode(unsigned mode);
  bool isActive() const { return journal_.isValid(); }
  // The new contents are synced: the mark goes, then the journal.
  [[nodiscard]] bool finish();
  // Writes the old contents and mode back over the target, syncs it and
  // removes the journal. Kept (false) when that fails, for the next opener.
  [[nodiscard]] bool rollBack();

private:
  void close();
  int target_ = -1;
  UniqueFd journal_;
  UniqueFd directory_;
  std::string name_;
  unsigned mode_ = 0;
  bool keepingNewText_ = false;
  std::uint64_t newTextEnd_ = 0; // of the target's new contents kept so far
  std::uint64_t journalEnd_ = 0;
};

// What a reader makes of the in-flight mark on a file of another user's:
// the suite's own files (lists, catalogs, profiles) are refused while torn;
// a copy's source (a medium's book, which the suite never writes in place)
// may carry the sticky bit for a reason of its own and is read as it is.
enum class MarkRead { SuiteFile, CopySource };

// For a reader that has path open for reading on fd (status: fstat of fd):
// takes a shared lock of fd's open file description, kept until fd is
// closed (waiting while an in-place writer holds the file); when the file
// carries the mark of a writer that is gone, its owner puts the old
// contents back through that very file, so fd reads them, wherever the
// file lives now. Fails (with
// KVT_ERROR_SHARING_VIOLATION and lastErrorText naming the cause and the
// remedy) when the file is torn and cannot be put back by this user, and
// when another program holds a write lock of it for the wait limit
// (lastErrorText says whose, as far as the system tells). status is read
// again.
[[nodiscard]] bool recoverInterruptedWrite(const std::filesystem::path &path, int fd, struct stat &status,
                                           MarkRead mark = MarkRead::SuiteFile);
// The same for a path that the caller is about to open.
[[nodiscard]] bool recoverInterruptedWrite(const std::filesystem::path &path);

// Puts a dead writer's old contents back over the marked file open for
// writing on target, which the caller holds locked exclusively; true when
// the file is whole (not marked) afterwards.
[[nodiscard]] bool settleMarkedFile(int target, const std::filesystem::path &path);

// The in-flight mark a writer in place sets on its target.
bool isMarkedInFlight(const struct stat &status);

} // namespace kvt::os
