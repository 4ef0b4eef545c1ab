// The definition's FTP connection.
#include "foundation/texts.h"
#include "ftp/aftplogonparameters.h"
#include "ftp/aftpsession.h"
#include "repository/arepository.h"

void ARepository::saveLogonParameters(AFtpLogonParameters *logon)
{
  setFtpHost(logon->host());
  setFtpUserid(logon->userid());
  setFtpPassword(logon->password());
  setFtpAccount(logon->account());
  setFtpPort(logon->port());
  logon->setChanged(0);
}

int ARepository::openFtpConnection(AFtpSession *session, bool showFailure)
{
  AFtpLogonParameters logon(ftpHost_, ftpUserid_, ftpPassword_, ftpAccount_, ftpPort_);
  // A saved password that this user's store did not have counts as not saved.
  const bool passwordKnown = ftpSavePassword_ && !ftpPassword_.isEmpty();
  if (!ftpPasswordVerified_ && !passwordKnown) {
    const IString prompt = IString("Enter password, then press ") + "\"" + "Logon" + "\"";
    if (session->ftpShowLogonWindow(&logon, prompt) != 0) return -1;
    if (logon.changed()) saveLogonParameters(&logon);
    setFtpPasswordVerified(1);
  }
  const unsigned char digit = session->ftpOpenConnection(&logon);
  if (digit != 2) {
    if (!showFailure) return 1;
    const IString message = "FTP session could not be established\n\n" + session->ftpMessageBuffer();
    showErrorMessage("%s", message.str().c_str());
    return 1;
  }
  if (logon.changed()) saveLogonParameters(&logon);
  // This definition's own list: the profile's current repository is null
  // outside a librarian job.
  for (const IString &command : ftpOneTimeCommands()) session->ftpIssueCommand(command);
  if (hostType_ == HaldenQuellix) {
    session->ftpIssueCommand("# NOTE: The SITE HFS command below will fail on QVX servers.  This is not a problem.");
    session->ftpIssueCommand("SITE HFS");
  }
  return 0;
}
