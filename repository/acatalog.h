#pragma once

// ACatalog: the catalogue of one repository in memory. It owns every file
// record (placeholders included) and every shelf record, knows by which key
// they are held, links each shelf to the books and index its shelf file
// lists, and re-keys both bags on request; a re-key can be asked to stop
// from another thread (setChangeKeyEvent).
//
// Before adding records, callers re-key to nameTypeKey, or to
// repositoryNameKey for a data-set repository, and key the records to add
// the same way: linking compares key texts only.
//
// The catalogue file (read, write) is text with CR LF line ends: three
// header lines, then every file record and every shelf record, 11 field
// lines each. Writing goes through a temporary file that replaces the
// catalogue only when it is complete.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/inotifier.h"
#include "platform/base/iobserver.h"
#include "platform/base/istring.h"
#include "platform/os/fileprimitives.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/catalogfieldlines.h"
#include "repository/catalogkeys.h"

class ALeafmarkShelf;
class ARepository;
class IWindow;
namespace kvt::os {
class TextWindow;
}
namespace kvt::catalog {
class PreviousRecords;
class RecordKeyIndex;
}

// The key names (ACatalog::nameTypeKey, ACatalog::keyFor) come with
// CatalogKeys.
class ACatalog : public INotifier, public IObserver, public CatalogKeys {
public:

  ACatalog(ARepository *repository, IWindow *owner);
  ~ACatalog() override;
  ACatalog(const ACatalog &) = delete;
  ACatalog &operator=(const ACatalog &) = delete;

  IObserver &dispatchNotificationEvent(const INotificationEvent &) override { return *this; }

  ARepository *repository() const { return repository_; }
  IWindow *ownerWindow() const { return owner_; }
  ACatalogFileObjectsSet *fileObjectsSet() const { return fileObjectsSet_; }
  ACatalogGroupObjectsSet *groupObjectsSet() const { return groupObjectsSet_; }
  void setFileObjectsSet(ACatalogFileObjectsSet *value) { fileObjectsSet_ = value; }
  void setGroupObjectsSet(ACatalogGroupObjectsSet *value) { groupObjectsSet_ = value; }
  int changed() const { return changed_; }
  void setChanged(int value) { changed_ = value; }
  // True while a delete runs: from a window's confirmation question to its
  // end (beginDeleteJob), or inside deleteObjects.
  int deleteInProgress() const { return deleteInProgress_ || deleteJob_; }
  void setDeleteInProgress(int value) { deleteInProgress_ = value; }
  // A window's delete holds the records it chose from its first question to
  // its end: false, taking nothing, while another window's delete does, so
  // no delete frees a record that another one still means to act on.
  bool beginDeleteJob()
  {
    int idle = 0;
    return deleteJob_.compare_exchange_strong(idle, 1);
  }
  void endDeleteJob() { deleteJob_ = 0; }
  keyType currentKey() const { return currentKey_; }
  // Guards the records' fields and the bags between threads (sorts, finds,
  // marks, title edits, removals, re-keying); never held across host I/O.
  std::recursive_mutex &recordMutex() { return recordMutex_; }
  // A delete and a ReplacedBy analysis of this catalogue never overlap:
  // each takes this before it starts. An analysis may release it on
  // another thread once its marks are applied, hence a semaphore.
  std::binary_semaphore &runGuard() { return runGuard_; }
  // Stores 1 to 5; other values are ignored.
  void setCurrentKey(keyType key);
  // While a build links its shelves: the first real record of each key,
  // which the build keeps in step with the file bag; null otherwise.
  void setLinkIndex(const kvt::catalog::RecordKeyIndex *index) { linkIndex_ = index; }

