#include "platform/os/username.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace kvt::os {

std::string userName(uid_t uid)
{
  // 16 KiB holds any entry of the user database a system returns.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd *result = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name &&
      *result->pw_name)
    return result->pw_name;
  return std::to_string(uid);
}

std::optional<std::string> ownerName(const std::filesystem::path &path)
{
  struct stat st{};
  if (prim::retry([&] { return ::lstat(path.c_str(), &st); }) != 0) {
    failWithPathErrno(errno);
    return std::nullopt;
  }
  succeed();
  return userName(st.st_uid);
}

} // namespace kvt::os
