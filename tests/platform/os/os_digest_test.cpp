/*
 * Checks SHA-256 hashing of whole files and of data fed in piece by piece, and adding the owner's
 * execute bit to a file. Both hashing tests expect the same digests for "abc" and for a million
 * "a", so the two ways of hashing must agree. A failure shows as an empty result or false, with
 * the reason in lastError().
 */
#include "platform/os/digest.h"
#include "platform/os/filemode.h"
#include "platform/os/oserror.h"

#include <gtest/gtest.h>

#include "ostestsupport.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

using kvt::os::fileSha256;

TEST(FileSha256, KnownDigestsAndAMissingFile)
{
  kvt::test::TempDir dir;
  struct Case {
    std::string contents;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // More than one read piece (1 MiB): a million "a".
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case &c : cases) {
    kvt::test::writeFile(dir / "f", c.contents);
    EXPECT_EQ(fileSha256(dir / "f").value_or("(none)"), c.digest) << c.contents.size() << " bytes";
  }
  EXPECT_FALSE(fileSha256(dir / "missing").has_value());
  EXPECT_EQ(kvt::os::lastError(), KVT_ERROR_FILE_NOT_FOUND);
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndFinishStartsAgain)
{
  const std::string text(1000000, 'a');
  kvt::os::Sha256 digest;
  // The last piece is short: 244 full pieces cover 999424 bytes and std::min leaves 576, so the
  // read stays inside text.
  for (std::size_t at = 0; at < text.size(); at += 4096)
    digest.update(text.data() + at, std::min<std::size_t>(4096, text.size() - at));
  EXPECT_EQ(digest.finish(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  digest.update("abc", 3);
  EXPECT_EQ(digest.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(AllowOwnerToRun, AddsOnlyTheOwnersExecuteBit)
{
  kvt::test::TempDir dir;
  kvt::test::writeFile(dir / "p", "x");
  ::chmod((dir / "p").c_str(), 0600);
  ASSERT_TRUE(kvt::os::allowOwnerToRun(dir / "p"));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "p").c_str(), &info), 0);
  // 07777 drops the file type bits of st_mode; 0600 must become 0700, with nothing added for group
  // or others.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_FALSE(kvt::os::allowOwnerToRun(dir / "missing"));
  EXPECT_EQ(kvt::os::lastError(), KVT_ERROR_FILE_NOT_FOUND);
}

} // namespace
