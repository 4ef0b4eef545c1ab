/*
 * Keeps the last error number and server reply in thread-local variables, so each thread reads
 * back only what was set on it.
 */
#include "platform/inet/internetlasterror.h"

namespace kvt {

namespace {
thread_local unsigned long lastError = 0;
thread_local std::string lastResponse;
} // namespace

unsigned long internetLastError()
{
  return lastError;
}

std::string internetLastResponseInfo()
{
  return lastResponse;
}

void setInternetLastError(unsigned long error)
{
  lastError = error;
}

void setInternetLastResponseInfo(const std::string &text)
{
  lastResponse = text;
}

} // namespace kvt
