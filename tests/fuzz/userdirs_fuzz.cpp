// user-dirs.dirs over fuzzed files: each input is the text of the file,
// read for XDG_DOWNLOAD_DIR as userDirsValue reads it. A value is the home
// or an absolute path, and an assignment the harness puts last, written
// as the format writes one, always wins.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "platform/os/paths.h"

namespace userdirs_fuzz {

// value quoted as xdg-user-dirs-update writes it: "\", "\"", "$" and "`"
// escaped.
std::string userDirsQuoted(std::string_view value)
{
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}


KVT_FUZZ_TARGET(user_dirs)
{
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string home = "/home/someone";
  const std::string value = kvt::os::userDirsValue(text, "XDG_DOWNLOAD_DIR", home);
  if (!value.empty() && value.front() != '/') {
    std::fprintf(stderr, "user-dirs value not absolute: %s\n", value.c_str());
    std::abort();
  }
  // The last line decides: a path of the input's first bytes (no line end
  // in it), below $HOME.
  std::string name = text.substr(0, std::min<std::size_t>(text.size(), 16));
  for (char &c : name)
    if (c == '\n' || c == '\0') c = '_';
  const std::string last = "\nXDG_DOWNLOAD_DIR=" + userDirsQuoted("$HOME/" + name) + "\n";
  // "$HOME" itself stays unescaped as the format writes it.
  std::string line = last;
  line.replace(line.find("\\$HOME"), 6, "$HOME");
  const std::string again = kvt::os::userDirsValue(text + line, "XDG_DOWNLOAD_DIR", home);
  if (again != home + "/" + name) {
    std::fprintf(stderr, "user-dirs last assignment lost: got \"%s\" for \"%s\"\n", again.c_str(), name.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace userdirs_fuzz
