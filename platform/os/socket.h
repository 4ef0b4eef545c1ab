// An IPv4 or IPv6 stream socket for the suite's FTP client: control
// connections, listening data sockets and accepted data connections.
//
// Every blocking call waits at most the socket's time limit, and the wait
// ends on the calling thread: a call that runs out of time fails with
// KVT_WSAEINTR and leaves the socket open, so the caller decides whether to
// close it. No other thread ever closes a socket under a call.
//
// Calls report failure by their result (false, -1 or a closed socket) and
// keep the socket error number (platform/os/socketerror.h) in error(). A
// socket is used by one thread at a time; different sockets are independent.
#pragma once

#include "platform/os/socketaddress.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

class Socket {
public:
  using Limit = std::chrono::milliseconds;
  static constexpr Limit NoLimit = Limit::max();
  // 300 s: a host may take minutes to mount a tape before it answers.
  static constexpr Limit DefaultTimeLimit{300000};

  enum class Peek { No, Yes };

  Socket() noexcept = default;
  ~Socket();
  Socket(Socket &&other) noexcept;
  Socket &operator=(Socket &&other) noexcept;
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;

  // Addresses of a host given as a numeric IPv4 or IPv6 address (taken as
  // it is, never looked up) or as a name (looked up, both families, in the
  // system's order of preference). Empty on failure, with the error number
  // (11001 host not found, ...) in `error`.
  static std::vector<SocketAddress> resolve(const std::string &host, std::uint16_t port,
                                            unsigned long &error);

  bool isOpen() const noexcept { return fd_ >= 0; }
  // The error number of the last call that failed on this object; 0 after
  // a call that succeeded.
  unsigned long error() const noexcept { return error_; }

  // The longest wait for the peer in one call: for connect and accept the
  // whole call, for send the wait for each further part of the data to go
  // out, for receive the wait for data. NoLimit waits without end.
  Limit timeLimit() const noexcept { return limit_; }
  void setTimeLimit(Limit limit) noexcept { limit_ = limit; }

  // Opens a new connection, closing any socket this object held. Tries the
  // host's addresses in turn; when none answers, the error is the last
  // address's. A connection that is not made in time fails with
  // KVT_WSAETIMEDOUT.
  bool connect(const std::string &host, std::uint16_t port);
  bool connect(const SocketAddress &address);

  // Opens a listening socket of the family of `local`, bound to it (port 0:
  // any free port).
  bool listen(const SocketAddress &local, int backlog = 1);

  // Waits for a connection from the host `peer` (its port is not compared;
  // an IPv4 host calling an IPv6 socket counts as that IPv4 host).
  // A connection from any other host is closed at once and the wait goes on
  // within the same limit. A closed socket on failure; the error is kept on
  // this listening socket.
  Socket accept(const SocketAddress &peer);

  // Sends all the bytes. The length, or -1 on failure (some bytes may have
  // gone out). A length of 0 sends nothing and gives 0.
  long send(const void *data, std::size_t length);
  long send(std::string_view bytes) { return send(bytes.data(), bytes.size()); }

  // Receives up to `length` bytes (at least 1). The count, 0 when the peer
  // has ended the connection, -1 on failure. Peek::Yes leaves the bytes
  // waiting on the socket for the next receive.
  long receive(void *buffer, std::size_t length, Peek peek = Peek::No);

  std::optional<SocketAddress> localAddress();
  std::optional<SocketAddress> peerAddress();
  // The system's send-buffer size of the connection in bytes; -1 on failure.
  int sendBufferSize();

  // Closes the socket; closing a closed socket does nothing.
  void close() noexcept;
  // Closes a connection with a reset instead of an orderly end: bytes not
  // yet sent are dropped and the peer's next call fails with 10054.
  void reset() noexcept;

private:
  bool fail(unsigned long error) noexcept;
  bool failFromErrno() noexcept;
  // Which end of the connection address() reports.
  enum class End { Local, Peer };
  std::optional<SocketAddress> address(End end);

  int fd_ = -1;
  unsigned long error_ = 0;
  Limit limit_ = DefaultTimeLimit;
};

} // namespace kvt
