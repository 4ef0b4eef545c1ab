#include "platform/os/localeconventions.h"
#include "platform/os/process.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <clocale>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace kvt::os;
using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;

TEST(LocaleConventions, OfTheCLocale)
{
  ScopedEnv all("LC_ALL", "C");
  const LocaleConventions c = userLocaleConventions();
  EXPECT_EQ(c.dateFormat, "%m/%d/%y");
  EXPECT_EQ(c.timeFormat, "%H:%M:%S");
  EXPECT_EQ(c.decimalPoint, ".");

  ScopedEnv missing("LC_ALL", "xx_NOWHERE.UTF-8");
  const LocaleConventions fallback = userLocaleConventions();
  EXPECT_EQ(fallback.dateFormat, "%m/%d/%y");
  EXPECT_EQ(fallback.decimalPoint, ".");
}

TEST(LocaleConventions, OfAnInstalledLocaleWithoutChangingTheProcess)
{
  // A German locale compiled into a private folder, so the test needs no
  // locale installed on the machine, only the locale sources.
  if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE") || !findProgram("localedef"))
    GTEST_SKIP() << "locale sources or localedef missing";
  TempDir dir;
  runProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()},
             std::chrono::seconds(120));
  if (!std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_TIME"))
    GTEST_SKIP() << "localedef failed";

  const std::string before = std::setlocale(LC_ALL, nullptr);
  ScopedEnv locpath("LOCPATH", dir.path().string());
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv time("LC_TIME", "de_DE.UTF-8");
  ScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
#if defined(__SANITIZE_ADDRESS__)
  // With LOCPATH set, glibc keeps the search path of each loaded locale
  // for good, which the leak checker would report.
  __lsan_disable();
#endif
  const LocaleConventions de = userLocaleConventions();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  EXPECT_EQ(de.dateFormat, "%d.%m.%Y");
  EXPECT_EQ(de.timeFormat, "%T");
  EXPECT_EQ(de.decimalPoint, ",");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}
