// The medium lookup from several threads at once, as the copying threads
// call it: directories not listed yet, names in their own and in another
// case, and names the medium lacks, each answered as by a lone caller.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"
#include "transfer/mediumfiles.h"

namespace fs = std::filesystem;
using kvt::transfer::MediumFiles;

TEST(MediumFiles, ThreadsLookingUpAtOnceGetWhatALoneCallerGets)
{
  kvt::test::TempDir medium;
  constexpr int directories = 6;
  constexpr int filesEach = 40;
  for (int d = 0; d < directories; ++d) {
    fs::create_directories(medium / ("DIR" + std::to_string(d)));
    for (int f = 0; f < filesEach; ++f)
      std::ofstream(medium / ("DIR" + std::to_string(d)) / ("Book" + std::to_string(f) + ".boo")) << f;
  }
  struct Case {
    std::string mediumPath;
    MediumFiles::Result result;
    std::string found;  // under the medium
  };
  std::vector<Case> cases;
  for (int d = 0; d < directories; ++d)
    for (int f = 0; f < filesEach; ++f) {
      const std::string dir = "DIR" + std::to_string(d);
      const std::string leaf = "Book" + std::to_string(f) + ".boo";
      cases.push_back({"\\" + dir + "\\" + leaf, MediumFiles::Result::found, dir + "/" + leaf});
      cases.push_back({"\\dir" + std::to_string(d) + "\\BOOK" + std::to_string(f) + ".BOO", MediumFiles::Result::found,
                       dir + "/" + leaf});
      cases.push_back({"\\" + dir + "\\NONE" + std::to_string(f) + ".BOO", MediumFiles::Result::notFound, ""});
    }
  cases.push_back({"\\MISSING\\BOOK0.BOO", MediumFiles::Result::notFound, ""});

  // Each round starts with nothing listed; the threads begin at different
  // cases so that several list and index the same directory at once.
  for (int round = 0; round < 5; ++round) {
    MediumFiles files(medium.path());
    constexpr int threads = 4;
    std::vector<std::vector<std::string>> failures(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (std::size_t k = 0; k < cases.size(); ++k) {
          const Case &c = cases[(k + t * cases.size() / threads) % cases.size()];
          fs::path file;
          const MediumFiles::Result result = files.find(c.mediumPath, file);
          const bool right = result == c.result && (c.found.empty() || file == medium.path() / c.found);
          if (!right) failures[t].push_back(c.mediumPath + " -> " + file.string());
        }
      });
    for (std::thread &thread : pool) thread.join();
    for (const auto &each : failures) EXPECT_TRUE(each.empty()) << each.front();
  }
}
