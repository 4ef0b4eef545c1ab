#pragma once

// The user's status window as the FTP client's lines reach it: a profile
// object with its trace window running, set as vaskProfile, over a private
// profile store and data directory. The trace thread copies every line to
// kvttrace.txt, which text() reads once the thread has ended.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/atracequeue.h"
#include "support/scopedenvironment.h"
#include "platform/ui/imultilineedit.h"
#include "platform/ui/uitest.h"

class StatusWindow {
public:
  static constexpr unsigned long traceWindowId = 15000;

  explicit StatusWindow(const std::filesystem::path &dir)
      : dir_(dir), profiles_("KVT_PROFILE_DIR", dir / "profiles"), data_("XDG_DATA_HOME", dir / "data"),
        home_("HOME", dir / "home")
  {
    profile_ = std::make_unique<AProfileObject>(std::vector<IString>{"prog"});
    profile_->bootDirectory = AVaskDirectory((dir / "trace").string());
    profile_->createTraceWindow();
    vaskProfile = profile_.get();
  }
  ~StatusWindow() { end(); }
  StatusWindow(const StatusWindow &) = delete;
  StatusWindow &operator=(const StatusWindow &) = delete;

  // The text of the window's field, once it ends with tail (or after the
  // wait's deadline).
  std::string fieldEndingWith(const std::string &tail)
  {
    auto *frame = kvt::uitest::topLevel(traceWindowId);
    auto *field = frame ? dynamic_cast<IMultiLineEdit *>(kvt::uitest::control(*frame, traceWindowId + 1)) : nullptr;
    if (!field) return "<no trace window>";
    std::string text;
    kvt::uitest::waitUntil([&] {
      text = field->text().str();
      return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    });
    return text;
  }

  // Everything traced so far, as kvttrace.txt holds it. Ends the trace
  // thread once every queued line has been taken (queued lines would be
  // dropped with it), so later lines are no longer recorded.
  std::string text()
  {
    if (profile_) {
      ATraceQueue *queue = profile_->traceQueue();
      EXPECT_TRUE(kvt::uitest::waitUntil([&] { return queue->size() == 0; }));
      end();
      std::ifstream in(dir_ / "trace" / "kvttrace.txt", std::ios::binary);
      text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text_;
  }

private:
  using ScopedEnvironment = kvt::test::ScopedEnvironment;

  void end()
  {
    if (vaskProfile == profile_.get()) vaskProfile = nullptr;
    profile_.reset();
  }

  std::filesystem::path dir_;
  ScopedEnvironment profiles_, data_, home_;
  std::unique_ptr<AProfileObject> profile_;
  std::string text_;
};
