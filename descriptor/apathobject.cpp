/*
 * Keeps a found file's values as given and upper-cases the type each time it is asked for.
 */
#include "descriptor/apathobject.h"

#include <utility>

APathObject::APathObject(IString name, IString type, IString path, double size)
    : name_(std::move(name)), type_(std::move(type)), path_(std::move(path)), size_(size)
{
}

APathObject::~APathObject() = default;

IString APathObject::softcopyFileType() const { return IString::upperCase(type_); }
