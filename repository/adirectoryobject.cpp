/*
 * Deletes the elements before emptying the set, which holds plain pointers.
 */
#include "repository/adirectoryobject.h"

ADirectorySet::~ADirectorySet()
{
  Cursor cursor(*this);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) delete cursor.element();
  removeAll();
}
