#pragma once

// AFtpLogonParameters: the values of one logon attempt to an FTP host, and
// whether the user changed them in the logon window.

#include "platform/base/istring.h"

class AFtpLogonParameters {
public:
  AFtpLogonParameters(const IString &host, const IString &userid, const IString &password,
                      const IString &account, const IString &port)
      : host_(host), userid_(userid), password_(password), account_(account), port_(port)
  {
  }

  IString host() const { return host_; }
  IString userid() const { return userid_; }
  IString password() const { return password_; }
  IString account() const { return account_; }
  // Empty means the FTP default port.
  IString port() const { return port_; }
  int changed() const { return changed_; }

  void setHost(const IString &value) { host_ = value; }
  void setUserid(const IString &value) { userid_ = value; }
  void setPassword(const IString &value) { password_ = value; }
  void setAccount(const IString &value) { account_ = value; }
  void setPort(const IString &value) { port_ = value; }
  void setChanged(int value) { changed_ = value; }

private:
  IString host_;
  IString userid_;
  IString password_;
  IString account_;
  IString port_;
  int changed_ = 0;
};
