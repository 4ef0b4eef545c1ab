#include "platform/os/temporarynames.h"

#include <unistd.h>

#include <atomic>
#include <random>
#include <string>

#include "platform/os/processstamp.h"

namespace kvt::os::prim {

namespace {

std::string randomSuffix()
{
  static std::atomic<unsigned> counter{0};
  // Seeded again in each process: a forked child starts with its parent's
  // generator and would otherwise draw the same names in the same order.
  thread_local std::mt19937 generator;
  thread_local pid_t seededIn = 0;
  if (const pid_t self = ::getpid(); seededIn != self) {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(self)};
    generator.seed(seed);
    seededIn = self;
  }
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  const unsigned mix = counter.fetch_add(1) * 2654435761u;
  for (std::size_t i = 0; i < kSuffixLength; ++i)
    s += digits[(generator() ^ (mix >> (i * 3))) % 36];
  return s;
}

} // namespace

std::filesystem::path temporaryNameFor(const std::filesystem::path &target)
{
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  return dir / ("." + target.filename().string() + std::string(kTempInfix) + randomSuffix() + "-" + makerTag());
}

} // namespace kvt::os::prim
