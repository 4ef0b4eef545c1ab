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

std::string SocketAddress::dotted() const
{
  return std::to_string(octets[0]) + '.' + std::to_string(octets[1]) + '.' +
         std::to_string(octets[2]) + '.' + std::to_string(octets[3]);
}

} // namespace kvt
