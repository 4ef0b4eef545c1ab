// Lists its arguments as open windows in the registry of open windows, then
// waits until it is ended: another process's windows for the tests.
#include "platform/os/windowregistration.h"

#include <unistd.h>

#include <list>

int main(int argc, char **argv)
{
  std::list<kvt::os::WindowRegistration> windows;
  for (int i = 1; i < argc; ++i)
    windows.emplace_back(argv[i]);
  for (;;)
    ::pause();
}
