// The FTP session's reply reader over IPv6: as ftp_replies, with the host on
// ::1, so that each transfer announces its data port with EPRT and reads
// the host's answer to it (and to the transfer command that follows) from
// the input. The host never opens the data connection.
#include <chrono>

#include "ftp/aftpsession.h"
#include "ftp/ftpcommandtext.h"
#include "fuzz/fuzztarget.h"
#include "fuzz/replyhost.h"

KVT_FUZZ_TARGET(ftp_replies_ipv6)
{
  // Without ::1 there is nothing to run.
  static const bool ipv6 = kvt::fuzz::ReplyHost::hasLoopback(AF_INET6);
  if (!ipv6) return 0;
  static kvt::fuzz::ReplyHost host(AF_INET6);
  static unsigned long connections = 0;
  host.setReplies(std::string(reinterpret_cast<const char *>(data), size));
  {
    AFtpSession session(0, nullptr);
    AFtpTimeLimits limits;
    // The replies are all sent before the session asks; the data
    // connection is never opened.
    limits.accept = std::chrono::milliseconds(1);
    limits.reply = std::chrono::seconds(10);
    session.setFtpTimeLimits(limits);
    session.ftpIssueCommand(".HOST ::1 " + IString(host.port()));
    for (const char *command : {".USER anonymous", ".PASS secret", "SYST", "TYPE I", "LIST", "NLST books",
                                "RETR a.boo", "PWD", ".QUIT"}) {
      session.ftpIssueCommand(command);
      if (IString(command) == "SYST") kvt::ftp::classifySystem(session.ftpMessageBuffer());
    }
  }
  host.waitForServed(++connections);
  return 0;
}
