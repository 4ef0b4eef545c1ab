// An internet session: the user agent and the limits that every transfer
// made through it uses. Proxies come from the environment (http_proxy,
// https_proxy, ftp_proxy, no_proxy) as libcurl reads them. Once its options
// are set, a session may be used by several threads; each file, listing and
// connection by one at a time. A transfer that ended leaves its connection
// open for the session's next transfer to the same server and logon, so a
// site's many small files cost one logon, not one each.
#pragma once

#include "platform/inet/httpconnection.h"
#include "platform/inet/internetfile.h"
#include "platform/inet/internetfind.h"
#include "platform/inet/internetoptions.h"

#include <string>

namespace kvt {

class InternetSession {
public:
  explicit InternetSession(const std::string &userAgent);

  const InternetOptions &options() const { return options_; }
  // The connection cache stays the session's own.
  void setOptions(const InternetOptions &options);

  // Opens an http, https or ftp address (FTP passive, binary) and waits
  // until its data begins. Check InternetFile::isOpen(): a malformed
  // address fails with KVT_ERROR_INTERNET_INVALID_URL, another scheme with
  // KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME, a file the FTP server refuses
  // with KVT_ERROR_INTERNET_EXTENDED_ERROR and the server's reply.
  InternetFile openUrl(const std::string &url) const;
  // Asks an http or https address for its headers alone (HEAD) and waits
  // for them: statusCode() and contentLength() then tell what a GET would
  // bring, and no body crosses the network. Other schemes fail with
  // KVT_ERROR_INTERNET_INVALID_OPERATION.
  InternetFile headUrl(const std::string &url) const;

  // Lists an ftp:// directory (a missing final "/" is added). Other schemes
  // fail with KVT_ERROR_INTERNET_INVALID_OPERATION.
  InternetFind findFiles(const std::string &directoryUrl) const;

  // An HTTP server: `host` is a name or address, optionally with ":port",
  // which then replaces `port`.
  HttpConnection connect(const std::string &host, unsigned short port = 80) const;

private:
  InternetOptions options_;
};

} // namespace kvt
