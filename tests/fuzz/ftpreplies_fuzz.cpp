// The FTP session's reply reader over fuzzed host output: a host on loopback
// sends the input as everything it ever says and then ends its side of the
// connection, while the session logs on and runs the commands of a short
// session, each reading its reply from what is left.
#include <chrono>

#include "ftp/aftpsession.h"
#include "ftp/ftpcommandtext.h"
#include "fuzz/fuzztarget.h"
#include "fuzz/replyhost.h"

KVT_FUZZ_TARGET(ftp_replies)
{
  static kvt::fuzz::ReplyHost host;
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
