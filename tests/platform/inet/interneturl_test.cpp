#include "platform/inet/interneterror.h"
#include "platform/inet/interneturl.h"

#include <gtest/gtest.h>

namespace kvt {
namespace {

struct UrlCase {
  const char *text;
  unsigned long error;
  const char *host;
  unsigned short port;
  const char *display;
};

const UrlCase kUrls[] = {
    {"ftp://ftp.example.com/pub/books/", 0, "ftp.example.com", 21, "ftp://ftp.example.com/pub/books/"},
    {"http://127.0.0.1:8080/kvtvask.des", 0, "127.0.0.1", 8080, "http://127.0.0.1:8080/kvtvask.des"},
    {"https://user:secret@example.com/a", 0, "example.com", 443, "https://example.com/a"},
    {"ftp://anonymous:me%40home@host/dir/my book.boo", 0, "host", 21, "ftp://host/dir/my%20book.boo"},
    {"HTTP://Example.com", 0, "Example.com", 80, "http://Example.com/"},
    {"file:///etc/passwd", KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, nullptr},
    {"gopher://example.com/", KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME, "example.com", 70, nullptr},
    {"no address at all", KVT_ERROR_INTERNET_INVALID_URL, "", 0, nullptr},
    {"http://example.com:99999/", KVT_ERROR_INTERNET_INVALID_URL, "", 0, nullptr},
    {"http://exa mple.com/", KVT_ERROR_INTERNET_INVALID_URL, "", 0, nullptr},
    {"ftp://host/a\r\nDELE b", KVT_ERROR_INTERNET_INVALID_URL, "", 0, nullptr},
};

TEST(InternetUrl, ParsesTheThreeSchemesAndRefusesTheRest)
{
  for (const auto &c : kUrls) {
    SCOPED_TRACE(c.text);
    InternetUrl url(c.text);
    EXPECT_EQ(url.error(), c.error);
    EXPECT_EQ(url.isValid(), c.error == 0);
    if (c.error == 0 || c.error == KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME) {
      EXPECT_EQ(url.host(), c.host);
      EXPECT_EQ(url.port(), c.port);
    }
    if (c.display) {
      EXPECT_EQ(url.displayText(), c.display);
    }
  }
}

TEST(InternetUrl, CredentialsStayInTheTransferTextOnly)
{
  InternetUrl url("ftp://joe:pa55word@host:2121/dir/file");
  EXPECT_TRUE(url.hasCredentials());
  EXPECT_EQ(url.text(), "ftp://joe:pa55word@host:2121/dir/file");
  EXPECT_EQ(url.displayText(), "ftp://host:2121/dir/file");
  EXPECT_FALSE(InternetUrl("ftp://host/dir").hasCredentials());
}

TEST(InternetUrl, StripCredentialsAlsoHandlesTextThatDoesNotParse)
{
  const std::pair<const char *, const char *> cases[] = {
      {"ftp://joe:secret@host/dir/", "ftp://host/dir/"},
      {"http://joe@host/", "http://host/"},
      {"ftp://host/dir/", "ftp://host/dir/"},
      {"ftp://joe:secret@bad host/x", "ftp://bad host/x"},
      {"weird://a:b@c:d:e/f@g", "weird://c:d:e/f@g"},
      {"no credentials here", "no credentials here"},
      {"joe:secret@host", "host"},
  };
  for (const auto &[text, stripped] : cases)
    EXPECT_EQ(InternetUrl::stripCredentials(text), stripped) << text;
}

TEST(InternetUrl, BuildsFromPartsAndEncodesPaths)
{
  InternetUrl url;
  EXPECT_FALSE(url.isValid());
  ASSERT_TRUE(url.setScheme("http"));
  EXPECT_FALSE(url.setHost("host/with/path"));
  EXPECT_FALSE(url.setHost("two words"));
  ASSERT_TRUE(url.setHost("example.com"));
  ASSERT_TRUE(url.setPort(8080));
  ASSERT_TRUE(url.setPath("/df/a b?c#d"));
  EXPECT_TRUE(url.isValid());
  EXPECT_EQ(url.text(), "http://example.com:8080/df/a%20b%3fc%23d");
}

TEST(InternetUrl, EncodesOneSegmentKeepingOnlyUnreservedBytes)
{
  const struct {
    std::string name, encoded;
  } cases[] = {
      {"", ""},
      {"Book-1.BOO_~", "Book-1.BOO_~"},
      {"a b/c", "a%20b%2Fc"},
      {"50%?#@:", "50%25%3F%23%40%3A"},
      {"\\\xe9\x01", "%5C%E9%01"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(InternetUrl::encodedSegment(c.name), c.encoded) << c.name;
}

} // namespace
} // namespace kvt
