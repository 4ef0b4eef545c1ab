// The entry that libFuzzer calls, for a program that links one harness.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzztarget.h"
#include "platform/ui/uitest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  static const kvt::fuzz::TargetFunction run = [] {
    const auto &all = kvt::fuzz::targets();
    if (all.size() != 1) {
      std::fprintf(stderr, "a fuzzing program links exactly one harness, not %zu\n", all.size());
      std::abort();
    }
    // No window system runs here: message boxes answer at once.
    kvt::uitest::answerBoxesWithoutWindows();
    return all.front().run;
  }();
  return run(data, size);
}
