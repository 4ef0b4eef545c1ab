/*
 * Builds times of day from the local clock or from given parts, reduces them to seconds below
 * 86,400 in one shared constructor, and formats them through a std::tm.
 */
#include "platform/base/itime.h"

#include "platform/base/localclock.h"

ITime::ITime() : ITime(now()) {}

ITime::ITime(unsigned hours, unsigned minutes, unsigned seconds)
    : ITime(static_cast<unsigned long>(hours) * 3600 + static_cast<unsigned long>(minutes) * 60 + seconds) {}

// Larger values wrap round midnight: 25:00:00 arrives as 90,000 and is kept as 3,600, which reads
// 01:00:00.
ITime::ITime(unsigned long secondsSinceMidnight) : seconds_(secondsSinceMidnight % secondsPerDay) {}

ITime ITime::now() {
  std::tm tm = kvt::localNow();
  // tm_sec may be 60 in a leap second; the modulo keeps it a time of day.
  return ITime(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

IString ITime::asString(const char *format) const {
  // The date fields stay zero, so only time-of-day specifiers in format give meaningful text.
  std::tm tm{};
  tm.tm_hour = static_cast<int>(hours());
  tm.tm_min = static_cast<int>(minutes());
  tm.tm_sec = static_cast<int>(seconds());
  return IString(kvt::formatTime(format, tm));
}
