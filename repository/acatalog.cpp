// The catalogue in memory: adding and linking records, re-keying.
#include "repository/acatalog.h"

#include <string_view>
#include <vector>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "foundation/events.h"
#include "foundation/filehelpers.h"
#include "foundation/mprogressobject.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "repository/catalogprogress.h"
#include "repository/recordkeyindex.h"

// The catalogue observes itself, but its dispatchNotificationEvent does nothing, so a notification
// changes no record.
ACatalog::ACatalog(ARepository *repository, IWindow *owner)
    : stopRequest_(createEvent()), acknowledgement_(createEvent()), repository_(repository), owner_(owner),
      fileObjectsSet_(new ACatalogFileObjectsSet(200)), groupObjectsSet_(new ACatalogGroupObjectsSet(200))
{
  enableNotification();
  handleNotificationsFor(*this);
}

ACatalog::~ACatalog()
{
  // The records go first: deleteRecords finds them through the bags, and deleting a bag leaves its
  // records alive.
  deleteRecords();
  delete groupObjectsSet_;
  delete fileObjectsSet_;
  closeEvent(stopRequest_);
  closeEvent(acknowledgement_);
}

void ACatalog::deleteRecords()
{
  // Either bag may be null, since setFileObjectsSet and setGroupObjectsSet store whatever pointer
  // they are given.
  if (groupObjectsSet_) {
    ACatalogGroupObjectsSet::Cursor cursor(*groupObjectsSet_);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) delete cursor.element();
    groupObjectsSet_->removeAll();
  }
  if (fileObjectsSet_) {
    ACatalogFileObjectsSet::Cursor cursor(*fileObjectsSet_);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) delete cursor.element();
    fileObjectsSet_->removeAll();
  }
}

void ACatalog::setCurrentKey(keyType key)
{
  // The test relies on noKey being the lowest and repositoryNameKey the highest of the key
  // enumerators.
  if (key >= noKey && key <= repositoryNameKey) currentKey_ = key;
}

// The key is tried as a new one first; only when it is taken are the records holding it sorted
// into placeholders and real ones. Example: two shelves wait for A.BOO, so the bag holds two
// placeholders. Both shelves get the file, its reference count rises by 2, both placeholders are
// deleted and the bag ends with the file once. One placeholder is enough for the file to be taken,
// even beside a real record.
int ACatalog::addFileObject(ACatalogFileObject *file)
{
  // This refers to the new record's own key, so it stays valid when the placeholders are deleted
  // below.
  const IString &key = file->keyField();
  if (fileObjectsSet_->addUnlessKeyPresent(file)) {
    changed_ = 1;
    return 1;
  }
  bool placeholderFound = false;
  bool realFound = false;
  std::vector<ACatalogFileObject *> placeholders;
  std::vector<ACatalogFileObject *> reals;
  ACatalogFileObjectsSet::Cursor cursor(*fileObjectsSet_);
  for (bool more = fileObjectsSet_->locateElementWithKey(key, cursor); more;
       more = fileObjectsSet_->locateNextElementWithKey(key, cursor)) {
    ACatalogFileObject *present = cursor.element();
    // A non-null missingFromGroup is what marks a placeholder, and it names the one shelf that
    // waits for the file.
    if (ACatalogGroupObject *shelf = present->missingFromGroup()) {
      placeholderFound = true;
      placeholders.push_back(present);
      shelf->missingFileObjectsSet()->removeAllElementsWithKey(key);
      shelf->fileObjectsSet()->add(file);
      file->incrementReferenceCount();
    } else {
      realFound = true;
      reals.push_back(present);
    }
  }
  changed_ = 1;
  if (placeholderFound) {
    // Only the placeholders go; a real record with the key stays.
    fileObjectsSet_->removeAllElementsWithKey(key);
    for (ACatalogFileObject *real : reals) fileObjectsSet_->add(real);
    // By now the placeholders have left their shelves' missing bags and the file bag, so no bag
    // keeps a pointer to freed memory.
    for (ACatalogFileObject *placeholder : placeholders) delete placeholder;
    fileObjectsSet_->add(file);
    return 1;
  }
  if (realFound) return 0;
  fileObjectsSet_->add(file);
  return 1;
}

ACatalogFileObject *ACatalog::makePlaceholder(ACatalogGroupObject *group, const IString &fileName,
                                              const IString &pcType, const IString &hostType, const IString &key,
                                              const IString &title, const IDate &date)
{
  auto *placeholder =
      new ACatalogFileObject(fileName, pcType, hostType, key, title, date, IDate(0UL), nullptr, group);
  // The key must be set before either bag takes the record, because the bags index by it.
  // setKeyField also puts it in upper case, so a caller may pass abc.bki and a later look-up of
  // ABC.BKI finds it.
  placeholder->setKeyField(key);
  placeholder->setShelfFileName(group);
  placeholder->setShelfTitle(group);
  group->missingFileObjectsSet()->add(placeholder);
  fileObjectsSet_->add(placeholder);
  return placeholder;
}

