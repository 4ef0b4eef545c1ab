// Fuzzing harnesses of the parsers of outside input.
//
// A harness is one file *_fuzz.cpp that defines its target:
//
//   KVT_FUZZ_TARGET(shelf_reading)
//   {
//     ... hand data[0, size) to the parser ...
//     return 0;
//   }
//
// The ordinary builds link every harness into test_fuzz, which replays each
// target over its saved corpus in corpus/<target>/. The fuzzing build
// (tools/fuzz.sh) links each harness alone with libfuzzer/fuzzmain.cpp into
// a libFuzzer program fuzz_<target>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvt::fuzz {

using TargetFunction = int (*)(const std::uint8_t *data, std::size_t size);

struct Target {
  const char *name;
  TargetFunction run;
};

// Every target linked into the program, in the order of registration.
inline std::vector<Target> &targets()
{
  static std::vector<Target> all;
  return all;
}

struct Registration {
  Registration(const char *name, TargetFunction run) { targets().push_back({name, run}); }
};

}  // namespace kvt::fuzz

#define KVT_FUZZ_TARGET(name)                                                                   \
  static int kvtFuzzTarget_##name(const std::uint8_t *data, std::size_t size);                  \
  static const ::kvt::fuzz::Registration kvtFuzzRegistration_##name(#name, kvtFuzzTarget_##name); \
  static int kvtFuzzTarget_##name(const std::uint8_t *data, std::size_t size)
