#pragma once

// RecordName: a record's nameInRepository held as its directory part,
// interned, and its last part. A catalogue's records name a few hundred
// directories between them; each directory's text is held once for the
// process, and a record keeps a pointer to it and its own leaf (most leaves
// fit in the CompactText's own bytes). The joined text is made on request.
//
// The directory part runs up to and including the last "/"; a name without
// "/" (a data set) is all leaf. Joining the two gives back the text as set,
// byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/istring.h"

namespace kvt::catalog {

// CompactText: a record's own text in 16 bytes, half a string's: up to 15
// bytes in place (most names, leaves and short titles), a longer text on
// the heap at its exact size. Copies copy the text.
class CompactText {
public:
  CompactText() noexcept { setInline(0); }
  explicit CompactText(std::string_view text) { make(text); }
  CompactText(const CompactText &other) { make(other.view()); }
  CompactText(CompactText &&other) noexcept
  {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.setInline(0);
  }
  CompactText &operator=(const CompactText &other)
  {
    if (this != &other) assign(other.view());
    return *this;
  }
  CompactText &operator=(CompactText &&other) noexcept
  {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.setInline(0);
    }
    return *this;
  }
  ~CompactText() { release(); }

  // text may lie in this text's own bytes.
  void assign(std::string_view text);
  std::string_view view() const
  {
    if (!onHeap()) return std::string_view(bytes_, tag());
    const char *bytes;
    std::uint32_t size;
    std::memcpy(&bytes, bytes_, sizeof bytes);
    std::memcpy(&size, bytes_ + sizeof bytes, sizeof size);
    return std::string_view(bytes, size);
  }
  IString text() const
  {
    const std::string_view v = view();
    return IString(v.data(), v.size());
  }
  bool isEmpty() const { return tag() == 0; }

private:
  static constexpr std::size_t kInline = 15;
  static constexpr unsigned char kOnHeap = 0xFF;

  unsigned char tag() const { return static_cast<unsigned char>(bytes_[kInline]); }
  bool onHeap() const { return tag() == kOnHeap; }
  void setInline(std::size_t size) { bytes_[kInline] = static_cast<char>(size); }
  // Fills the bytes from text; they hold nothing to free.
  void make(std::string_view text);
  void release() noexcept;

  // In place: the text, then its length in the last byte. On the heap: the
  // pointer, the 32-bit length, and kOnHeap in the last byte.
  alignas(8) char bytes_[kInline + 1];
};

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
  std::string_view leaf() const { return leaf_.view(); }

private:
  // Interned for the life of the process; null when the name holds no "/".
  const std::string *directory_ = nullptr;
  CompactText leaf_;
};

// FileTypes: a record's two types, its PC file type and its host file
// type. Types are few and go in few pairs: each pair is held once for the
// process like RecordName's directories, and a record keeps one pointer to
// its pair (8 bytes where two strings took 64).
class FileTypes {
public:
  FileTypes() = default;
  FileTypes(std::string_view pc, std::string_view host) { assign(pc, host); }

  void assign(std::string_view pc, std::string_view host);
  // Each leaves the other type as it is.
  void setPc(std::string_view pc);
  void setHost(std::string_view host);
  std::string_view pc() const { return pair_ && pair_->pc ? std::string_view(*pair_->pc) : std::string_view(); }
  std::string_view host() const { return pair_ && pair_->host ? std::string_view(*pair_->host) : std::string_view(); }

  // Each text interned, null for the empty text.
  struct Pair {
    const std::string *pc = nullptr;
    const std::string *host = nullptr;
  };

private:
  void assign(const Pair &wanted);

  // Null when both are empty.
  const Pair *pair_ = nullptr;
};

}  // namespace kvt::catalog
