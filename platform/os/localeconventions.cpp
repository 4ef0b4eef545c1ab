#include "platform/os/localeconventions.h"

#include <langinfo.h>
#include <locale.h>

namespace kvt::os {

namespace {

// Opens the locale of one category as the environment names it; falls back
// to "C" when it is not installed.
locale_t openCategory(int mask)
{
  locale_t locale = ::newlocale(mask, "", nullptr);
  if (!locale)
    locale = ::newlocale(mask, "C", nullptr);
  return locale;
}

} // namespace

LocaleConventions userLocaleConventions()
{
  LocaleConventions conventions;
  if (locale_t time = openCategory(LC_TIME_MASK)) {
    if (const char *date = ::nl_langinfo_l(D_FMT, time); date && *date)
      conventions.dateFormat = date;
    if (const char *clock = ::nl_langinfo_l(T_FMT, time); clock && *clock)
      conventions.timeFormat = clock;
    ::freelocale(time);
  }
  if (locale_t numeric = openCategory(LC_NUMERIC_MASK)) {
    if (const char *point = ::nl_langinfo_l(RADIXCHAR, numeric); point && *point)
      conventions.decimalPoint = point;
    ::freelocale(numeric);
  }
  return conventions;
}

} // namespace kvt::os
