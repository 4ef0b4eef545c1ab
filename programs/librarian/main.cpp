// kvtmgmtw: the librarian program. The window layer's main runs Qt on this
// thread and the librarian's entry on the suite's primary thread.
#include "librarian/librarianentry.h"
#include "platform/ui/programmain.h"

namespace {

constexpr const char *usage =
    "Usage: kvtmgmtw [/Locations] [/PIgnore] [/PDElete]\n"
    "Sets up repositories of softcopy, installs into them and maintains them.\n"
    "\n"
    "  /Locations  set the location of the files to install first\n"
    "  /PIgnore    ignore the stored settings for this run; use defaults\n"
    "  /PDElete    delete the stored settings and end\n"
    "  /?          show the switches in a window\n"
    "  -h, --help  show this text and end\n"
    "\n"
    "Switches may begin with \"/\" or \"-\" and be shortened: /L, -pi, /PDE.\n";

} // namespace

int main(int argc, char **argv)
{
  if (const auto answered = kvt::answerCommandLine(argc, argv, usage)) return *answered;
  return kvt::runProgram(argc, argv, mainMGMT);
}
