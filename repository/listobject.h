#pragma once
// ListObject: one entry of an exception list, made from one line: the name
// (the first word, also the entry's key), the words that go with it, and a
// trailing all-digit word that is the entry's date (a day number).
#include "platform/base/ikeycollection.h"
#include "platform/base/istring.h"

class ListObject {
public:
  // name = the text before the first blank (the whole line without one);
  // list and date from the rest (setList, setDate).
  explicit ListObject(const IString &line);

  IString name() const { return name_; }
  IString list() const { return list_; }
  IString date() const { return date_; }
  const IString &keyField() const { return keyField_; }
  void setKeyField(const IString &key) { keyField_ = key; }
  void setName(const IString &name) { name_ = name; }
  // The text less a last all-digit word after a blank.
  void setList(const IString &text);
  // The last word after a blank when it is all digits, else empty.
  void setDate(const IString &text);
  // Appends each word of otherList that does not occur anywhere in ownList
  // (a substring test, case counts), then stores the result with setList.
  void mergeList(const IString &ownList, const IString &otherList);
  // The entry as a line of a list file: name, list and date joined by one
  // blank each. Without a date an empty list is left out; with one the list
  // is written even when empty, so that the line reads back the same.
  IString line() const;

private:
  IString name_;
  IString list_;
  IString date_;
  IString keyField_;
};

struct ListObjectKeyOf {
  IString operator()(ListObject *const &entry) const { return entry->keyField(); }
};

// Entries keyed by their exact name, one per name, in name order. The set
// owns its entries.
class ListObjectSet : public IKeySortedSet<ListObject *, IString, ListObjectKeyOf> {
public:
  ListObjectSet() = default;
  ListObjectSet(const ListObjectSet &) = delete;
  ListObjectSet &operator=(const ListObjectSet &) = delete;
  ~ListObjectSet();
  // Sets the entry's key to its name and adds it; an entry whose name is
  // there already is deleted and false returned.
  bool addEntry(ListObject *entry);
  ListObject *entryNamed(const IString &name) const;
};

// Whether a list line is skipped: a "#" or "//" comment, blank, or holding a
// character that is not a letter, a digit, a blank or a dot.
bool isSkippedListLine(const IString &line);
// The words of a line joined by single blanks.
IString respacedListLine(const IString &line);
// The text before the last blank; empty when there is none.
IString textBeforeLastBlank(const IString &text);
// The last blank-separated word when it is all digits, else empty.
IString dateWordOf(const IString &text);
