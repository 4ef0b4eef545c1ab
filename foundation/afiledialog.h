#pragma once

// AFileDialog: the window system's open or save dialog, run modally by the
// constructor. Afterwards the object answers the chosen file, its directory
// and whether OK was pressed.
//
// The filter text's last character separates it into description and
// pattern pairs: "Descriptor File Type (*.des) | *.des|". The save dialog
// asks nothing before replacing a file. The initial name "-.-" asks for a
// directory instead: on OK fileName() is the directory followed by "/-.-",
// so directory() is the chosen directory with a trailing "/".

#include <utility>
#include <vector>

#include "platform/base/istring.h"

class IWindow;

class AFileDialog {
public:
  enum type : unsigned char { open = 0, openExisting = 1, save = 2 };

  AFileDialog(type dialogType, IWindow *owner, const IString &title, const IString &fileName,
              const IString &directory, const IString &filter);
  ~AFileDialog();
  AFileDialog(const AFileDialog &) = delete;
  AFileDialog &operator=(const AFileDialog &) = delete;

  int pressedOK() const { return result_; }
  // The chosen path; the initial name after Cancel.
  IString fileName() const { return fileName_; }
  // The chosen path up to and including the last "/"; empty after Cancel.
  IString directory() const;
  // Where the file name begins in fileName() (0-based); 0 after Cancel.
  unsigned long fileNameOffset() const { return offset_; }

  // The description and pattern pairs of a filter text.
  static std::vector<std::pair<IString, IString>> filterPairs(const IString &filter);

private:
  IString fileName_;
  int result_ = 0;
  unsigned long offset_ = 0;
};
