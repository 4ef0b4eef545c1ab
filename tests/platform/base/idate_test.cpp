/*
 * Checks the calendar and clock value types. Dates are compared as Julian day numbers, with 0
 * standing for no date, so the tests convert components to a number and back, feed in impossible
 * components, and then cover arithmetic and text formatting. Times of day are checked as seconds
 * that wrap at midnight.
 */
#include "platform/base/idate.h"
#include "platform/base/itime.h"

#include <gtest/gtest.h>

namespace {

TEST(IDate, CountsJulianDays) {
  struct Case {
    IDate::Month month;
    int day, year;
    unsigned long julian;
  } cases[] = {
      {IDate::January, 1, 2000, 2451545},  {IDate::December, 31, 1999, 2451544}, {IDate::February, 29, 2000, 2451604},
      {IDate::March, 1, 1900, 2415080},    {IDate::October, 15, 1582, 2299161},  {IDate::January, 1, 1, 1721426},
  };
  for (const auto &c : cases) {
    IDate d(c.month, c.day, c.year);
    EXPECT_EQ(d.julianDate(), c.julian) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(IDate(c.julian).year(), c.year);
    EXPECT_EQ(IDate(c.julian).monthOfYear(), c.month);
    EXPECT_EQ(IDate(c.julian).dayOfMonth(), c.day);
  }
  EXPECT_EQ(IDate(31, IDate::December, 1999), IDate(IDate::December, 31, 1999));
  // Year with day of the year: 31 days of January plus 29 gives day 60 of a leap year.
  EXPECT_EQ(IDate(2000, 60), IDate(IDate::February, 29, 2000));
  EXPECT_EQ(IDate(IDate::December, 31, 2024).dayOfYear(), 366);
  EXPECT_EQ(IDate(IDate::January, 1, 2000).dayOfWeek(), IDate::Saturday);
}

TEST(IDate, InvalidComponentsGiveNoDate) {
  struct Case {
    int month, day, year;
  } cases[] = {{2, 29, 1900}, {2, 30, 2000}, {0, 1, 2000}, {13, 1, 2000}, {4, 31, 2000}, {1, 0, 2000}, {1, 1, 0}};
  for (const auto &c : cases) {
    EXPECT_FALSE(IDate::isValid(static_cast<IDate::Month>(c.month), c.day, c.year));
    EXPECT_EQ(IDate(static_cast<IDate::Month>(c.month), c.day, c.year).julianDate(), 0u);
  }
  // 2001 has only 365 days, so day 366 must not roll over into 2002.
  EXPECT_EQ(IDate(2001, 366).julianDate(), 0u);
  EXPECT_EQ(IDate(0UL).asString(), "");
}

TEST(IDate, DefaultsToTodayAndDoesArithmetic) {
  EXPECT_EQ(IDate(), IDate::today());
  EXPECT_GT(IDate::today().year(), 2000);
  IDate d(IDate::February, 28, 2023);
  EXPECT_EQ(d + 1, IDate(IDate::March, 1, 2023));
  // 365 days reach February 28, 2024, the leap day makes 366, and March 1 is 367.
  EXPECT_EQ(IDate(IDate::March, 1, 2024) - d, 367);
  EXPECT_LT(d, d + 1);
  IDate e = d;
  e -= 365;
  EXPECT_EQ(e, IDate(IDate::February, 28, 2022));
}

TEST(IDate, FormatsWithStrftimeCodes) {
  IDate d(IDate::March, 5, 2007);
  EXPECT_EQ(d.asString(), "03/05/2007");
  EXPECT_EQ(d.asString("%m/%d/%y"), "03/05/07");
  // Day of the year is zero-padded to three digits: 31 + 28 + 5 = 064.
  EXPECT_EQ(d.asString("%Y%m%d %j %a %b"), "20070305 064 Mon Mar");
}

TEST(ITime, KeepsSecondsModuloADay) {
  ITime t(13, 5, 9);
  // 13 * 3600 + 5 * 60 + 9 = 47109.
  EXPECT_EQ(t.asSeconds(), 47109u);
  EXPECT_EQ(t.hours(), 13u);
  EXPECT_EQ(t.minutes(), 5u);
  EXPECT_EQ(t.seconds(), 9u);
  EXPECT_EQ(t.asString(), "13:05:09");
  EXPECT_EQ(t.asString("%I:%M %p"), "01:05 PM");
  EXPECT_EQ(ITime(25, 0, 0), ITime(1, 0, 0));
  // 10 - 86390 is negative, so a day of 86400 seconds is added, which leaves 20.
  EXPECT_EQ((ITime(0, 0, 10) - ITime(23, 59, 50)).asSeconds(), 20u);  // across midnight
  EXPECT_EQ((ITime(23, 0, 0) + ITime(2, 0, 0)), ITime(1, 0, 0));
  EXPECT_LT(ITime(1, 0, 0), ITime(2, 0, 0));
  EXPECT_LT(ITime::now().asSeconds(), ITime::secondsPerDay);
}

}  // namespace
