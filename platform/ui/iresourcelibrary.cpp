/*
 * Looks up resources by number: a missing text is an exception that carries the number, while
 * icons and pointers both become handles made from the resource number.
 */
#include "platform/ui/iresourcelibrary.h"

#include "platform/base/iexception.h"
#include "resources/stringtable.h"

IString IResourceLibrary::loadString(unsigned long id) const
{
  const char *text = kvt::resourceText(id);
  if (!text) {
    IString message = IString("The program has no text ") + IString(id) + ".";
    ITHROW(IAccessError(message, id, IException::recoverable));
  }
  return IString(text);
}

// Lets a caller test a number first, since loadString throws for one without a text.
bool IResourceLibrary::hasString(unsigned long id) const
{
  return kvt::resourceText(id) != nullptr;
}

IPointerHandle IResourceLibrary::loadIcon(unsigned long id) const
{
  return IPointerHandle::fromResource(id);
}

IPointerHandle IResourceLibrary::loadPointer(unsigned long id) const
{
  return IPointerHandle::fromResource(id);
}
