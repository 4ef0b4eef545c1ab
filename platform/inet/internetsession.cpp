/*
 * Turns address texts into transfers that share one set of options and one connection cache. The
 * methods that take an address parse it first and, when they refuse it, return an object that
 * carries the error, with nothing sent. An accepted address is sent before the method returns. A
 * directory listing is also read whole into memory and parsed into entries.
 */
#include "platform/inet/internetsession.h"

#include "platform/inet/connectioncache.h"
#include "platform/inet/ftplistparser.h"
#include "platform/inet/interneterror.h"
#include "platform/inet/internetlasterror.h"
#include "platform/inet/interneturl.h"

#include <chrono>
#include <ctime>

namespace kvt {

namespace {

// Listings larger than this are refused: 16 MB holds some 200,000 entries.
constexpr std::size_t kMaxListingBytes = 16 * 1024 * 1024;

} // namespace

InternetSession::InternetSession(const std::string &userAgent)
{
  options_.userAgent = userAgent;
  options_.connections = makeConnectionCache();
}

void InternetSession::setOptions(const InternetOptions &options)
{
  // Held aside while the rest is overwritten, so options that carry a null or another session's
  // cache do not replace this one.
  auto connections = options_.connections;
  options_ = options;
  options_.connections = std::move(connections);
}

InternetFile InternetSession::openUrl(const std::string &url) const
{
  InternetUrl parsed(url);
  if (!parsed.isValid())
    return InternetFile(InternetUrl::stripCredentials(url), parsed.error(),
                        parsed.error() == KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME
                            ? "only http, https and ftp addresses are opened"
                            : "the address cannot be read");
  InternetFile file(parsed, options_, false);
  // The result is not checked here: a failure stays in the file, for the caller to find through
  // isOpen() and error().
  file.send();
  return file;
}

InternetFile InternetSession::headUrl(const std::string &url) const
{
  InternetUrl parsed(url);
  if (!parsed.isValid())
    return InternetFile(InternetUrl::stripCredentials(url), parsed.error(), "the address cannot be read");
  if (parsed.scheme() != "http" && parsed.scheme() != "https")
    return InternetFile(parsed.displayText(), KVT_ERROR_INTERNET_INVALID_OPERATION,
                        "only http and https addresses are asked for their headers");
  InternetFile file(parsed, options_, true);
  file.send();
  return file;
}

InternetFind InternetSession::findFiles(const std::string &directoryUrl) const
{
  InternetFind find;
  InternetUrl parsed(directoryUrl);
  unsigned long error = parsed.error();
  if (!error && parsed.scheme() != "ftp")
    error = KVT_ERROR_INTERNET_INVALID_OPERATION;
  std::string path = parsed.path();
  // A path "/pub" becomes "/pub/", which libcurl lists instead of fetching as a file. path() is
  // already percent-encoded, so Encoded keeps it from being encoded twice.
  if (!error && (path.empty() || path.back() != '/') && !parsed.setPath(path + "/", InternetUrl::PathText::Encoded))
    error = KVT_ERROR_INTERNET_INVALID_URL;
  if (error) {
    find.error_ = error;
    find.errorText_ = "the address is not an ftp directory";
    setInternetLastError(error);
    return find;
  }

  InternetFile file(parsed, options_, false);
  std::string listing;
  bool ok = file.send() && file.readAll(listing, kMaxListingBytes);
  // Copied before the check, so a failed listing still carries its error and the server's reply.
  find.error_ = file.error();
  find.errorText_ = file.errorText();
  find.lastResponse_ = file.lastResponse();
  if (!ok)
    return find;

  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // tm counts years from 1900 and months from 0: tm_year 125 and tm_mon 0 are passed as 2025 and
  // 1.
  find.entries_ = FtpListParser::parseListing(listing, today.tm_year + 1900, today.tm_mon + 1);
  find.open_ = true;
  return find;
}

HttpConnection InternetSession::connect(const std::string &host, unsigned short port) const
{
  return HttpConnection(host, port, options_);
}

} // namespace kvt
