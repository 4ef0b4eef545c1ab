#pragma once

// ASiteCommands: records the SITE commands that the host accepted while
// recording is on, one line each, every line ended by a line feed.

#include "platform/base/istring.h"

class ASiteCommands {
public:
  ASiteCommands() = default;

  void add(const IString &line) { commandList_ += line + "\n"; }
  void initialize() { commandList_ = IString(); }
  IString list() const { return commandList_; }
  void setSaving(int value) { savingFlag_ = value; }
  int saving() const { return savingFlag_; }

private:
  IString commandList_;
  int savingFlag_ = 0;
};
