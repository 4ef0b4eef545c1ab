#pragma once

// The check line that ends a catalogue this suite writes, and its check
// by a reading through a window of the file or of a whole file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/digest.h"
#include "platform/os/parallel.h"
#include "platform/os/textfile.h"

namespace kvt::catalog {

// The last line of a catalogue that this suite writes: the SHA-256 of every
// byte before it. Readers that stop after the records never see it; a file
// without it is read as before. A file written in place and cut short by a
// kill keeps another writing's last line, which then does not match.
constexpr const char *kCheckKey = "[catalogCheck]";

// The digest the check line of the catalogue file at path names, read from
// the file's end alone; none when its last line is no check line or the
// file cannot be read. Opened as a reading opens it (a killed writer in
// place leaves the text before it).
std::optional<std::string> namedCheckDigest(const std::filesystem::path &path);
// The same, given only when every byte before that line gives it: the file
// is one whole writing of the text it names. Once stop (when given) is
// set, none, without reading on.
std::optional<std::string> checkedDigest(const std::filesystem::path &path,
                                         const std::atomic<bool> *stop = nullptr);

// The check line at the end of a catalogue read through a window: the
// bytes the window drops are hashed on a thread of their own while the
// records are read, the rest once they have been.
class CheckLine {
public:
  explicit CheckLine(kvt::os::TextWindow &window) : window_(window)
  {
    window_.released = [this](std::string_view bytes) { take(bytes); };
  }
  ~CheckLine() { window_.released = nullptr; }
  CheckLine(const CheckLine &) = delete;
  CheckLine &operator=(const CheckLine &) = delete;

  // Reads the rest of the file after the records, which end at recordsEnd
  // in the window. True when its last line is no check line, or when that
  // line follows the records and matches them. failed: the rest could not
  // be read (reason says why).
  bool holds(std::size_t recordsEnd, bool &failed, std::string *reason)
  {
    const std::uint64_t end = window_.start() + recordsEnd;
    failed = !window_.holdAll(recordsEnd, reason);
    if (failed) return false;
    hashing_.reset();
    const std::string_view text = window_.text();
    const std::string_view records = text.substr(0, static_cast<std::size_t>(end - window_.start()));
    const std::string_view rest = text.substr(records.size());
    // The last line: the byte before the rest is an LF.
    std::size_t lineEnd = rest.size();
    if (lineEnd > 0 && rest[lineEnd - 1] == '\n') --lineEnd;
    if (lineEnd > 0 && rest[lineEnd - 1] == '\r') --lineEnd;
    const std::size_t lf = lineEnd == 0 ? std::string_view::npos : rest.rfind('\n', lineEnd - 1);
    const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
    const std::size_t keyLength = std::char_traits<char>::length(kCheckKey);
    if (rest.compare(lineStart, keyLength, kCheckKey) != 0) return true;
    if (lineStart != 0 || rest.back() != '\n') return false;
    // What the window has not dropped of the records.
    const std::size_t hashed = static_cast<std::size_t>(hashed_ - window_.start());
    digest_.update(records.data() + hashed, records.size() - hashed);
    return rest.compare(keyLength, lineEnd - keyLength, digest_.finish()) == 0;
  }

private:
  // Waits for the last piece, then hashes this one meanwhile: it stays as
  // it is until the window drops more. A small piece is hashed at once: a
  // thread's start costs more than hashing 64 KB.
  void take(std::string_view bytes)
  {
    constexpr std::size_t kHashedAtOnce = 64 << 10;
    hashing_.reset();
    hashed_ += bytes.size();
    if (bytes.size() < kHashedAtOnce)
      digest_.update(bytes.data(), bytes.size());
    else
      hashing_.emplace([this, bytes] { digest_.update(bytes.data(), bytes.size()); });
  }

  kvt::os::TextWindow &window_;
  kvt::os::Sha256 digest_;
  std::uint64_t hashed_ = 0;  // the bytes given to the digest, from the file's start
  // Last: destroyed, and so waited for, first.
  std::optional<kvt::os::BackgroundCall> hashing_;
};

}  // namespace kvt::catalog
