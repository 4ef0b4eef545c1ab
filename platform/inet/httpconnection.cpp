/*
 * Checks a server's host and port once, then makes GET and HEAD requests for paths on it. The
 * constructor splits a port off the host text and keeps a failure in error_; openRequest builds an
 * http address from the stored parts and returns an unsent InternetFile, or one that carries the
 * error.
 */
#include "platform/inet/httpconnection.h"

#include "platform/inet/interneterror.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/interneturl.h"

#include <charconv>

namespace kvt {

namespace {

// Splits "host:port" and "[v6]:port"; `port` is kept when the text names none.
bool splitHostAndPort(const std::string &text, std::string &host, unsigned short &port)
{
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string::npos)
      return false;
    host = text.substr(0, close + 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':')
        return false;
      portText = text.substr(close + 2);
    }
  } else {
    // An IPv6 address without brackets fails: fe80::1 is cut at its first colon, and the remaining
    // :1 is no port number.
    auto colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos)
      portText = text.substr(colon + 1);
  }
  // No port was named, so the caller's value stands, but a bare colon at the end is refused. The
  // text must not be empty here; the constructor tests that first.
  if (portText.empty())
    return text.back() != ':';
  unsigned value = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535)
    return false;
  port = static_cast<unsigned short>(value);
  return true;
}

} // namespace

HttpConnection::HttpConnection() : error_(KVT_ERROR_INTERNET_INCORRECT_HANDLE_STATE) {}

HttpConnection::HttpConnection(const std::string &host, unsigned short port, const InternetOptions &options)
    : port_(port), options_(options)
{
  InternetUrl probe;
  if (host.empty() || !splitHostAndPort(host, host_, port_) || !probe.setHost(host_)) {
    // The split may already have changed host_, so a failure puts back the text as it was given.
    host_ = host;
    error_ = KVT_ERROR_INTERNET_INVALID_URL;
    setInternetLastError(error_);
  }
}

InternetFile HttpConnection::openRequest(const std::string &verb, const std::string &objectPath) const
{
  InternetUrl url;
  bool built = isValid() && url.setScheme("http") && url.setHost(host_) && url.setPort(port_) &&
               url.setPath(objectPath.empty() || objectPath.front() != '/' ? "/" + objectPath : objectPath) &&
               url.isValid();
  std::string shown = built ? url.displayText() : objectPath;
  // The connection's own error comes before a bad path, and that before a wrong verb. Verbs are
  // compared with case, so get is refused.
  if (!isValid())
    return InternetFile(shown, error_, "the connection is not valid");
  if (!built)
    return InternetFile(shown, KVT_ERROR_INTERNET_INVALID_URL, "the request path cannot be used");
  if (verb != "GET" && verb != "HEAD")
    return InternetFile(shown, KVT_ERROR_INTERNET_INVALID_OPERATION, "only GET and HEAD requests are made");
  return InternetFile(url, options_, verb == "HEAD");
}

} // namespace kvt
