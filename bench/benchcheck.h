// What every bench shares: the short form (KVT_BENCH_SHORT=1: small sizes,
// one round, for ctest) and checks of what a benchmark did. A failed check
// prints, stops that benchmark and makes the program exit with status 1.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvt::bench {

inline bool shortRun()
{
  static const bool value = [] {
    const char *v = std::getenv("KVT_BENCH_SHORT");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return value;
}

// full in a measuring run, small in the short form.
template <class T> T sized(T full, T small) { return shortRun() ? small : full; }
inline int rounds(int full) { return shortRun() ? 1 : full; }

inline std::atomic<int> &failures()
{
  static std::atomic<int> count{0};
  return count;
}

inline void fail(benchmark::State *state, const std::string &what)
{
  std::fprintf(stderr, "BENCH CHECK FAILED: %s\n", what.c_str());
  std::fflush(stderr);
  ++failures();
  if (state) state->SkipWithError(what.c_str());
}

// False (and the benchmark stopped) when ok is false.
inline bool check(benchmark::State &state, bool ok, const std::string &what)
{
  if (!ok) fail(&state, what);
  return ok;
}
inline bool check(bool ok, const std::string &what)
{
  if (!ok) fail(nullptr, what);
  return ok;
}

template <class T> bool checkEqual(benchmark::State &state, const T &got, const T &expected, const std::string &what)
{
  if (got == expected) return true;
  fail(&state, what + ": " + std::to_string(got) + ", expected " + std::to_string(expected));
  return false;
}

// The exit status of a bench program: 1 after any failed check.
inline int exitStatus() { return failures() ? 1 : 0; }

inline double median(std::vector<double> values)
{
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of value(r) over the rounds.
template <class Rounds, class Value> double medianOf(const Rounds &rounds, Value value)
{
  std::vector<double> values;
  for (const auto &r : rounds) values.push_back(static_cast<double>(value(r)));
  return median(std::move(values));
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs args[0], looked up in PATH, with args; true when it ends with status 0.
inline bool runSucceeds(std::vector<std::string> args)
{
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), ::environ) == 0 &&
         ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when both files exist and hold the same bytes; read in pieces, so a
// large file costs no more memory than a small one.
inline bool sameBytes(const std::filesystem::path &a, const std::filesystem::path &b)
{
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  if (!left || !right) return false;
  std::vector<char> x(1 << 16), y(1 << 16);
  for (;;) {
    left.read(x.data(), std::streamsize(x.size()));
    right.read(y.data(), std::streamsize(y.size()));
    const std::streamsize n = left.gcount();
    if (n != right.gcount() || std::memcmp(x.data(), y.data(), std::size_t(n)) != 0) return false;
    if (n == 0) return left.eof() && right.eof();
  }
}

} // namespace kvt::bench
