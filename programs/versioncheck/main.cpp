// kvtversw: looks for a newer level of the suite and installs it.
#include <cstdio>

#include "platform/ui/programmain.h"
#include "programs/versioncheck/versioncheckprogram.h"

namespace {

// The exit status 2 named in this text is the one main returns for a refused owner; the two have
// to change together.
constexpr const char *usage =
    "Usage: kvtversw\n"
    "Looks for a newer level of the suite at the download location, offers to\n"
    "download it, and starts it once the suite's windows are closed.\n"
    "\n"
    "  --owner=ID  the X window id of the window of the suite that started the\n"
    "              check: the check's window stays above it (an id that is no\n"
    "              open window of the suite is refused, exit status 2)\n"
    "  -h, --help  show this text and end\n";

} // namespace

int main(int argc, char **argv)
{
  const std::string owner = kvt::programs::takeOwnerOption(argc, argv);
  // Answered before the owner id is checked, so --help together with an unusable id still shows
  // the usage and not the refusal.
  if (const auto answered = kvt::answerCommandLine(argc, argv, usage)) return *answered;
  if (!owner.empty()) {
    if (const std::string refusal = kvt::programs::ownerRefusal(owner); !refusal.empty()) {
      std::fprintf(stderr, "kvtversw: %s\n", refusal.c_str());
      return 2;
    }
  }
  // The lambda captures owner by copy, so it holds its own string and does not depend on main's
  // local.
  return kvt::runProgram(argc, argv, [owner] {
    return kvt::programs::versionCheckProgram(kvt::programs::makeVersionWindow, owner);
  });
}
