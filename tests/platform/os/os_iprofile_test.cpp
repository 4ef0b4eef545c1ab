/*
 * Exercises IProfile against a store in a temporary directory, so each test starts from an empty
 * profile. The fixture points KVT_PROFILE_DIR there before a test body creates its IProfile. Calls
 * that give no application name work on the default one, which therefore has to be set first.
 * Failures are expected as exceptions: IInvalidRequest without a default application, IAccessError
 * for absent keys, bad names and failed writes.
 */
#include "platform/base/iexception.h"
#include "platform/os/iprofile.h"
#include "platform/os/oserror.h"
#include "platform/os/profilestore.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

using kvt::ostest::ScopedEnv;
using kvt::ostest::TempDir;

class IProfileTest : public ::testing::Test {
protected:
  TempDir dir_;
  // Must stay declared after dir_: members are initialized in declaration order, and this
  // initializer reads dir_.path().
  ScopedEnv profileDir_{"KVT_PROFILE_DIR", dir_.path().string()};
};

TEST_F(IProfileTest, DefaultApplicationAndValues)
{
  IProfile profile("QVX");
  EXPECT_EQ(profile.name(), IString("QVX"));
  EXPECT_THROW(profile.containsKeyName("workDirectory"), IInvalidRequest);   // no default yet
  profile.setDefaultApplicationName("Vaskline");
  EXPECT_EQ(profile.defaultApplicationName(), IString("Vaskline"));

  // The zero bytes make the explicit length 16 necessary below: read as a C string, the value
  // would end after its first byte.
  const char rect[16] = {50, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
  profile.addOrReplaceElementWithKey("viewWinRect", IString(rect, 16))
      .addOrReplaceElementWithKey("installPromptDays", 152000L)
      .addOrReplaceElementWithKey("activeView", 2)
      .addOrReplaceElementWithKey("workDirectory", "/home/u/vask work")
      .addOrReplaceElementWithKey("PKG_NAME", "Unknown", "Other");

  EXPECT_TRUE(profile.containsApplication());
  EXPECT_TRUE(profile.containsKeyName("viewWinRect"));
  EXPECT_FALSE(profile.containsKeyName("PKG_NAME"));
  EXPECT_TRUE(profile.containsKeyName("PKG_NAME", "Other"));
  // PKG_NAME went to "Other", so the default application counts four keys, while the profile
  // counts two applications.
  EXPECT_EQ(profile.numberOfKeys(), 4u);
  EXPECT_EQ(profile.numberOfApplications(), 2u);

  const IString read = profile.elementWithKey("viewWinRect");
  ASSERT_EQ(read.length(), 16u);
  EXPECT_EQ(read.str(), std::string(rect, 16));
  EXPECT_EQ(profile.integerWithKey("installPromptDays"), 152000);
  EXPECT_EQ(profile.elementWithKey("activeView"), IString("2"));
  EXPECT_EQ(profile.elementWithKey("workDirectory"), IString("/home/u/vask work"));
  // Text without a leading number reads as 0 rather than throwing; only an absent key throws.
  EXPECT_EQ(profile.integerWithKey("workDirectory"), 0);
  // Leading blanks are skipped and reading stops at the first non-digit, so " 42abc" gives 42.
  profile.addOrReplaceElementWithKey("numberText", " 42abc");
  EXPECT_EQ(profile.integerWithKey("numberText"), 42);

  // A second object on the same profile sees the values at once.
  IProfile other("QVX");
  EXPECT_EQ(other.integerWithKey("activeView", "Vaskline"), 2);
}

TEST_F(IProfileTest, MissingKeysAndDeletion)
{
  IProfile profile("QVX");
  profile.setDefaultApplicationName("Vaskline");
  try {
    profile.elementWithKey("absent");
    FAIL() << "no exception";
  } catch (const IAccessError &e) {
    EXPECT_NE(std::string(e.text()).find("absent"), std::string::npos);
  }
  EXPECT_THROW(profile.integerWithKey("absent"), IAccessError);

  profile.addOrReplaceElementWithKey("a", "1").addOrReplaceElementWithKey("b", "2");
  // Deleting an absent key must be harmless and still return the profile for chaining.
  profile.deleteElementWithKey("a").deleteElementWithKey("never-there");
  EXPECT_FALSE(profile.containsKeyName("a"));
  EXPECT_TRUE(profile.containsKeyName("b"));
  profile.deleteElementWithApplication();
  EXPECT_FALSE(profile.containsApplication());
  EXPECT_EQ(profile.numberOfKeys(), 0u);
}

TEST_F(IProfileTest, BadNamesAndUnwritableStores)
{
  EXPECT_THROW(IProfile("../escape"), IAccessError);
  EXPECT_THROW(IProfile(""), IAccessError);

  kvt::ostest::writeFile(dir_ / "blocker", "");
  // A regular file stands where a parent directory is needed, so the store cannot be created,
  // whatever the user's permissions. Construction still succeeds; the write is what throws.
  ScopedEnv blocked("KVT_PROFILE_DIR", (dir_ / "blocker" / "sub").string());
  IProfile profile("QVX");
  profile.setDefaultApplicationName("Vaskline");
  try {
    profile.addOrReplaceElementWithKey("k", "v");
    FAIL() << "no exception";
  } catch (const IAccessError &e) {
    EXPECT_NE(e.errorId(), 0u);
  }
}
