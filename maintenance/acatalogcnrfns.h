#pragma once
// The compare function objects of the maintenance containers (one kind per
// sort key) and the select-all apply function object.

#include "platform/ui/icnrctl.h"

class ACatalogBaseObject;

class ACatalogCnrCompareFn : public ICnrCtl::CompareFn {
public:
  enum Kind { title, fileName, fileType, replaces, replacedBy, referenceCount, missingShelfName, missingShelfTitle };
  explicit ACatalogCnrCompareFn(Kind kind) : kind_(kind) {}
  // -1, 0 or 1 for two rows by their records' keys; texts upper-cased in
  // character-code order, the reference count as a number. Objects that
  // are no records' rows sort first.
  int compare(ICnrObj *first, ICnrObj *second, ICnrCtl *container) const override;
  // A container's sort reads each object's key once (a sort of 100,000
  // rows compares some two million times) and orders the keys as compare()
  // orders the objects.
  bool hasKeys() const override { return true; }
  void keyOf(ICnrObj *object, Key &key) const override;
  Kind kind() const { return kind_; }

private:
  Kind kind_;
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
