// Stores a file with the suite's FTP client and retrieves it again, and
// checks both copies byte for byte.
//
//   bench_ftp <host> <port> <local file> <host name> <local copy>
//     one run against a running server (bench/ftp_bench.sh starts vsftpd
//     and compares with curl); prints the nanoseconds each took:
//     "<store> <retrieve>". The caller checks the host's copy.
//   bench_ftp
//     against the FTP test peer on loopback: a 64 MiB file, three rounds,
//     their medians, the host's copy checked too; KVT_BENCH_SHORT=1: 1 MiB,
//     one round (ctest).
// Exit status 1 when a transfer fails or a copy differs.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/benchcheck.h"
#include "ftp/aftplogonparameters.h"
#include "ftp/aftpsession.h"
#include "peers/peerprocess.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

long long nanosecondsOf(AFtpSession &session, const IString &command, unsigned char &digit)
{
  auto start = std::chrono::steady_clock::now();
  digit = session.ftpIssueCommand(command);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string contents(const fs::path &file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Store, then retrieve; false (reported) on a failure.
bool storeAndRetrieve(const char *host, const char *port, const char *user, const char *password, const char *local,
                      const char *hostName, const char *copy, long long &put, long long &get)
{
  AFtpSession session(0, nullptr);
  AFtpLogonParameters logon(host, user, password, "", port);
  if (session.ftpOpenConnection(&logon) != 2)
    return kvt::bench::check(false, "logon failed: " + session.ftpMessageBuffer().str());
  unsigned char digit = 0;
  put = nanosecondsOf(session, IString(".STOR ") + hostName + " " + local + " BINA", digit);
  if (digit != 2) return kvt::bench::check(false, "store failed: " + session.ftpMessageBuffer().str());
  get = nanosecondsOf(session, IString(".RETR ") + hostName + " " + copy + " BINA", digit);
  if (digit != 2) return kvt::bench::check(false, "retrieve failed: " + session.ftpMessageBuffer().str());
  session.ftpIssueCommand(".QUIT");
  return kvt::bench::check(contents(local) == contents(copy), "the retrieved copy differs");
}

int againstPeer()
{
  kvt::test::TempDir dir;
  fs::create_directories(dir / "root" / "up");
  const auto peer = kvt::test::startFtpPeer(dir / "root", "unix");
  const std::size_t size = kvt::bench::sized<std::size_t>(64u << 20, 1u << 20);
  const fs::path source = dir / "source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(size / 8);
    for (auto &word : block) word = random();
    out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(size));
  }
  const std::string port = std::to_string(peer->port());
  std::vector<double> putMs, getMs;
  for (int round = 0; round < kvt::bench::rounds(3); ++round) {
    long long put = 0, get = 0;
    const fs::path copy = dir / "copy.bin";
    fs::remove(copy);
    if (!storeAndRetrieve("127.0.0.1", port.c_str(), kvt::test::kPeerFtpUser, kvt::test::kPeerFtpPassword,
                          source.c_str(), "up/suite.bin", copy.c_str(), put, get))
      return 1;
    if (!kvt::bench::check(contents(dir / "root" / "up" / "suite.bin") == contents(source),
                           "the host's copy differs"))
      return 1;
    putMs.push_back(put / 1e6);
    getMs.push_back(get / 1e6);
  }
  std::printf("FTP client and the test peer, %.1f MiB: store median %.1f ms, retrieve median %.1f ms, %zu rounds\n",
              size / 1048576.0, kvt::bench::median(putMs), kvt::bench::median(getMs), putMs.size());
  return kvt::bench::exitStatus();
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc == 1) return againstPeer();
  if (argc != 6) {
    std::cerr << "usage: bench_ftp [<host> <port> <local file> <host name> <local copy>]\n";
    return 2;
  }
  long long put = 0, get = 0;
  if (!storeAndRetrieve(argv[1], argv[2], "anonymous", "bench@", argv[3], argv[4], argv[5], put, get)) return 1;
  std::cout << put << " " << get << std::endl;
  return 0;
}
