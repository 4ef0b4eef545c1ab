#pragma once

class QWidget;

namespace kvt::ui {

// Lists the top-level frame in the per-user registry of open windows
// (kvt::os::WindowRegistration) under its title while it is shown, so that
// other programs of the suite can tell which of its windows are open.
void listFrameWhileShown(QWidget *frame);

} // namespace kvt::ui
