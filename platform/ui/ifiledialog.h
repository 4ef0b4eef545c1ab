#pragma once

#include "platform/base/istring.h"

#include <utility>
#include <vector>

class IWindow;

// IFileDialog: the window system's dialog to choose a file to open or
// save, or a directory. The constructor runs it modally on the calling
// thread and returns when the user closed it.
class IFileDialog {
public:
  enum Type { open, openExisting, save, directory };

  struct Settings {
    Type type = open;
    IString title;
    IString fileName;          // initial name, with or without a directory
    IString initialDirectory;
    // Pairs of a description and its patterns ("Descriptor files", "*.des").
    std::vector<std::pair<IString, IString>> filters;
  };

  IFileDialog(IWindow *owner, const Settings &settings);

  bool pressedOK() const { return pressedOK_; }
  // The full path chosen; the initial file name after Cancel.
  IString fileName() const { return fileName_; }

private:
  bool pressedOK_ = false;
  IString fileName_;
};
