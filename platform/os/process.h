// Starting programs. Programs are started with an argument vector and never
// through a shell, so no argument can change what is run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::os {

// The executable file that a program name stands for: a name with a "/" is
// taken as it is; a plain name is looked up in the directories of $PATH
// (or "/usr/local/bin:/usr/bin:/bin" when it is unset), skipping empty and
// relative entries such as ".". Empty when there is none
// (KVT_ERROR_FILE_NOT_FOUND).
std::optional<std::filesystem::path> findProgram(std::string_view name);

// Starts argv[0] (found with findProgram) with the given arguments, the
// caller's environment and, when workingDirectory is not empty, that
// directory. The program runs on its own: in a session of its own, not a
// child of the caller (so it never becomes a zombie), with no descriptor of
// the caller but the standard three. Returns its process id once it runs;
// empty when it could not be started, with the cause in the last-error word
// (KVT_ERROR_FILE_NOT_FOUND, KVT_ERROR_ACCESS_DENIED, KVT_ERROR_BAD_FORMAT).
std::optional<pid_t> startDetached(const std::vector<std::string> &argv,
                                   const std::filesystem::path &workingDirectory = {});

struct ProgramOutput {
  int exitCode = -1;        // -1 when the program ended by a signal
  std::string output;       // its standard output, up to the size limit
};

// Runs a program to its end and collects its standard output (standard
// error is dropped). A program that outlives the time limit is killed.
// Empty when it could not be started or timed out.
std::optional<ProgramOutput> runProgram(const std::vector<std::string> &argv,
                                        std::chrono::milliseconds timeLimit = std::chrono::seconds(20),
                                        size_t outputLimit = 1 << 20);

} // namespace kvt::os
