// The bounded text reader over fuzzed files and bounds: each input is two
// bytes of line bound, two bytes of file bound, then the file's bytes. The
// reader's answer is held to an oracle of its bounds: a file over its
// bound is refused as too large; else one with a line (the bytes before an
// LF, or the last bytes) over its bound is refused at that line; else the
// file comes back byte for byte. A refusal leaves the text empty and says
// which bound was passed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzztarget.h"
#include "platform/os/textfile.h"
#include "support/tempdir.h"

namespace textreader_fuzz {

enum class Expected { Text, FileTooLarge, LineTooLong };

Expected oracle(const std::string &bytes, const kvt::os::TextLimits &limits)
{
  if (bytes.size() > limits.file) return Expected::FileTooLarge;
  std::size_t line = 0;
  for (char c : bytes) {
    if (c == '\n') {
      line = 0;
      continue;
    }
    if (++line > limits.line) return Expected::LineTooLong;
  }
  return Expected::Text;
}

[[noreturn]] void fail(const char *what, const std::string &reason)
{
  std::fprintf(stderr, "text reader: %s (reason \"%s\")\n", what, reason.c_str());
  std::abort();
}


KVT_FUZZ_TARGET(text_reader)
{
  static kvt::test::TempDir dir;
  if (size < 4) return 0;
  kvt::os::TextLimits limits;
  limits.line = static_cast<std::size_t>(data[0] | data[1] << 8);
  limits.file = static_cast<std::uint64_t>(data[2] | data[3] << 8);
  const std::string bytes(reinterpret_cast<const char *>(data + 4), size - 4);
  const std::filesystem::path file = dir.path() / "text";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  std::string out = "left over";
  std::string reason;
  const bool read = kvt::os::readTextFile(file, limits, out, &reason);
  switch (oracle(bytes, limits)) {
  case Expected::Text:
    if (!read) fail("refused a text within its bounds", reason);
    if (out != bytes) fail("gave other bytes than the file's", reason);
    if (!reason.empty()) fail("gave a reason with its text", reason);
    break;
  case Expected::FileTooLarge:
    if (read || !out.empty()) fail("took a file over its bound", reason);
    if (reason.find("larger than") == std::string::npos) fail("named another fault than the file's size", reason);
    break;
  case Expected::LineTooLong:
    if (read || !out.empty()) fail("took a line over its bound", reason);
    if (reason.find("line longer than") == std::string::npos) fail("named another fault than the line's", reason);
    break;
  }
  return 0;
}

}  // namespace textreader_fuzz
