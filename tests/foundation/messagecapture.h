#pragma once

// The suite's message boxes as a test sees them: answered from the window
// layer's test script (OK), and read back from its records.

#include <string>
#include <vector>

#include "platform/ui/imessagebox.h"
#include "platform/ui/uitest.h"

class MessageCapture {
public:
  // Answers the next count message boxes with OK.
  static void expect(int count = 1)
  {
    for (int i = 0; i < count; ++i) kvt::uitest::answerMessageBox(IMessageBox::ok);
  }

  static std::vector<kvt::uitest::MessageBoxRecord> shown() { return kvt::uitest::messageBoxes(); }
  static std::string lastText()
  {
    const auto boxes = shown();
    return boxes.empty() ? std::string() : boxes.back().text.str();
  }
};
