#include "platform/os/socket.h"

#include "platform/os/socketerror.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kvt {

namespace {

using Clock = std::chrono::steady_clock;

// The end of one wait for the peer, measured on the monotonic clock.
class Deadline {
public:
  explicit Deadline(Socket::Limit limit)
  {
    // A limit of a year or more cannot be told from no limit, and keeps the
    // clock arithmetic below from overflowing.
    unlimited_ = limit >= std::chrono::hours(24 * 365);
    if (!unlimited_)
      end_ = Clock::now() + std::max(limit, Socket::Limit::zero());
  }

  bool passed() const { return !unlimited_ && Clock::now() >= end_; }

  // Milliseconds for poll(): -1 waits without end; rounded up so that a
  // wait never wakes just before the end and spins.
  int pollTimeout() const
  {
    if (unlimited_)
      return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
  }

private:
  bool unlimited_ = false;
  Clock::time_point end_{};
};

enum class Wait { Ready, Expired, Failed };

// Waits until `fd` is ready for `events` or the deadline passes. Ready also
// covers errors and hang-ups, which the next socket call reports.
Wait waitFor(int fd, short events, const Deadline &deadline)
{
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, deadline.pollTimeout());
    if (ready > 0)
      return Wait::Ready;
    if (ready == 0) {
      if (deadline.passed())
        return Wait::Expired;
      continue;
    }
    if (errno != EINTR)
      return Wait::Failed;
  }
}

// After a send or receive that failed with `error`: nothing when the call is
// to be made again (it was interrupted, or the socket became ready in time);
// otherwise the socket error to fail with (WSAEINTR when the time ran out).
std::optional<unsigned long> errorAfterFailedCall(int fd, int error, short events, const Deadline &deadline)
{
  if (error == EINTR)
    return std::nullopt;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    Wait wait = waitFor(fd, events, deadline);
    if (wait == Wait::Ready)
      return std::nullopt;
    if (wait == Wait::Expired)
      return KVT_WSAEINTR;
    error = errno;
  }
  return socketErrorFromErrno(error);
}

// A socket address in the system's form, and its length.
struct RawAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&storage); }
};

int familyOf(const SocketAddress &address)
{
  return address.isIPv6() ? AF_INET6 : AF_INET;
}

RawAddress toSockaddr(const SocketAddress &address)
{
  RawAddress raw;
  if (address.isIPv6()) {
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&raw.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.port);
    std::memcpy(in6->sin6_addr.s6_addr, address.bytes6.data(), 16);
    in6->sin6_scope_id = address.scope;
    raw.length = sizeof(sockaddr_in6);
  } else {
    auto *in4 = reinterpret_cast<sockaddr_in *>(&raw.storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.port);
    std::memcpy(&in4->sin_addr.s_addr, address.octets.data(), 4);
    raw.length = sizeof(sockaddr_in);
  }
  return raw;
}

// The address of an IPv4 or IPv6 socket address; nothing for other families.
std::optional<SocketAddress> fromSockaddr(const sockaddr *raw, socklen_t length)
{
  if (raw->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in4{};
    std::memcpy(&in4, raw, sizeof in4);
    SocketAddress address;
    std::memcpy(address.octets.data(), &in4.sin_addr.s_addr, 4);
    address.port = ntohs(in4.sin_port);
    return address;
  }
  if (raw->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, raw, sizeof in6);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), in6.sin6_addr.s6_addr, 16);
    return SocketAddress::fromIPv6(bytes, ntohs(in6.sin6_port), in6.sin6_scope_id);
  }
  return std::nullopt;
}

int newStreamSocket(int family)
{
  // Non-blocking, so that every wait is a poll() with the caller's limit;
  // close-on-exec, so that programs the suite starts inherit no connection.
  return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

// accept() errors that concern one pending connection only (it was reset or
// failed before it was taken); the listening socket is still good.
bool isPendingConnectionError(int error)
{
  switch (error) {
  case EAGAIN:
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK:
#endif
  case ECONNABORTED:
  case EPROTO:
  case ENETDOWN:
  case ENOPROTOOPT:
  case EHOSTDOWN:
  case ENONET:
  case EHOSTUNREACH:
  case ENETUNREACH:
    return true;
  default:
    return false;
  }
}

} // namespace

Socket::~Socket()
{
  close();
}

Socket::Socket(Socket &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), limit_(other.limit_)
{
}

Socket &Socket::operator=(Socket &&other) noexcept
{
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    limit_ = other.limit_;
  }
  return *this;
}

bool Socket::fail(unsigned long error) noexcept
{
  error_ = error;
  return false;
}

bool Socket::failFromErrno() noexcept
{
  return fail(socketErrorFromErrno(errno));
}

std::vector<SocketAddress> Socket::resolve(const std::string &host, std::uint16_t port,
                                           unsigned long &error)
{
  error = 0;
  if (auto numeric = SocketAddress::fromNumeric(host, port))
    return {*numeric};

  // Both families, in the order the system prefers them.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    error = socketErrorFromResolver(result, errno);
    return {};
  }
  std::vector<SocketAddress> addresses;
  for (addrinfo *entry = found; entry; entry = entry->ai_next) {
    std::optional<SocketAddress> address = fromSockaddr(entry->ai_addr, entry->ai_addrlen);
    if (!address)
      continue;
    address->port = port;
    if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
      addresses.push_back(*address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty())
    error = KVT_WSANO_DATA;
  return addresses;
}

bool Socket::connect(const std::string &host, std::uint16_t port)
{
  close();
  unsigned long error = 0;
  std::vector<SocketAddress> addresses = resolve(host, port, error);
  if (addresses.empty())
    return fail(error);
  for (const SocketAddress &address : addresses) {
    if (connect(address))
      return true;
  }
  return false;
}

