#pragma once

#include "platform/base/istring.h"
#include "platform/ui/iresourcelibrary.h"

#include <vector>

// IApplication: the running program: its command line, its resources, and
// the message loop of the calling thread.
class IApplication {
public:
  static IApplication &current();

  IApplication &setArgs(int argc, char **argv);
  int argc() const;
  IString argv(int index) const;  // "" past the end
  std::vector<IString> arguments() const;

  IResourceLibrary &userResourceLibrary();

  // Runs the calling thread's message loop until a quit message.
  IApplication &run();
  // Ends the application as the calling thread sees it: on the primary
  // thread the program ends with code; on any other thread that thread
  // ends, unwinding to its start function. Never returns.
  [[noreturn]] void exit(int code = 0);

private:
  IApplication() = default;
};
