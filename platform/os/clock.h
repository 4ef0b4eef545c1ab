// Tick count, sleep, system time and the 64-bit file time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace kvt::os {

// Milliseconds of a monotonic clock since an arbitrary start (the boot on
// Linux). 64 bits wide, so differences never wrap.
unsigned long tickCount();

// Suspends the calling thread for the given milliseconds.
void sleepMilliseconds(unsigned long ms);

// A file time: 100-nanosecond intervals since 1601-01-01 00:00 UTC, the
// form in which the suite stores and compares file dates.
using FileTime = std::uint64_t;

// The file time of a POSIX time (seconds and nanoseconds since 1970, UTC).
// Times before 1601 give 0.
FileTime fileTimeFromTimespec(const timespec &ts);
// The POSIX time of a file time.
timespec timespecFromFileTime(FileTime ft);
// The current time as a file time.
FileTime currentFileTime();

// A calendar time in UTC, field for field as the suite reads a system time.
struct SystemTime {
  int year = 1601;
  int month = 1;        // 1..12
  int dayOfWeek = 1;    // 0 Sunday .. 6 Saturday
  int day = 1;          // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

SystemTime systemTimeFromFileTime(FileTime ft);
// Empty when a field is out of its range (month 13, 31 February, ...).
std::optional<FileTime> fileTimeFromSystemTime(const SystemTime &st);
// The current time in UTC.
SystemTime currentSystemTime();

} // namespace kvt::os
