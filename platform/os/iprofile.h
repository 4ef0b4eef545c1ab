// IProfile: a named profile of settings, applications holding keys with text
// or integer values, kept in the user's profile store (profilestore.h).
#pragma once

#include "platform/base/istring.h"

#include <memory>
#include <string>
#include <vector>

namespace kvt::os {
class ProfileStore;
}

// Calls without an application name (nullptr or "") use the default
// application, which belongs to this object and is not stored. Every change
// reaches the file at once. Failures throw IAccessError (a missing key, a
// file that cannot be written) or IInvalidRequest (no application named and
// no default set); the error id is the system error word.
class IProfile {
public:
  // Throws IAccessError when the name cannot name a profile file.
  explicit IProfile(const char *profileName);
  virtual ~IProfile();
  IProfile(const IProfile &) = delete;
  IProfile &operator=(const IProfile &) = delete;

  IString name() const;
  IString defaultApplicationName() const;
  IProfile &setDefaultApplicationName(const char *applicationName);

  bool containsApplication(const char *applicationName = nullptr) const;
  bool containsKeyName(const char *keyName, const char *applicationName = nullptr) const;
  unsigned long numberOfKeys(const char *applicationName = nullptr) const;
  unsigned long numberOfApplications() const;

  // Texts keep every byte, zero bytes included. An integer value reads as
  // its decimal text; a text reads as an integer by IString::asInt.
  IString elementWithKey(const char *keyName, const char *applicationName = nullptr) const;
  long integerWithKey(const char *keyName, const char *applicationName = nullptr) const;

  IProfile &addOrReplaceElementWithKey(const char *keyName, const IString &element,
                                       const char *applicationName = nullptr);
  IProfile &addOrReplaceElementWithKey(const char *keyName, long element,
                                       const char *applicationName = nullptr);
  // Several keys of one application at once: the file gets all of them or
  // none (then IAccessError).
  struct Element {
    std::string key;
    IString text;
    bool isInteger = false;
    long integer = 0;
  };
  IProfile &addOrReplaceElements(const std::vector<Element> &elements, const char *applicationName = nullptr);
  // Deleting what is not there is no error.
  IProfile &deleteElementWithKey(const char *keyName, const char *applicationName = nullptr);
  IProfile &deleteElementWithApplication(const char *applicationName = nullptr);

private:
  std::string application(const char *applicationName) const;
  [[noreturn]] void throwAccessError(const std::string &what) const;

  std::unique_ptr<kvt::os::ProfileStore> store_;
  std::string defaultApplication_;
};
