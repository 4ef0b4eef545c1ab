#include "programs/versioncheck/versiontrace.h"

#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <fstream>

namespace kvt::programs {

ATraceStream versionTrace;

std::string versionTracePath()
{
  const std::filesystem::path dir = kvt::os::userDataDirectory();
  // The trace is optional: without its directory nothing is traced.
  (void)kvt::os::createDirectory(dir, kvt::os::Parents::Create);
  return (dir / "version.txt").string();
}

} // namespace kvt::programs
