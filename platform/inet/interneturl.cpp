#include "platform/inet/interneturl.h"

#include "platform/inet/interneterror.h"

#include <algorithm>
#include <cctype>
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

} // namespace

struct InternetUrl::Impl {
  CURLU *url = curl_url();
  unsigned long parseError = 0;

  Impl() = default;
  Impl(const Impl &other) : url(curl_url_dup(other.url)), parseError(other.parseError) {}
  ~Impl() { curl_url_cleanup(url); }
};

InternetUrl::InternetUrl() : impl_(std::make_unique<Impl>()) {}

InternetUrl::InternetUrl(const std::string &text) : impl_(std::make_unique<Impl>())
{
  CURLUcode rc = curl_url_set(impl_->url, CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE);
  if (rc != CURLUE_OK)
    impl_->parseError = KVT_ERROR_INTERNET_INVALID_URL;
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
  CURLU *copy = curl_url_dup(impl_->url);
  if (!copy)
    return {};
  curl_url_set(copy, CURLUPART_USER, nullptr, 0);
  curl_url_set(copy, CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(copy, CURLUPART_OPTIONS, nullptr, 0);
  std::string text = getPart(copy, CURLUPART_URL);
  curl_url_cleanup(copy);
  return text;
}

bool InternetUrl::setScheme(const std::string &scheme)
{
  return curl_url_set(impl_->url, CURLUPART_SCHEME, scheme.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

bool InternetUrl::setHost(const std::string &host)
{
  return curl_url_set(impl_->url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
}

bool InternetUrl::setPort(unsigned short port)
{
  return curl_url_set(impl_->url, CURLUPART_PORT, std::to_string(port).c_str(), 0) == CURLUE_OK;
}

bool InternetUrl::setPath(const std::string &path, PathText text)
{
  unsigned int flags = text == PathText::Plain ? CURLU_URLENCODE : 0;
  return curl_url_set(impl_->url, CURLUPART_PATH, path.c_str(), flags) == CURLUE_OK;
}

bool InternetUrl::setLogon(const std::string &user, const std::string &password)
{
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
  // Not an address libcurl reads: cut "user:password@" out of the text.
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  auto at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start)
    return url;
  return url.substr(0, start) + url.substr(at + 1);
}

} // namespace kvt
