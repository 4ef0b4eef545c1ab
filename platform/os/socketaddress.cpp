/*
 * Turns numeric or typed host text into addresses or host and port, and addresses back into text,
 * with no name lookup. fromNumeric tries fromDotted first and passes IPv6 bytes to fromIPv6, which
 * folds IPv4-mapped ones into the IPv4 form, so both spellings give the same address.
 * parseHostText only splits host from port and leaves a name unresolved for the caller.
 */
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

namespace {

// "1".."65535" in decimal digits only.
bool parsePort(const std::string &text, std::uint16_t &port)
{
  // Five digits at most keep value within 99999, so it cannot overflow. Leading zeros count as
  // digits: "00080" gives 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return false;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool isIPv6Literal(const std::string &text)
{
  in6_addr raw{};
  return inet_pton(AF_INET6, text.c_str(), &raw) == 1;
}

} // namespace

std::optional<HostText> parseHostText(const std::string &typed)
{
  const std::size_t first = typed.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::string text = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
  HostText result;
  if (text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    // For "[::1]:21" close is 4, so the host is the 3 characters "::1" and the rest is ":21".
    result.host = text.substr(1, close - 1);
    if (!isIPv6Literal(result.host)) return std::nullopt;
    const std::string rest = text.substr(close + 1);
    if (rest.empty()) return result;
    if (rest[0] != ':' || !parsePort(rest.substr(1), result.port)) return std::nullopt;
    return result;
  }
  const std::size_t colon = text.find(':');
  // Two colons or more: an IPv6 address, which takes a port only in brackets.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    // An unbracketed host is kept as typed, without the literal check the bracketed form gets;
    // port keeps its HostText default.
    if (text.find_first_of("[]") != std::string::npos) return std::nullopt;
    result.host = text;
    return result;
  }
  result.host = text.substr(0, colon);
  if (result.host.empty() || result.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  // A single colon demands a port: "host:" fails on the empty text, "host:0" on the range.
  if (!parsePort(text.substr(colon + 1), result.port)) return std::nullopt;
  return result;
}

// IPv6 addresses come out in colon form, without scope or port; the text is empty if inet_ntop
// fails.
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
