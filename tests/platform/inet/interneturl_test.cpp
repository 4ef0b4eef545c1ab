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
      {"ftp://joe:secret@bad host/x", "ftp://joe:***@bad host/x"},
      {"weird://a:b@c:d:e/f@g", "weird://a:***@g"},
      {"no credentials here", "no credentials here"},
      {"joe:secret@host", "joe:***@host"},
      {"http://host/mail@example", "http://host/mail@example"},
      {"http://user:pw@host/mail@example", "http://***@example"},
  };
  for (const auto &[text, stripped] : cases)
    EXPECT_EQ(InternetUrl::stripCredentials(text), stripped) << text;
}

// Typed addresses with the password Secret1 in every place a typo can put
// it: what is shown, traced or refused never holds it, and the refusal
// names what is wrong.
TEST(InternetUrl, APasswordNeverShowsWhateverTheAddressLooksLike)
{
  const struct {
    const char *text;
    const char *shown;  // stripCredentials
    const char *fault;  // faultOf, "" for a valid address
  } cases[] = {
      {"ftp://user:Secret1@ftp.example.com/", "ftp://ftp.example.com/", ""},
      {"ftp//user:Secret1@ftp.example.com/", "ftp//user:***@ftp.example.com/",
       "does not begin with a scheme and \"://\""},
      {"ftp:/user:Secret1@ftp.example.com/", "ftp://ftp.example.com/", ""},
      {"ftp:user:Secret1@ftp.example.com/", "ftp:***@ftp.example.com/",
       "does not begin with a scheme and \"://\""},
      {"user:Secret1@ftp.example.com/", "user:***@ftp.example.com/", "does not begin with a scheme and \"://\""},
      {"ftp://ftp//user:Secret1@ftp.example.com/", "ftp://ftp//user:***@ftp.example.com/", ""},
      {"ftp://user@mail.example:Secret1@ftp.example.com/x", "ftp://user@mail.example:***@ftp.example.com/x",
       "has more than one \"@\" before its host (an \"@\" in a user id or password is written %40)"},
      {"ftp://u:Secret1@@host/", "ftp://u:***@host/",
       "has more than one \"@\" before its host (an \"@\" in a user id or password is written %40)"},
      {"ftp://user:Secret1@bad host/", "ftp://user:***@bad host/",
       "has a host name that is not valid (a blank or a sign that a host name cannot hold)"},
      {"ftp://user:Sec/ret1@host/", "ftp://user:***@host/",
       "has a \"/\" before the \"@\" of its logon (a \"/\" in a user id or password is written %2F)"},
      {"ftp://user:Sec?ret1@host/", "ftp://user:***@host/",
       "has a \"?\" before the \"@\" of its logon (a \"?\" in a user id or password is written %3F)"},
      {"ftp://u:Secret1/L12@h/", "ftp://u:***@h/",
       "has a \"/\" before the \"@\" of its logon (a \"/\" in a user id or password is written %2F)"},
      {"ftp://user:Sec#ret1@host/", "ftp://user:***@host/",
       "has a \"#\" before the \"@\" of its logon (a \"#\" in a user id or password is written %23)"},
      {"ftp://user:Secret1@host:99999/", "ftp://user:***@host:99999/",
       "has a port that is not a number from 0 to 65535"},
      {"gopher://user:Secret1@host/", "gopher://host/", "has the scheme \"gopher\", not http, https or ftp"},
      {"ftp://user:Secret1@/x", "ftp://user:***@/x", "names no host"},
      {"ftp://user:Secret1@host/a\r\nb", "ftp://user:***@host/a\r\nb",
       "holds a line end or another control character"},
      {"ftp://u:Sec@ret1/more@host/x", "ftp://***@host/x", ""},
      {"ftp://u:1234/ret1@host/x", "ftp://u:***@host/x", ""},
      // The path's "/.." takes away the "@" that ended the password.
      {"ftp://u@f/:Sec/ret1/@/..", "ftp://***@/..", ""},
      {"u:Sec//ret1@host/x", "u:***@host/x", "does not begin with a scheme and \"://\""},
      {"", "", "is empty"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string shown = InternetUrl::stripCredentials(c.text);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(InternetUrl::faultOf(c.text), c.fault);
    EXPECT_EQ(InternetUrl(c.text).displayText().find("ret1"), std::string::npos);
  }
}

TEST(InternetUrl, ASchemeIsPrefixedOnlyWhereNoneWasTyped)
{
  const std::pair<const char *, const char *> cases[] = {
      {"ftp.example.com/pub", "ftp://ftp.example.com/pub"},
      {"user:pw@ftp.example.com/", "ftp://user:pw@ftp.example.com/"},
      {"localhost:2121/x", "ftp://localhost:2121/x"},
      {"127.0.0.1:2121", "ftp://127.0.0.1:2121"},
      {"http://host/", "http://host/"},
      {"ftp//user:pw@host/", "ftp//user:pw@host/"},
      {"ftp:/host/", "ftp:/host/"},
      {"HTTP:host", "HTTP:host"},
      {"ftp:\\\\host", "ftp:\\\\host"},
  };
  for (const auto &[typed, address] : cases) EXPECT_EQ(InternetUrl::withDefaultScheme(typed, "ftp"), address) << typed;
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
