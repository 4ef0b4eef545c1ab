#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/anationallanguageobject.h"

namespace {

TEST(ANationalLanguageObject, DateOrderAndSeparators)
{
  struct Case {
    const char *format;
    const char *stored;
    int seq;
    const char *sep1, *sep2, *sep3;
  };
  const Case cases[] = {
      {"%m/%d/%Y", "%m/%d/%Y", 2, "/", "/", ""},
      {"%d.%m.%y", "%d.%m.%Y", 0, ".", ".", ""},  // two-digit years become four-digit
      {"%Y-%m-%d", "%Y-%m-%d", 5, "-", "-", ""},
      {"%Y.%m.%d.", "%Y.%m.%d.", 5, ".", ".", "."},
      {"%d. %m. %Y", "%d. %m. %Y", 0, ". ", ". ", ""},
      {"%d/%Y/%m", "%d/%Y/%m", 1, "/", "/", ""},
      {"%m-%Y-%d", "%m-%Y-%d", 3, "-", "-", ""},
      {"%Y/%d/%m", "%Y/%d/%m", 4, "/", "/", ""},
      {"%y%m%d", "%Y%m%d", 5, "", "", ""},
      // Formats the callers never expect still give a code and three texts.
      {"%F", "%F", 2, "", "", ""},
      {"%e/%m/%Y", "%e/%m/%Y", 2, "/", "/", ""},
      {"", "", 2, "", "", ""},
  };
  for (const auto &c : cases) {
    const ANationalLanguageObject nl(c.format, ",", "%H.%M");
    EXPECT_EQ(nl.dateFormat().str(), c.stored) << c.format;
    EXPECT_EQ(nl.getDateSeq(), c.seq) << c.format;
    EXPECT_EQ(nl.getDateSeparator1().str(), c.sep1) << c.format;
    EXPECT_EQ(nl.getDateSeparator2().str(), c.sep2) << c.format;
    EXPECT_EQ(nl.getDateSeparator3().str(), c.sep3) << c.format;
    EXPECT_EQ(nl.decimalPoint().str(), ",");
    EXPECT_EQ(nl.timeFormat().str(), "%H.%M");
  }
}

TEST(ANationalLanguageObject, ReadsTheUserLocale)
{
  const char *old = std::getenv("LC_ALL");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("LC_ALL", "C", 1);
  const ANationalLanguageObject nl;
  if (saved) setenv("LC_ALL", saved->c_str(), 1);
  else unsetenv("LC_ALL");

  EXPECT_EQ(nl.dateFormat().str(), "%m/%d/%Y");
  EXPECT_EQ(nl.decimalPoint().str(), ".");
  EXPECT_EQ(nl.timeFormat().str(), "%H:%M:%S");
  EXPECT_EQ(nl.getDateSeq(), 2);
}

}  // namespace
