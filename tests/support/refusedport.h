// A loopback port that refuses connections for as long as the object lives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace kvt::test {

// A port bound on each of the given loopback addresses and never listened
// on: a connection to it is refused, and no other test can take it while
// this object lives. Port 0 where the addresses cannot all be bound.
class RefusedPort {
public:
  explicit RefusedPort(std::initializer_list<const char *> hosts)
  {
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
      std::uint16_t port = 0;
      bool all = true;
      for (const char *host : hosts) {
        const bool v6 = std::string_view(host).find(':') != std::string_view::npos;
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (v6) {
          auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
          a->sin6_family = AF_INET6;
          a->sin6_port = htons(port);
          ::inet_pton(AF_INET6, host, &a->sin6_addr);
          length = sizeof(sockaddr_in6);
        } else {
          auto *a = reinterpret_cast<sockaddr_in *>(&address);
          a->sin_family = AF_INET;
          a->sin_port = htons(port);
          ::inet_pton(AF_INET, host, &a->sin_addr);
          length = sizeof(sockaddr_in);
        }
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
          if (fd >= 0) ::close(fd);
          all = false;
          break;
        }
        fds_.push_back(fd);
        if (port == 0) {
          length = sizeof(address);
          ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
          port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                          : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
        }
      }
      if (all) port_ = port;
      else closeAll();
    }
  }
  ~RefusedPort() { closeAll(); }
  RefusedPort(const RefusedPort &) = delete;
  RefusedPort &operator=(const RefusedPort &) = delete;

  std::uint16_t port() const { return port_; }

private:
  void closeAll()
  {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
  std::uint16_t port_ = 0;
};

} // namespace kvt::test
