#include "programs/versioncheck/versiontrace.h"

#include "platform/os/paths.h"

#include <fstream>

namespace kvt::programs {

ATraceStream versionTrace;

std::string versionTracePath()
{
  return (kvt::os::userDataDirectory() / "version.txt").string();
}

} // namespace kvt::programs