  // 1 taken; 0 refused because a real record has its key (the record stays
  // the caller's). A record that shelves were waiting for replaces all their
  // placeholders (which are deleted).
  int addFileObject(ACatalogFileObject *file);
  // How a placeholder names its host file type: as a PC or a Quellix host
  // does ("boo"), or as a data-set host does ("BOOK").
  enum class HostTypes : unsigned char { pc, dataSet };
  // Links the shelf from a shelf file already read; a shelf whose key is
  // present is ignored and deleted. Shelf files into a catalogue:
  // catalogshelves.h.
  void addGroupObject(ACatalogGroupObject *group, const ALeafmarkShelf &shelf, HostTypes types);
  // True when a shelf of the group's key is present: the group is deleted.
  bool dropIfPresent(ACatalogGroupObject *group);
  // Links the group as the shelf lists its files: present files by their
  // first real record, missing ones by a new placeholder.
  void linkShelf(ACatalogGroupObject *group, const ALeafmarkShelf &shelf, HostTypes types);
  // A new placeholder, under key, for a file that the group lists and the
  // catalogue lacks: in the group's missing files and in the file bag.
  ACatalogFileObject *makePlaceholder(ACatalogGroupObject *group, const IString &fileName, const IString &pcType,
                                      const IString &hostType, const IString &key, const IString &title,
                                      const IDate &date);

  // 0 done or nothing to do; non-zero when a stop request ended it (the
  // current key is then noKey) or an exception was shown.
  int changeKey(keyType key);
  // A new bag holding the records of files under their current keys; files
  // is deleted.
  ACatalogFileObjectsSet *changeFileKey(ACatalogFileObjectsSet *files);
  // Asks a running changeKey to stop; non-zero when it acknowledged. It is
  // waited for as long as it runs and gets on with its records: 0 when none
  // runs, when it ends without stopping, or when it has done no record for
  // stopWaitInterval.
  int setChangeKeyEvent();
  static constexpr unsigned long stopWaitInterval = 10000;

  // What a reading does with the index counter that new records draw
  // their numbers from: raise it to the highest index read, or leave it
  // (a reading beside a build, whose records number themselves).
  enum class IndexCounter : unsigned char { raise, leave };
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
  int read(IndexCounter counter = IndexCounter::raise);
  // How read parses the records of a large catalogue: in parts on threads
  // of their own (the default), or one after another on the reading thread,
  // which the parallel reading must match in result, records, line counter
  // and index counter (the fuzzing harness compares the two).
  enum class RecordReading : unsigned char { parallel, inOrder };
  static void setRecordReading(RecordReading reading);
  // The bytes of the file a reading holds at once, in each of its two
  // buffers (0: 8 MB); tests make it small so that records cross refills.
  static void setReadRoom(std::size_t bytes);
  // Reads the file as read does (the same results, checks, trace lines,
  // progress window and line counter) but keeps only what a build carries
  // over from it, in records; this catalogue gets no records and the index
  // counter stays as it is. Without names, the files' nameInRepository
  // are not kept: for a build whose key is not made from them.
  enum class PreviousNames { kept, left };
  int readPrevious(kvt::catalog::PreviousRecords &records, PreviousNames names = PreviousNames::kept);
  // How long read and readPrevious read a file that ends early again.
  void setRereadWait(std::chrono::milliseconds wait) { rereadWait_ = wait; }
  std::chrono::milliseconds rereadWait() const { return rereadWait_; }
  // After a read that gave 7: the file, and that it is being changed on
  // another machine.
  IString beingChangedText() const;
  // 0 written or nothing to write; 1 the file could not be written (the old
  // one stays; writeFailure() says why, also when a writing thread failed).
  [[nodiscard]] int write(int force);
  // Whether a data-set repository's bookcase goes to its host with this
  // write, or with the next write that sends it (a transfer writes the
  // catalogue while its own host session is open; the job sends the
  // bookcase at its end).
  enum class BookCase { send, later };
  [[nodiscard]] int write(int force, BookCase bookCase);
  // Why the last write gave 1 ("No space left on device").
  IString writeFailure() const { return IString(writeFailure_); }
  // After a failed write at the end of a transfer: the file, the reason,
  // that the install has not completed, and that the catalogue is written
  // again with the next transfer and at the receiver's end (not where the
  // write lock was taken meanwhile).
  IString installWriteFailureText() const;
  // Whether the catalogue lock this process holds was taken by another
  // machine meanwhile: every write under it is refused, as the write that
  // found it said.
  bool writeLockTakenMeanwhile() const;
  // The next line of the file being read, without its end; "" when no whole
  // line is left.
  IString getLine();
  // The same as a view into the text being read, valid until the reading
  // reads on in the file.
  std::string_view nextLine();
  int lineCounter() const { return lines_.count(); }
  // Why the last read gave 2 or 6.
  IString openFailure() const { return IString(openFailure_); }

