// Every harness over its saved corpus: the seeds and every input that ever
// failed. A crash or a sanitizer report names the input on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzztarget.h"
#include "platform/ui/uitest.h"
#include "support/sourcedir.h"

namespace {

namespace fs = std::filesystem;

// The harnesses run without a window system, as under the fuzzer.
class Corpus : public ::testing::TestWithParam<kvt::fuzz::Target> {
protected:
  void SetUp() override { kvt::uitest::answerBoxesWithoutWindows(); }
  void TearDown() override { kvt::uitest::disableScripts(); }
};

TEST_P(Corpus, EverySavedInputRuns)
{
  const kvt::fuzz::Target target = GetParam();
  const fs::path dir = fs::path(kvt::test::sourceDir) / "tests/fuzz/corpus" / target.name;
  std::vector<fs::path> inputs;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << dir;
  for (const fs::path &input : inputs) {
    std::fprintf(stderr, "%s: %s\n", target.name, input.filename().c_str());
    std::ifstream in(input, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0) << input;
  }
}

std::string targetName(const ::testing::TestParamInfo<kvt::fuzz::Target> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Harnesses, Corpus, ::testing::ValuesIn(kvt::fuzz::targets()), targetName);

}  // namespace
