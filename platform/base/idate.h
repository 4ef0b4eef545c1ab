#pragma once

// IDate: a calendar date held as its Julian day number (2451545 is
// 1 January 2000), so that consecutive days have consecutive numbers and
// dates compare and subtract as numbers. Day number 0 is "no date"; it is
// also what components that do not form a valid Gregorian date in the years
// 1 to 9999 give.

#include <compare>

#include "platform/base/istring.h"

class IDate {
public:
  enum Month { January = 1, February, March, April, May, June, July, August, September, October, November, December };
  enum DayOfWeek { Monday = 0, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday };

  IDate();  // today, local time
  IDate(Month month, int day, int year);
  IDate(int day, Month month, int year);
  IDate(int year, int dayOfYear);  // dayOfYear counts from 1
  explicit IDate(unsigned long julianDayNumber);

  static IDate today();
  static bool isValid(Month month, int day, int year);
  static bool isValid(int year, int dayOfYear);
  static bool isLeapYear(int year);
  static int daysInMonth(Month month, int year);
  static int daysInYear(int year);

  unsigned long julianDate() const { return julian_; }
  int dayOfMonth() const;
  Month monthOfYear() const;
  int year() const;
  int dayOfYear() const;
  DayOfWeek dayOfWeek() const;

  // strftime-style text of the date (%d %m %y %Y %j %a %b ... ); "" for no
  // date.
  IString asString(const char *format = "%m/%d/%Y") const;

  IDate &operator+=(long days);
  IDate &operator-=(long days);
  friend IDate operator+(IDate date, long days) { return date += days; }
  friend IDate operator-(IDate date, long days) { return date -= days; }
  friend long operator-(const IDate &a, const IDate &b) {
    return static_cast<long>(a.julian_) - static_cast<long>(b.julian_);
  }
  friend bool operator==(const IDate &, const IDate &) = default;
  friend auto operator<=>(const IDate &, const IDate &) = default;

private:
  void civil(int &year, int &month, int &day) const;

  unsigned long julian_ = 0;
};
