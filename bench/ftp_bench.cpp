// Stores a file with the suite's FTP client and retrieves it again, and
// prints the nanoseconds each took: "<store> <retrieve>". Driven by
// bench/ftp_bench.sh, which starts the server and compares with curl.
//
//   bench_ftp <host> <port> <local file> <host name> <local copy>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "ftp/aftplogonparameters.h"
#include "ftp/aftpsession.h"

namespace {

long long nanosecondsOf(AFtpSession &session, const IString &command, unsigned char &digit)
{
  auto start = std::chrono::steady_clock::now();
  digit = session.ftpIssueCommand(command);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 6) {
    std::cerr << "usage: bench_ftp <host> <port> <local file> <host name> <local copy>\n";
    return 2;
  }
  AFtpSession session(0, nullptr);
  AFtpLogonParameters logon(argv[1], "anonymous", "bench@", "", argv[2]);
  if (session.ftpOpenConnection(&logon) != 2) {
    std::cerr << "logon failed: " << session.ftpMessageBuffer() << "\n";
    return 1;
  }
  unsigned char digit = 0;
  long long put = nanosecondsOf(session, IString(".STOR ") + argv[4] + " " + argv[3] + " BINA", digit);
  if (digit != 2) {
    std::cerr << "store failed: " << session.ftpMessageBuffer() << "\n";
    return 1;
  }
  long long get = nanosecondsOf(session, IString(".RETR ") + argv[4] + " " + argv[5] + " BINA", digit);
  if (digit != 2) {
    std::cerr << "retrieve failed: " << session.ftpMessageBuffer() << "\n";
    return 1;
  }
  session.ftpIssueCommand(".QUIT");
  std::cout << put << " " << get << std::endl;
  return 0;
}
