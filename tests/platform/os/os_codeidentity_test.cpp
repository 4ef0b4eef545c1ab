// The identity of loaded code: one per loaded object, its build ID where
// it carries one, none outside every object.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/codeidentity.h"

namespace {

int localFunction() { return 1; }
int otherLocalFunction() { return 2; }

// The build ID the program's file carries, read from its notes as the
// toolchain wrote them (empty without one).
std::string buildIdOfProgramFile()
{
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The note: namesz 4, descsz 20, type 3 (NT_GNU_BUILD_ID), "GNU\0".
  const std::string head("\x04\x00\x00\x00\x14\x00\x00\x00\x03\x00\x00\x00GNU\x00", 16);
  const auto at = bytes.find(head);
  if (at == std::string::npos) return {};
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < 20; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + head.size() + i]);
    id += hex[byte >> 4];
    id += hex[byte & 15];
  }
  return id;
}

}  // namespace

TEST(CodeIdentityTest, OneObjectHasOneIdentityAnotherItsOwnAndNoObjectNone)
{
  const std::optional<std::string> here = kvt::os::codeIdentity(reinterpret_cast<const void *>(&localFunction));
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(kvt::os::codeIdentity(reinterpret_cast<const void *>(&otherLocalFunction)), here);
  if (const std::string fromFile = buildIdOfProgramFile(); !fromFile.empty()) {
    EXPECT_EQ(*here, fromFile);
  }
  const std::optional<std::string> libc = kvt::os::codeIdentity(reinterpret_cast<const void *>(&std::strlen));
  ASSERT_TRUE(libc.has_value());
  EXPECT_NE(libc, here);
  int onTheStack = 0;
  EXPECT_EQ(kvt::os::codeIdentity(&onTheStack), std::nullopt);
}
