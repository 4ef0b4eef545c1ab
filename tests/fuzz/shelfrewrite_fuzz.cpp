// The host shelf rewrite over fuzzed shelves: the first byte chooses the
// rules (data-set names on or off, a new title, a catalogue that knows
// some names), the rest is the shelf. Every line written must end with
// CR LF and hold no other line end.
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzztarget.h"
#include "transfer/shelfrewrite.h"

KVT_FUZZ_TARGET(shelf_rewrite)
{
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string shelf(reinterpret_cast<const char *>(data) + 1, size - 1);
  auto rules = kvt::transfer::shelfRewriteRules(choice & 1, (choice & 2) ? "'KVT.SHELVES'" : "kvt.books",
                                                (choice & 4) ? "" : "'pre.fix'");
  rules.titleUpdated = choice & 8;
  rules.title = (choice & 16) ? "A new title" : "";
  if (choice & 32)
    rules.catalogName = [](const IString &key) { return key.length() % 2 ? IString("'KVT.HELD." + key + "'") : IString(); };
  std::istringstream in(shelf);
  std::string out;
  bool inputFailed = false;
  const bool done = kvt::transfer::rewriteShelf(
      rules, in,
      [&](const std::string &chunk) {
        out += chunk;
        return !(choice & 64) || out.size() < 4096;  // a sink that gives up
      },
      inputFailed);
  if (done && !out.empty()) {
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) std::abort();
      if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) std::abort();
    }
  }
  return 0;
}
