// kvtmgmtw: the librarian program. The window layer's main runs Qt on this
// thread and the librarian's entry on the suite's primary thread.
#include "librarian/librarianentry.h"
#include "platform/ui/programmain.h"

int main(int argc, char **argv) { return kvt::runProgram(argc, argv, mainMGMT); }
