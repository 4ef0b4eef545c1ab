#pragma once
// The status of a package's shelf or file against a repository under
// library management: "Installed", "Downlevel", "Updated", "Missing"
// (files), "New" or text 10422 "Not installed". The catalogue's sets must be
// keyed by the upper-cased stub of the record's file name
// (ACatalog::stubKey).
#include "platform/base/istring.h"

class ACatalogFileObjectsSet;
class ACatalogGroupObjectsSet;
class ListObjectSet;

// A file name's name part (before the first dot) and type part (after it);
// a name without a dot is all name part with an empty type.
struct SplitFileName {
  IString name;
  IString type;
};
SplitFileName splitFileName(const IString &fileName);

// shelfName: the shelf's group name; ownStatus: its status from the
// descriptor. exceptions may be null.
IString shelfChangeStatus(const IString &shelfName, const IString &ownStatus, const ACatalogGroupObjectsSet &shelves,
                          const ListObjectSet *exceptions);
// fileName: the file's name with its type after a dot.
IString fileChangeStatus(const IString &fileName, const IString &ownStatus, const ACatalogFileObjectsSet &files);
