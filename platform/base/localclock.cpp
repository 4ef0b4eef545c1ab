#include "platform/base/localclock.h"

#include <iomanip>
#include <locale>
#include <mutex>
#include <sstream>

namespace kvt {

std::tm localNow() {
  // std::localtime returns a shared buffer; copy it out under a lock.
  static std::mutex lock;
  std::time_t now = std::time(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  const std::tm *tm = std::localtime(&now);
  return tm ? *tm : std::tm{};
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
