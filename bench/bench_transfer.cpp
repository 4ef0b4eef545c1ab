// The transfer engine's own cost: files run through the transfer loop with
// a transferObject that only announces each file to the progress window
// (offscreen), in copy mode (the display takes the latest file once a
// frame) and in FTP mode (the display shows each file before the next);
// what is measured is the loop, the announcement and the display, the cost
// per file that a transfer adds to moving the file's data. bench_copy
// compares whole copies with cp -r. Also one updateProgress call as the FTP
// client's uploads make it (the display thread shows the latest once a
// frame), and an event round trip between two threads.
// Each run is checked (every file announced, the completion the only box,
// the threads ended); a failure exits non-zero. KVT_BENCH_SHORT=1 runs few
// files and iterations.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <memory>
#include <vector>

#include "bench/windowbenchmarks.h"
#include "foundation/aprofileobject.h"
#include "foundation/events.h"
#include "foundation/fileobject.h"
#include "platform/os/ithread.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/iprogressindicator.h"
#include "platform/ui/uitest.h"
#include "transfer/acanceltransferwindow.h"
#include "transfer/aprogresswindow.h"
#include "transfer/progressscale.h"
#include "transfer/transferprocessobject.h"

namespace {

// The bench's files, made on first use and removed at the program's end.
std::filesystem::path scratch()
{
  static const struct Scratch {
    std::filesystem::path dir;
    Scratch()
    {
      std::string pattern = (std::filesystem::temp_directory_path() / "kvt-bench-XXXXXX").string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("bench_transfer: no scratch directory");
      dir = pattern;
    }
    ~Scratch()
    {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } scratch;
  return scratch.dir;
}

bool shortRun() { return std::getenv("KVT_BENCH_SHORT") && std::string(std::getenv("KVT_BENCH_SHORT")) == "1"; }

std::atomic<bool> anyFailure{false};

void fail(benchmark::State &state, const std::string &what)
{
  std::fprintf(stderr, "bench_transfer: FAILED: %s\n", what.c_str());
  anyFailure = true;
  state.SkipWithError(what.c_str());
}

class AnnouncingProcess : public transferProcessObject {
public:
  using transferProcessObject::transferProcessObject;
  int transferObject(fileObject *file) override
  {
    ++transferred;
    return announceFile(file->filePath(), "/repo/" + file->fileName(), file->size());
  }
  std::atomic<long> transferred{0};
};

// range(0) files, range(1) 1 for copy mode, 0 for FTP mode.
void engine(benchmark::State &state)
{
  const int files = static_cast<int>(state.range(0));
  const bool copyMode = state.range(1) != 0;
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
  std::atomic<bool> unexpectedDialog{false};
  kvt::uitest::enableScripts([&](const std::string &) { unexpectedDialog = true; });
  AnnouncingProcess process(&container, &owner, copyMode);
  process.setLogDirectory(scratch().string());

  for (auto _ : state) {
    kvt::uitest::resetScripts();
    kvt::uitest::answerMessageBox(7, "Do you want to remove");  // keep the Process List
    process.transferred = 0;
    process.reset();
    if (process.start() != 0 || process.begin() != 0) {
      fail(state, "the transfer did not start");
      break;
    }
    if (!process.waitForEnd(60000)) {
      fail(state, "the transfer did not end");
      break;
    }
    const auto boxes = kvt::uitest::messageBoxes();
    if (process.transferred != files || unexpectedDialog || boxes.size() != 1) {
      fail(state, std::to_string(process.transferred.load()) + " of " + std::to_string(files) + " files, " +
                      std::to_string(boxes.size()) + " message boxes (the completion alone expected)");
      break;
    }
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
  auto *overall = dynamic_cast<IProgressIndicator *>(
      kvt::uitest::control(*window.load(), 15000 + AProgressWindow::overallBarOffset));
  // The display thread puts the arm where the last call asked, within a frame.
  if (!overall || !kvt::uitest::waitUntil([&] {
        return overall->armPixel() ==
               kvt::transfer::barPixel(bytes, kvt::transfer::bytesOf(1000.0), overall->armPixelRange());
      }))
    fail(state, "the overall bar is not where the last call put it");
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
  bool answered = true;
  for (auto _ : state) {
    setEvent(ping);
    answered = waitEvent(pong, 60000) && answered;
  }
  if (!answered) fail(state, "an event was not answered");
  done = true;
  setEvent(ping);
  echo.waitFor();
  closeEvent(ping);
  closeEvent(pong);
}

}  // namespace

// Google Benchmark chooses the iterations, except in the short form.
benchmark::internal::Benchmark *limited(benchmark::internal::Benchmark *b, int iterations)
{
  return shortRun() ? b->Iterations(iterations) : b;
}

BENCHMARK(eventRoundTrip)
    ->Apply([](benchmark::internal::Benchmark *b) { limited(b, 100); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(engine)
    ->Apply([](benchmark::internal::Benchmark *b) {
      limited(b, 1);
      for (int copyMode : {1, 0}) {
        b->Args({1, copyMode});
        b->Args({shortRun() ? 100 : 3000, copyMode});
      }
    })
    ->ArgNames({"files", "copy_mode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(updateProgress)
    ->Apply([](benchmark::internal::Benchmark *b) { limited(b, 100); })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
  const int rc = runWindowBenchmarks(argc, argv);
  return anyFailure ? 1 : rc;
}
