#include "foundation/savedpasswords.h"

#include "platform/os/profilestore.h"

namespace {

constexpr const char *kProfile = "QVX";
constexpr const char *kApplication = "Repository passwords";

std::string keyOf(const IString &host, const IString &port, const IString &userid)
{
  IString p = port.isEmpty() ? IString("21") : port;
  return IString::lowerCase(host).str() + ":" + p.str() + ":" + userid.str();
}

} // namespace

std::string savedPasswordKey(const IString &host, const IString &port, const IString &userid)
{
  return keyOf(host, port, userid);
}

std::optional<IString> savedFtpPassword(const IString &host, const IString &port, const IString &userid)
{
  kvt::os::ProfileStore store(kProfile);
  auto text = store.text(kApplication, keyOf(host, port, userid));
  if (!text || text->empty()) return std::nullopt;
  return IString(*text);
}

bool saveFtpPassword(const IString &host, const IString &port, const IString &userid, const IString &password)
{
  kvt::os::ProfileStore store(kProfile);
  const std::string key = keyOf(host, port, userid);
  auto old = store.text(kApplication, key);
  if (old && *old == password.str()) return true;
  return store.setText(kApplication, key, password.str());
}

bool forgetFtpPassword(const IString &host, const IString &port, const IString &userid)
{
  kvt::os::ProfileStore store(kProfile);
  const std::string key = keyOf(host, port, userid);
  if (!store.containsKey(kApplication, key)) return true;
  return store.removeKey(kApplication, key);
}
