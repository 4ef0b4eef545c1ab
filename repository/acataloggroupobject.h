#pragma once

// ACatalogGroupObject: one shelf of a repository, linked to the records of
// the books and index it lists (fileObjectsSet) and to placeholders for
// those the repository lacks (missingFileObjectsSet). It holds the two bags,
// not the records in them; fileObjectPtr is the shelf file's own record.

#include <cstddef>
#include <functional>

#include "repository/acatalogbaseobject.h"
#include "repository/acatalogobjectssets.h"

class ACatalogFileObject;
namespace kvt::catalog {
class FilesByIndex;
}

class ACatalogGroupObject : public ACatalogBaseObject {
public:
  ACatalogGroupObject();
  // Empty, dated date, index 0, drawing no index: a record about to be read.
  explicit ACatalogGroupObject(const IDate &date);
  ACatalogGroupObject(const IString &fileName, const IString &pcFileType, const IString &hostFileType,
                      const IString &nameInRepository, const IString &title, const IDate &date,
                      const IDate &installDate);
  // The shelf record of a shelf file: common fields from f, a new index.
  explicit ACatalogGroupObject(ACatalogFileObject *f);
  // Common fields only; no file record, empty bags.
  explicit ACatalogGroupObject(ACatalogGroupObject *other);
  ~ACatalogGroupObject() override;

  // Shelf records come by the hundred thousand: from a pool of their own
  // (fewer page faults than the heap); a larger derived class from the heap.
  static void *operator new(std::size_t size);
  static void operator delete(void *record, std::size_t size) noexcept;

  // The bags lie in the record: a shelf costs no allocation of its own
  // until its files are linked, and then one for each list it holds.
  ACatalogFileObjectsSet *fileObjectsSet() const { return &fileObjects_; }
  ACatalogFileObjectsSet *missingFileObjectsSet() const { return &missingFileObjects_; }
  ACatalogFileObject *fileObjectPtr() const { return fileObjectPtr_; }
  void setFileObjectPtr(ACatalogFileObject *value) { fileObjectPtr_ = value; }

  // Fields 01-08 and 12-14, resolved against the files read before.
  // Looks files up only, so records can be read this way on several
  // threads at once.
  int read(kvt::catalog::LineCursor &lines, const kvt::catalog::FilesByIndex &files);
  // Fields 12-14, whose files are named by the value of their index text:
  // the shelf's own file, then each file of its present and of its missing
  // list, in order, go to find, which says whether a file record has that
  // index and takes it (count: the files in that list). 0 when the next
  // three lines are those fields of shelf record index and every file is
  // found, else 4.
  enum class List { own, present, missing };
  using FileFinder = std::function<bool(List list, unsigned long file, std::size_t count)>;
  static int readLinks(kvt::catalog::LineCursor &lines, int index, const FileFinder &find);
  // Appends the record's field lines to out.
  void write(std::string &out) const;

private:
  // Empty, with no room: whoever fills a list knows its count and makes
  // room for it once.
  mutable ACatalogFileObjectsSet fileObjects_{0};
  mutable ACatalogFileObjectsSet missingFileObjects_{0};
  ACatalogFileObject *fileObjectPtr_ = nullptr;
};
