#include "repository/catalogshelves.h"

#include <vector>

#include "foundation/aleafmarkshelf.h"
#include "foundation/aprofileobject.h"
#include "foundation/filehelpers.h"
#include "foundation/texts.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/stagingdirectory.h"
#include "repository/arepository.h"

namespace kvt::catalog {

ACatalog::HostTypes hostTypesOf(const ARepository *repository)
{
  const int hostType = repository ? repository->hostType() : ARepository::PC;
  return hostType == ARepository::PC || hostType == ARepository::HaldenQuellix ? ACatalog::HostTypes::pc
                                                                                : ACatalog::HostTypes::dataSet;
}

void addShelf(ACatalog &catalog, ACatalogGroupObject *group, int removeShelfFile, const IString *givenFile)
{
  if (catalog.dropIfPresent(group)) return;
  ARepository *repository = catalog.repository();
  // The name comes from a host listing or a shelf: it names a file of the
  // directory only when it is a plain leaf name.
  bool safeName = kvt::os::isSafeLeafName(group->fileNameType().str());
  IString shelfFile;
  if (givenFile) {
    shelfFile = *givenFile;
    safeName = !shelfFile.isEmpty();
  } else {
    AVaskDirectory directory;
    if (vaskProfile && vaskProfile->usingInternet() && repository)
      directory = repository->cacheDirectory();
    else if (vaskProfile) {
      // Where the transfer rewrote the shelves it installed.
      if (const auto rewrites = kvt::os::processRewriteDirectory(temporaryDirectory().text().str()))
        directory = AVaskDirectory(IString(rewrites->string()));
    }
    shelfFile = directory.filePath(group->fileNameType());
    if (shelfFile.isEmpty()) safeName = false;
    // Shelf files on media often differ in case from the names in a catalogue.
    if (safeName)
      if (auto found = kvt::os::resolveCaseInsensitive(shelfFile.str())) shelfFile = found->string();
  }
  if (vaskProfile) vaskProfile->putTraceLine("Adding shelf " + group->fileNameType() + " to catalog\r\n");

  ALeafmarkShelf shelf(shelfFile);
  if (safeName) shelf.read();
  catalog.linkShelf(group, shelf, hostTypesOf(repository));
  // A temporary copy left behind is swept with the temporary directory.
  if (removeShelfFile && safeName && !removeFile(shelfFile) && vaskProfile)
    vaskProfile->putTraceLine("The temporary copy " + shelfFile + " could not be removed (" +
                              systemErrorText(twdGetLastError()) + ")\r\n");
}

void addRecords(ACatalog &catalog, ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                int removeShelfFiles)
{
  // Refused file records (a file installed again) are freed once the
  // shelves are in, unless a shelf record of the catalogue links one as its
  // own (a shelf dropped as already present hands its file record over).
  std::vector<ACatalogFileObject *> refused;
  if (files) {
    ACatalogFileObjectsSet::Cursor cursor(*files);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      if (!catalog.addFileObject(cursor.element())) refused.push_back(cursor.element());
  }
  if (groups) {
    ACatalogGroupObjectsSet::Cursor cursor(*groups);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) addShelf(catalog, cursor.element(), removeShelfFiles);
  }
  for (ACatalogFileObject *record : refused) {
    const ACatalogGroupObject *shelf = record->groupObjectPtr();
    if (!shelf || shelf->fileObjectPtr() != record) delete record;
  }
}

}  // namespace kvt::catalog
