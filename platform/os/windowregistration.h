// The per-user registry of the suite's open windows, through which one
// program finds the windows of others without walking the display.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvt::os {

// While it lives, one open window is listed under its title: one entry file
// with the process id, the title and the window system's id of the window
// (0: none) in the user's runtime directory ($XDG_RUNTIME_DIR/vask-windows,
// else a folder of the private temporary directory). Entries of processes
// that have ended are ignored and removed.
class WindowRegistration {
public:
  WindowRegistration() = default;
  explicit WindowRegistration(const std::string &title, unsigned long long windowId = 0);
  ~WindowRegistration();
  WindowRegistration(WindowRegistration &&other) noexcept;
  WindowRegistration &operator=(WindowRegistration &&other) noexcept;
  WindowRegistration(const WindowRegistration &) = delete;
  WindowRegistration &operator=(const WindowRegistration &) = delete;

  // False when the entry could not be written (the window is then not listed).
  bool isRegistered() const { return !entry_.empty(); }
  bool setTitle(const std::string &title);
  void unregister();

  // The folder of the entries; empty when there is none and none can be made.
  static std::filesystem::path directory();
  // The titles of the windows of running processes, in no particular order.
  static std::vector<std::string> openWindowTitles();
  // Whether a window of a running process is listed with this window
  // system id (never for 0).
  static bool isOpenWindow(unsigned long long windowId);

private:
  bool write(const std::string &title);
  std::filesystem::path entry_;
  unsigned long long windowId_ = 0;
};

} // namespace kvt::os
