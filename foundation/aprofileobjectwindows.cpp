// The profile object's trace: the trace thread with its window, and the
// lines held back for it.

#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/atracequeue.h"
#include "foundation/atracestream.h"
#include "foundation/atracethreadfn.h"
#include "foundation/tracelines.h"
#include "platform/os/ithread.h"

namespace {

// The data directory may not exist yet; it is the user's own.
void ensurePrivateDirectory(const IString &path)
{
  std::error_code ec;
  if (path.isEmpty() || std::filesystem::is_directory(path.str(), ec)) return;
  std::filesystem::create_directories(path.str(), ec);
  if (!ec) ::chmod(path, 0700);
}

}  // namespace

void AProfileObject::createTraceWindow()
{
  if (traceThread_) return;
  ensurePrivateDirectory(bootDirectory.text());
  const IString traceFile = bootDirectory.filePath("kvttrace.txt");
  traceQueue_ = std::make_unique<ATraceQueue>();
  auto thread = std::make_unique<IThread>();
  thread->start(new ATraceThreadFn(traceQueue_.get(), traceFile), true);
  traceThreadId_ = thread->id();
  traceThread_ = std::move(thread);
}

namespace {

// The lines a TraceHold of this thread holds back, if any.
thread_local std::vector<IString> *heldTraceLines = nullptr;

}  // namespace

TraceHold::TraceHold() : outer_(std::exchange(heldTraceLines, &lines_)) {}

TraceHold::~TraceHold()
{
  if (!holding_) return;
  for (const IString &line : release()) traceToProfile(line);
}

std::vector<IString> TraceHold::release()
{
  if (holding_) heldTraceLines = outer_;
  holding_ = false;
  return std::move(lines_);
}

void AProfileObject::putTraceLine(const IString &text)
{
  if (!traceThread_) return;
  if (heldTraceLines) {
    heldTraceLines->push_back(text);
    return;
  }
  // The text is queued before its message is posted. The trace thread takes
  // every waiting text at each message, so only a text that finds the
  // queue empty posts one: a job's thousands of lines wake the thread a
  // few times, not once each.
  if (traceQueue_->add(kvt::foundation::maskTraceSecrets(text)))
    traceThread_->postMessage(ATraceThreadFn::traceLineMessage);
}

void AProfileObject::putTraceLine(IString &&text)
{
  if (traceThread_ && heldTraceLines) {
    heldTraceLines->push_back(std::move(text));
    return;
  }
  putTraceLine(static_cast<const IString &>(text));
}

void AProfileObject::putTraceLines(const std::vector<IString> &texts)
{
  if (!traceThread_) return;
  if (heldTraceLines) {
    heldTraceLines->insert(heldTraceLines->end(), texts.begin(), texts.end());
    return;
  }
  // Told after the last text: a text that found the queue empty may be
  // taken before the next is queued, so any of them may need the message.
  bool tell = false;
  for (const IString &text : texts)
    tell = traceQueue_->add(kvt::foundation::maskTraceSecrets(text)) || tell;
  if (tell) traceThread_->postMessage(ATraceThreadFn::traceLineMessage);
}

void AProfileObject::showTraceWindow()
{
  if (traceThread_) traceThread_->postMessage(ATraceThreadFn::traceShowMessage);
}

void AProfileObject::endTraceThread()
{
  if (!traceThread_) return;
  // The thread deletes its window (closing kvttrace.txt) when its loop
  // ends; texts still queued then are dropped with the queue.
  if (traceThread_->isStarted()) {
    traceThread_->stopProcessingMsgs();
    traceThread_->waitFor();
  }
  traceThread_.reset();
  traceThreadId_ = 0;
  traceQueue_.reset();
}
