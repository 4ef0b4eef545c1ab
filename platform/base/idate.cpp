/*
 * Converts between calendar fields and Julian day numbers with integer arithmetic alone. The
 * constructors that take fields check them and store one number; the accessors work the fields out
 * from it again on each call, so nothing else has to be kept in step. Adding days is plain
 * addition on the number.
 */
#include "platform/base/idate.h"

#include "platform/base/localclock.h"

namespace {

// Gregorian date to Julian day number and back (Fliegel and Van Flandern).
long toJulian(long y, long m, long d) {
  // a is 1 for January and February, which then count as months 10 and 11 of the year before, so a
  // leap day falls at the year's end. For 1 January 2000, yy is 6799 and mm is 10, which gives
  // 2451545.
  long a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void fromJulian(long jdn, int &year, int &month, int &day) {
  // Peels off centuries (b), then years (d), then months counted from March (m). For 2451545, b is
  // 67, d is 99, e is 306 and m is 10, which gives day 1, month 1, year 2000.
  long a = jdn + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

}  // namespace

IDate::IDate() : IDate(today()) {}

IDate::IDate(Month month, int day, int year) {
  // Invalid fields leave julian_ at its initial 0.
  if (isValid(month, day, year)) julian_ = static_cast<unsigned long>(toJulian(year, month, day));
}

IDate::IDate(int day, Month month, int year) : IDate(month, day, year) {}

IDate::IDate(int year, int dayOfYear) {
  if (isValid(year, dayOfYear)) julian_ = static_cast<unsigned long>(toJulian(year, 1, 1) + dayOfYear - 1);
}

IDate::IDate(unsigned long julianDayNumber) : julian_(julianDayNumber) {}

IDate IDate::today() {
  std::tm tm = kvt::localNow();
  return IDate(static_cast<Month>(tm.tm_mon + 1), tm.tm_mday, tm.tm_year + 1900);
}

bool IDate::isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int IDate::daysInMonth(Month month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Tested before the table is indexed with month - 1, which has to stay within 0 to 11.
  if (month < January || month > December) return 0;
  return month == February && isLeapYear(year) ? 29 : days[month - 1];
}

int IDate::daysInYear(int year) { return isLeapYear(year) ? 366 : 365; }

bool IDate::isValid(Month month, int day, int year) {
  return year >= 1 && year <= 9999 && month >= January && month <= December && day >= 1 &&
         day <= daysInMonth(month, year);
}

bool IDate::isValid(int year, int dayOfYear) {
  return year >= 1 && year <= 9999 && dayOfYear >= 1 && dayOfYear <= daysInYear(year);
}

void IDate::civil(int &year, int &month, int &day) const { fromJulian(static_cast<long>(julian_), year, month, day); }

int IDate::dayOfMonth() const {
  int y, m, d;
  civil(y, m, d);
  return d;
}

IDate::Month IDate::monthOfYear() const {
  int y, m, d;
  civil(y, m, d);
  return static_cast<Month>(m);
}

int IDate::year() const {
  int y, m, d;
  civil(y, m, d);
  return y;
}

int IDate::dayOfYear() const {
  return static_cast<int>(static_cast<long>(julian_) - toJulian(year(), 1, 1) + 1);
}

// Day numbers divisible by 7 are Mondays, which matches the enum's start: 2451545 % 7 is 5,
// Saturday.
IDate::DayOfWeek IDate::dayOfWeek() const { return static_cast<DayOfWeek>(julian_ % 7); }

IString IDate::asString(const char *format) const {
  if (julian_ == 0) return IString();
  int y, m, d;
  civil(y, m, d);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_yday = dayOfYear() - 1;
  tm.tm_wday = (static_cast<int>(dayOfWeek()) + 1) % 7;  // tm counts from Sunday
  return IString(kvt::formatTime(format, tm));
}

IDate &IDate::operator+=(long days) {
  // Worked out signed, so that going below zero gives 0 instead of wrapping to a huge number: day
  // 10 less 20 days is 0.
  long j = static_cast<long>(julian_) + days;
  julian_ = j > 0 ? static_cast<unsigned long>(j) : 0;
  return *this;
}

IDate &IDate::operator-=(long days) { return *this += -days; }
