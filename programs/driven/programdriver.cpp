// The driver's loader of the programs' test builds: KVT_DRIVER names a
// shared module whose kvtDriveProgram() the program runs on a thread of its
// own once it runs. Linked only into programs that are never installed.
#include "platform/ui/programmain.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool loadDriver(const char *program, kvt::ProgramDriver &driver)
{
  const char *path = std::getenv("KVT_DRIVER");
  if (!path || !*path)
    return true;
  void *module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void *function = module ? ::dlsym(module, "kvtDriveProgram") : nullptr;
  if (!function) {
    std::fprintf(stderr, "%s: the driver %s cannot be used: %s\n", program, path, ::dlerror());
    return false;
  }
  driver = reinterpret_cast<kvt::ProgramDriver>(function);
  return true;
}

// Before main, so that runProgram finds the loader.
const bool registered = (kvt::setProgramDriverLoader(loadDriver), true);

} // namespace
