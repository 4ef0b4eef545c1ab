// The main of a benchmark program with windows: Qt offscreen on the main
// thread, the figures taken on the suite's primary thread; status 1 after
// a failed check. A message box that the bench did not script is a failed
// check and is answered at once, so a bench never waits for a click.
#pragma once

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>

#include "bench/benchcheck.h"
#include "platform/ui/programmain.h"
#include "platform/ui/uitest.h"

inline int runWindowBenchmarks(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  return kvt::runProgram(argc, argv, [] {
    // Benchmarks run outside any message loop: they end at once on these.
    for (int number : {SIGTERM, SIGINT, SIGHUP}) std::signal(number, SIG_DFL);
    kvt::uitest::enableScripts([](const std::string &box) { kvt::bench::fail(nullptr, "unexpected " + box); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return kvt::bench::exitStatus();
  });
}
