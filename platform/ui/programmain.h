#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace kvt {

// The main() of a program with windows. Qt runs on the calling thread (the
// process's main thread), which runs no suite code; the entry runs on the
// suite's primary thread. Returns the entry's result, or the code that the
// primary thread gave IApplication::exit.
int runProgram(int argc, char **argv, std::function<int()> entry);
int runProgram(int argc, char **argv, int (*entry)(int, char **));

// A driver of a program's windows, for benches and tests that drive the
// real program: runProgram starts it on a thread of its own once Qt runs,
// and it acts as a user would. The programs that are installed set none;
// only their test builds do, before main (programs/driven/).
using ProgramDriver = void (*)();
// Called by runProgram once Qt runs: the driver in `driver` (null for
// none); false when one was asked for and cannot be used (said on stderr),
// and the program then ends with 1.
using ProgramDriverLoader = bool (*)(const char *program, ProgramDriver &driver);
void setProgramDriverLoader(ProgramDriverLoader loader);

// The command line's answers that need no window, given before the window
// system starts (so also without a display): "--help" (or "-h") prints usage on
// standard output and gives 0; an option of the "--name" form that the
// program does not know prints which on standard error, usage on standard
// output, and gives 2. Every other argument is left to the program
// (its own switches, a directory); then the result is empty.
std::optional<int> answerCommandLine(int argc, char **argv, std::string_view usage);

} // namespace kvt
