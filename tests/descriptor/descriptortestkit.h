#pragma once

// Shared parts of the descriptor tests: a private temporary directory, the
// run's settings, and recorders that answer the questions, progress windows
// and message boxes of the descriptor library.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/windowlayer.h"
#include "platform/ui/uitest.h"
#include "support/scopedenvironment.h"
#include "support/tempdir.h"

namespace descriptortest {

namespace fs = std::filesystem;
using kvt::descriptor::MessageAnswer;
using kvt::descriptor::MessageButtons;

using kvt::test::TempDir;

inline void writeFile(const fs::path &file, const std::string &bytes)
{
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const fs::path &file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a progress window was asked to show.
struct ProgressLog {
  struct Window {
    double maximum = 0;
    std::vector<std::string> texts;
    std::vector<int> maxima;  // restarts
    bool closed = false;
  };
  std::vector<Window> windows;
};

class RecordedProgress : public kvt::descriptor::ProgressReporter {
public:
  RecordedProgress(ProgressLog &log, std::size_t index) : log_(log), index_(index) {}
  void updateIndicatorText(const IString &text, int) override { log_.windows[index_].texts.push_back(text.str()); }
  void restartIndicator(int maximum) override { log_.windows[index_].maxima.push_back(maximum); }
  void closeProgressWindow() override { log_.windows[index_].closed = true; }

private:
  ProgressLog &log_;
  std::size_t index_;
};

// Installs the settings, the answers and the recorders for one test and
// takes them away again; the profile store is a private directory.
class DescriptorTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    profileDir_ = tmp_.path() / "profile";
    fs::create_directories(profileDir_);
    profileVariable_.emplace("KVT_PROFILE_DIR", profileDir_.string());
    cd = tmp_.path() / "cd";
    temp = tmp_.path() / "temp";
    fs::create_directories(cd);
    fs::create_directories(temp);
    settings.cdromDirectory = AVaskDirectory(cd.string());
    settings.tempDirectory = AVaskDirectory(temp.string());
    kvt::descriptor::setProfileSource([this] { return settings; });
    kvt::descriptor::setMessageAsker([this](IWindow *, const IString &text, MessageButtons buttons,
                                            kvt::descriptor::MessageIcon) {
      std::lock_guard lock(mutex_);
      questions.push_back(text.str());
      questionButtons.push_back(buttons);
      if (answers.empty()) return MessageAnswer::Cancel;
      const MessageAnswer a = answers.front();
      answers.pop_front();
      return a;
    });
    kvt::descriptor::setProgressFactory([this](double maximum, int) {
      progress.windows.push_back({maximum, {}, {}, false});
      return std::make_unique<RecordedProgress>(progress, progress.windows.size() - 1);
    });
    // The suite's message boxes (one OK button) are answered as the user
    // closing them; a test reads their texts with messages().
    kvt::uitest::enableScripts([](const std::string &) {});
  }

  void TearDown() override
  {
    kvt::descriptor::setProfileSource({});
    kvt::descriptor::setMessageAsker({});
    kvt::descriptor::setProgressFactory({});
    kvt::descriptor::setOpenFaultHook({});
    kvt::uitest::enableScripts([](const std::string &failure) { ADD_FAILURE() << failure; });
    profileVariable_.reset();
  }

  std::unique_ptr<ADescriptor> makeDescriptor(int mode = 0)
  {
    return std::make_unique<ADescriptor>(mode, nullptr, 15000, nullptr, ADescriptor::defaultFramingSpec(),
                                         ADescriptor::defaultStyle(), ADescriptor::defaultTitle());
  }

  static std::unique_ptr<pkgObject> makePackage()
  {
    return std::make_unique<pkgObject>(" ", " ", " ", "0", "0", "0", "0", "0");
  }

  TempDir tmp_;
  fs::path profileDir_;
  std::optional<kvt::test::ScopedEnvironment> profileVariable_;
  fs::path cd;
  fs::path temp;
  kvt::descriptor::ProfileSettings settings;
  std::mutex mutex_;
  std::deque<MessageAnswer> answers;
  std::vector<std::string> questions;
  std::vector<MessageButtons> questionButtons;
  // Texts of the suite's message boxes shown so far.
  std::vector<std::string> messages() const
  {
    std::vector<std::string> texts;
    for (const auto &box : kvt::uitest::messageBoxes())
      if (box.title == kvt::foundation::messageBoxTitle) texts.push_back(box.text.str());
    return texts;
  }
  void clearMessages() { kvt::uitest::resetScripts(); }
  ProgressLog progress;
};

}  // namespace descriptortest
