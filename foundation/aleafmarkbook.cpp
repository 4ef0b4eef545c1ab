#include "foundation/aleafmarkbook.h"

#include <cstdlib>

IDate leafmarkDate(const IString &mmddyy)
{
  const IString t = mmddyy.subString(1, 8);
  const int month = std::atoi(t.subString(1, 2));
  const int day = std::atoi(t.subString(4, 2));
  int year = std::atoi(t.subString(7, 2));
  year += year < 80 ? 2000 : 1900;
  if (month < 1 || month > 12 || !IDate::isValid(static_cast<IDate::Month>(month), day, year)) return IDate(0ul);
  return IDate(static_cast<IDate::Month>(month), day, year);
}

IString leafmarkDsn(const IString &dsn)
{
  IString name = dsn;
  name.strip('\'');
  return IString::upperCase("'" + name + "'");
}

ALeafmarkBook::ALeafmarkBook() = default;

ALeafmarkBook::ALeafmarkBook(const IDate &date) : date_(date) {}

void ALeafmarkBook::setDate(const IString &mmddyy) { date_ = leafmarkDate(mmddyy); }
void ALeafmarkBook::setDsn(const IString &dsn) { dsn_ = leafmarkDsn(dsn); }
void ALeafmarkBook::setFileName(const IString &fileName) { fileName_ = IString::upperCase(fileName); }
