// A host on loopback for the harnesses of network replies: it serves one
// connection at a time with the bytes it was given, over IPv4 (127.0.0.1)
// or IPv6 (::1).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "support/deadline.h"

namespace kvt::fuzz {

// Serves one connection at a time: sends the bytes it was given, ends its
// sending side, and takes what the client sends until the client closes.
class ReplyHost {
public:
  // Session: the whole input goes out on the one connection, and the host
  // takes what the client sends until the client closes. Requests: each
  // connection's request is read up to its empty line, answered with the
  // next reply (or a bare 404 when none is left) and closed.
  enum class Mode { Session, Requests };

  explicit ReplyHost(int family = AF_INET, Mode mode = Mode::Session) : mode_(mode)
  {
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
      auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    } else {
      auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    }
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      std::perror("reply host");
      std::abort();
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port
                                     : reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    thread_ = std::thread([this] {
      // The fuzzer's alarm (SIGALRM, without SA_RESTART) goes to the
      // fuzzing thread: here it would cut a send or receive short.
      sigset_t alarm;
      sigemptyset(&alarm);
      sigaddset(&alarm, SIGALRM);
      pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
      run();
    });
  }
  ~ReplyHost()
  {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  unsigned port() const { return port_; }

  // Whether this machine has the loopback address of family (a container
  // may have no ::1).
  static bool hasLoopback(int family)
  {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = family == AF_INET6 ? ::bind(fd, reinterpret_cast<sockaddr *>(&v6), sizeof v6) == 0
                                          : ::bind(fd, reinterpret_cast<sockaddr *>(&v4), sizeof v4) == 0;
    ::close(fd);
    return bound;
  }

  // The bytes for the next connection (Session).
  void setReplies(std::string bytes)
  {
    std::lock_guard lock(mutex_);
    replies_ = {std::move(bytes)};
  }
  // The replies of the next connections, one each (Requests).
  void setReplies(std::deque<std::string> replies)
  {
    std::lock_guard lock(mutex_);
    replies_ = std::move(replies);
  }

  // Waits until `count` connections have ended in all; a host that never
  // sees its connection is a fault of the harness.
  void waitForServed(unsigned long count)
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kvt::test::eventDeadline, [&] { return served_ >= count; })) {
      std::fprintf(stderr, "reply host: connection %lu never ended\n", count);
      std::abort();
    }
  }

private:
  void run()
  {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        continue;
      }
      if (mode_ == Mode::Requests) readRequest(connection);
      std::string bytes = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      {
        std::lock_guard lock(mutex_);
        if (!replies_.empty()) {
          bytes = std::move(replies_.front());
          replies_.pop_front();
        }
      }
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(connection, SHUT_WR);
      char sink[4096];
      if (mode_ == Mode::Session)
        while (::recv(connection, sink, sizeof sink, 0) > 0) {
        }
      ::close(connection);
      {
        std::lock_guard lock(mutex_);
        ++served_;
      }
      changed_.notify_all();
    }
  }

  // A request of HEAD or GET ends at its empty line; 64 KiB at most.
  static void readRequest(int connection)
  {
    std::string request;
    char piece[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t n = ::recv(connection, piece, sizeof piece, 0);
      if (n <= 0) return;
      request.append(piece, static_cast<std::size_t>(n));
    }
  }

  Mode mode_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> replies_;
  unsigned long served_ = 0;
  bool stop_ = false;
};

}  // namespace kvt::fuzz
