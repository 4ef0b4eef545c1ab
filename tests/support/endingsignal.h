#pragma once

// Ending a child program with an ending signal (SIGTERM, SIGINT, SIGHUP)
// and waiting for its end, with a deadline.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "platform/ui/uitest.h"

namespace kvt::test {

// Whether the process still catches signal number: a program's watcher
// puts the default action back as soon as it takes an ending signal.
inline bool stillCatches(pid_t pid, int number)
{
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
  return false;
}

// Sends the signal and waits for the program's end (its status), calling
// meanwhile between its looks, where the caller drains the program's
// output. The signal goes again while the program still catches it two
// seconds on: under ThreadSanitizer a signal can vanish before the handler
// runs (the program's watcher waited for its byte in vain, with nothing
// pending). Past the deadline the program is killed and the test fails.
inline int endBySignal(pid_t pid, int number, const std::function<void()> &meanwhile = {})
{
  using Clock = std::chrono::steady_clock;
  ::kill(pid, number);
  auto again = Clock::now() + std::chrono::seconds(2);
  int status = 0;
  const bool ended = kvt::uitest::waitUntil([&] {
    if (::waitpid(pid, &status, WNOHANG) != 0)
      return true;
    if (Clock::now() >= again) {
      if (stillCatches(pid, number))
        ::kill(pid, number);
      again = Clock::now() + std::chrono::seconds(2);
    }
    if (meanwhile)
      meanwhile();
    return false;
  });
  if (!ended) {
    ADD_FAILURE() << "the program did not end on signal " << number;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return status;
}

} // namespace kvt::test
