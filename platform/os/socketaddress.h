// An IPv4 address and port, as the FTP client puts them into PORT commands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvt {

struct SocketAddress {
  // The address bytes in the order they are written: 127.0.0.1 is {127, 0, 0, 1}.
  std::array<std::uint8_t, 4> octets{};
  // Host byte order; 0 asks a listening socket for any free port.
  std::uint16_t port = 0;

  // Strict dotted form "a.b.c.d" with four decimal parts of 0..255;
  // nothing else is taken (no names, no shortened forms).
  static std::optional<SocketAddress> fromDotted(const std::string &text, std::uint16_t port = 0);

  // The dotted form of the address, without the port.
  std::string dotted() const;

  bool sameHost(const SocketAddress &other) const { return octets == other.octets; }
  bool operator==(const SocketAddress &) const = default;
};

} // namespace kvt
