#include "platform/os/filemode.h"

#include "platform/os/oserror.h"

#include <cerrno>
#include <sys/stat.h>

namespace kvt::os {

bool allowOwnerToRun(const std::filesystem::path &path)
{
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return failWithErrno(errno);
  if (::chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0)
    return failWithErrno(errno);
  return true;
}

} // namespace kvt::os
