// Settings that every transfer of an internet session uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kvt {

// Connections that a session's transfers leave open for the next transfer
// to the same server with the same logon (set by InternetSession).
struct InternetConnectionCache;

struct InternetOptions {
  std::string userAgent;
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
  // No byte and no reply from the server for this long ends a transfer with
  // a time-out. 300 s: a host may take minutes to mount a tape before it
  // answers.
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(300)};
  // Redirects followed, to http, https and ftp addresses only.
  int maxRedirects = 5;
  // Largest body any one transfer takes, whatever its sink.
  std::int64_t maxBodyBytes = std::int64_t(4) << 30;
  // Set by the session: its transfers reuse one another's connections.
  std::shared_ptr<InternetConnectionCache> connections;
};

} // namespace kvt
