/*
 * Splits by position, counted from 1: "abc1" gives stub "ABC" and suffix "1", "ab" gives "AB" and
 * "0".
 */
#include "repository/acomparisonname.h"

AComparisonName::AComparisonName(const IString &name)
{
  setText(name);
  if (name.length() > 2) {
    setStub(name.subString(1, name.length() - 1));
    setSuffix(name.subString(name.length()));
  } else {
    setStub(name);
    setSuffix("0");
  }
}

AComparisonName &AComparisonName::operator=(const IString &name) { return *this = AComparisonName(name); }
