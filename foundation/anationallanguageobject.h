#pragma once

// ANationalLanguageObject: the user's date format, decimal point and time
// format (strftime notation), and the order and separators of the date fields.
// One instance per process, reached through aNationalLanguageObject, which the
// program entries create and delete; it stays null in the small programs.

#include "platform/base/istring.h"

class ANationalLanguageObject {
public:
  // Reads the conventions of the user's locale (the environment's LC_TIME
  // and LC_NUMERIC); anything that cannot be read keeps its default:
  // "%m/%d/%Y", "." and "%H:%M".
  ANationalLanguageObject();
  // Conventions given explicitly; every "y" of the date format becomes "Y"
  // as with the locale's, so years always have four digits.
  ANationalLanguageObject(const IString &dateFormat, const IString &decimalPoint,
                          const IString &timeFormat);
  virtual ~ANationalLanguageObject();

  IString dateFormat() const { return dateFormat_; }
  IString decimalPoint() const { return decimalPoint_; }
  IString timeFormat() const { return timeFormat_; }

  // Order of the date fields: 0 d-m-y, 1 d-y-m, 2 m-d-y, 3 m-y-d, 4 y-d-m,
  // 5 y-m-d. A format whose first field is none of %d, %m, %Y gives 2.
  char getDateSeq() const;
  // Texts between the first and second field, the second and third, and
  // after the third; "" where the format has fewer fields.
  IString getDateSeparator1() const;
  IString getDateSeparator2() const;
  IString getDateSeparator3() const;

private:
  void setDateFormat(const IString &format);

  IString dateFormat_{"%m/%d/%Y"};
  IString decimalPoint_{"."};
  IString timeFormat_{"%H:%M"};
};

extern ANationalLanguageObject *aNationalLanguageObject;
