#pragma once

#include <ctime>
#include <string>

namespace kvt {

// The current local calendar time; safe to call from any thread.
std::tm localNow();

// tm in a strftime-style format, with the classic locale's names.
std::string formatTime(const char *format, const std::tm &tm);

}  // namespace kvt
