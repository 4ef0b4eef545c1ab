#include "ftp/ftptracewindow.h"

#include <mutex>

namespace kvt::ftp {

namespace {

std::mutex observerMutex;
TraceLineObserver traceObserver;

}  // namespace

void putTraceLine(const IString &line)
{
  TraceLineObserver observer;
  {
    std::lock_guard lock(observerMutex);
    observer = traceObserver;
  }
  if (observer) observer(line);
  // The profile's trace thread takes the line here once the foundation
  // library provides AProfileObject::putTraceLine.
}

void setTraceLineObserver(TraceLineObserver observer)
{
  std::lock_guard lock(observerMutex);
  traceObserver = std::move(observer);
}

}  // namespace kvt::ftp
