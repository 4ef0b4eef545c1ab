// Date, time and number conventions of the user's locale.
#pragma once

#include <string>

namespace kvt::os {

struct LocaleConventions {
  std::string dateFormat = "%m/%d/%y";   // strftime notation
  std::string timeFormat = "%H:%M:%S";
  std::string decimalPoint = ".";
};

// The conventions of the locale that the environment names (LC_ALL,
// LC_TIME, LC_NUMERIC, LANG), read without changing the process's own
// locale. A locale that is not installed gives those of the "C" locale.
LocaleConventions userLocaleConventions();

} // namespace kvt::os
