// One directory served by an sshd of the test's own (key authentication,
// loopback, a free high port, a host key and authorized_keys made in the
// test's scratch) and mounted twice through sshfs: two machines' views of
// one share. Everything lives in the scratch directory and goes with it;
// the mounts are taken down and the server ended by the destructor. The
// server and the clients end with the test's process if that dies first
// (a client takes its mount down as it ends).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/networkshare.h"
#include "support/tempdir.h"

namespace kvt::test {

class SshfsShare : public NetworkShare {
public:
  // The scratch goes below parent. groupLine, an /etc/group line such as
  // "team:x:4242:nobody,daemon", gives the server's logins that group
  // (a member's own mount, mountAs): the server reads it from a copy of
  // /etc/group bound over it in a mount namespace of the server's own, so
  // the system's file stays as it is. Needs root then.
  explicit SshfsShare(const std::filesystem::path &parent = std::filesystem::temp_directory_path(),
                      const std::string &groupLine = {})
      : scratch_(parent)
  {
    whyNot_ = share::whyNoShare({"/usr/sbin/sshd", "/usr/bin/sshfs", "/usr/bin/ssh-keygen"}, "openssh-server, sshfs");
    if (!whyNot_.empty())
      return;
    const std::filesystem::path s = scratch_.path();
    std::filesystem::create_directories(s / "share");
    std::filesystem::create_directories(s / "a");
    std::filesystem::create_directories(s / "b");
    if (!share::runQuietly("/usr/bin/ssh-keygen -q -t ed25519 -N '' -f '" + (s / "hostkey").string() + "'") ||
        !share::runQuietly("/usr/bin/ssh-keygen -q -t ed25519 -N '' -f '" + (s / "userkey").string() + "'")) {
      whyNot_ = "ssh-keygen failed";
      return;
    }
    std::filesystem::copy_file(s / "userkey.pub", s / "authorized_keys");
    const std::string groups = groupLine.empty() ? std::string() : (s / "group").string();
    if (!groups.empty() && !writeGroupCopy(groups, groupLine)) {
      whyNot_ = "the server's copy of /etc/group could not be written to " + groups;
      return;
    }
    // sshd wants its privilege-separation directory.
    std::error_code ignored;
    std::filesystem::create_directories("/run/sshd", ignored);
    const std::string config = (s / "sshd_config").string(), log = (s / "sshd.log").string();
    const pid_t test = ::getpid();
    const bool serving = share::serveOnAFreePort(port_, sshd_, [&](int port) {
      std::ofstream(config) << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (s / "hostkey").string()
                            << "\nAuthorizedKeysFile " << (s / "authorized_keys").string()
                            << "\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                               "PubkeyAuthentication yes\nStrictModes no\nUsePAM no\nPermitRootLogin yes\n"
                               "PidFile none\nSubsystem sftp internal-sftp\n";
      const pid_t sshd = ::fork();
      if (sshd == 0) {
        if (!share::endWithParent(test))
          ::_exit(127);
        if (!groups.empty() && !share::bindOverInOwnNamespace(groups.c_str(), "/etc/group"))
          ::_exit(126);
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-f", config.c_str(), "-E", log.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
      }
      return sshd;
    });
    const int port = port_;
    if (!serving) {
      whyNot_ = "sshd did not listen on 127.0.0.1:" + std::to_string(port) +
                (groups.empty() ? "" : " (with its own /etc/group, bound in a mount namespace of its own)");
      return;
    }
    for (const char *side : {"a", "b"}) {
      if (!mountClient("root", s / side, "")) {
        whyNot_ = "sshfs could not mount the share as root@127.0.0.1:" + std::to_string(port) + " on " + (s / side).string();
        return;
      }
    }
    ready_ = true;
  }
  ~SshfsShare() override
  {
    for (const std::filesystem::path &point : extraMounts_)
      ::umount2(point.c_str(), MNT_DETACH);
    for (const char *side : {"a", "b"})
      ::umount2((scratch_.path() / side).c_str(), MNT_DETACH);
    for (const pid_t client : clients_)
      end(client);
    if (sshd_ > 0)
      end(sshd_);
  }
  SshfsShare(const SshfsShare &) = delete;
  SshfsShare &operator=(const SshfsShare &) = delete;

