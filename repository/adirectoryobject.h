#pragma once

// ADirectoryObject and ADirectorySet: the directories a catalogue scan has
// visited, keyed by the directory text as configured (no case folding).

#include "platform/base/ikeycollection.h"
#include "platform/base/istring.h"

class ADirectoryObject {
public:
  explicit ADirectoryObject(const IString &dir) : dir_(dir), keyField_(dir) {}
  IString dir() const { return dir_; }
  IString keyField() const { return keyField_; }
  void setDir(const IString &value) { dir_ = value; }
  void setKeyField(const IString &value) { keyField_ = value; }

private:
  IString dir_;
  IString keyField_;
};

struct ADirectoryKeyOf {
  IString operator()(ADirectoryObject *const &object) const { return object->keyField(); }
};

// Sorted by the bytes of the key; owns its elements.
class ADirectorySet : public IKeySortedBag<ADirectoryObject *, IString, ADirectoryKeyOf> {
public:
  explicit ADirectorySet(int n) { (void)n; }
  ~ADirectorySet();
  ADirectorySet(const ADirectorySet &) = delete;
  ADirectorySet &operator=(const ADirectorySet &) = delete;
};
