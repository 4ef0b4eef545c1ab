/*
 * Ties one output file to an on/off flag: the file is opened and closed only on a change of the
 * flag, and only while a name is set.
 */
#include "ftp/aftptracefile.h"

#include <fstream>

AFtpTraceFile::AFtpTraceFile() : traceStream_(std::make_unique<std::ofstream>()) {}

AFtpTraceFile::~AFtpTraceFile()
{
  if (activeFlag_) setActive(0);
}

std::ostream &AFtpTraceFile::stream()
{
  return *traceStream_;
}

void AFtpTraceFile::setName(const IString &name)
{
  fileName_ = name;
}

void AFtpTraceFile::setActive(int value)
{
  if (!fileName_.isEmpty()) {
    if (!activeFlag_ && value) {
      // Binary: the dialogue's CR LF line ends are written as they stand.
      traceStream_->open(fileName_.str(), std::ios::out | std::ios::trunc | std::ios::binary);
    } else if (activeFlag_ && !value) {
      traceStream_->close();
    }
  }
  // The flag changes even without a name.
  activeFlag_ = value;
}