  bool ready() const override { return ready_; }
  const std::string &whyNot() const override { return whyNot_; }
  std::filesystem::path a() const override { return scratch_.path() / "a"; }
  std::filesystem::path b() const override { return scratch_.path() / "b"; }
  std::filesystem::path served() const override { return scratch_.path() / "share"; }
  // A directory of the share by its network name ("//server/path"), which
  // each machine resolves through its mount table to its own mount.
  std::string networkName(const std::filesystem::path &inShare) const override
  {
    return "//127.0.0.1" + (served() / inShare).string();
  }
  // Machine A's mount goes: the network name resolves to B's.
  std::string ownViewOnly() const override { return "umount -l '" + a().string() + "'"; }

  // Mounts the share once more as account (a member's own mount), open to
  // every local user (allow_other; the server decides as that account what
  // it may do) and with no attributes cached, as members on several
  // machines see each other's changes at once. The mount point, or empty
  // when the mount failed. The scratch is opened for other users so that
  // the server may reach the share as them.
  std::filesystem::path mountAs(const std::string &account)
  {
    const std::filesystem::path s = scratch_.path();
    const std::filesystem::path point = s / ("as-" + account);
    std::error_code ignored;
    std::filesystem::create_directories(point, ignored);
    std::filesystem::permissions(s, std::filesystem::perms(0755), ignored);
    if (!mountClient(account, point, ",allow_other,dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0"))
      return {};
    extraMounts_.push_back(point);
    return point;
  }

private:
  // Mounts the share at point as account through sshfs in the foreground,
  // a child of the test's that ends with it (and takes its mount down as it
  // ends), with more sshfs options. True once the mount stands; false when
  // the client ended first or did not mount in time.
  bool mountClient(const std::string &account, const std::filesystem::path &point, const std::string &moreOptions)
  {
    const std::string options = "IdentityFile=" + (scratch_.path() / "userkey").string() +
                                ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,ConnectTimeout=60,"
                                "ServerAliveInterval=15,ServerAliveCountMax=8" + moreOptions;
    const std::string port = std::to_string(port_), remote = account + "@127.0.0.1:" + served().string();
    struct stat above{};
    if (::stat(point.parent_path().c_str(), &above) != 0)
      return false;
    const pid_t test = ::getpid();
    const pid_t client = ::fork();
    if (client == 0) {
      if (!share::endWithParent(test))
        ::_exit(127);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/sshfs", "/usr/bin/sshfs", "-f", "-F", "/dev/null", "-p", port.c_str(), "-o", options.c_str(),
              remote.c_str(), point.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    if (client < 0)
      return false;
    clients_.push_back(client);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventDeadlineMs);
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(client, nullptr, WNOHANG) == client) {
        clients_.pop_back();
        return false;
      }
      struct stat st{};
      if (::stat(point.c_str(), &st) == 0 && st.st_dev != above.st_dev)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Ends a child of ours: asked first, killed if it has not ended by the
  // deadline.
  static void end(pid_t child)
  {
    ::kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventDeadlineMs);
    while (::waitpid(child, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The system's /etc/group without the lines of line's name or number,
  // then line, written to file.
  static bool writeGroupCopy(const std::string &file, const std::string &line)
  {
    const auto fieldsOf = [](const std::string &entry) {
      std::vector<std::string> fields;
      std::istringstream in(entry);
      for (std::string field; std::getline(in, field, ':');)
        fields.push_back(field);
      return fields;
    };
    const std::vector<std::string> added = fieldsOf(line);
    if (added.size() < 3)
      return false;
    std::ifstream system("/etc/group");
    std::ofstream copy(file);
    for (std::string entry; std::getline(system, entry);) {
      const std::vector<std::string> fields = fieldsOf(entry);
      if (fields.size() >= 3 && (fields[0] == added[0] || fields[2] == added[2]))
        continue;
      copy << entry << "\n";
    }
    copy << line << "\n";
    copy.close();
    return system.eof() && copy.good();
  }

  TempDir scratch_;
  pid_t sshd_ = -1;
  int port_ = 0;
  std::vector<pid_t> clients_;
  std::vector<std::filesystem::path> extraMounts_;
  bool ready_ = false;
  std::string whyNot_;
};

} // namespace kvt::test
