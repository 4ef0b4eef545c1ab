// kvtdescw: creates the descriptor file of a new medium.
#include "platform/ui/programmain.h"
#include "programs/descriptor/descriptorprogram.h"

namespace {

constexpr const char *usage =
    "Usage: kvtdescw\n"
    "Creates the descriptor file of a new medium from the shelves it finds.\n"
    "\n"
    "  -h, --help  show this text and end\n";

} // namespace

int main(int argc, char **argv)
{
  // A result that holds a value means the arguments are already dealt with: it becomes the exit
  // code, and the window system and the descriptor window are not started.
  if (const auto answered = kvt::answerCommandLine(argc, argv, usage)) return *answered;
  return kvt::runProgram(argc, argv, [argc, argv] { return kvt::programs::descriptorProgram(argc, argv); });
}
