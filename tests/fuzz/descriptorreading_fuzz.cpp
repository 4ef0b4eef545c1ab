// The descriptor reader over fuzzed descriptor texts: each input is the
// kvtvask.des of a small medium made for the run and is read through
// processDF, as the receiver reads it. The tree that the reading leaves is
// walked from the tables, and the descriptor is deleted with its objects.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "foundation/pkgobject.h"
#include "fuzz/fuzztarget.h"
#include "support/descriptortree.h"
#include "support/tempdir.h"
#include "tools/kvtmedium.h"

namespace {

namespace fs = std::filesystem;
using kvt::descriptor::MessageAnswer;

class NoProgress : public kvt::descriptor::ProgressReporter {
public:
  void updateIndicatorText(const IString &, int) override {}
  void restartIndicator(int) override {}
  void closeProgressWindow() override {}
};

// A medium with one shelf (its index and two books) for the reading's file
// checks and for the creation that an empty token asks for; the settings,
// questions' answers and the progress windows of a run without windows.
class Medium {
public:
  Medium()
  {
    cd_ = root_ / "cd";
    fs::create_directories(root_ / "temp");
    fs::create_directories(root_ / "profile");
    ::setenv("KVT_PROFILE_DIR", (root_ / "profile").c_str(), 1);
    kvt::testtools::MediumOptions options;
    options.shelves = 1;
    options.books = 2;
    options.sharedBooks = 0;
    options.bookSize = 16;
    options.indexSize = 16;
    kvt::testtools::makeMedium(cd_, options);

    kvt::descriptor::ProfileSettings settings;
    settings.cdromDirectory = AVaskDirectory(cd_.string());
    settings.tempDirectory = AVaskDirectory((root_ / "temp").string());
    kvt::descriptor::setProfileSource([settings] { return settings; });
    kvt::descriptor::setProgressFactory([](double, int) { return std::make_unique<NoProgress>(); });
    kvt::descriptor::setMessageAsker([this](IWindow *, const IString &, kvt::descriptor::MessageButtons,
                                            kvt::descriptor::MessageIcon) {
      // Each question of an input gets the next of the three answers,
      // starting where the input's last byte says.
      static constexpr MessageAnswer answers[] = {MessageAnswer::No, MessageAnswer::Yes, MessageAnswer::Cancel};
      return answers[(answerSeed_ + questions_++) % 3];
    });
  }
  void writeDescriptor(const std::uint8_t *data, std::size_t size)
  {
    std::ofstream(cd_ / "kvtvask.des", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    answerSeed_ = size ? data[size - 1] : 0;
    questions_ = 0;
  }

private:
  kvt::test::TempDir dir_;
  const fs::path root_ = dir_.path();
  fs::path cd_;
  unsigned answerSeed_ = 0;
  unsigned questions_ = 0;
};

}  // namespace

KVT_FUZZ_TARGET(descriptor_reading)
{
  static Medium medium;
  medium.writeDescriptor(data, size);
  pkgObject package(" ", " ", " ", "0", "0", "0", "0", "0");
  ADescriptor descriptor(0, nullptr, 15000, nullptr, IRectangle(), ADescriptor::defaultStyle(),
                         ADescriptor::defaultTitle());
  descriptor.processDF(&package);
  kvt::test::walkReadTree(descriptor);
  return 0;
}
