#include "repository/catalogrecordreading.h"

#include <unordered_set>

namespace kvt::catalog {

std::atomic<RecordReading> recordReading{RecordReading::parallel};

// The links that adding, replacing and deleting records rely on: a shelf's
// own file and the file's shelf name each other; shelves list only real
// files as present; each placeholder is listed once, as missing, by the
// shelf it names. The shelves named by fields 10 and 11 are looked up
// first; each file's reference count becomes the number of times shelves
// list it.
bool recordLinksHold(ACatalogFileObjectsSet &files, ACatalogGroupObjectsSet &groups)
{
  ACatalogGroupObjectsSet::Cursor shelf(groups);
  auto shelfWithIndex = [&](int index) {
    return groups.locateElementWithKey(IString(index), shelf) ? shelf.element() : nullptr;
  };
  for (ACatalogFileObject *file : files) {
    if (file->pendingGroupIndex() != 0) file->setGroupObjectPtr(shelfWithIndex(file->pendingGroupIndex()));
    if (file->pendingMissingIndex() != 0) {
      ACatalogGroupObject *missingFrom = shelfWithIndex(file->pendingMissingIndex());
      file->setMissingFromGroup(missingFrom);
      file->setShelfFileName(missingFrom);
      file->setShelfTitle(missingFrom);
    }
    file->setReferenceCount(0);
  }
  std::unordered_set<const ACatalogFileObject *> placeholders;
  for (ACatalogGroupObject *group : groups) {
    const ACatalogFileObject *own = group->fileObjectPtr();
    if (!own || own->missingFromGroup() || own->groupObjectPtr() != group) return false;
    for (ACatalogFileObject *present : *group->fileObjectsSet()) {
      if (present->missingFromGroup()) return false;
      present->incrementReferenceCount();
    }
    for (const ACatalogFileObject *missing : *group->missingFileObjectsSet())
      if (missing->missingFromGroup() != group || !placeholders.insert(missing).second) return false;
  }
  for (const ACatalogFileObject *file : files) {
    if (file->groupObjectPtr() && file->groupObjectPtr()->fileObjectPtr() != file) return false;
    if (file->missingFromGroup() && !placeholders.count(file)) return false;
  }
  return true;
}

}  // namespace kvt::catalog
