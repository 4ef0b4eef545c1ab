/*
 * Turns calls with C strings into calls on one ProfileStore, and the store's failures into
 * exceptions. A call that works on one application first passes its name through application(),
 * which fills in the default or throws before the store is touched. A failed value lookup or
 * change goes to throwAccessError(), which reads the error the layer recorded last, so nothing
 * that changes that record may come between the two.
 */
#include "platform/os/iprofile.h"

#include "platform/base/iexception.h"
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"

#include <climits>
#include <filesystem>
#include <cstring>

using kvt::os::ProfileStore;

// A null name is passed on as an empty one, so isValid() alone decides. The exception carries a
// fixed code, not the layer's last error.
IProfile::IProfile(const char *profileName)
    : store_(std::make_unique<ProfileStore>(profileName ? profileName : ""))
{
  if (!store_->isValid())
    ITHROW(IAccessError((std::string("Profile name not valid: ") + (profileName ? profileName : "")).c_str(),
                        KVT_ERROR_INVALID_NAME));
}

// Defaulted here, where ProfileStore is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
IProfile::~IProfile() = default;

IString IProfile::name() const { return store_->name(); }

IString IProfile::defaultApplicationName() const { return defaultApplication_; }

IProfile &IProfile::setDefaultApplicationName(const char *applicationName)
{
  defaultApplication_ = applicationName ? applicationName : "";
  return *this;
}

// A name given by the caller wins; null and "" both stand for the default. With the default
// "Main", "" gives "Main" and "Other" gives "Other"; with no default set, "" throws.
std::string IProfile::application(const char *applicationName) const
{
  if (applicationName && *applicationName)
    return applicationName;
  if (defaultApplication_.empty())
    ITHROW(IInvalidRequest("No application name given and no default application set."));
  return defaultApplication_;
}

// Adds at most one reason, tried in this order: the layer's own text, the errno text, then what
// the code or the path tells. If none applies, the message ends after the path. The code is
// fetched first, before the calls below could change the layer's record.
void IProfile::throwAccessError(const std::string &what) const
{
  const unsigned long code = kvt::os::lastError();
  std::string text = what + " (profile " + store_->filePath().string();
  // A refusal's own sentence names the link, its owner and the directory.
  if (const std::string &why = kvt::os::lastErrorText(); !why.empty())
    text += ": " + why;
  else if (const int err = kvt::os::lastErrno())
    text += ": " + std::string(std::strerror(err));
  else if (code == KVT_ERROR_BAD_FILE_TYPE)
    text += ": it is not a regular file";
  else if (std::error_code ec; std::filesystem::is_directory(store_->filePath(), ec))
    text += ": it is a directory";
  else if (code == KVT_ERROR_FILE_TOO_LARGE)
    text += ": it is larger than any profile";
  text += ")";
  ITHROW(IAccessError(text.c_str(), code));
}

bool IProfile::containsApplication(const char *applicationName) const
{
  return store_->containsApplication(application(applicationName));
}

// A null key is looked up as an empty one, here and in the other calls that take a key.
bool IProfile::containsKeyName(const char *keyName, const char *applicationName) const
{
  return store_->containsKey(application(applicationName), keyName ? keyName : "");
}

unsigned long IProfile::numberOfKeys(const char *applicationName) const
{
  return static_cast<unsigned long>(store_->keyNames(application(applicationName)).size());
}

unsigned long IProfile::numberOfApplications() const
{
  return static_cast<unsigned long>(store_->applicationNames().size());
}

IString IProfile::elementWithKey(const char *keyName, const char *applicationName) const
{
  const std::string app = application(applicationName);
  const auto value = store_->text(app, keyName ? keyName : "");
  if (!value)
    throwAccessError(std::string("Key not found: ") + (keyName ? keyName : "") + " in " + app);
  return IString(*value);
}

long IProfile::integerWithKey(const char *keyName, const char *applicationName) const
{
  const std::string app = application(applicationName);
  const auto value = store_->value(app, keyName ? keyName : "");
  if (!value)
    throwAccessError(std::string("Key not found: ") + (keyName ? keyName : "") + " in " + app);
  switch (value->kind) {
  // Clamps instead of cutting off high bits: where long has 32 bits, a stored 3000000000 is
  // returned as 2147483647.
  case ProfileStore::Kind::Integer:
    if (value->number > LONG_MAX)
      return LONG_MAX;
    if (value->number < LONG_MIN)
      return LONG_MIN;
    return static_cast<long>(value->number);
  case ProfileStore::Kind::Text:
    return IString(value->bytes).asInt();
  case ProfileStore::Kind::Binary:
    break;
  }
  // The lookup itself succeeded, so the error is recorded here for throwAccessError() to read back
  // and put into the exception.
  kvt::os::failWithCode(KVT_ERROR_INVALID_PARAMETER);
  throwAccessError(std::string("Key does not hold an integer: ") + (keyName ? keyName : "") + " in " + app);
}

IProfile &IProfile::addOrReplaceElementWithKey(const char *keyName, const IString &element,
                                               const char *applicationName)
{
  const std::string app = application(applicationName);
  if (!store_->setText(app, keyName ? keyName : "", element.str()))
    throwAccessError(std::string("Cannot store key ") + (keyName ? keyName : "") + " in " + app);
  return *this;
}

IProfile &IProfile::addOrReplaceElementWithKey(const char *keyName, long element, const char *applicationName)
{
  const std::string app = application(applicationName);
  if (!store_->setInteger(app, keyName ? keyName : "", element))
    throwAccessError(std::string("Cannot store key ") + (keyName ? keyName : "") + " in " + app);
  return *this;
}

// Builds the whole list first and hands it over in a single setValues() call, on which the
// all-or-none promise rests. isInteger picks the field of an element that counts; the other is
// ignored. An empty list leaves the store alone, but application() has run by then and may have
// thrown.
IProfile &IProfile::addOrReplaceElements(const std::vector<Element> &elements, const char *applicationName)
{
  const std::string app = application(applicationName);
  std::vector<std::pair<std::string, ProfileStore::Value>> values;
  values.reserve(elements.size());
  for (const Element &e : elements)
    values.emplace_back(e.key, e.isInteger ? ProfileStore::Value{ProfileStore::Kind::Integer, {}, e.integer}
                                           : ProfileStore::Value{ProfileStore::Kind::Text, e.text.str(), 0});
  if (!values.empty() && !store_->setValues(app, values))
    throwAccessError("Cannot store " + std::to_string(values.size()) + " keys in " + app);
  return *this;
}

IProfile &IProfile::deleteElementWithKey(const char *keyName, const char *applicationName)
{
  const std::string app = application(applicationName);
  if (!store_->removeKey(app, keyName ? keyName : ""))
    throwAccessError(std::string("Cannot delete key ") + (keyName ? keyName : "") + " in " + app);
  return *this;
}

IProfile &IProfile::deleteElementWithApplication(const char *applicationName)
{
  const std::string app = application(applicationName);
  if (!store_->removeApplication(app))
    throwAccessError("Cannot delete application " + app);
  return *this;
}
