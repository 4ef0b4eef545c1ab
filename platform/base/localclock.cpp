#include "platform/base/localclock.h"

#include <iomanip>
#include <locale>
#include <mutex>
#include <sstream>

namespace kvt {

std::tm localNow() {
  // std::localtime returns a shared buffer; copy it out under a lock. It
  // also reads the time zone again on every call (a stat of the zone file):
  // within one second the last result is given again, so records made in a
  // loop do not pay that each.
  static std::mutex lock;
  static std::time_t last = static_cast<std::time_t>(-1);
  static std::tm lastTm{};
  std::time_t now = std::time(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  if (now == last) return lastTm;
  const std::tm *tm = std::localtime(&now);
  if (!tm) return std::tm{};
  last = now;
  lastTm = *tm;
  return lastTm;
}

std::string formatTime(const char *format, const std::tm &tm) {
  if (format == nullptr) return {};
  // The classic locale keeps month and day names the same on every machine.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&tm, format);
  return out.str();
}

}  // namespace kvt
