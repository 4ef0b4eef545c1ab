#include "platform/os/socketaddress.h"

#include <arpa/inet.h>
#include <cstring>

namespace kvt {

std::optional<SocketAddress> SocketAddress::fromDotted(const std::string &text, std::uint16_t port)
{
  // inet_pton takes only the full dotted quad, unlike inet_addr/inet_aton.
  in_addr raw{};
  if (inet_pton(AF_INET, text.c_str(), &raw) != 1)
    return std::nullopt;
  SocketAddress address;
  std::memcpy(address.octets.data(), &raw.s_addr, 4);
  address.port = port;
  return address;
}

std::optional<SocketAddress> SocketAddress::fromNumeric(const std::string &text, std::uint16_t port)
{
  if (auto dotted = fromDotted(text, port))
    return dotted;
  in6_addr raw{};
  if (inet_pton(AF_INET6, text.c_str(), &raw) != 1)
    return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), raw.s6_addr, 16);
  return fromIPv6(bytes, port);
}

SocketAddress SocketAddress::fromIPv6(const std::array<std::uint8_t, 16> &bytes, std::uint16_t port,
                                      std::uint32_t scope)
{
  SocketAddress address;
  address.port = port;
  static constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes.data(), mappedPrefix.data(), mappedPrefix.size()) == 0) {
    std::memcpy(address.octets.data(), bytes.data() + 12, 4);
    return address;
  }
  address.family = Family::IPv6;
  address.bytes6 = bytes;
  address.scope = scope;
  return address;
}

std::string SocketAddress::dotted() const
{
  if (isIPv6()) {
    char text[INET6_ADDRSTRLEN] = {};
    in6_addr raw{};
    std::memcpy(raw.s6_addr, bytes6.data(), 16);
    return inet_ntop(AF_INET6, &raw, text, sizeof text) ? std::string(text) : std::string();
  }
  return std::to_string(octets[0]) + '.' + std::to_string(octets[1]) + '.' +
         std::to_string(octets[2]) + '.' + std::to_string(octets[3]);
}

} // namespace kvt
