#pragma once

// AFtpTraceFile: the optional trace file of an FTP session. While it is named
// and active, the session writes the whole dialogue into it (greeting,
// commands with PASS and ACCT arguments masked, replies); the FTP process adds
// comment lines beginning with "#". Writers check active() first.

#include <iosfwd>
#include <memory>

#include "platform/base/istring.h"

class AFtpTraceFile {
public:
  AFtpTraceFile();
  ~AFtpTraceFile();
  AFtpTraceFile(const AFtpTraceFile &) = delete;
  AFtpTraceFile &operator=(const AFtpTraceFile &) = delete;

  int active() const { return activeFlag_; }
  IString name() const { return fileName_; }
  // The trace stream; writes are lost while no file is open.
  std::ostream &stream();

  // A file that is open stays open under its earlier name; the new name
  // takes effect at the next activation.
  void setName(const IString &name);
  // Switching on (with a name) opens the file afresh, replacing its content;
  // switching off closes it. A file that cannot be opened leaves the trace
  // active with nothing written.
  void setActive(int value);

private:
  int activeFlag_ = 0;
  IString fileName_;
  std::unique_ptr<std::ofstream> traceStream_;
};
