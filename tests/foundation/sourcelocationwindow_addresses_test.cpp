#include <gtest/gtest.h>

#include <vector>

#include "foundation/sourceaddresses.h"

using namespace kvt::foundation;

namespace {

std::vector<std::string> strings(const std::vector<IString> &list)
{
  std::vector<std::string> out;
  for (const auto &s : list) out.push_back(s.str());
  return out;
}

}  // namespace

TEST(SourceAddresses, PasswordIsDroppedFromTheUserPart)
{
  const struct {
    const char *address;
    const char *stored;
  } cases[] = {
      {"ftp://joe:secret@host/dir", "ftp://joe@host/dir"},
      {"joe:secret@host/dir", "joe@host/dir"},
      {"http://:secret@host", "http://host"},
      {"http://joe:pa@ss@host/x", "http://joe@host/x"},
      {"http://joe@host/", "http://joe@host/"},
      {"www.site.com:8080/books", "www.site.com:8080/books"},
      {"http://host/a:b@c", "http://host/a:b@c"},
      {"host", "host"},
      {"", ""},
      // Typos: the password is never stored, whatever the address looks like.
      {"ftp//user:Secret1@ftp.example.com/", "ftp//user@ftp.example.com/"},
      {"ftp://ftp//user:Secret1@ftp.example.com/", "ftp://ftp//user@ftp.example.com/"},
      {"ftp://user@mail.example:Secret1@ftp.example.com/x", "ftp://user@mail.example@ftp.example.com/x"},
      {"ftp://u:Secret1@@host/", "ftp://u@host/"},
      {"ftp://user:Secret1@bad host/", "ftp://user@bad host/"},
      {"ftp://user:Sec/ret1@host/", "ftp://user@host/"},
      {"ftp://u:Sec@ret1/more@host/x", "ftp://u@host/x"},
  };
  for (const auto &c : cases) EXPECT_EQ(withoutPassword(c.address).str(), c.stored) << c.address;
}

TEST(SourceAddresses, StoredListStartsWithTheCurrentAddress)
{
  const std::vector<IString> entries = {"A", "B", "C"};
  EXPECT_EQ(addressListText(currentAddress(" B/ "), entries).str(), "B A C");
  EXPECT_EQ(addressListText(currentAddress("D"), entries).str(), "D A B C");
  EXPECT_EQ(addressListText(currentAddress("//ftp.site.com/books/"), entries).str(), "ftp.site.com/books A B C");
  // Comparison is exact: another letter case is another address.
  EXPECT_EQ(addressListText("b", entries).str(), "b A B C");
  // An address typed with a password is stored without it and replaces
  // the entry it equals then.
  EXPECT_EQ(addressListText("ftp://u:pw@h", {"x", "ftp://u@h"}).str(), "ftp://u@h x");
  EXPECT_EQ(addressListText("", {}).str(), "");
}

TEST(SourceAddresses, EntriesOfAStoredList)
{
  EXPECT_EQ(strings(addressEntries("  A  B C ")), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(addressEntries("").empty());
  EXPECT_TRUE(addressEntries("   ").empty());
}
