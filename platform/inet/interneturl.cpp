#include "platform/inet/interneturl.h"

#include "platform/inet/interneterror.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <curl/curl.h>

namespace kvt {

namespace {

std::string getPart(CURLU *url, CURLUPart part, unsigned int flags = 0)
{
  char *value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || !value)
    return {};
  std::string text(value);
  curl_free(value);
  return text;
}

bool isAllowedScheme(const std::string &scheme)
{
  return scheme == "http" || scheme == "https" || scheme == "ftp";
}

// What stands in a shown text for a password.
constexpr const char *maskedPassword = "***";

// Where a password may stand in a text, whatever the text looks like: from
// the first ":" of its logon to its last "@". The logon starts after the
// scheme's "://" when the text's first ":" is that one, else at the start
// ("ftp//user:password@host", "user:pass//word@host"). A password may hold
// ":", "/", "?", "#" or "@" unencoded, so the span runs to the last "@"; a
// text with "@" in its path may lose more than its password, never less.
// Where the logon of text starts: after "<scheme>://" when the text begins
// with a scheme (a letter, then letters, digits, "+", "-" or "."), else at
// its start.
std::size_t logonStart(const std::string &text)
{
  std::size_t word = 0;
  while (word < text.size() && (std::isalnum(static_cast<unsigned char>(text[word])) || text[word] == '+' ||
                                text[word] == '-' || text[word] == '.'))
    ++word;
  const bool scheme = word > 0 && std::isalpha(static_cast<unsigned char>(text[0])) && text.compare(word, 3, "://") == 0;
  return scheme ? word + 3 : 0;
}

struct LogonSpan {
  std::size_t start = 0;  // where the logon starts
  std::size_t colon = 0;  // its first ":"
  std::size_t at = 0;     // the last "@"
};

std::optional<LogonSpan> passwordSpan(const std::string &text)
{
  const std::size_t at = text.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = logonStart(text);
  const std::size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon >= at) return std::nullopt;
  return LogonSpan{start, colon, at};
}

std::string maskLogon(const std::string &text)
{
  const auto span = passwordSpan(text);
  if (!span) return text;
  return text.substr(0, span->colon + 1) + maskedPassword + text.substr(span->at);
}

// text without the password and its ":" (and without the "@" where no user
// is left before it).
std::string removePassword(const std::string &text)
{
  const auto span = passwordSpan(text);
  if (!span) return text;
  return text.substr(0, span->colon) + (span->colon > span->start ? "@" : "") + text.substr(span->at + 1);
}

// How a typed address is read.
constexpr unsigned int kTypedFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;

// Where the part after an address's "://" starts (0 without one).
std::size_t authorityStart(std::string_view text)
{
  const std::size_t sep = text.find("://");
  return sep == std::string_view::npos ? 0 : sep + 3;
}

// Whether an "@" follows the end of the host part ("/", "?" or "#").
bool atInTail(std::string_view text)
{
  const std::size_t tail = text.find_first_of("/?#", authorityStart(text));
  const std::size_t at = text.rfind('@');
  return tail != std::string_view::npos && at != std::string_view::npos && at > tail;
}

