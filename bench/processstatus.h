// Figures of a running process, for benches: its processor time, its
// waited children's, and the fields of /proc/<pid>/status.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

namespace kvt::bench {

// Processor time of the whole process (all threads) so far, in ms.
inline double processCpuMs()
{
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Processor time of the children waited for so far (and of theirs), in ms.
inline double childrenCpuMs()
{
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval &t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The number a field of the status of process pid (this process when 0)
// begins with: "VmHWM" (peak resident set, kB), "Threads". -1 when it
// cannot be read.
inline long processStatusField(std::string_view field, pid_t pid = 0)
{
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

} // namespace kvt::bench
