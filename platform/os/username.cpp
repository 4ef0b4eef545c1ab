/*
 * Turns numeric user and group ids into names through the reentrant database calls, and falls back
 * to the decimal number when a lookup fails or gives an empty name. Both path functions first read
 * the ids from the file's status; ownerName then passes its uid to userName. Of these two,
 * ownerName also sets the error state.
 */
#include "platform/os/username.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::optional<std::string> foreignGroupName(const std::filesystem::path &path)
{
  struct stat st{};
  // Follows a link, unlike the lstat in ownerName.
  if (prim::retry([&] { return ::stat(path.c_str(), &st); }) != 0)
    return std::nullopt;
  if (st.st_gid == ::getegid())
    return std::nullopt;
  // A size of 0 asks just for the number of supplementary groups; a failure (-1) gives an empty
  // vector, and the group then counts as foreign.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0 && ::getgroups(count, groups.data()) == count &&
      std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
    return std::nullopt;
  // 16 KiB holds any entry of the group database a system returns.
  std::vector<char> buffer(16384);
  group gr{};
  group *result = nullptr;
  if (::getgrgid_r(st.st_gid, &gr, buffer.data(), buffer.size(), &result) == 0 && result && result->gr_name &&
      *result->gr_name)
    return std::string(result->gr_name);
  return std::to_string(st.st_gid);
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
