/*
 * Keeps the source choice as a plain int; the setter returns the object for chaining.
 */
#include "foundation/alocationsourceobject.h"

ALocationSourceObject::ALocationSourceObject() = default;

ALocationSourceObject::~ALocationSourceObject() = default;

ALocationSourceObject &ALocationSourceObject::setUsingInternet(int usingInternet)
{
  usingInternet_ = usingInternet;
  return *this;
}
