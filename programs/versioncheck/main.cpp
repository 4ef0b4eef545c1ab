// kvtversw: looks for a newer level of the suite and installs it.
#include "platform/ui/programmain.h"
#include "programs/versioncheck/versioncheckprogram.h"

int main(int argc, char **argv)
{
  return kvt::runProgram(argc, argv, [] { return kvt::programs::versionCheckProgram(); });
}
