/*
 * Keeps a date format in strftime notation and answers questions about it by locating its first
 * three percent signs. Both constructors pass the date format through setDateFormat, so the
 * queries find %Y where %y was given. Nothing derived is cached: each query scans the format again
 * with fieldsOf, then reads the letters at the positions found or the text between them.
 */
#include "foundation/anationallanguageobject.h"

#include <string>

#include "platform/os/localeconventions.h"

ANationalLanguageObject *aNationalLanguageObject = nullptr;

namespace {

// Positions (0-based) of the first three "%" of a format, npos where absent.
struct Fields {
  std::size_t p1, p2, p3;
};

Fields fieldsOf(const std::string &f)
{
  // A search runs only when the one before it succeeded, so a missing field leaves every later
  // position npos too.
  Fields r{f.find('%'), std::string::npos, std::string::npos};
  if (r.p1 != std::string::npos) r.p2 = f.find('%', r.p1 + 1);
  if (r.p2 != std::string::npos) r.p3 = f.find('%', r.p2 + 1);
  return r;
}

// The text from two characters after `from` (past "%" and its letter) up to
// `to`, or to the end when `to` is npos.
std::string between(const std::string &f, std::size_t from, std::size_t to)
{
  // Gives "" when the field is absent or the format ends inside it, which keeps substr within
  // range.
  if (from == std::string::npos || from + 2 > f.size()) return {};
  const std::size_t start = from + 2;
  if (to == std::string::npos) return f.substr(start);
  return to > start ? f.substr(start, to - start) : std::string();
}

char letterAfter(const std::string &f, std::size_t pos)
{
  return pos != std::string::npos && pos + 1 < f.size() ? f[pos + 1] : '\0';
}

}  // namespace

ANationalLanguageObject::ANationalLanguageObject()
{
  const kvt::os::LocaleConventions c = kvt::os::userLocaleConventions();
  if (!c.dateFormat.empty()) setDateFormat(c.dateFormat);
  if (!c.decimalPoint.empty()) decimalPoint_ = c.decimalPoint;
  if (!c.timeFormat.empty()) timeFormat_ = c.timeFormat;
}

ANationalLanguageObject::ANationalLanguageObject(const IString &dateFormat, const IString &decimalPoint,
                                                 const IString &timeFormat)
    : decimalPoint_(decimalPoint), timeFormat_(timeFormat)
{
  setDateFormat(dateFormat);
}

ANationalLanguageObject::~ANationalLanguageObject() = default;

void ANationalLanguageObject::setDateFormat(const IString &format)
{
  std::string f = format.str();
  // Touches every y, literal ones included: "%d.%m.%y" becomes "%d.%m.%Y".
  for (char &c : f)
    if (c == 'y') c = 'Y';
  dateFormat_ = IString(std::move(f));
}

char ANationalLanguageObject::getDateSeq() const
{
  const std::string &f = dateFormat_.str();
  const Fields p = fieldsOf(f);
  const char first = letterAfter(f, p.p1);
  const char second = letterAfter(f, p.p2);
  // Two letters settle the order: "%m/%d/%Y" has m, then d, and gives 2; "%Y-%m-%d" gives 5.
  switch (first) {
  case 'd': return second == 'm' ? 0 : 1;
  case 'm': return second == 'd' ? 2 : 3;
  case 'Y': return second == 'm' ? 5 : 4;
  default: return 2;
  }
}

IString ANationalLanguageObject::getDateSeparator1() const
{
  const std::string &f = dateFormat_.str();
  const Fields p = fieldsOf(f);
  return p.p2 == std::string::npos ? IString() : IString(between(f, p.p1, p.p2));
}

IString ANationalLanguageObject::getDateSeparator2() const
{
  const std::string &f = dateFormat_.str();
  const Fields p = fieldsOf(f);
  return p.p3 == std::string::npos ? IString() : IString(between(f, p.p2, p.p3));
}

IString ANationalLanguageObject::getDateSeparator3() const
{
  const std::string &f = dateFormat_.str();
  const Fields p = fieldsOf(f);
  // For "%Y. %m. %d." this is the closing ".".
  return p.p3 == std::string::npos ? IString() : IString(between(f, p.p3, std::string::npos));
}
