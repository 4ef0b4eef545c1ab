// Sockets on real loopback connections.
#include "support/deadline.h"
#include "support/refusedport.h"
#include "platform/os/socket.h"
#include "platform/os/socketerror.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kvt::Socket;
using kvt::SocketAddress;

namespace {

// No port is given, so listening on this address takes a free one that portOf reads back. A test
// that needs a certain port builds a new address from these octets.
const SocketAddress kLoopback = *SocketAddress::fromDotted("127.0.0.1");

// A listening socket on 127.0.0.1 with a free port.
Socket listenOnLoopback(Socket::Limit acceptLimit = kvt::test::eventDeadline)
{
  Socket listener;
  EXPECT_TRUE(listener.listen(kLoopback)) << listener.error();
  // Bounds the accept calls made later on this socket, so a peer that does not arrive fails the
  // test instead of hanging it.
  listener.setTimeLimit(acceptLimit);
  return listener;
}

// Gives 0 when there is no local address. A listening socket has a real port, so callers can test
// for 0 before they connect.
std::uint16_t portOf(Socket &socket)
{
  auto local = socket.localAddress();
  return local ? local->port : 0;
}

// Both ends of one connection together with the socket that accepted it. The listener stays open
// beside them and has the same local port as server, which matters when a descriptor is looked up
// by port.
struct Connection {
  Socket listener, client, server;
};

Connection connectOnLoopback()
{
  Connection c;
  c.listener = listenOnLoopback();
  // Connecting before accepting works on a single thread, because the kernel completes the
  // handshake for a listening socket and queues the connection until accept takes it.
  EXPECT_TRUE(c.client.connect("127.0.0.1", portOf(c.listener))) << c.client.error();
  c.server = c.listener.accept(kLoopback);
  EXPECT_TRUE(c.server.isOpen()) << c.listener.error();
  return c;
}

// Collects data until receive gives 0, the peer's orderly end, so the peer must close or this
// waits until its time limit. On an error it records a test failure and still returns what had
// arrived.
std::string receiveAll(Socket &socket)
{
  std::string all;
  char buffer[65536];
  for (;;) {
    long n = socket.receive(buffer, sizeof buffer);
    if (n <= 0) {
      EXPECT_EQ(n, 0) << "error " << socket.error();
      return all;
    }
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

// A plain client socket bound to a chosen loopback address, for a peer that
// the suite's code must turn away.
int connectFrom(const char *localHost, std::uint16_t port)
{
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, localHost, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // Binding before connecting fixes the source address that the listener will see. The local port
  // was left 0, so the kernel picks a free one.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  // The descriptor now belongs to the caller, who has to close it.
  return fd;
}

// True when the peer of `fd` has ended the connection (end of data or reset)
// before the deadline.
bool endedByPeer(int fd, std::chrono::milliseconds limit)
{
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1)
    return false;
  char byte;
  // End of data gives 0 and a reset gives -1, and both count as ended. A waiting byte gives 1,
  // which means the peer is still talking.
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The descriptor of the socket bound locally to `port`, found by asking
// every descriptor of the process.
int descriptorOfLocalPort(std::uint16_t port)
{
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in raw{};
    socklen_t length = sizeof raw;
    // Numbers that are closed or are not sockets make getsockname fail and are passed over. The
    // first match wins, so the port must belong to a single open IPv4 socket for the answer to be
    // certain.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&raw), &length) == 0 &&
        raw.sin_family == AF_INET && ntohs(raw.sin_port) == port)
      return fd;
  }
  return -1;
}

} // namespace