// The user part of an address's text: between "://" and the end of its host
// part ("/", "?" or "#"), or empty.
std::string_view authorityOf(std::string_view text)
{
  const std::size_t start = authorityStart(text);
  if (start == 0) return {};
  const std::string_view rest = text.substr(start);
  return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace

struct InternetUrl::Impl {
  CURLU *url = curl_url();
  unsigned long parseError = 0;
  CURLUcode parseCode = CURLUE_OK;
  // The text the address was read from, until a part is set: what it shows
  // must not give away a password that libcurl read as something else.
  std::string typed;

  Impl() = default;
  Impl(const Impl &other)
      : url(curl_url_dup(other.url)), parseError(other.parseError), parseCode(other.parseCode), typed(other.typed)
  {
  }
  ~Impl() { curl_url_cleanup(url); }
};

InternetUrl::InternetUrl() : impl_(std::make_unique<Impl>()) {}

InternetUrl::InternetUrl(const std::string &text) : impl_(std::make_unique<Impl>())
{
  impl_->typed = text;
  CURLUcode rc = curl_url_set(impl_->url, CURLUPART_URL, text.c_str(), kTypedFlags);
  if (rc != CURLUE_OK) {
    impl_->parseError = KVT_ERROR_INTERNET_INVALID_URL;
    impl_->parseCode = rc;
  }
}

InternetUrl::InternetUrl(const InternetUrl &other) : impl_(std::make_unique<Impl>(*other.impl_)) {}

InternetUrl &InternetUrl::operator=(const InternetUrl &other)
{
  if (this != &other)
    impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}

InternetUrl::InternetUrl(InternetUrl &&other) noexcept = default;
InternetUrl &InternetUrl::operator=(InternetUrl &&other) noexcept = default;
InternetUrl::~InternetUrl() = default;

bool InternetUrl::isValid() const
{
  return error() == 0;
}

unsigned long InternetUrl::error() const
{
  if (!impl_ || !impl_->url)
    return KVT_ERROR_INTERNET_INVALID_URL;
  if (impl_->parseError)
    return impl_->parseError;
  std::string s = scheme();
  if (!s.empty() && !isAllowedScheme(s))
    return KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  return s.empty() || host().empty() ? KVT_ERROR_INTERNET_INVALID_URL : 0;
}

std::string InternetUrl::scheme() const
{
  std::string s = getPart(impl_->url, CURLUPART_SCHEME);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string InternetUrl::host() const
{
  return getPart(impl_->url, CURLUPART_HOST);
}

unsigned short InternetUrl::port() const
{
  std::string p = getPart(impl_->url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return p.empty() ? 0 : static_cast<unsigned short>(std::stoul(p));
}

std::string InternetUrl::path() const
{
  return getPart(impl_->url, CURLUPART_PATH);
}

bool InternetUrl::hasCredentials() const
{
  return !getPart(impl_->url, CURLUPART_USER).empty() || !getPart(impl_->url, CURLUPART_PASSWORD).empty() ||
         !getPart(impl_->url, CURLUPART_OPTIONS).empty();
}

std::string InternetUrl::user() const
{
  return getPart(impl_->url, CURLUPART_USER, CURLU_URLDECODE);
}

bool InternetUrl::hasPassword() const
{
  return !getPart(impl_->url, CURLUPART_PASSWORD).empty();
}

std::string InternetUrl::password() const
{
  return getPart(impl_->url, CURLUPART_PASSWORD, CURLU_URLDECODE);
}

std::string InternetUrl::text() const
{
  return getPart(impl_->url, CURLUPART_URL);
}

std::string InternetUrl::displayText() const
{
  // Shown with its path as typed: a ".." would take away with its segment
  // an "@" that ends a password ("u:pass@word/@/..").
  CURLU *copy = nullptr;
  if (!impl_->typed.empty() && impl_->parseCode == CURLUE_OK) {
    copy = curl_url();
    if (copy && curl_url_set(copy, CURLUPART_URL, impl_->typed.c_str(), kTypedFlags | CURLU_PATH_AS_IS) != CURLUE_OK) {
      curl_url_cleanup(copy);
      copy = nullptr;
    }
  }
  if (!copy)
    copy = curl_url_dup(impl_->url);
  if (!copy)
    return {};
  curl_url_set(copy, CURLUPART_USER, nullptr, 0);
  curl_url_set(copy, CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(copy, CURLUPART_OPTIONS, nullptr, 0);
  std::string text = getPart(copy, CURLUPART_URL);
  curl_url_cleanup(copy);
  // The host part holds no logon now; what follows it may still hold one
  // (a mistyped "ftp://ftp//user:password@host/" has the host "ftp"). Where
  // the address had a logon and an "@" follows the host, the password may
  // have run on past the "@" that ended it ("u:pass@word/rest@host"): all
  // between the scheme and the last "@" is masked.
  const std::size_t authority = authorityStart(text);
  const std::size_t at = text.rfind('@');
  if (hasCredentials() && atInTail(text)) return text.substr(0, authority) + maskedPassword + text.substr(at);
  // A ":" and an "@" that libcurl did not read as a logon ("host:/pass@"
  // reads as the host with an empty port and a path): the typed text,
  // masked.
  if (!hasCredentials() && !impl_->typed.empty() && passwordSpan(impl_->typed)) return maskLogon(impl_->typed);
  return maskLogon(text);
}

bool InternetUrl::setScheme(const std::string &scheme)
{
  impl_->typed.clear();
  return curl_url_set(impl_->url, CURLUPART_SCHEME, scheme.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

bool InternetUrl::setHost(const std::string &host)
{
  impl_->typed.clear();
  return curl_url_set(impl_->url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
}

bool InternetUrl::setPort(unsigned short port)
{
  impl_->typed.clear();
  return curl_url_set(impl_->url, CURLUPART_PORT, std::to_string(port).c_str(), 0) == CURLUE_OK;
}

bool InternetUrl::setPath(const std::string &path, PathText text)
{
  impl_->typed.clear();
  unsigned int flags = text == PathText::Plain ? CURLU_URLENCODE : 0;
  return curl_url_set(impl_->url, CURLUPART_PATH, path.c_str(), flags) == CURLUE_OK;
}

bool InternetUrl::setLogon(const std::string &user, const std::string &password)
{
  impl_->typed.clear();
  CURLU *copy = curl_url_dup(impl_->url);
  const bool ok = curl_url_set(copy, CURLUPART_USER, user.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
                  curl_url_set(copy, CURLUPART_PASSWORD, password.c_str(), CURLU_URLENCODE) == CURLUE_OK;
  if (ok) std::swap(copy, impl_->url);
  curl_url_cleanup(copy);
  return ok;
}

std::string InternetUrl::encodedSegment(const std::string &name)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string InternetUrl::stripCredentials(const std::string &url)
{
  InternetUrl parsed(url);
  if (parsed.impl_->parseError == 0 && !parsed.host().empty())
    return parsed.displayText();
  // Not an address libcurl reads: the password is masked in the text, and
  // where no ":" marks one, all before the last "@" of the logon.
  if (passwordSpan(url)) return maskLogon(url);
  const std::size_t at = url.rfind('@');
  const std::size_t start = logonStart(url);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + maskedPassword + url.substr(at);
}

std::string InternetUrl::withoutPassword(const std::string &text)
{
  const InternetUrl url(text);
  // No address, or a password (which may run on past the "@" that ended
  // it): the masking rule.
  if (url.impl_->parseError != 0 || url.host().empty() || url.hasPassword()) return removePassword(text);
  // A logon typed after a second scheme or "//" lands in the path
  // ("ftp://ftp//user:password@host/"). A path without "//" keeps its ":"
  // and "@" ("http://host/a:b@c"), as does an address with a port and an
  // "@" in its path.
  const std::size_t tail = text.find_first_of("/?#", authorityStart(text));
  if (tail == std::string::npos || text.find("//", tail) == std::string::npos) return text;
  return text.substr(0, tail) + removePassword(text.substr(tail));
}

std::string InternetUrl::faultOf(const std::string &text)
{
  if (text.empty()) return "is empty";
  const InternetUrl url(text);
  if (url.isValid()) return {};
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return "holds a line end or another control character";
  const std::size_t sep = text.find("://");
  if (url.impl_->parseCode != CURLUE_OK && (sep == std::string::npos || sep == 0))
    return "does not begin with a scheme and \"://\"";
  const std::string_view authority = authorityOf(text);
  if (std::count(authority.begin(), authority.end(), '@') > 1)
    return "has more than one \"@\" before its host (an \"@\" in a user id or password is written %40)";
  // A "/", "?" or "#" in a password ends the host part before the "@": the
  // password's start reads as a port ("ftp://u:Sek/L12@h/").
  if (url.impl_->parseCode != CURLUE_OK && sep != std::string::npos &&
      authority.find('@') == std::string_view::npos) {
    const std::size_t end = sep + 3 + authority.size();
    if (end < text.size() && text.find('@', end) != std::string::npos) {
      static const std::pair<char, const char *> escapes[] = {{'/', "%2F"}, {'?', "%3F"}, {'#', "%23"}};
      for (const auto &[sign, escape] : escapes)
        if (text[end] == sign)
          return std::string("has a \"") + sign + "\" before the \"@\" of its logon (a \"" + sign +
                 "\" in a user id or password is written " + escape + ")";
    }
  }
  switch (url.impl_->parseCode) {
  case CURLUE_OK: break;
  case CURLUE_BAD_PORT_NUMBER: return "has a port that is not a number from 0 to 65535";
  case CURLUE_BAD_HOSTNAME:
  case CURLUE_BAD_IPV6: return "has a host name that is not valid (a blank or a sign that a host name cannot hold)";
  case CURLUE_NO_HOST: return "names no host";
  case CURLUE_BAD_SCHEME:
  case CURLUE_UNSUPPORTED_SCHEME: return "has a scheme that is not valid";
  case CURLUE_BAD_LOGIN:
  case CURLUE_BAD_USER:
  case CURLUE_BAD_PASSWORD: return "has a user id or password that is not valid";
  default: return std::string("cannot be read as an address (") + curl_url_strerror(url.impl_->parseCode) + ")";
  }
  if (url.host().empty()) return "names no host";
  return "has the scheme \"" + url.scheme() + "\", not http, https or ftp";
}

std::string InternetUrl::withDefaultScheme(const std::string &text, const std::string &scheme)
{
  if (text.find("://") != std::string::npos) return text;
  // A mistyped scheme ("ftp//host", "ftp:/host", "http:host") stays as it
  // is, to be refused by name: prefixed it would read as the host "ftp"
  // with the rest, logon included, as its path.
  std::size_t word = 0;
  while (word < text.size() && (std::isalnum(static_cast<unsigned char>(text[word])) || text[word] == '+' ||
                                text[word] == '-' || text[word] == '.'))
    ++word;
  if (word > 0 && std::isalpha(static_cast<unsigned char>(text[0]))) {
    const std::string_view after = std::string_view(text).substr(word);
    std::string name = text.substr(0, word);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (after.starts_with("//") || after.starts_with(":/") || after.starts_with(":\\") || after.starts_with("\\\\") ||
        (isAllowedScheme(name) && after.starts_with(":")))
      return text;
  }
  return scheme + "://" + text;
}

} // namespace kvt
