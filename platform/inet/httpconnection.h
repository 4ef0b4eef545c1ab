// An HTTP server (host and port) on which requests are opened.
#pragma once

#include "platform/inet/internetfile.h"
#include "platform/inet/internetoptions.h"

#include <string>

namespace kvt {

class HttpConnection {
public:
  // A connection that is not valid.
  HttpConnection();

  // Valid: made by InternetSession::connect with a usable host and port.
  // No network traffic happens before a request is sent.
  bool isValid() const { return error_ == 0; }
  unsigned long error() const { return error_; }
  const std::string &host() const { return host_; }
  unsigned short port() const { return port_; }

  // A request for `objectPath` (an absolute path on the server; characters
  // a path may not hold are encoded), to be sent with InternetFile::send().
  // `verb` is "GET" or "HEAD"; any other gives a file that fails with
  // KVT_ERROR_INTERNET_INVALID_OPERATION, and so does an invalid connection.
  InternetFile openRequest(const std::string &verb, const std::string &objectPath) const;

private:
  friend class InternetSession;
  HttpConnection(const std::string &host, unsigned short port, const InternetOptions &options);

  std::string host_;
  unsigned short port_ = 0;
  InternetOptions options_;
  unsigned long error_ = 0;
};

} // namespace kvt
