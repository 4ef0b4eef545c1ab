// kvtversw: looks for a newer level of the suite and installs it.
#include "platform/ui/programmain.h"
#include "programs/versioncheck/versioncheckprogram.h"

namespace {

constexpr const char *usage =
    "Usage: kvtversw\n"
    "Looks for a newer level of the suite at the download location, offers to\n"
    "download it, and starts it once the suite's windows are closed.\n"
    "\n"
    "  -h, --help  show this text and end\n";

} // namespace

int main(int argc, char **argv)
{
  if (const auto answered = kvt::answerCommandLine(argc, argv, usage)) return *answered;
  return kvt::runProgram(argc, argv, [] { return kvt::programs::versionCheckProgram(); });
}
