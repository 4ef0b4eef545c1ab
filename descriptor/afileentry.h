#pragma once

// AFileEntry: a small record of the descriptor object: a connected network
// disk (its remote name "\\server\share", and the local mount point in text),
// or a book already written by the shelf element writer (its name, file
// number and size in bytes).

#include <utility>

#include "platform/base/istring.h"

class AFileEntry {
public:
  AFileEntry(IString name, int number, long long size) : name_(std::move(name)), number_(number), size_(size) {}

  IString name() const { return name_; }
  int number() const { return number_; }
  long long size() const { return size_; }
  IString text() const { return text_; }
  void setText(const IString &text) { text_ = text; }

private:
  IString name_;
  int number_;
  long long size_;  // bytes; books may be larger than an int holds
  IString text_;
};
