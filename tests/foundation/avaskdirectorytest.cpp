#include <gtest/gtest.h>

#include "foundation/avaskdirectory.h"

namespace {

struct TextCase {
  const char *given;
  const char *stored;
  const char *withSlash;
};

TEST(AVaskDirectory, NormalisesTrailingSeparators)
{
  const TextCase cases[] = {
      {"", "", "/"},
      {"/", "/", "/"},
      {"///", "/", "/"},
      {"/srv/books/", "/srv/books", "/srv/books/"},
      {"/srv/books//", "/srv/books", "/srv/books/"},
      {"/srv/books", "/srv/books", "/srv/books/"},
      {"relative/dir/", "relative/dir", "relative/dir/"},
      {"/Mixed Case/Dir", "/Mixed Case/Dir", "/Mixed Case/Dir/"},  // no case folding, blanks kept
      {"//srv/shr/", "//srv/shr", "//srv/shr/"},
      {"a", "a", "a/"},  // no drive-letter rules here
      {"C:", "C:", "C:/"},
  };
  for (const auto &c : cases) {
    const AVaskDirectory d(c.given);
    EXPECT_EQ(d.text().str(), c.stored) << '"' << c.given << '"';
    EXPECT_EQ(d.textWithSlash().str(), c.withSlash) << '"' << c.given << '"';
    AVaskDirectory again;
    again = d;
    EXPECT_EQ(again.text().str(), c.stored) << "assignment keeps the normalised text";
  }
}

TEST(AVaskDirectory, ComparesStoredTextsExactly)
{
  EXPECT_TRUE(AVaskDirectory("/srv/a/") == AVaskDirectory("/srv/a"));
  EXPECT_FALSE(AVaskDirectory("/srv/A") == AVaskDirectory("/srv/a"));
  EXPECT_FALSE(AVaskDirectory("/srv/a") == AVaskDirectory("/srv/a/b"));
  EXPECT_TRUE(AVaskDirectory() == AVaskDirectory(""));
}

TEST(AVaskDirectory, DriveIsTheMountThatHoldsThePath)
{
  struct Case {
    const char *path;
    const char *drive;
    const char *driveWithSlash;
    int network;
  };
  const Case cases[] = {
      {"/", "/", "/", 0},
      {"/proc", "/proc", "/proc/", 0},
      {"/proc/self/fd", "/proc", "/proc/", 0},          // through a symbolic link
      {"/proc/no-such-entry/x", "/proc", "/proc/", 0},  // need not exist
      {"//srv/shr/books/x", "//srv/shr", "//srv/shr/", 1},
      {"//srv/shr", "//srv/shr", "//srv/shr/", 1},
      {"//srv", "//srv", "//srv/", 1},
      {"\\\\srv\\shr\\books", "\\\\srv\\shr", "\\\\srv\\shr/", 1},
      {"", "", "/", 0},
  };
  for (const auto &c : cases) {
    const AVaskDirectory d(c.path);
    EXPECT_EQ(d.drive().str(), c.drive) << c.path;
    EXPECT_EQ(d.driveWithSlash().str(), c.driveWithSlash) << c.path;
    EXPECT_EQ(d.isNetworkDrive(), c.network) << c.path;
  }
}

}  // namespace
