/*
 * Converts between POSIX times, calendar fields and 100-nanosecond ticks since 1601, in integer
 * arithmetic and UTC throughout. The tick value is the common form: calendar fields are made from
 * it and turned back into it, and the current time is read as a POSIX time first. Elapsed time
 * comes from the monotonic clock instead, so setting the system's date does not disturb it.
 */
#include "platform/os/clock.h"

#include <chrono>
#include <thread>

namespace kvt::os {

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;
} // namespace

unsigned long tickCount()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned long>(ts.tv_sec) * 1000ul +
         static_cast<unsigned long>(ts.tv_nsec / 1000000);
}

void sleepMilliseconds(unsigned long ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

FileTime fileTimeFromTimespec(const timespec &ts)
{
  const std::int64_t seconds = static_cast<std::int64_t>(ts.tv_sec) + kEpochDifference;
  // Tested while still signed: cast to the unsigned FileTime, a negative count would become a time
  // far in the future.
  if (seconds < 0)
    return 0;
  // Nanoseconds below one tick are dropped, so 250 ns becomes 2 ticks and comes back as 200 ns.
  return static_cast<FileTime>(seconds) * kTicksPerSecond +
         static_cast<FileTime>(ts.tv_nsec / 100);
}

timespec timespecFromFileTime(FileTime ft)
{
  timespec ts{};
  // The subtraction is signed, so a file time before 1970 gives negative seconds, while tv_nsec
  // stays zero or positive as a timespec requires.
  ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ft / kTicksPerSecond) - kEpochDifference);
  ts.tv_nsec = static_cast<long>((ft % kTicksPerSecond) * 100);
  return ts;
}

FileTime currentFileTime()
{
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fileTimeFromTimespec(ts);
}

SystemTime systemTimeFromFileTime(FileTime ft)
{
  using namespace std::chrono;
  // For example, 900000000000 ticks are 90000 seconds: day 1 and second 3600, which is 1601-01-02
  // 01:00:00, a Tuesday (2).
  const std::int64_t totalSeconds = static_cast<std::int64_t>(ft / kTicksPerSecond);
  const std::int64_t dayNumber = totalSeconds / 86400;   // days since 1601-01-01
  const std::int64_t secondOfDay = totalSeconds % 86400;
  const sys_days day1601 = sys_days(year(1601) / January / 1);
  const sys_days date = day1601 + days(dayNumber);
  const year_month_day ymd(date);
  SystemTime st;
  st.year = int(ymd.year());
  st.month = int(unsigned(ymd.month()));
  st.day = int(unsigned(ymd.day()));
  st.dayOfWeek = int(weekday(date).c_encoding());
  st.hour = int(secondOfDay / 3600);
  st.minute = int(secondOfDay / 60 % 60);
  st.second = int(secondOfDay % 60);
  st.milliseconds = int(ft % kTicksPerSecond / 10000);
  return st;
}

std::optional<FileTime> fileTimeFromSystemTime(const SystemTime &st)
{
  using namespace std::chrono;
  const year_month_day ymd{year(st.year), month(unsigned(st.month)), day(unsigned(st.day))};
  // ymd.ok() knows the month lengths and leap years, so 29 February passes only in a leap year.
  // dayOfWeek is neither checked nor used.
  if (st.year < 1601 || st.year > 30827 || !ymd.ok() || st.hour < 0 || st.hour > 23 ||
      st.minute < 0 || st.minute > 59 || st.second < 0 || st.second > 59 ||
      st.milliseconds < 0 || st.milliseconds > 999)
    return std::nullopt;
  const std::int64_t dayNumber =
      (sys_days(ymd) - sys_days(year(1601) / January / 1)).count();
  const std::int64_t seconds = dayNumber * 86400 + st.hour * 3600 + st.minute * 60 + st.second;
  return static_cast<FileTime>(seconds) * kTicksPerSecond +
         static_cast<FileTime>(st.milliseconds) * 10000;
}

SystemTime currentSystemTime() { return systemTimeFromFileTime(currentFileTime()); }

} // namespace kvt::os
