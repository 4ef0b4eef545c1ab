#pragma once

#include "platform/base/istring.h"

#include <vector>

class IWindow;

// IAcceleratorTable: keys of a frame that are commands (source accelerator)
// wherever the focus is in the frame. Keys are written as "Ctrl+F", "F3",
// "Alt+Shift+X".
class IAcceleratorTable {
public:
  struct Entry {
    IString key;
    unsigned long commandId;
  };

  // The program's tables by number, registered by the program at start.
  static void registerTable(unsigned long tableId, std::vector<Entry> entries);

  IAcceleratorTable(unsigned long tableId, IWindow *frame);
  IAcceleratorTable(IWindow *frame, std::vector<Entry> entries);
  ~IAcceleratorTable();

  IAcceleratorTable &add(const IString &key, unsigned long commandId);
  // The key of a control character code: 6 is Ctrl+F.
  static IString keyOfCharacter(unsigned char code);

private:
  IWindow *frame_;
  std::vector<Entry> entries_;
  unsigned long serial_;
};
