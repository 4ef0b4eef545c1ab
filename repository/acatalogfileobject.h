#pragma once

// ACatalogFileObject: one file of a repository (book, index or shelf file).
// A record whose missingFromGroup is set is a placeholder: a file that the
// shelf lists and the repository lacks. Its shelves are links it holds and
// never follows: what it needs of a shelf, a caller that knows both kinds
// passes in.

#include <cstddef>
#include <cstdint>
#include <string>

#include "repository/acatalogbaseobject.h"

class ACatalogGroupObject;

class ACatalogFileObject : public ACatalogBaseObject {
public:
  ACatalogFileObject();
  // Empty, dated date, index 0, drawing no index: a record about to be read.
  explicit ACatalogFileObject(const IDate &date);
  ACatalogFileObject(const IString &fileName, const IString &pcFileType, const IString &hostFileType,
                     const IString &nameInRepository, const IString &title, const IDate &date,
                     const IDate &installDate, ACatalogGroupObject *group, ACatalogGroupObject *missingFrom);
  // A new index; also the reference count and both shelf links.
  explicit ACatalogFileObject(ACatalogFileObject *other);
  ~ACatalogFileObject() override;

  // File records come by the hundred thousand: from a pool of their own
  // (fewer page faults than the heap); a larger derived class from the heap.
  static void *operator new(std::size_t size);
  static void operator delete(void *record, std::size_t size) noexcept;

  int referenceCount() const { return referenceCount_; }
  void setReferenceCount(int value) { if (value >= 0) referenceCount_ = value; }
  int incrementReferenceCount() { return ++referenceCount_; }
  int decrementReferenceCount() { if (referenceCount_ > 0) --referenceCount_; return referenceCount_; }
  bool canDelete() const { return referenceCount_ == 0; }

  ACatalogGroupObject *groupObjectPtr() const { return groupObjectPtr_.group(); }
  void setGroupObjectPtr(ACatalogGroupObject *value) { groupObjectPtr_.set(value); }
  ACatalogGroupObject *missingFromGroup() const { return missingFromGroup_.group(); }
  void setMissingFromGroup(ACatalogGroupObject *value) { missingFromGroup_.set(value); }

  // The shelf's file name and title, shown beside a placeholder; empty
  // without a shelf.
  void setShelfFileName(const ACatalogBaseObject *shelf);
  void setShelfTitle(const ACatalogBaseObject *shelf);
  IString shelfFileName() const { return rareText(&More::shelfFileName); }
  IString shelfTitle() const { return rareText(&More::shelfTitle); }

  // Fields 01-11; the shelf indexes of 10 and 11 stay pending until the
  // whole file is read.
  int read(kvt::catalog::LineCursor &lines);
  // Fields 09-11 as read: the reference count and the indexes of the shelf
  // the file is and of the shelf it is missing from (0: none).
  struct Links {
    int references = 0;
    int group = 0;
    int missingFrom = 0;
  };
  // 0 when the next three lines are fields 09-11 of the file record index,
  // else 4.
  static int readLinks(kvt::catalog::LineCursor &lines, int index, Links &links);
  // Appends the record's field lines to out, fields 10 and 11 the indexes
  // of its shelves (0: none), which only the shelf records know
  // (kvt::catalog::appendRecordLines reads them there).
  void write(std::string &out, int groupIndex, int missingIndex) const;
  // Until the shelves are linked (setGroupObjectPtr, setMissingFromGroup).
  int pendingGroupIndex() const { return groupObjectPtr_.pending(); }
  int pendingMissingIndex() const { return missingFromGroup_.pending(); }

private:
  // A link to a shelf, or in a record just read the index of the shelf its
  // field names (0: none), in one word: a shelf record's address is even.
  class ShelfLink {
  public:
    ShelfLink() = default;
    explicit ShelfLink(ACatalogGroupObject *group) { set(group); }
    ACatalogGroupObject *group() const
    {
      return (word_ & 1) != 0 ? nullptr : reinterpret_cast<ACatalogGroupObject *>(word_);
    }
    int pending() const { return (word_ & 1) != 0 ? static_cast<int>(static_cast<std::uint32_t>(word_ >> 1)) : 0; }
    void set(ACatalogGroupObject *group) { word_ = reinterpret_cast<std::uintptr_t>(group); }
    void setPending(int index)
    {
      word_ = index == 0 ? 0 : static_cast<std::uintptr_t>(static_cast<std::uint32_t>(index)) << 1 | 1;
    }

  private:
    std::uintptr_t word_ = 0;
  };

  // First: linking a shelf reads and writes these with the base's last fields.
  int referenceCount_ = 0;
  ShelfLink groupObjectPtr_;
  ShelfLink missingFromGroup_;
};
