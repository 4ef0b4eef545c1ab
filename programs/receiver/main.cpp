// kvtvask: the receiver program. The window layer's main runs Qt on this
// thread and the receiver's entry on the suite's primary thread.
#include "platform/ui/programmain.h"
#include "receiver/receiverentry.h"

int main(int argc, char **argv) { return kvt::runProgram(argc, argv, mainVASK); }
