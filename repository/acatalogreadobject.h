#pragma once

// ACatalogReadObject: reads one bracketed field line from a stream and tests
// its key. A field line is "[", a tag word, an index word, a code word, "]"
// and the value to the end of the line, e.g. "[R 3 01]3". Lines of any
// length are read; CR LF and LF both end a line.

#include <atomic>
#include <string_view>
#include <istream>

#include "platform/base/istring.h"

class ACatalogReadObject {
public:
  // tag: the expected tag (blanks stripped); index "0" accepts any index.
  ACatalogReadObject(const IString &tag, const IString &index, const IString &code);

  // 0 the line is the expected one, 4 it is another line, 3 the stream
  // failed or ended (a last line without a line end included).
  int read(std::istream &in);
  IString value() const { return value_; }
  IString tagWord() const { return tagWord_; }
  IString indexWord() const { return indexWord_; }
  IString codeWord() const { return codeWord_; }

  // Every line read, counted from 1.
  static int lineCounter() { return lineCounter_; }
  static void resetLineCounter(int n) { lineCounter_ = n; }

  // Splits a field line into its key words and its value; missing parts
  // are empty.
  static void split(const IString &line, IString &tag, IString &index, IString &code, IString &value);
  // The same split as views into line, which must outlive them.
  struct Parts {
    std::string_view tag, index, code, value;
  };
  static Parts split(std::string_view line);
  // The test of a split line against the expected key.
  static bool matches(const IString &tag, const IString &index, const IString &code, const IString &expectedTag,
                      const IString &expectedIndex, const IString &expectedCode);

private:
  IString tag_;
  IString index_;
  IString code_;
  IString tagWord_;
  IString indexWord_;
  IString codeWord_;
  IString value_;
  static std::atomic<int> lineCounter_;
};
