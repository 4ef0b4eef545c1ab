#include "foundation/prodobject.h"

prodObject::prodObject(const IString &chgStat, const IString &productNumber, const IString &verRelMod,
                       const IString &title, double size, int shelves, const ISequenceAsList<associatedBks> &list)
    : baseObject(chgStat, title, "N/A", "N/A", size, " ", "PRODUCT")
{
  setProductNumber(productNumber);
  setVerRelMod(verRelMod);
  setShelves(shelves);
  shelfList = list;
}

prodObject::~prodObject() = default;

baseObject &prodObject::initializePart()
{
  makeConnections();
  return *this;
}

int prodObject::makeConnections() { return baseObject::makeConnections(); }

int prodObject::sequenceNumber() const { return sequenceNumber_; }
void prodObject::setSequenceNumber(int n) { sequenceNumber_ = n; }
IString prodObject::productNumber() const { return productNumber_; }
int prodObject::shelves() const { return static_cast<int>(shelves_.asInt()); }
IString prodObject::verRelMod() const { return verRelMod_; }
void prodObject::setShelves(int shelves) { shelves_ = IString(shelves); }
void prodObject::setVerRelMod(const IString &verRelMod) { verRelMod_ = verRelMod; }
void prodObject::setProductNumber(const IString &productNumber) { productNumber_ = productNumber; }
void prodObject::addItem(groupObject *shelf) { shelfList.addAsLast(associatedBks(shelf)); }
