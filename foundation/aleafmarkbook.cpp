/*
 * Turns the texts of shelf lines into the forms a book holds. Two free functions do the
 * converting, so the shelf can give its own header fields the same forms.
 */
#include "foundation/aleafmarkbook.h"

#include <cctype>
#include <string>

namespace {

// atoi of the two characters at pos of the text padded with blanks: white
// space, a sign, then digits.
int twoCharacterNumber(const std::string &text, std::size_t pos)
{
  // Positions are fixed and nothing past the end is read: "1/2/95" takes its day from "/9" and
  // gets 0.
  const char window[2] = {pos < text.size() ? text[pos] : ' ', pos + 1 < text.size() ? text[pos + 1] : ' '};
  std::size_t i = 0;
  while (i < 2 && std::isspace(static_cast<unsigned char>(window[i]))) ++i;
  bool negative = false;
  if (i < 2 && (window[i] == '+' || window[i] == '-')) negative = window[i++] == '-';
  int value = 0;
  for (; i < 2 && window[i] >= '0' && window[i] <= '9'; ++i) value = value * 10 + (window[i] - '0');
  return negative ? -value : value;
}

}  // namespace

IDate leafmarkDate(const IString &mmddyy)
{
  const std::string &t = mmddyy.str();
  const int month = twoCharacterNumber(t, 0);
  const int day = twoCharacterNumber(t, 3);
  int year = twoCharacterNumber(t, 6);
  // 79 becomes 2079 and 80 becomes 1980; a missing year reads as 0 and becomes 2000.
  year += year < 80 ? 2000 : 1900;
  if (month < 1 || month > 12 || !IDate::isValid(static_cast<IDate::Month>(month), day, year)) return IDate(0ul);
  return IDate(static_cast<IDate::Month>(month), day, year);
}

IString leafmarkDsn(const IString &dsn)
{
  // Apostrophes go first, so a name already in the held form doesn't get a second pair.
  IString name = dsn;
  name.strip('\'');
  return IString::upperCase("'" + name + "'");
}

ALeafmarkBook::ALeafmarkBook() = default;

ALeafmarkBook::ALeafmarkBook(const IDate &date) : date_(date) {}

void ALeafmarkBook::setDate(const IString &mmddyy) { date_ = leafmarkDate(mmddyy); }
void ALeafmarkBook::setDsn(const IString &dsn) { dsn_ = leafmarkDsn(dsn); }
void ALeafmarkBook::setFileName(const IString &fileName) { fileName_ = IString::upperCase(fileName); }