bool Socket::connect(const SocketAddress &address)
{
  close();
  int fd = newStreamSocket(familyOf(address));
  if (fd < 0)
    return failFromErrno();

  Deadline deadline(limit_);
  const RawAddress raw = toSockaddr(address);
  int error = 0;
  if (::connect(fd, raw.get(), raw.length) != 0) {
    error = errno;
    // An interrupted connect goes on in the background like a non-blocking one.
    if (error == EINPROGRESS || error == EINTR) {
      switch (waitFor(fd, POLLOUT, deadline)) {
      case Wait::Ready: {
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
          error = errno;
        break;
      }
      case Wait::Expired:
        ::close(fd);
        return fail(KVT_WSAETIMEDOUT);
      case Wait::Failed:
        error = errno;
        break;
      }
    }
  }
  if (error != 0) {
    ::close(fd);
    return fail(socketErrorFromErrno(error));
  }
  fd_ = fd;
  error_ = 0;
  return true;
}

bool Socket::listen(const SocketAddress &local, int backlog)
{
  close();
  int fd = newStreamSocket(familyOf(local));
  if (fd < 0)
    return failFromErrno();
  const RawAddress raw = toSockaddr(local);
  if (::bind(fd, raw.get(), raw.length) != 0 ||
      ::listen(fd, backlog) != 0) {
    int error = errno;
    ::close(fd);
    return fail(socketErrorFromErrno(error));
  }
  fd_ = fd;
  error_ = 0;
  return true;
}

Socket Socket::accept(const SocketAddress &peer)
{
  Socket accepted;
  if (fd_ < 0) {
    fail(KVT_WSAENOTSOCK);
    return accepted;
  }
  Deadline deadline(limit_);
  for (;;) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr *>(&from), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      std::optional<SocketAddress> caller = fromSockaddr(reinterpret_cast<const sockaddr *>(&from), length);
      if (caller && caller->sameHost(peer)) {
        accepted.fd_ = fd;
        error_ = 0;
        return accepted;
      }
      // Only the expected host may deliver the data; anyone else is turned
      // away and the wait goes on within the same limit.
      ::close(fd);
      if (deadline.passed()) {
        fail(KVT_WSAEINTR);
        return accepted;
      }
      continue;
    }
    int error = errno;
    if (error == EINTR)
      continue;
    if (!isPendingConnectionError(error)) {
      fail(socketErrorFromErrno(error));
      return accepted;
    }
    switch (waitFor(fd_, POLLIN, deadline)) {
    case Wait::Ready:
      break;
    case Wait::Expired:
      fail(KVT_WSAEINTR);
      return accepted;
    case Wait::Failed:
      failFromErrno();
      return accepted;
    }
  }
}

long Socket::send(const void *data, std::size_t length)
{
  if (fd_ < 0)
    return fail(KVT_WSAENOTSOCK), -1;
  const char *next = static_cast<const char *>(data);
  std::size_t left = length;
  Deadline deadline(limit_);
  while (left > 0) {
    // MSG_NOSIGNAL: a peer that has gone gives an error, never SIGPIPE.
    ssize_t sent = ::send(fd_, next, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      next += sent;
      left -= static_cast<std::size_t>(sent);
      // The limit bounds each wait for the peer to take more, not the whole
      // transfer, so a long upload over a slow link is not cut off.
      deadline = Deadline(limit_);
      continue;
    }
    // A stream socket sends at least one byte or fails; treat a 0 as "full".
    const int error = sent == 0 ? EAGAIN : errno;
    if (auto failure = errorAfterFailedCall(fd_, error, POLLOUT, deadline))
      return fail(*failure), -1;
  }
  error_ = 0;
  return static_cast<long>(length);
}

long Socket::receive(void *buffer, std::size_t length, Peek peek)
{
  if (fd_ < 0)
    return fail(KVT_WSAENOTSOCK), -1;
  if (length == 0)
    return fail(KVT_WSAEINVAL), -1;
  int flags = MSG_DONTWAIT | (peek == Peek::Yes ? MSG_PEEK : 0);
  Deadline deadline(limit_);
  for (;;) {
    ssize_t received = ::recv(fd_, buffer, length, flags);
    if (received >= 0) {
      error_ = 0;
      return static_cast<long>(received);
    }
    if (auto failure = errorAfterFailedCall(fd_, errno, POLLIN, deadline))
      return fail(*failure), -1;
  }
}

std::optional<SocketAddress> Socket::address(End end)
{
  sockaddr_storage raw{};
  socklen_t length = sizeof raw;
  if (fd_ < 0)
    return fail(KVT_WSAENOTSOCK), std::nullopt;
  auto query = end == End::Local ? ::getsockname : ::getpeername;
  if (query(fd_, reinterpret_cast<sockaddr *>(&raw), &length) != 0)
    return failFromErrno(), std::nullopt;
  std::optional<SocketAddress> address = fromSockaddr(reinterpret_cast<const sockaddr *>(&raw), length);
  if (!address)
    return fail(KVT_WSAEAFNOSUPPORT), std::nullopt;
  error_ = 0;
  return address;
}

std::optional<SocketAddress> Socket::localAddress()
{
  return address(End::Local);
}

std::optional<SocketAddress> Socket::peerAddress()
{
  return address(End::Peer);
}

int Socket::sendBufferSize()
{
  if (fd_ < 0)
    return fail(KVT_WSAENOTSOCK), -1;
  int size = 0;
  socklen_t length = sizeof size;
  if (::getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0)
    return failFromErrno(), -1;
  error_ = 0;
  return size;
}

void Socket::close() noexcept
{
  // No retry on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
}

void Socket::reset() noexcept
{
  if (fd_ >= 0) {
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close();
}

} // namespace kvt
