#pragma once

class IWindow;

namespace kvt::librarian {

// Starts the version check program that lies beside the running program
// (the suite's programs share one directory, built or installed); a failure
// shows its message (over owner) and gives false.
bool startVersionCheck(IWindow *owner);

} // namespace kvt::librarian
