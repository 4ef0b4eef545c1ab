#pragma once

// ACatalog: the record store of one repository's catalogue in memory. It
// owns every file record (placeholders included) and every shelf record,
// knows by which key they are held, links each shelf to the books and index
// its shelf file lists, and re-keys both bags on request; a re-key can be
// asked to stop from another thread (setChangeKeyEvent). It holds what the
// windows and jobs that use it share: the record mutex, the run guard, the
// changed mark. The catalogue file is CatalogFile's (catalogfile.h); the
// build is CreateJob's (catalogcreatejob.h), the delete DeleteJob's
// (catalogdeletejob.h), the bookshelf list BookCaseUpload's
// (catalogbookcase.h).
//
// Before adding records, callers re-key to nameTypeKey, or to
// repositoryNameKey for a data-set repository, and key the records to add
// the same way: linking compares key texts only.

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
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/acatalogobjectssets.h"
#include "repository/catalogkeys.h"

class ALeafmarkShelf;
class ARepository;
class IWindow;
namespace kvt::catalog {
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
  // end (beginDeleteJob), or inside a DeleteJob's run.
  int deleteInProgress() const { return deleteInProgress_ || deleteJob_; }
  void setDeleteInProgress(int value) { deleteInProgress_ = value; }
  // Sets the delete flag in one step: false, setting nothing, while it is
  // set already.
  bool takeDeleteInProgress()
  {
    int idle = 0;
    return deleteInProgress_.compare_exchange_strong(idle, 1);
  }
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

  // A data-set repository's bookcase is owed to its host: a write kept it
  // for a later one (CatalogFile::BookCase::later).
  bool bookCasePending() const { return bookCasePending_; }
  void setBookCasePending(bool value) { bookCasePending_ = value; }

private:
  void deleteRecords();
  int changeKeyBody(keyType key);
  int stopChangeKey(ACatalogFileObjectsSet *newFiles, ACatalogGroupObjectsSet *newGroups, class CatalogProgress &progress);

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
  ACatalogFileObjectsSet *fileObjectsSet_;
  ACatalogGroupObjectsSet *groupObjectsSet_;
  keyType currentKey_ = noKey;
  const kvt::catalog::RecordKeyIndex *linkIndex_ = nullptr;
};
