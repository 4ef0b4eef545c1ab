#pragma once

// RecordName: a record's nameInRepository held as its directory part,
// interned, and its last part. A catalogue's records name a few hundred
// directories between them; each directory's text is held once for the
// process, and a record keeps a pointer to it and its own leaf (most leaves
// fit in the string's own bytes). The joined text is made on request.
//
// The directory part runs up to and including the last "/"; a name without
// "/" (a data set) is all leaf. Joining the two gives back the text as set,
// byte for byte.

#include <string>
#include <string_view>

#include "platform/base/istring.h"

namespace kvt::catalog {

class RecordName {
public:
  RecordName() = default;
  explicit RecordName(std::string_view text) { assign(text); }

  void assign(std::string_view text);
  IString text() const;
  // Appends the text to out.
  void appendTo(std::string &out) const;
  bool isEmpty() const { return directory_ == nullptr && leaf_.isEmpty(); }
  // The directory part with its last "/" (empty for a name without "/"):
  // one text for all records of the directory.
  std::string_view directory() const { return directory_ ? std::string_view(*directory_) : std::string_view(); }
  const IString &leaf() const { return leaf_; }

private:
  // Interned for the life of the process; null when the name holds no "/".
  const std::string *directory_ = nullptr;
  IString leaf_;
};

// InternedText: a short text that many records share (a file type), held
// once for the process like RecordName's directories; a record keeps a
// pointer to it (8 bytes where a string takes 32).
class InternedText {
public:
  InternedText() = default;
  explicit InternedText(std::string_view text) { assign(text); }

  void assign(std::string_view text);
  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  IString text() const { return text_ ? IString(*text_) : IString(); }

private:
  // Null for the empty text.
  const std::string *text_ = nullptr;
};

}  // namespace kvt::catalog
