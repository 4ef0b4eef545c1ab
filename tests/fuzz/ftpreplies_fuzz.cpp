// The FTP session's reply reader over fuzzed host output: a host on loopback
// sends the input as everything it ever says and then ends its side of the
// connection, while the session logs on and runs the commands of a short
// session, each reading its reply from what is left.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "ftp/aftpsession.h"
#include "ftp/ftpcommandtext.h"
#include "fuzz/fuzztarget.h"
#include "support/deadline.h"

namespace {

// Serves one connection at a time: sends the bytes it was given, ends its
// sending side, and takes what the client sends until the client closes.
class ReplyHost {
public:
  ReplyHost()
  {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
      std::perror("reply host");
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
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

  // The bytes for the next connection.
  void setReplies(std::string bytes)
  {
    std::lock_guard lock(mutex_);
    replies_ = std::move(bytes);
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
      std::string bytes;
      {
        std::lock_guard lock(mutex_);
        bytes = replies_;
      }
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(connection, SHUT_WR);
      char sink[4096];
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

  int listener_ = -1;
  unsigned port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string replies_;
  unsigned long served_ = 0;
  bool stop_ = false;
};

}  // namespace

KVT_FUZZ_TARGET(ftp_replies)
{
  static ReplyHost host;
  static unsigned long connections = 0;
  host.setReplies(std::string(reinterpret_cast<const char *>(data), size));
  {
    AFtpSession session(0, nullptr);
    AFtpTimeLimits limits;
    // The host never opens a data connection; the replies themselves are
    // all sent before the session asks.
    limits.accept = std::chrono::milliseconds(1);
    limits.reply = std::chrono::seconds(10);
    session.setFtpTimeLimits(limits);
    session.ftpIssueCommand(".HOST 127.0.0.1 " + IString(host.port()));
    for (const char *command : {".USER anonymous", ".PASS secret", "SYST", "PWD", "CWD books", "TYPE I",
                                "SITE RECFM=FB", "NOOP", "LIST", ".QUIT"}) {
      session.ftpIssueCommand(command);
      if (IString(command) == "SYST") kvt::ftp::classifySystem(session.ftpMessageBuffer());
    }
  }
  host.waitForServed(++connections);
  return 0;
}
