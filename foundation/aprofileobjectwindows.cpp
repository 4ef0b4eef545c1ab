// The profile object's operations that open windows: the trace thread with
// its window, the source location window and the work files window.

#include <sys/stat.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/alocationsourceobject.h"
#include "foundation/alocationsourcewindow.h"
#include "foundation/aprofileobject.h"
#include "foundation/sourceaddresses.h"
#include "foundation/aworkwindow.h"
#include "foundation/atracequeue.h"
#include "foundation/atracestream.h"
#include "foundation/atracethreadfn.h"
#include "foundation/tracelines.h"
#include "platform/os/ithread.h"
#include "platform/os/paths.h"

namespace {

// The data directory may not exist yet; it is the user's own.
void ensurePrivateDirectory(const IString &path)
{
  std::error_code ec;
  if (path.isEmpty() || std::filesystem::is_directory(path.str(), ec)) return;
  std::filesystem::create_directories(path.str(), ec);
  if (!ec) ::chmod(path, 0700);
}

// BOOKS and SHELVES below the source; media mounted here often show such
// names in lower case.
AVaskDirectory belowSource(const AVaskDirectory &source, const char *name)
{
  const IString exact = source.filePath(name);
  if (auto found = kvt::os::resolveCaseInsensitive(exact.str())) return AVaskDirectory(found->string());
  return AVaskDirectory(exact);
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

int AProfileObject::setupSourceFiles(const IString &title)
{
  // The window works on this object, not on vaskProfile: under /Locations
  // it opens while this object is being constructed.
  ALocationSourceObject source;
  source.directorySource() = cdromDirectory;
  source.directoryDescriptor() = descriptorDirectory;
  source.setUsingInternet(usingInternet_);
  source.directoryInternetAddress() = internetAddrDirectory;

  ALocationSourceWindow window(&source, nullptr, 15000, IWindow::desktopWindow(),
                               ALocationSourceWindow::defaultFramingSpec(), IFrameWindow::defaultStyle(),
                               ALocationSourceWindow::defaultTitle(), this);
  window.setWindowTitle(title);
  window.enableNotification();
  window.initializePart();
  window.setFocus();
  const int result = static_cast<int>(window.showModally());
  if (result) {
    cdromDirectory = source.directorySource();
    booksDirectory = belowSource(cdromDirectory, "BOOKS");
    shelvesDirectory = belowSource(cdromDirectory, "SHELVES");
    descriptorDirectory = source.directoryDescriptor();
    internetAddrDirectory = source.directoryInternetAddress();
    lastInternetAddress = AVaskDirectory(internetAddrDirectory.text().word(1));
    usingInternet_ = source.usingInternet();
    internetOffForRun_ = false;
  }
  debug_file << "AProfileObject::setupSourceFiles() result " << result << ", source " << cdromDirectory.text()
             << ", internet " << usingInternet_ << " " << kvt::foundation::shownAddressList(lastInternetAddress.text())
             << std::endl;
  return result;
}

int AProfileObject::setupWorkFiles()
{
  // The window sets workDirectory and tempDirectory itself.
  AWorkWindow window(nullptr, 15000, IWindow::desktopWindow(), AWorkWindow::defaultFramingSpec(),
                     IFrameWindow::defaultStyle(), AWorkWindow::defaultTitle(), this);
  window.enableNotification();
  window.initializePart();
  window.setFocus();
  const int result = static_cast<int>(window.showModally());
  debug_file << "AProfileObject::setupWorkFiles() result " << result << ", work " << workDirectory.text()
             << ", temp " << tempDirectory.text() << std::endl;
  return result;
}
