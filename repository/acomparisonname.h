#pragma once

// AComparisonName: a file name split into its stub and level character, so
// two levels of one book share a stub. All three texts are upper case.

#include "platform/base/istring.h"

class AComparisonName {
public:
  AComparisonName() = default;
  // Longer than 2 characters: stub = the name less its last character,
  // suffix = that character; otherwise stub = the name, suffix "0".
  explicit AComparisonName(const IString &name);
  AComparisonName &operator=(const AComparisonName &other) = default;
  AComparisonName &operator=(const IString &name);

  IString text() const { return text_; }
  IString stub() const { return stub_; }
  IString suffix() const { return suffix_; }
  void setText(const IString &value) { text_ = IString::upperCase(value); }
  void setStub(const IString &value) { stub_ = IString::upperCase(value); }
  void setSuffix(const IString &value) { suffix_ = IString::upperCase(value); }

private:
  IString text_;
  IString stub_;
  IString suffix_;
};
