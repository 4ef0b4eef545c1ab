#pragma once

// The start-up loop of the stand-alone programs' windows: build the window
// and complete it; when the class library throws, show the details and ask
// Retry or Cancel. Retry builds a new window from the start.

#include <functional>
#include <memory>

namespace kvt::programs {

// Runs attempt until it returns without an exception of the class library
// (IException) or the user answers Cancel. After each failure the user sees
// showExceptionMessage with heading, then a Retry/Cancel box owned by the
// desktop with the exception's first text. True when an attempt succeeded.
bool buildWithRetry(const char *heading, const std::function<void()> &attempt);

// The same for a window object: factory builds it, complete finishes it
// (initializePart). A window whose completion failed is deleted, never
// reused. Null after Cancel.
template <class Window>
std::unique_ptr<Window> buildWindowWithRetry(const char *heading,
                                             const std::function<std::unique_ptr<Window>()> &factory,
                                             const std::function<void(Window &)> &complete)
{
  std::unique_ptr<Window> window;
  const bool built = buildWithRetry(heading, [&] {
    window.reset();
    std::unique_ptr<Window> made = factory();
    complete(*made);
    window = std::move(made);
  });
  return built ? std::move(window) : nullptr;
}

} // namespace kvt::programs
