#pragma once

#include <functional>

namespace kvt {

// The main() of a program with windows. Qt runs on the calling thread (the
// process's main thread), which runs no suite code; the entry runs on the
// suite's primary thread. Returns the entry's result, or the code that the
// primary thread gave IApplication::exit.
int runProgram(int argc, char **argv, std::function<int()> entry);
int runProgram(int argc, char **argv, int (*entry)(int, char **));

} // namespace kvt