// After true the caller's pointer is dangling and must not be used again; addGroupObject returns
// at once for that reason. The group needs its key before this call.
bool ACatalog::dropIfPresent(ACatalogGroupObject *group)
{
  ACatalogGroupObjectsSet::Cursor present(*groupObjectsSet_);
  if (!groupObjectsSet_->locateElementWithKey(group->keyField(), present))
    return false;
  // The shelf is there already: this record is dropped, and a shelf file
  // record that pointed at it points at the shelf that stays.
  if (ACatalogFileObject *own = group->fileObjectPtr(); own && own->groupObjectPtr() == group)
    own->setGroupObjectPtr(present.element());
  delete group;
  return true;
}

void ACatalog::addGroupObject(ACatalogGroupObject *group, const ALeafmarkShelf &shelf, HostTypes types)
{
  if (dropIfPresent(group)) return;
  if (vaskProfile) vaskProfile->putTraceLine("Adding shelf " + group->fileNameType() + " to catalog\r\n");
  linkShelf(group, shelf, types);
}

void ACatalog::linkShelf(ACatalogGroupObject *group, const ALeafmarkShelf &shelf, HostTypes types)
{
  const bool pcNames = types == HostTypes::pc;
  const bool byDataSet = currentKey_ == repositoryNameKey;

  group->setDate(shelf.shelfDate());
  group->setTitle(shelf.shelfTitle());
  group->setModified(0);
  // A shelf may have no file record of its own; when it has one, both carry the same date and
  // title.
  if (ACatalogFileObject *own = group->fileObjectPtr()) {
    own->setDate(shelf.shelfDate());
    own->setTitle(shelf.shelfTitle());
    own->setModified(0);
  }

  // The first real record with a key; placeholders are left for their own
  // shelves, which free them when the file arrives.
  auto firstReal = [&](const IString &key) -> ACatalogFileObject * {
    if (linkIndex_) return linkIndex_->find(key.str());
    ACatalogFileObject *const *found = fileObjectsSet_->findElementWithKey(
        key, [](const ACatalogFileObject *file) { return !file->missingFromGroup(); });
    return found ? *found : nullptr;
  };

  // Room for the index and every book at once: the bag starts with none.
  group->fileObjectsSet()->reserve(shelf.leafmarkBookSet.size() + 1);
  if (!shelf.indexFileName().isEmpty()) {
    // A data-set catalogue is keyed by data set name, others by file name and type: index file abc
    // gives abc.bki here and is sought as ABC.BKI, the case in which records hold their keys.
    const IString keyText = byDataSet ? shelf.indexDsn() : shelf.indexFileName() + ".bki";
    const IString title = shelf.shelfTitle() + " (index)";
    if (ACatalogFileObject *index = firstReal(IString::upperCase(keyText))) {
      index->setDate(shelf.indexDate());
      index->setTitle(title);
      // The count rises once for each shelf entry that refers to the record, here and for the
      // books below.
      index->incrementReferenceCount();
      group->fileObjectsSet()->add(index);
    } else {
      makePlaceholder(group, shelf.indexFileName(), "bki", pcNames ? "bki" : "BKINDEX", keyText, title,
                      shelf.indexDate());
    }
  }

  auto bookKey = [&](const ALeafmarkBook &book) {
    return IString::upperCase(byDataSet ? book.dsn() : book.fileName() + ".boo");
  };
  // With a build's index the books are looked up together, before any is
  // linked: linking adds only placeholders, which the look-up passes over.
  std::vector<IString> keys;
  std::vector<ACatalogFileObject *> found;
  if (linkIndex_) {
    keys.reserve(shelf.leafmarkBookSet.size());
    // Only included books get a key, and the linking loop below must skip the same books, or keys
    // and found would no longer match its position.
    for (const auto &book : shelf.leafmarkBookSet)
      if (book->included()) keys.push_back(bookKey(*book));
    std::vector<std::string_view> views;
    views.reserve(keys.size());
    // The views point into the strings in keys, so keys must stay unchanged until findEach has
    // filled found.
    for (const IString &key : keys) views.push_back(key.str());
    found.resize(keys.size());
    linkIndex_->findEach(views, found);
  }
  std::size_t next = 0;
  for (const auto &book : shelf.leafmarkBookSet) {
    if (!book->included()) continue;
    // The key may be moved out because the look-up is over and each entry is used once.
    const IString key = linkIndex_ ? std::move(keys[next]) : bookKey(*book);
    ACatalogFileObject *file = linkIndex_ ? found[next] : firstReal(key);
    ++next;
    if (file) {
      file->setDate(book->date());
      file->setTitle(book->title());
      file->incrementReferenceCount();
      group->fileObjectsSet()->add(file);
    } else {
      makePlaceholder(group, book->fileName(), "boo", pcNames ? "boo" : "BOOK", key, book->title(), book->date());
    }
  }

  groupObjectsSet_->add(group);
  changed_ = 1;
}

