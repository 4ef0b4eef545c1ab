// Where strace is, for the tests that make system calls fail under it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace kvt::test {

// The strace program on PATH, or empty when none is installed.
inline std::string straceProgram()
{
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / "strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

} // namespace kvt::test
