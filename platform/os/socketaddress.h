// An IPv4 or IPv6 address and port, as the FTP client connects to hosts and
// announces its data port (PORT for IPv4, EPRT for IPv6).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvt {

struct SocketAddress {
  enum class Family : std::uint8_t { IPv4, IPv6 };

  // IPv4: the address bytes in the order they are written: 127.0.0.1 is
  // {127, 0, 0, 1}.
  std::array<std::uint8_t, 4> octets{};
  // Host byte order; 0 asks a listening socket for any free port.
  std::uint16_t port = 0;
  Family family = Family::IPv4;
  // IPv6: the 16 address bytes in network order, and the interface of a
  // link-local address (0 for others).
  std::array<std::uint8_t, 16> bytes6{};
  std::uint32_t scope = 0;

  // Strict dotted form "a.b.c.d" with four decimal parts of 0..255;
  // nothing else is taken (no names, no shortened forms).
  static std::optional<SocketAddress> fromDotted(const std::string &text, std::uint16_t port = 0);
  // The strict dotted form, or an IPv6 address in its text form ("::1",
  // "2001:db8::7"); never a name.
  static std::optional<SocketAddress> fromNumeric(const std::string &text, std::uint16_t port = 0);
  // An IPv6 address; an IPv4 address written in IPv6 form (::ffff:a.b.c.d)
  // gives the IPv4 address, which is how the host itself sees it.
  static SocketAddress fromIPv6(const std::array<std::uint8_t, 16> &bytes, std::uint16_t port = 0,
                                std::uint32_t scope = 0);

  bool isIPv6() const { return family == Family::IPv6; }
  // The numeric form of the address, without the port: dotted for IPv4,
  // the shortest text form for IPv6 ("::1").
  std::string dotted() const;

  // Same family and address; ports and IPv6 scopes are not compared.
  bool sameHost(const SocketAddress &other) const
  {
    return family == other.family && (isIPv6() ? bytes6 == other.bytes6 : octets == other.octets);
  }
  bool operator==(const SocketAddress &) const = default;
};

// A host as a user types it: a name, a dotted IPv4 address or an IPv6
// address, bare ("::1") or in brackets ("[::1]"), and an optional port
// after a colon ("ftp.example.com:2121", "[::1]:2121"; a bare IPv6 address
// takes no port). Blanks around it are dropped.
struct HostText {
  std::string host;          // without brackets
  std::uint16_t port = 0;    // 0: none given
};
// Empty for a text that is none of these: brackets around anything but an
// IPv6 address, text after the closing bracket other than ":port", a port
// that is not 1..65535, an empty host.
std::optional<HostText> parseHostText(const std::string &text);

} // namespace kvt
