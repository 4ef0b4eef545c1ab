#pragma once

// The version-check program: its trace stream, its window and the message
// loop.

#include <functional>
#include <memory>

#include "programs/versioncheck/testwindow.h"

namespace kvt::programs {

using VersionWindowFactory = std::function<std::unique_ptr<TestWindow>()>;

// The program's window: id 15000, the desktop as parent, no owner, the
// window's default rectangle, style and title.
std::unique_ptr<TestWindow> makeVersionWindow();

// Builds and completes the window with the retry loop; null after Cancel.
std::unique_ptr<TestWindow> buildVersionWindow(const VersionWindowFactory &factory = makeVersionWindow);

// The program's entry (command-line arguments are ignored). Returns 0.
int versionCheckProgram(const VersionWindowFactory &factory = makeVersionWindow);

} // namespace kvt::programs
