// A program ends with its entry's result however many frames are still
// shown, on whatever thread, and whether their threads loop or are busy.
// Frames left open go without a close command to their handlers.
#include "platform/os/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(ProgramExit, EndsWithEntryResultWhileFramesAreShown)
{
  struct Case {
    const char *mode;
    int code;
  };
  const Case cases[] = {
      {"worker-loop", 3},    // a worker's frame shown, the worker in its loop
      {"worker-busy", 3},    // the worker busy calling on its windows
      {"primary-frame", 3},  // the primary thread's own frame shown
      {"exit-call", 5},      // the entry exits, frames on both threads shown
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    auto run = kvt::os::runProgram({KVT_EXIT_PROGRAM, c.mode}, std::chrono::seconds(20));
    if (!run) {
      ADD_FAILURE() << "the program did not end in time";
      continue;
    }
    EXPECT_EQ(run->exitCode, c.code);
    EXPECT_EQ(run->output, "");  // no close command reached a handler
  }
}

} // namespace