// Only the old bag is freed, not its records. The caller must replace its pointer with the result.
ACatalogFileObjectsSet *ACatalog::changeFileKey(ACatalogFileObjectsSet *files)
{
  auto *rebuilt = new ACatalogFileObjectsSet(files->numberOfElements());
  ACatalogFileObjectsSet::Cursor cursor(*files);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) rebuilt->add(cursor.element());
  delete files;
  return rebuilt;
}

int ACatalog::setChangeKeyEvent()
{
  // The old acknowledgement is cleared before the request is set; in the other order a quick
  // answer could be wiped out, and without the reset an earlier one would pass for this one.
  resetEvent(acknowledgement_);
  setEvent(stopRequest_);
  // A busy machine only slows the re-key down; a re-key that does no record
  // for a whole interval is taken as stuck.
  unsigned long seen = reKeyProgress_.load();
  for (;;) {
    if (waitEvent(acknowledgement_, reKeying_.load() ? stopWaitInterval : 0)) return 1;
    // The re-key may have acknowledged and ended between the wait and this test, so the event is
    // looked at once more before giving up.
    if (!reKeying_.load()) return waitEvent(acknowledgement_, 0) ? 1 : 0;
    // Example: 300 records done at the first look and 900 after one interval means another wait;
    // still 900 after the next returns 0.
    const unsigned long now = reKeyProgress_.load();
    if (now == seen) return 0;
    seen = now;
  }
}

int ACatalog::changeKey(keyType key)
{
  ++reKeying_;
  // The destructor lowers the count on every way out, exceptions included, so a waiting
  // setChangeKeyEvent does not take an ended re-key for a running one.
  struct Ended {
    std::atomic<int> &running;
    ~Ended() { --running; }
  } ended{reKeying_};
  try {
    return changeKeyBody(key);
  } catch (const IException &exception) {
    showExceptionMessage("In ACatalog::changeKey()", exception);
    // Some records may have their new key and others the old. With noKey, the next changeKey to a
    // real key does the whole work instead of returning early.
    currentKey_ = noKey;
    return 1;
  }
}

// The acknowledgement comes last, when the re-key has finished with the records and the progress
// display, because the waiting thread may go on as soon as it is set. Null bags are allowed, as
// deleting null does nothing.
int ACatalog::stopChangeKey(ACatalogFileObjectsSet *newFiles, ACatalogGroupObjectsSet *newGroups,
                            CatalogProgress &progress)
{
  delete newFiles;
  delete newGroups;
  currentKey_ = noKey;
  progress.close();
  setEvent(acknowledgement_);
  return 1;
}

int ACatalog::changeKeyBody(keyType key)
{
  // A request set while no re-key ran stays set; without this reset it would stop the new one at
  // its first record.
  resetEvent(stopRequest_);
  if (key == currentKey_) return 0;
  const unsigned long files = fileObjectsSet_->numberOfElements();
  const unsigned long shelves = groupObjectsSet_->numberOfElements();
  CatalogProgress progress(files + shelves > 500, double(files + shelves), 0, owner_);
  setCurrentKey(key);
  // For a key outside this range the records keep their key texts and the bags are only indexed
  // again.
  const bool newKeys = key >= stubKey && key <= repositoryNameKey;

  // The bags are indexed again in place once their records have their new
  // keys; a stop before leaves a bag as it was.
  unsigned long count = 0;
  auto tick = [&] {
    ++count;
    ++reKeyProgress_;
    progress.update("Processing...", count, 100);
  };
  {
    ACatalogFileObjectsSet::Cursor cursor(*fileObjectsSet_);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      // A zero wait only polls the event, so a stop takes effect between two records.
      if (waitEvent(stopRequest_, 0)) return stopChangeKey(nullptr, nullptr, progress);
      ACatalogFileObject *file = cursor.element();
      if (newKeys) file->setKeyField(keyFor(file, key));
      tick();
    }
  }
  fileObjectsSet_->reindex();
  // Indexing the file bag counts as one step of progress for a waiting stop: 3 files and 2 shelves
  // raise reKeyProgress_ by 6, but count by 5.
  ++reKeyProgress_;

  ACatalogGroupObjectsSet::Cursor cursor(*groupObjectsSet_);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    if (waitEvent(stopRequest_, 0)) return stopChangeKey(nullptr, nullptr, progress);
    ACatalogGroupObject *group = cursor.element();
    if (newKeys) group->setKeyField(keyFor(group, key));
    // The shelf's bags hold the same file records, whose keys changed in the first loop, so they
    // must be indexed again although no file is touched here.
    group->fileObjectsSet()->reindex();
    group->missingFileObjectsSet()->reindex();
    tick();
  }
  progress.close();
  // No stop is looked for after the last shelf, so a request arriving now gets 0 from
  // setChangeKeyEvent.
  groupObjectsSet_->reindex();
  return 0;
}
