#pragma once

// Shelf records into a catalogue from their shelf files: where a shelf's
// file is found (the cache directory, the transfer's rewrite directory),
// and how the repository's host names a placeholder's type.

#include "platform/base/istring.h"
#include "repository/acatalog.h"

class ARepository;

namespace kvt::catalog {

// How the repository's placeholders name their host file type; a
// catalogue of no repository is a PC's.
ACatalog::HostTypes hostTypesOf(const ARepository *repository);

// Reads the shelf file and links the shelf; a shelf whose key is present
// is ignored and deleted. removeShelfFile: delete the shelf file after.
// The shelf file is shelfFile when given (the empty text: none), else the
// shelf's name in the process's rewrite directory in the temporary
// directory (the cache directory when the profile's internet flag is set).
void addShelf(ACatalog &catalog, ACatalogGroupObject *group, int removeShelfFile, const IString *shelfFile = nullptr);

// Takes the records of both sets (shelves after files); file records it
// refuses are freed, except a shelf's own record still linked from it.
void addRecords(ACatalog &catalog, ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                int removeShelfFiles);

}  // namespace kvt::catalog
