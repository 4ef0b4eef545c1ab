/*
 * Forwards a line to vaskProfile, or drops it when null.
 */
#include "ftp/ftptracewindow.h"

#include "foundation/aprofileobject.h"

namespace kvt::ftp {

void putTraceLine(const IString &line)
{
  if (vaskProfile) vaskProfile->putTraceLine(line);
}

}  // namespace kvt::ftp
