#pragma once
// Internal to kvt_os: one readdir loop for the listings in files.cpp and
// directoryentries.cpp.

#include "platform/os/oserror.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kvt::os::detail {

// Calls visit(dfd, entry) for every entry of directory but "." and "..", in
// readdir order; dfd is the directory's descriptor for fstatat. False, with
// the error set, when the directory cannot be opened or read.
template <typename Visit>
bool scanDirectory(const std::filesystem::path &directory, Visit &&visit)
{
  DIR *dir = ::opendir(directory.c_str());
  if (!dir)
    return failWithPathErrno(errno);
  const int dfd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent *e = ::readdir(dir);
    if (!e) {
      if (errno != 0) {
        const int err = errno;
        ::closedir(dir);
        return failWithErrno(err);
      }
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    visit(dfd, *e);
  }
  ::closedir(dir);
  return true;
}

} // namespace kvt::os::detail