  // The managed bookshelf list of a data-set repository, stored on its
  // host: "" when stored (or the user cancelled the logon), else what
  // failed, with the host's command and reply.
  std::string bookCase();
  // The managed bookshelf list's lines, each ending CR LF.
  std::string bookCaseText() const;

  // Deletes the files of the records in files and groups from the
  // repository and takes the records out of the catalogue into the result
  // sets (the caller's from then on), or destroys them when the result sets
  // are null. A file that may not go (another user's read-only file, a
  // name outside the repository) keeps its record. The catalogue file is
  // written without the records before any file is removed; when it cannot
  // be written nothing is removed and every record goes back where it was
  // (the result sets get none). removedFiles receives how many files
  // went. Non-zero at once, doing nothing, while another run on this
  // catalogue is in progress; otherwise 0.
  [[nodiscard]] int deleteObjects(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                    ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups,
                    unsigned long *removedFiles = nullptr);
  void deleteGroupObjects(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                          ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups);
  void deleteFileObjects(ACatalogFileObjectsSet *files, ACatalogFileObjectsSet *deletedFiles,
                         ACatalogGroupObjectsSet *deletedGroups);

private:
  // bookCase, with what failed shown to the user.
  void sendBookCase();
  // Stores the list written at local as dataSet in the host's directory:
  // bookCase's answer.
  std::string sendBookCaseFile(const IString &local, const IString &dataSet, const IString &directory);
  void deleteRecords();
  int changeKeyBody(keyType key);
  int stopChangeKey(ACatalogFileObjectsSet *newFiles, ACatalogGroupObjectsSet *newGroups, class CatalogProgress &progress);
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
  int writeBody(int force);

  void *stopRequest_;
  void *acknowledgement_;
  // While changeKey runs; the records it has done, for a waiting stop.
  std::atomic<int> reKeying_{0};
  std::atomic<unsigned long> reKeyProgress_{0};
  ARepository *repository_;
  IWindow *owner_;
  int changed_ = 0;
  bool bookCasePending_ = false;  // written with BookCase::later, not yet sent
  // Tested and set in one step: the notebook and a files view delete from
  // different threads.
  std::atomic<int> deleteInProgress_{0};
  std::atomic<int> deleteJob_{0};
  std::recursive_mutex recordMutex_;
  std::binary_semaphore runGuard_{1};
  struct DeleteRun;
  // A file record whose file stayed goes back from the run's results into
  // the catalogue; false when the run no longer holds it.
  bool putBackRecord(DeleteRun &run, ACatalogFileObject *record, ACatalogFileObjectsSet *deletedFiles);
  DeleteRun *deleteRun_ = nullptr;
  ACatalogFileObjectsSet *fileObjectsSet_;
  ACatalogGroupObjectsSet *groupObjectsSet_;
  keyType currentKey_ = noKey;
  const kvt::catalog::RecordKeyIndex *linkIndex_ = nullptr;
  bool raisesIndexCounter_ = true;
  std::chrono::milliseconds rereadWait_{kvt::os::prim::kLockWaitLimit};
  std::string openFailure_;
  std::string writeFailure_;
  // Where the reading is in the text read, and the lines it has asked for.
  kvt::catalog::LineCursor lines_;
};
