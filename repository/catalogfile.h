#pragma once

// CatalogFile: the catalogue file of a store's repository, read into the
// store or written from it. The file is text with CR LF line ends: three
// header lines, then every file record and every shelf record, 11 field
// lines each, then a check line over the whole text. Writing goes through
// a temporary file that replaces the catalogue only when it is complete.
// An object keeps what its last read or write found (the line counter, the
// failure texts); it is made for one store and lives no longer than it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/istring.h"
#include "platform/os/fileprimitives.h"
#include "repository/catalogfieldlines.h"

class ACatalog;
namespace kvt::os {
class TextWindow;
}

namespace kvt::catalog {
class PreviousRecords;
// How a reading parses the records of a large catalogue
// (catalogrecordreading.h).
enum class RecordReading : unsigned char;

class CatalogFile {
public:
  explicit CatalogFile(ACatalog &catalog) : catalog_(catalog) {}
  CatalogFile(const CatalogFile &) = delete;
  CatalogFile &operator=(const CatalogFile &) = delete;

  // 0 read; 1 no file; 2 cannot be opened or read, or refused (not a
  // regular file, or beyond the bounds of any real catalogue:
  // openFailure() says which); 3 reading failed; 4 empty or not
  // a catalogue (a record, a count or the links between files and shelves
  // wrong); 5 nothing read; 6 whether the file exists cannot be told
  // (openFailure() says why: an existing catalogue may be there); 7 the
  // text ended before the catalogue did (a last line cut, or records
  // missing at its end), however often it was read again within
  // rereadWait(): being changed on another machine; -1
  // cancelled. The records are added only when
  // all are read and linked; a file's reference count is the number of
  // times shelves list it.
  int read();
  // How read parses the records of a large catalogue: in parts on threads
  // of their own (the default), or one after another on the reading thread,
  // which the parallel reading must match in result, records, line counter
  // and index counter (the fuzzing harness compares the two).
  static void setRecordReading(RecordReading reading);
  // The bytes of the file a reading holds at once, in each of its two
  // buffers (0: 8 MB); tests make it small so that records cross refills.
  static void setReadRoom(std::size_t bytes);
  // Reads the file as read does (the same results, checks, trace lines,
  // progress window and line counter) but keeps only what a build carries
  // over from it, in records; the store gets no records and the index
  // counter stays as it is. Without names, the files' nameInRepository
  // are not kept: for a build whose key is not made from them.
  enum class PreviousNames { kept, left };
  int readPrevious(PreviousRecords &records, PreviousNames names = PreviousNames::kept);
  // How long read and readPrevious read a file that ends early again.
  void setRereadWait(std::chrono::milliseconds wait) { rereadWait_ = wait; }
  std::chrono::milliseconds rereadWait() const { return rereadWait_; }
  // After a read that gave 7: the file, and that it is being changed on
  // another machine.
  IString beingChangedText() const;
  // The next line of the file being read, without its end; "" when no whole
  // line is left.
  IString getLine();
  // The same as a view into the text being read, valid until the reading
  // reads on in the file.
  std::string_view nextLine();
  int lineCounter() const { return lines_.count(); }
  // Why the last read gave 2 or 6.
  IString openFailure() const { return IString(openFailure_); }

  // 0 written or nothing to write; 1 the file could not be written (the old
  // one stays; writeFailure() says why, also when a writing thread failed).
  [[nodiscard]] int write(int force);
  // Whether a data-set repository's bookcase goes to its host with this
  // write, or with the next write that sends it (a transfer writes the
  // catalogue while its own host session is open; the job sends the
  // bookcase at its end). The store keeps that one is owed.
  enum class BookCase { send, later };
  [[nodiscard]] int write(int force, BookCase bookCase);
  // Why the last write gave 1 ("No space left on device").
  IString writeFailure() const { return IString(writeFailure_); }
  // After a write that gave 0 and wrote the records: the digest its check
  // line names, and whether the file already held that text and was left
  // as it was.
  const std::string &writtenDigest() const { return writtenDigest_; }
  bool leftAsItWas() const { return leftAsItWas_; }
  // After a failed write at the end of a transfer: the file, the reason,
  // that the install has not completed, and that the catalogue is written
  // again with the next transfer and at the receiver's end (not where the
  // write lock was taken meanwhile).
  IString installWriteFailureText() const;
  // Whether the catalogue lock this process holds was taken by another
  // machine meanwhile: every write under it is refused, as the write that
  // found it said.
  bool writeLockTakenMeanwhile() const;

private:
  int readBody();
  // Records that name their files by this machine's path of a directory
  // line (installs by earlier versions) are named by the line, as a build
  // names them.
  void nameByLines();
  // Lets the text read go.
  void endReading();
  // The reading of the file that read and readPrevious share; records
  // makes what each keeps.
  template <class Records> int readFile(Records &records);
  // cut: a result 4 came from a text that ended early.
  template <class Records> int readFileOnce(Records &records, bool &cut);
  template <class Records> int readWindow(kvt::os::TextWindow &window, Records &records);

  ACatalog &catalog_;
  bool raisesIndexCounter_ = true;
  std::chrono::milliseconds rereadWait_{kvt::os::prim::kLockWaitLimit};
  std::string openFailure_;
  std::string writeFailure_;
  std::string writtenDigest_;
  bool leftAsItWas_ = false;
  // Where the reading is in the text read, and the lines it has asked for.
  LineCursor lines_;
};

}  // namespace kvt::catalog
