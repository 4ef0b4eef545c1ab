#include "programs/versioncheck/versiontrace.h"

#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <fstream>

namespace kvt::programs {

ATraceStream versionTrace;

std::string versionTracePath()
{
  const std::filesystem::path dir = kvt::os::userDataDirectory();
  kvt::os::createDirectory(dir, kvt::os::Parents::Create);
  return (dir / "version.txt").string();
}

} // namespace kvt::programs
