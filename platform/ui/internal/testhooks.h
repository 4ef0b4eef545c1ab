// What the test support may answer in place of the user.
#pragma once

#include "platform/base/istring.h"
#include "platform/os/ithread.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kvt::ui {

struct MessageBoxShown {
  IString title;
  IString text;
  std::vector<int> buttons;  // IMessageBox::Response values
  int icon = 0;              // 0 none, 1 information, 2 warning, 3 error, 4 query
  int answer = 0;
  bool scripted = false;
  IThreadId thread = 0;
  int serial = -1;  // set by the hook: which record boxShown completes
};

struct FileDialogShown {
  IString title;
  IString fileName;
  IString answer;
  bool pressedOK = false;
  int type = 0;  // IFileDialog::Type
  IString initialDirectory;
  std::vector<std::pair<IString, IString>> filters;
};

// Set by the test support: when present, message boxes and file dialogs
// ask it for their answer. An empty answer means none is scripted.
struct TestHooks {
  std::function<std::optional<int>(MessageBoxShown &)> messageBox;
  std::function<std::optional<IString>(FileDialogShown &)> fileDialog;
  // Called on the window system's thread once a box is on the screen: the
  // handle of the frame it is kept above (0 for none) and its width.
  std::function<void(int serial, unsigned long aboveHandle, int width)> boxShown;
  // No window system runs: a message box makes no window and returns its
  // Escape answer at once.
  bool windowless = false;
};

void setTestHooks(std::shared_ptr<TestHooks> hooks);
std::shared_ptr<TestHooks> testHooks();

} // namespace kvt::ui