TEST(Socket, RoundTripOverLoopbackWithAddressesForPort)
{
  Socket listener = listenOnLoopback();
  std::uint16_t port = portOf(listener);
  ASSERT_NE(port, 0);

  // By name, so that the lookup is used too.
  Socket client;
  ASSERT_TRUE(client.connect("localhost", port)) << client.error();
  // The argument names the host the caller must come from; its port plays no part, as the client's
  // port is not known beforehand.
  Socket server = listener.accept(kLoopback);
  ASSERT_TRUE(server.isOpen()) << listener.error();

  // Each side's local address is the other's peer address.
  EXPECT_EQ(client.peerAddress(), server.localAddress());
  EXPECT_EQ(client.localAddress(), server.peerAddress());
  EXPECT_EQ(client.peerAddress()->dotted(), "127.0.0.1");
  EXPECT_EQ(client.peerAddress()->port, port);

  ASSERT_EQ(client.send("USER anonymous\r\n"), 16);
  char buffer[64] = {};
  // A stream may deliver the line in parts, so a peek is sure of at least one byte but not of all
  // 16.
  long peeked = server.receive(buffer, sizeof buffer, Socket::Peek::Yes);
  ASSERT_GT(peeked, 0);
  // What was peeked is still there for the next receive.
  std::string line;
  // Reads on until the 14 characters and the line end are together. Had the peek consumed
  // anything, the line would come up short and the comparison below would fail.
  while (line.size() < 16) {
    long n = server.receive(buffer, sizeof buffer);
    ASSERT_GT(n, 0) << server.error();
    line.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(line, "USER anonymous\r\n");

  ASSERT_EQ(server.send("331 Password required\r\n"), 23);
  // Everything the client sent has been read, so this close is an orderly one: the reply is still
  // delivered, and then the client sees the end that receiveAll waits for.
  server.close();
  EXPECT_EQ(receiveAll(client), "331 Password required\r\n");
  EXPECT_GT(client.sendBufferSize(), 0);
}

TEST(Socket, LargeTransferArrivesWhole)
{
  Connection c = connectOnLoopback();
  // 8388625 bytes, which is no multiple of the 65536-byte buffer in receiveAll, so the data cannot
  // be made up of full buffers alone.
  std::string data(8 * 1024 * 1024 + 17, '\0');
  // The value depends on the position, so a chunk that is lost, repeated or out of place shows up
  // in the comparison and not just in the size.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 2654435761u) >> 13);

  // The sender blocks until the receiver drains the connection.
  auto sent = std::async(std::launch::async, [&] {
    long n = c.client.send(data);
    // Without this close receiveAll would find no end after the last byte and would go on waiting.
    c.client.close();
    return n;
  });
  std::string received = receiveAll(c.server);
  EXPECT_EQ(sent.get(), static_cast<long>(data.size()));
  EXPECT_EQ(received.size(), data.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 8 MB each.
  EXPECT_TRUE(received == data);
}

TEST(Socket, SilentPeerRunsOutOfTimeOnTheCallingThreadOnly)
{
  Connection blocked = connectOnLoopback();
  Connection silent = connectOnLoopback();

  // One thread waits without a limit on a peer that says nothing yet.
  blocked.client.setTimeLimit(Socket::NoLimit);
  // The limit was lifted before this thread started, so its receive can end only through data, an
  // end or an error on its own connection.
  auto waiting = std::async(std::launch::async, [&] {
    char byte = 0;
    long n = blocked.client.receive(&byte, 1);
    return n == 1 ? std::string(1, byte) : std::string();
  });

  // Meanwhile this thread's receive ends after its own short limit.
  silent.client.setTimeLimit(200ms);
  char buffer[16];
  EXPECT_EQ(silent.client.receive(buffer, sizeof buffer), -1);
  // A time limit that runs out is reported with this number, for a plain receive and for a peek
  // alike.
  EXPECT_EQ(silent.client.error(), kvt::KVT_WSAEINTR);
  EXPECT_EQ(silent.client.receive(buffer, sizeof buffer, Socket::Peek::Yes), -1);
  EXPECT_EQ(silent.client.error(), kvt::KVT_WSAEINTR);
  // The caller decides what to do with the socket; it is still usable.
  EXPECT_TRUE(silent.client.isOpen());
  ASSERT_EQ(silent.server.send("220 late\r\n"), 10);
  EXPECT_EQ(silent.client.receive(buffer, sizeof buffer), 10);

  // Two limits of 200 ms have run out on this thread by now, yet the other receive is still
  // waiting. Asking with 0 s looks at its state without waiting for it.
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  // Has to come before get(), which would otherwise wait for a byte that nobody sends.
  ASSERT_EQ(blocked.server.send("x"), 1);
  EXPECT_EQ(waiting.get(), "x");
}

TEST(Socket, AcceptTakesOnlyTheExpectedHost)
{
  // The listening socket is bound to the address the peer reaches us on,
  // and a stranger from another loopback address is turned away.
  Socket listener = listenOnLoopback();
  std::uint16_t port = portOf(listener);
  // The stranger connects first and so stands ahead of the client in the queue: accept has to get
  // past it to reach the expected host.
  int stranger = connectFrom("127.0.0.2", port);
  ASSERT_GE(stranger, 0) << "127.0.0.2 is not usable here: errno " << errno;
  Socket client;
  ASSERT_TRUE(client.connect(SocketAddress{kLoopback.octets, port})) << client.error();

  Socket accepted = listener.accept(kLoopback);
  ASSERT_TRUE(accepted.isOpen()) << listener.error();
  // The peer address includes the port, so equality shows that this very client was accepted and
  // not just some caller from the same host.
  EXPECT_EQ(accepted.peerAddress(), client.localAddress());
  EXPECT_TRUE(endedByPeer(stranger, kvt::test::eventDeadline));
  ::close(stranger);
}

TEST(Socket, AcceptRunsOutOfTimeEvenWhenAStrangerCalls)
{
  Socket listener = listenOnLoopback(200ms);
  std::uint16_t port = portOf(listener);

  // First round: nobody has called at all, so the 200 ms limit simply runs out.
  Socket nobody = listener.accept(kLoopback);
  EXPECT_FALSE(nobody.isOpen());
  EXPECT_EQ(listener.error(), kvt::KVT_WSAEINTR);

  int stranger = connectFrom("127.0.0.2", port);
  ASSERT_GE(stranger, 0) << "127.0.0.2 is not usable here: errno " << errno;
  // Second round: a caller is waiting, but from the wrong host. It is turned away and the call
  // ends as if nobody had come, with the same error number.
  Socket onlyStranger = listener.accept(kLoopback);
  EXPECT_FALSE(onlyStranger.isOpen());
  EXPECT_EQ(listener.error(), kvt::KVT_WSAEINTR);
  EXPECT_TRUE(endedByPeer(stranger, kvt::test::eventDeadline));
  ::close(stranger);

  // The listening socket still works after a wait that ran out.
  listener.setTimeLimit(kvt::test::eventDeadline);
  Socket client;
  ASSERT_TRUE(client.connect(SocketAddress{kLoopback.octets, port}));
  EXPECT_TRUE(listener.accept(kLoopback).isOpen()) << listener.error();
}

TEST(Socket, FailuresGiveTheirSocketErrorNumbers)
{
  const kvt::test::RefusedPort closedPort{"127.0.0.1"};
  ASSERT_NE(closedPort.port(), 0);
  Socket refused;
  EXPECT_FALSE(refused.connect("127.0.0.1", closedPort.port()));
  EXPECT_EQ(refused.error(), kvt::KVT_WSAECONNREFUSED);
  EXPECT_FALSE(refused.isOpen());

  Socket unknown;
  // The top-level domain "invalid" is reserved and has no hosts, so the lookup cannot succeed on a
  // properly set up network.
  EXPECT_FALSE(unknown.connect("nohost.invalid", 21));
  // Without a reachable name server the resolver can only say "try again".
  EXPECT_TRUE(unknown.error() == kvt::KVT_WSAHOST_NOT_FOUND ||
              unknown.error() == kvt::KVT_WSATRY_AGAIN)
      << unknown.error();

  // A socket that was not opened: each call fails with "not a socket", whether it reports through
  // -1, an empty optional or a closed Socket.
  Socket none;
  char buffer[8];
  EXPECT_EQ(none.send("QUIT\r\n"), -1);
  EXPECT_EQ(none.error(), kvt::KVT_WSAENOTSOCK);
  EXPECT_EQ(none.receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(none.error(), kvt::KVT_WSAENOTSOCK);
  EXPECT_FALSE(none.localAddress());
  EXPECT_EQ(none.error(), kvt::KVT_WSAENOTSOCK);
  EXPECT_FALSE(none.accept(kLoopback).isOpen());
  EXPECT_EQ(none.error(), kvt::KVT_WSAENOTSOCK);

  // A listening socket is open but has no peer, so the error is "not connected" and no longer "not
  // a socket".
  Socket listener = listenOnLoopback();
  EXPECT_EQ(listener.receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(listener.error(), kvt::KVT_WSAENOTCONN);
  EXPECT_FALSE(listener.peerAddress());
  EXPECT_EQ(listener.error(), kvt::KVT_WSAENOTCONN);

  Socket taken;
  // The port is still held by the open listener above, so a second listen on it has to fail.
  EXPECT_FALSE(taken.listen(SocketAddress{kLoopback.octets, portOf(listener)}));
  EXPECT_EQ(taken.error(), kvt::KVT_WSAEADDRINUSE);

  Connection c = connectOnLoopback();
  // A receive without room is refused, since a result of 0 would look like the end of the data.
  // Sending nothing is no error and gives 0.
  EXPECT_EQ(c.client.receive(buffer, 0), -1);
  EXPECT_EQ(c.client.error(), kvt::KVT_WSAEINVAL);
  EXPECT_EQ(c.client.send("", 0), 0);
}

TEST(Socket, ResetPeerGivesConnectionResetAndNoSignal)
{
  Connection c = connectOnLoopback();
  // Closing with unread data makes the kernel reset the connection.
  ASSERT_EQ(c.client.send("NOOP\r\n"), 6);
  char buffer[8];
  // The peek waits until data has arrived and leaves it unread. Without it the close could come
  // before the data, and the peer might see an orderly end first.
  ASSERT_EQ(c.server.receive(buffer, 1, Socket::Peek::Yes), 1);
  c.server.close();

  EXPECT_EQ(c.client.receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(c.client.error(), kvt::KVT_WSAECONNRESET);
  // Writing to the dead connection fails instead of raising SIGPIPE.
  long sent = 0;
  // Up to three tries, as a send may still be accepted locally before the error shows. The loop
  // stops at the first -1.
  for (int i = 0; i < 3 && sent >= 0; ++i)
    sent = c.client.send("NOOP\r\n");
  EXPECT_EQ(sent, -1);
  // A broken pipe is mapped to the same number as a reset, so callers see one error whichever the
  // kernel reports.
  EXPECT_EQ(c.client.error(), kvt::KVT_WSAECONNRESET);

  // A reset asked for ends the connection the same way.
  Connection d = connectOnLoopback();
  // Here no unread data is left behind: the reset comes from the call itself, which also closes
  // the socket on this side.
  d.server.reset();
  EXPECT_FALSE(d.server.isOpen());
  EXPECT_EQ(d.client.receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(d.client.error(), kvt::KVT_WSAECONNRESET);
}

TEST(Socket, SocketsAreClosedOnExec)
{
  Connection c = connectOnLoopback();
  // Finds the descriptor by its port and reads its flags. A port that is not found gives -1 and
  // counts as a failure.
  auto closedOnExec = [](Socket &socket) {
    int fd = descriptorOfLocalPort(socket.localAddress()->port);
    return fd >= 0 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  };
  EXPECT_TRUE(closedOnExec(c.client));
  EXPECT_TRUE(closedOnExec(c.listener));
  // The accepted socket shares the listener's port; with the listener gone
  // it is the only one there.
  c.listener.close();
  EXPECT_TRUE(closedOnExec(c.server));
}

TEST(Socket, MovingHandsOverTheConnection)
{
  Connection c = connectOnLoopback();
  Socket moved = std::move(c.client);
  EXPECT_FALSE(c.client.isOpen());
  ASSERT_EQ(moved.send("x"), 1);
  Socket assigned;
  // Covers move assignment, where the line above covered move construction. The source must be
  // left closed both times.
  assigned = std::move(moved);
  EXPECT_FALSE(moved.isOpen());
  char byte;
  EXPECT_EQ(c.server.receive(&byte, 1), 1);
  assigned.close();
  // The 0 shows that the connection really ended: a descriptor still held by one of the moved-from
  // sockets would have kept it open.
  EXPECT_EQ(c.server.receive(&byte, 1), 0);
}

namespace {

// The IPv6 loopback, or nothing when this machine has none.
std::optional<SocketAddress> ipv6Loopback()
{
  Socket probe;
  const SocketAddress loopback = *SocketAddress::fromNumeric("::1");
  // Listening is the probe, because it fails where the address is not configured. The address
  // returned has no port chosen, so tests can listen on it again.
  if (!probe.listen(loopback))
    return std::nullopt;
  return loopback;
}

} // namespace

TEST(Socket, Ipv6ConnectionsByNumericAddress)
{
  const std::optional<SocketAddress> loopback = ipv6Loopback();
  if (!loopback)
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  Socket listener;
  ASSERT_TRUE(listener.listen(*loopback)) << listener.error();
  listener.setTimeLimit(kvt::test::eventDeadline);
  const std::uint16_t port = portOf(listener);

  // Starts as 1 so that the 0 expected below must have been written by resolve.
  unsigned long error = 1;
  const std::vector<SocketAddress> found = Socket::resolve("::1", port, error);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(found[0].isIPv6());
  EXPECT_EQ(found[0].port, port);

  Socket client;
  ASSERT_TRUE(client.connect("::1", port)) << client.error();
  Socket server = listener.accept(*loopback);
  ASSERT_TRUE(server.isOpen()) << listener.error();
  // Despite its name, dotted() also gives the text form of an IPv6 address.
  EXPECT_EQ(client.peerAddress()->dotted(), "::1");
  EXPECT_TRUE(client.localAddress()->isIPv6());
  EXPECT_EQ(client.localAddress(), server.peerAddress());
  ASSERT_EQ(client.send("EPRT\r\n"), 6);
  // Closed before receiveAll runs on this same thread, which needs the end of the data to return.
  client.close();
  EXPECT_EQ(receiveAll(server), "EPRT\r\n");
}

TEST(Socket, AcceptOnIpv6TurnsAwayAnIpv4Caller)
{
  if (!ipv6Loopback())
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  // Bound to every address of both families, so that 127.0.0.1 can call.
  Socket listener;
  ASSERT_TRUE(listener.listen(*SocketAddress::fromNumeric("::"))) << listener.error();
  listener.setTimeLimit(kvt::test::eventDeadline);
  const std::uint16_t port = portOf(listener);
  int stranger = connectFrom("127.0.0.1", port);
  // Where IPv6 sockets are set to take IPv6 callers alone, the connect fails and there is no
  // stranger to turn away.
  if (stranger < 0)
    GTEST_SKIP() << "IPv6 sockets here take no IPv4 callers: errno " << errno;
  Socket client;
  ASSERT_TRUE(client.connect("::1", port)) << client.error();

  // The IPv4 caller is first in the queue, so accept must tell the families apart and move on to
  // the client from ::1.
  Socket accepted = listener.accept(*SocketAddress::fromNumeric("::1"));
  ASSERT_TRUE(accepted.isOpen()) << listener.error();
  EXPECT_EQ(accepted.peerAddress(), client.localAddress());
  EXPECT_TRUE(endedByPeer(stranger, kvt::test::eventDeadline));
  ::close(stranger);
}

TEST(SocketAddress, NumericFormsOfBothFamilies)
{
  struct Case {
    const char *text;
    bool valid;
    bool ipv6;
    // What dotted() gives back, which need not be the text as typed: 2001:DB8:0:0:0:0:0:7 comes
    // back in lower case with its zeros shortened to 2001:db8::7.
    const char *shown;
  } cases[] = {
      {"127.0.0.1", true, false, "127.0.0.1"},
      {"::1", true, true, "::1"},
      {"2001:DB8:0:0:0:0:0:7", true, true, "2001:db8::7"},
      // An IPv4 address in IPv6 form is the IPv4 address.
      {"::ffff:10.1.2.3", true, false, "10.1.2.3"},
      {"[::1]", false, false, ""},
      {"1::2::3", false, false, ""},
      {"127.1", false, false, ""},
      {"localhost", false, false, ""},
  };
  for (const Case &c : cases) {
    auto address = SocketAddress::fromNumeric(c.text, 21);
    // Stops the test on a mismatch, so a row that passes here and has an address is one expected
    // to be valid.
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address)
      continue;
    EXPECT_EQ(address->isIPv6(), c.ipv6) << c.text;
    EXPECT_EQ(address->dotted(), c.shown);
    EXPECT_EQ(address->port, 21);
  }
  // The same bytes in the other family are another host.
  const SocketAddress v4 = *SocketAddress::fromNumeric("0.0.0.1");
  const SocketAddress v6 = *SocketAddress::fromNumeric("::1");
  EXPECT_FALSE(v4.sameHost(v6));
  // One side has port 4000 and the other was given none: sameHost compares hosts and leaves the
  // port out.
  EXPECT_TRUE(v6.sameHost(*SocketAddress::fromNumeric("::1", 4000)));
}

TEST(SocketAddress, DottedFormOnly)
{
  // The refused rows include forms that older parsers such as inet_aton accept, like 127.1 and
  // 0x7f.0.0.1. Here four decimal parts are required, with nothing after them.
  struct Case {
    const char *text;
    bool valid;
  } cases[] = {
      {"127.0.0.1", true}, {"10.1.2.3", true},  {"255.255.255.255", true},
      {"127.1", false},    {"256.0.0.1", false}, {"localhost", false},
      {"", false},         {"1.2.3.4 ", false},  {"0x7f.0.0.1", false},
  };
  for (const Case &c : cases) {
    auto address = SocketAddress::fromDotted(c.text, 21);
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (address) {
      EXPECT_EQ(address->dotted(), c.text);
      EXPECT_EQ(address->port, 21);
    }
  }
  // The octets are kept in the order they are written, so the first part of the text is element 0.
  EXPECT_EQ(SocketAddress::fromDotted("10.1.2.3")->octets, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
}

TEST(SocketError, NumbersThatCallersCompare)
{
  // The expected values are literal numbers and not the named constants, so a constant changed by
  // mistake cannot change the expectation with it. Several causes may share a number: ENOTSOCK and
  // EBADF both give 10038.
  struct Case {
    int error;
    unsigned long expected;
  } fromErrno[] = {
      {0, 0},
      {EINTR, 10004},
      {ENOTSOCK, 10038},
      {EBADF, 10038},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ENOTCONN, 10057},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065},
      {ENOENT, 10107},
  };
  for (const Case &c : fromErrno)
    EXPECT_EQ(kvt::socketErrorFromErrno(c.error), c.expected) << c.error;

  // The resolver has its own error codes. The second argument, an errno value, is 0 here because
  // none of these rows depends on it.
  Case fromResolver[] = {
      {0, 0}, {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_MEMORY, 10055},
  };
  for (const Case &c : fromResolver)
    EXPECT_EQ(kvt::socketErrorFromResolver(c.error, 0), c.expected) << c.error;
  // EAI_SYSTEM says that the cause is in errno, so the second argument decides: ECONNREFUSED gives
  // 10061, as in the first table.
  EXPECT_EQ(kvt::socketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(HostText, HostsAsUsersTypeThem)
{
  // Port 0 stands for "none typed", which is why a typed port of 0 is refused and not passed on.
  struct Row {
    const char *typed;
    const char *host;  // nullptr: refused
    std::uint16_t port;
  };
  // A single colon divides host and port, while several colons without brackets are one IPv6
  // address: the 7 in 2001:db8::7 belongs to the host. A port after an IPv6 address therefore
  // needs the brackets, as in [::1]:2121. Spaces around the text are dropped.
  const Row rows[] = {
      {"ftp.example.com", "ftp.example.com", 0},
      {" ftp.example.com:2121 ", "ftp.example.com", 2121},
      {"127.0.0.1:21", "127.0.0.1", 21},
      {"::1", "::1", 0},
      {"2001:db8::7", "2001:db8::7", 0},
      {"[::1]", "::1", 0},
      {"[::1]:2121", "::1", 2121},
      {"[2001:db8::7]:65535", "2001:db8::7", 65535},
      {"[::1", nullptr, 0},                 // bracket not closed
      {"[::1]x", nullptr, 0},               // text after the bracket
      {"[::1]:", nullptr, 0},               // no port after the colon
      {"[::1]:0", nullptr, 0},              // port out of range
      {"[::1]:65536", nullptr, 0},
      {"[ftp.example.com]", nullptr, 0},    // brackets hold IPv6 only
      {"[127.0.0.1]", nullptr, 0},
      {"host:21x", nullptr, 0},
      {":21", nullptr, 0},
      {"", nullptr, 0},
      {"a]b", nullptr, 0},
  };
  for (const Row &row : rows) {
    const std::optional<kvt::HostText> parsed = kvt::parseHostText(row.typed);
    // A refused row has nothing more to compare, and going on would read an empty optional.
    if (!row.host) {
      EXPECT_FALSE(parsed) << row.typed;
      continue;
    }
    ASSERT_TRUE(parsed) << row.typed;
    EXPECT_EQ(parsed->host, row.host) << row.typed;
    EXPECT_EQ(parsed->port, row.port) << row.typed;
  }
}
