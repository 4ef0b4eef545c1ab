#pragma once
// The compare function objects of the maintenance containers (one kind per
// sort key) and the select-all apply function object.

#include <string>
#include <unordered_map>

#include "platform/ui/icnrctl.h"

class ACatalogBaseObject;

class ACatalogCnrCompareFn : public ICnrCtl::CompareFn {
public:
  enum Kind { title, fileName, fileType, replaces, replacedBy, referenceCount, missingShelfName, missingShelfTitle };
  explicit ACatalogCnrCompareFn(Kind kind) : kind_(kind) {}
  // -1, 0 or 1; texts upper-cased in character-code order, the reference
  // count as a number. Objects that are no records sort first. Each
  // object's key is read once, at its first compare: make one object per
  // sort (a sort of 100,000 rows compares some two million times).
  int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *container) const override;
  Kind kind() const { return kind_; }

private:
  struct Key {
    bool record = false;
    long number = 0;
    std::string text;
  };
  const Key &keyOf(ICnrObj *object) const;

  Kind kind_;
  mutable std::unordered_map<const ICnrObj *, Key> keys_;
};

// Sets the selection of every object that no filter hides.
class ACatalogCnrApplyFn : public ICnrCtl::ApplyFn {
public:
  ACatalogCnrApplyFn(ICnrCtl *container, bool select) : container_(container), select_(select) {}
  Boolean apply(ICnrObj *object) override;

private:
  ICnrCtl *container_;
  bool select_;
};
