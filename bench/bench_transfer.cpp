// The transfer engine's own cost: files run through the transfer loop with
// a transferObject that only announces each file to the progress window
// (offscreen), so what is measured is the loop, the handshake with the
// display thread and the window's updates; and one updateProgress call as
// the FTP client's uploads make it. The copy process's goal (its overhead
// within 2% of a plain copy) rests on the first figure.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/windowbenchmarks.h"
#include "foundation/aprofileobject.h"
#include "foundation/events.h"
#include "foundation/fileobject.h"
#include "platform/os/ithread.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"
#include "transfer/acanceltransferwindow.h"
#include "transfer/aprogresswindow.h"
#include "transfer/transferprocessobject.h"

namespace {

std::filesystem::path scratch()
{
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvt-bench-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

class AnnouncingProcess : public transferProcessObject {
public:
  using transferProcessObject::transferProcessObject;
  int transferObject(fileObject *file) override
  {
    IThread *display = displayThreadObject();
    display->setVariable("source", file->filePath());
    display->setVariable("target", "/repo/" + file->fileName());
    display->setVariable("size", file->sizeText());
    return signalData();
  }
};

void engine(benchmark::State &state)
{
  const int files = static_cast<int>(state.range(0));
  setenv("KVT_PROFILE_DIR", (scratch() / "profiles").c_str(), 1);
  AProfileObject profile(std::vector<IString>{"bench"});
  profile.workDirectory = AVaskDirectory(scratch().string());
  vaskProfile = &profile;

  IFrameWindow owner(19000, nullptr, nullptr, IRectangle(0, 0, 400, 300));
  ICnrCtl container(19004, &owner, &owner);
  owner.setClient(&container);
  std::vector<std::unique_ptr<fileObject>> objects;
  for (int n = 0; n < files; ++n) {
    const IString name = "BOOK" + IString(n) + ".BOO";
    objects.push_back(std::make_unique<fileObject>(" ", "Book " + IString(n), "SC-1", name, "BOO", 0, 0.5, "",
                                                   IDate(IDate::March, 4, 2001), "ENU", "/BOOKS/" + name, "", "F",
                                                   4096, "B"));
    container.addObject(objects.back().get());
  }
  kvt::uitest::enableScripts([](const std::string &) {});
  AnnouncingProcess process(&container, &owner, true);
  process.setLogDirectory(scratch().string());

  for (auto _ : state) {
    kvt::uitest::answerMessageBox(7);  // keep the Process List
    process.reset();
    if (process.start() != 0 || process.begin() != 0) {
      state.SkipWithError("the transfer did not start");
      break;
    }
    process.waitForEnd();
  }
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * files,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  container.removeAllObjects();
  kvt::uitest::disableScripts();
  vaskProfile = nullptr;
}

void updateProgress(benchmark::State &state)
{
  void *ready = createEvent();
  void *data = createEvent();
  IThread display, transfer, windows;
  std::atomic<AProgressWindow *> window{nullptr};
  std::atomic<bool> release{false};
  windows.start([&] {
    ACancelTransferWindow cancel(nullptr, 15000, IWindow::desktopWindow(), ACancelTransferWindow::defaultFramingSpec(),
                                 ACancelTransferWindow::defaultStyle(), ACancelTransferWindow::defaultTitle());
    AProgressWindow progress(1000.0, 1, false, ready, data, &display, &transfer, &cancel, nullptr, 15000,
                             IWindow::desktopWindow(), AProgressWindow::defaultFramingSpec(),
                             AProgressWindow::defaultStyle(), AProgressWindow::defaultTitle());
    progress.show();
    window = &progress;
    IThread::current().processMsgsUntil([&] { return release.load(); });
    progress.stopDisplay();
    display.waitFor();
  });
  kvt::uitest::waitUntil([&] { return window.load() != nullptr; });
  // One file of 1000 MB announced, as before an upload.
  waitEvent(ready, 5000);
  display.setVariable("size", "1000");
  setEvent(data);
  waitEvent(ready, 5000);

  double bytes = 0;
  for (auto _ : state) {
    bytes += 131072;
    window.load()->updateProgress(bytes, 4096);
  }
  kvt::uitest::settle();
  release = true;
  windows.postTask([] {});
  windows.waitFor();
  closeEvent(ready);
  closeEvent(data);
}

// The floor under the engine's cost per file: the loop and the display
// thread hand each file over through two events, one round trip between
// two threads.
void eventRoundTrip(benchmark::State &state)
{
  void *ping = createEvent();
  void *pong = createEvent();
  std::atomic<bool> done{false};
  IThread echo([&] {
    while (waitEvent(ping, ~0ul) && !done) setEvent(pong);
  });
  for (auto _ : state) {
    setEvent(ping);
    waitEvent(pong, ~0ul);
  }
  done = true;
  setEvent(ping);
  echo.waitFor();
  closeEvent(ping);
  closeEvent(pong);
}

}  // namespace

BENCHMARK(eventRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(engine)->Arg(1)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(updateProgress)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv) { return runWindowBenchmarks(argc, argv); }
