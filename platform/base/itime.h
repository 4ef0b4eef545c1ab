#pragma once

// ITime: a time of day in whole seconds since midnight, always kept modulo
// 86,400, so that the difference of two times across midnight comes out
// right (00:00:10 - 23:59:50 is 00:00:20).

#include <compare>

#include "platform/base/istring.h"

class ITime {
public:
  ITime();  // now, local time
  ITime(unsigned hours, unsigned minutes, unsigned seconds = 0);
  explicit ITime(unsigned long secondsSinceMidnight);

  static ITime now();

  unsigned hours() const { return static_cast<unsigned>(seconds_ / 3600); }
  unsigned minutes() const { return static_cast<unsigned>(seconds_ / 60 % 60); }
  unsigned seconds() const { return static_cast<unsigned>(seconds_ % 60); }
  unsigned long asSeconds() const { return seconds_; }

  // strftime-style text of the time (%H %M %S %I %p ...).
  IString asString(const char *format = "%H:%M:%S") const;

  friend ITime operator+(const ITime &a, const ITime &b) { return ITime(a.seconds_ + b.seconds_); }
  friend ITime operator-(const ITime &a, const ITime &b) { return ITime(a.seconds_ + secondsPerDay - b.seconds_); }
  friend bool operator==(const ITime &, const ITime &) = default;
  friend auto operator<=>(const ITime &, const ITime &) = default;

  static constexpr unsigned long secondsPerDay = 86400;

private:
  unsigned long seconds_ = 0;
};
