#pragma once

// The version-check program: its trace stream, its window and the message
// loop.

#include <functional>
#include <memory>
#include <string>

#include "programs/versioncheck/testwindow.h"

namespace kvt::programs {

using VersionWindowFactory = std::function<std::unique_ptr<TestWindow>()>;

// The program's window: id 15000, the desktop as parent, no owner, the
// window's default rectangle, style and title.
std::unique_ptr<TestWindow> makeVersionWindow();

// Builds and completes the window with the retry loop; null after Cancel.
std::unique_ptr<TestWindow> buildVersionWindow(const VersionWindowFactory &factory = makeVersionWindow);

// The program's entry. Its window is a dialog of the window with the id
// ownerWindow, the window that started the check, when one is given
// (kvt::ui::setNativeOwner). Returns 0.
int versionCheckProgram(const VersionWindowFactory &factory = makeVersionWindow,
                        const std::string &ownerWindow = {});

// The value of a "--owner=ID" argument, taken out of the arguments; empty
// when there is none.
std::string takeOwnerOption(int &argc, char **argv);

// Why the value of "--owner=" cannot be the check's owner: empty for the
// id of a shown window of the suite (kvt::os::WindowRegistration), else a
// sentence for the user (no id, or no open window of the suite: one that
// does not exist, the root window, another program's).
std::string ownerRefusal(const std::string &owner);

} // namespace kvt::programs
