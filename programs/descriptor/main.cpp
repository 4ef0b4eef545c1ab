// kvtdescw: creates the descriptor file of a new medium.
#include "platform/ui/programmain.h"
#include "programs/descriptor/descriptorprogram.h"

int main(int argc, char **argv)
{
  return kvt::runProgram(argc, argv, [argc, argv] { return kvt::programs::descriptorProgram(argc, argv); });
}
