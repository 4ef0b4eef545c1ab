// kvtvask: the receiver program. The window layer's main runs Qt on this
// thread and the receiver's entry on the suite's primary thread.
#include "platform/ui/programmain.h"
#include "receiver/receiverentry.h"

namespace {

constexpr const char *usage =
    "Usage: kvtvask [DIRECTORY] [/Locations] [/PIgnore] [/PDElete]\n"
    "Shows the books and shelves of a medium and installs them.\n"
    "\n"
    "  DIRECTORY   the medium for this run: a directory that holds kvtvask.des\n"
    "              (or VASK/VASKW/kvtvask.des), or BOOKS and SHELVES;\n"
    "              without it, the source stored in the settings\n"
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
  return kvt::runProgram(argc, argv, mainVASK);
}
