#pragma once

// DeleteJob: files and shelves deleted from a store's repository, locally
// or over an FTP session of its own, and their records taken out of the
// store. The catalogue file is written without the records before any file
// is removed; when it cannot be written nothing is removed and every record
// goes back where it was. A job runs while no other delete and no ReplacedBy
// analysis of the store runs (the store's delete flag and run guard).

#include "repository/acatalogobjectssets.h"

class ACatalog;
class ACatalogFileObject;

namespace kvt::catalog {

class DeleteJob {
public:
  explicit DeleteJob(ACatalog &catalog) : catalog_(catalog) {}
  DeleteJob(const DeleteJob &) = delete;
  DeleteJob &operator=(const DeleteJob &) = delete;

  // Deletes the files of the records in files and groups from the
  // repository and takes the records out of the store into the result
  // sets (the caller's from then on), or destroys them when the result sets
  // are null. A file that may not go (another user's read-only file, a
  // name outside the repository) keeps its record. When the catalogue file
  // cannot be written without the records nothing is removed and every
  // record goes back where it was (the result sets get none). removedFiles
  // receives how many files went. Non-zero at once, doing nothing, while
  // another run on this store is in progress; otherwise 0.
  [[nodiscard]] int run(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                        ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups,
                        unsigned long *removedFiles = nullptr);

private:
  struct Run;
  void deleteGroupObjects(Run &run, ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *groups,
                          ACatalogFileObjectsSet *deletedFiles, ACatalogGroupObjectsSet *deletedGroups);
  void deleteFileObjects(Run &run, ACatalogFileObjectsSet *files, ACatalogFileObjectsSet *deletedFiles,
                         ACatalogGroupObjectsSet *deletedGroups);
  // A file record whose file stayed goes back from the run's results into
  // the store; false when the run no longer holds it.
  bool putBackRecord(Run &run, ACatalogFileObject *record, ACatalogFileObjectsSet *deletedFiles);

  ACatalog &catalog_;
};

}  // namespace kvt::catalog
