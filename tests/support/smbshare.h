// One directory served by an smbd of the test's own (a private smb.conf,
// state, passdb and log in the test's scratch, loopback only, a free high
// port, no NetBIOS) and mounted twice through the FUSE SMB client
// smbnetfs, each mount with a private HOME that holds its client
// configuration and credentials: two machines' views of one share. The
// client reaches the port through the path it mounts (HOST:PORT/SHARE).
// Its mount names no server, so a team mounts the share at one point on
// every machine: machine A's view is bound at onePoint(), and another
// machine binds its own there in its mount namespace.
// The destructor takes the mounts down, ends the client and server
// processes, and the scratch goes with everything in it; the server and
// the clients end with the test's process if that dies first.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/networkshare.h"
#include "support/tempdir.h"

namespace kvt::test {

class SmbShare : public NetworkShare {
public:
  // EveryUser: the mounts are open to every local user (allow_other), who
  // all reach the share through its one account, as a team that mounts a
  // share with one account does.
  enum class Users { Mounter, EveryUser };
  // The scratch goes below parent.
  explicit SmbShare(Users users = Users::Mounter,
                    const std::filesystem::path &parent = std::filesystem::temp_directory_path())
      : users_(users), scratch_(parent)
  {
    whyNot_ = share::whyNoShare({"/usr/sbin/smbd", "/usr/bin/smbpasswd", "/usr/bin/smbnetfs"}, "samba, smbnetfs");
    if (!whyNot_.empty())
      return;
    const std::filesystem::path s = scratch_.path();
    for (const char *directory : {"share", "state", "lock", "cache", "pid", "private", "ncalrpc", "a", "b"})
      std::filesystem::create_directories(s / directory);
    const std::string config = (s / "smb.conf").string();
    // The configuration for a port: the server's, and the one smbpasswd reads.
    auto configure = [&s, &config](int port) {
      std::ofstream(config) << "[global]\n"
                               "server role = standalone server\n"
                               "smb ports = " << port << "\n"
                               "interfaces = 127.0.0.1\nbind interfaces only = yes\ndisable netbios = yes\n"
                               "state directory = " << (s / "state").string() << "\n"
                               "lock directory = " << (s / "lock").string() << "\n"
                               "cache directory = " << (s / "cache").string() << "\n"
                               "pid directory = " << (s / "pid").string() << "\n"
                               "private dir = " << (s / "private").string() << "\n"
                               "ncalrpc dir = " << (s / "ncalrpc").string() << "\n"
                               "log file = " << (s / "smbd.log").string() << "\n"
                               "passdb backend = tdbsam:" << (s / "passdb.tdb").string() << "\n"
                               "load printers = no\nprinting = bsd\nprintcap name = /dev/null\ndisable spoolss = yes\n"
                               "map to guest = never\n"
                               "[share]\npath = " << (s / "share").string() << "\nread only = no\n";
    };
    configure(445);
    if (std::FILE *passwd = ::popen(("/usr/bin/smbpasswd -c '" + config + "' -a -s root >/dev/null 2>&1").c_str(), "w")) {
      std::fputs((std::string(password) + "\n" + password + "\n").c_str(), passwd);
      if (::pclose(passwd) != 0) {
        whyNot_ = "smbpasswd could not add the share's user to " + (s / "passdb.tdb").string();
        return;
      }
    }
    const pid_t test = ::getpid();
    const bool serving = share::serveOnAFreePort(port_, smbd_, [&](int port) {
      configure(port);
      const pid_t smbd = ::fork();
      if (smbd == 0) {
        if (!share::endWithParent(test))
          ::_exit(127);
        ::setpgid(0, 0);
        ::execl("/usr/sbin/smbd", "/usr/sbin/smbd", "-F", "--no-process-group", "-s", config.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
      }
      return smbd;
    });
    if (!serving) {
      whyNot_ = "smbd did not listen on 127.0.0.1:" + std::to_string(port_) + " (see " + (s / "smbd.log").string() + ")";
      return;
    }
    for (int side = 0; side < 2; ++side)
      if (!mount(side)) {
        whyNot_ = "smbnetfs could not mount the share: //127.0.0.1:" + std::to_string(port_) + "/share on " +
                  (s / sides[side]).string();
        return;
      }
    std::filesystem::create_directories(onePoint());
    if (::mount(a().c_str(), onePoint().c_str(), nullptr, MS_BIND, nullptr) != 0) {
      whyNot_ = "machine A's view could not be bound at " + onePoint().string() + ": " + std::strerror(errno);
      return;
    }
    bound_ = true;
    ready_ = true;
  }
  ~SmbShare() override
  {
    if (bound_)
      ::umount2(onePoint().c_str(), MNT_DETACH);
    for (int side = 0; side < 2; ++side) {
      ::umount2((scratch_.path() / sides[side]).c_str(), MNT_DETACH);
      end(clients_[side]);
    }
    end(smbd_);
  }
  SmbShare(const SmbShare &) = delete;
  SmbShare &operator=(const SmbShare &) = delete;

  bool ready() const override { return ready_; }
  const std::string &whyNot() const override { return whyNot_; }
  std::filesystem::path a() const override { return seen("a"); }
  std::filesystem::path b() const override { return seen("b"); }
  std::filesystem::path served() const override { return scratch_.path() / "share"; }
  std::filesystem::path onePoint() const override { return scratch_.path() / "team"; }
  std::string ownViewOnly() const override
  {
    return "mount --bind '" + b().string() + "' '" + onePoint().string() + "'";
  }

  // Plays a user on another machine who broke the lock at path (on the
  // server; through this client a lock is a directory with a file
  // "holder") and that machine taking it: its holder file then carries
  // text.
  static void takeLockOnServer(const std::filesystem::path &lock, const std::string &text)
  {
    const std::filesystem::path next = lock.parent_path() / "next";
    std::filesystem::create_directory(next);
    std::ofstream(next / "holder") << text;
    std::filesystem::remove_all(lock);
    std::filesystem::rename(next, lock);
  }

private:
  static constexpr const char *sides[2] = {"a", "b"};
  Users users_ = Users::Mounter;
  static constexpr const char *password = "kvt-share";

  std::filesystem::path seen(const char *side) const
  {
    return scratch_.path() / side / ("127.0.0.1:" + std::to_string(port_)) / "share";
  }

  // Runs the client in the foreground in a child of ours, and waits for
  // the share to answer through it.
  bool mount(int side)
  {
    const std::filesystem::path home = scratch_.path() / ("home-" + std::string(sides[side]));
    std::filesystem::create_directories(home / ".smb");
    for (const char *directory : {"state", "cache", "lock", "private"})
      std::filesystem::create_directories(home / directory);
    std::ofstream(home / ".smb" / "smb.conf") << "[global]\nclient min protocol = SMB2\nname resolve order = host\n"
                                                 "disable netbios = yes\n"
                                                 "state directory = " << (home / "state").string() << "\n"
                                                 "cache directory = " << (home / "cache").string() << "\n"
                                                 "lock directory = " << (home / "lock").string() << "\n"
                                                 "private dir = " << (home / "private").string() << "\n";
    std::ofstream(home / ".smb" / "smbnetfs.conf") << "auth \"root\" \"" << password << "\"\n"
                                                      "smb_query_browsers false\n";
    ::chmod((home / ".smb" / "smbnetfs.conf").c_str(), 0600);
    const std::string mountPoint = (scratch_.path() / sides[side]).string();
    const pid_t test = ::getpid();
    clients_[side] = ::fork();
    if (clients_[side] == 0) {
      if (!share::endWithParent(test))
        ::_exit(127);
      ::setpgid(0, 0);
      ::setenv("HOME", home.c_str(), 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (users_ == Users::EveryUser)
        ::execl("/usr/bin/smbnetfs", "/usr/bin/smbnetfs", mountPoint.c_str(), "-f", "-o", "allow_other",
                static_cast<char *>(nullptr));
      else
        ::execl("/usr/bin/smbnetfs", "/usr/bin/smbnetfs", mountPoint.c_str(), "-f", static_cast<char *>(nullptr));
      ::_exit(127);
    }
    if (clients_[side] < 0)
      return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventDeadlineMs);
    struct stat st {};
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(clients_[side], nullptr, WNOHANG) == clients_[side]) {
        clients_[side] = -1;
        return false;
      }
      if (::stat(seen(sides[side]).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Ends a server or client with the processes it started (its process
  // group): none of them may still write into the scratch when it goes.
  static void end(pid_t &leader)
  {
    if (leader <= 0)
      return;
    ::kill(-leader, SIGTERM);
    ::waitpid(leader, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(eventDeadlineMs);
    while (groupLives(leader) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (groupLives(leader))
      ::kill(-leader, SIGKILL);
    leader = -1;
  }
  // Whether a process of the group has not ended yet (zombies have).
  static bool groupLives(pid_t group)
  {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
      std::ifstream in(entry.path() / "stat");
      std::string line;
      if (!std::getline(in, line))
        continue;
      const auto close = line.rfind(')');
      if (close == std::string::npos)
        continue;
      char state = 0;
      int parent = 0, pgrp = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group &&
          state != 'Z' && state != 'X')
        return true;
    }
    return false;
  }

  TempDir scratch_;
  int port_ = 0;
  pid_t smbd_ = -1;
  pid_t clients_[2] = {-1, -1};
  bool bound_ = false;
  bool ready_ = false;
  std::string whyNot_;
};

} // namespace kvt::test
