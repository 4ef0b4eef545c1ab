#pragma once

// prodObject: one product of the softcopy with the shelves it lists.

#include "foundation/baseobject.h"
#include "platform/base/isequence.h"

class groupObject;

// One shelf of a product; owns nothing.
class associatedBks {
public:
  explicit associatedBks(groupObject *shelf) : shelf_(shelf) {}
  groupObject *bksptr() const { return shelf_; }
  friend bool operator==(const associatedBks &, const associatedBks &) = default;

private:
  groupObject *shelf_;
};

class prodObject : public baseObject {
public:
  prodObject(const IString &chgStat, const IString &productNumber, const IString &verRelMod, const IString &title,
             double size, int shelves, const ISequenceAsList<associatedBks> &list);
  ~prodObject() override;

  // The product's shelves in the order added; owns the entries, not the
  // shelves they point to.
  ISequenceAsList<associatedBks> shelfList;

  baseObject &initializePart() override;
  int makeConnections() override;
  int sequenceNumber() const override;
  void setSequenceNumber(int n) override;

  virtual IString productNumber() const;
  // The number of shelves, read from its text.
  virtual int shelves() const;
  IString shelvesText() const { return shelves_; }
  virtual IString verRelMod() const;
  virtual void setShelves(int shelves);
  virtual void setVerRelMod(const IString &verRelMod);
  virtual void setProductNumber(const IString &productNumber);
  virtual void addItem(groupObject *shelf);

private:
  IString productNumber_;
  IString shelves_;
  IString verRelMod_;
  int sequenceNumber_ = 0;
};
