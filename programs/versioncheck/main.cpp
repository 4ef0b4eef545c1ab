// kvtversw: looks for a newer level of the suite and installs it.
#include "platform/ui/programmain.h"
#include "programs/versioncheck/versioncheckprogram.h"

namespace {

constexpr const char *usage =
    "Usage: kvtversw\n"
    "Looks for a newer level of the suite at the download location, offers to\n"
    "download it, and starts it once the suite's windows are closed.\n"
    "\n"
    "  --owner=ID  the X window id of the window that started the check: the\n"
    "              check's window stays above it\n"
    "  -h, --help  show this text and end\n";

} // namespace

int main(int argc, char **argv)
{
  const std::string owner = kvt::programs::takeOwnerOption(argc, argv);
  if (const auto answered = kvt::answerCommandLine(argc, argv, usage)) return *answered;
  return kvt::runProgram(argc, argv, [owner] {
    return kvt::programs::versionCheckProgram(kvt::programs::makeVersionWindow, owner);
  });
}
