// The profile store over fuzzed store files: each input is the text of a
// store file. What the parser keeps of it is written out and read again and
// must come back the same, value for value; every text value that reads as
// a window rectangle comes back from the rectangle's own text; and a change
// through the store (a rectangle saved as text, as the programs save their
// windows' places) keeps every other key of the file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/aprofileobject.h"
#include "fuzz/fuzztarget.h"
#include "platform/os/profilestore.h"
#include "support/tempdir.h"

namespace profilestore_fuzz {

using Store = kvt::os::ProfileStore;

[[noreturn]] void fail(const char *what)
{
  std::fprintf(stderr, "profile store: %s\n", what);
  std::abort();
}

bool sameDocument(const Store::Document &a, const Store::Document &b)
{
  if (a.applications.size() != b.applications.size()) return false;
  for (std::size_t i = 0; i < a.applications.size(); ++i) {
    const auto &x = a.applications[i], &y = b.applications[i];
    if (x.name != y.name || x.entries.size() != y.entries.size()) return false;
    for (std::size_t j = 0; j < x.entries.size(); ++j)
      if (x.entries[j].key != y.entries[j].key || !(x.entries[j].value == y.entries[j].value)) return false;
  }
  return true;
}

// The document without key of application.
Store::Document without(Store::Document document, std::string_view application, std::string_view key)
{
  if (Store::Document::Application *app = document.find(application))
    std::erase_if(app->entries, [&](const Store::Document::Entry &entry) { return entry.key == key; });
  std::erase_if(document.applications,
                [&](const Store::Document::Application &app) { return app.name == application && app.entries.empty(); });
  return document;
}

KVT_FUZZ_TARGET(profile_store)
{
  static kvt::test::TempDir dir;
  const std::string text(reinterpret_cast<const char *>(data), size);
  const Store::Document document = Store::parse(text);
  const std::string written = Store::serialise(document);
  if (!sameDocument(Store::parse(written), document)) fail("a document written out reads back otherwise");
  if (Store::serialise(Store::parse(written)) != written) fail("a document written twice differs");

  for (const auto &app : document.applications)
    for (const auto &entry : app.entries) {
      IRectangle r;
      if (entry.value.kind != Store::Kind::Text || !AProfileObject::rectangleFromText(entry.value.bytes, r)) continue;
      IRectangle again;
      if (!AProfileObject::rectangleFromText(AProfileObject::rectangleText(r), again) || !(again == r))
        fail("a rectangle does not come back from its text");
    }

  // Through the store's file: a rectangle saved as text keeps the rest.
  std::ofstream(dir.path() / "Fuzz.profile", std::ios::binary | std::ios::trunc) << text;
  Store store("Fuzz", dir.path());
  (void)store.applicationNames();
  const IRectangle place(-5, 7, 1024, 768);
  if (!store.setText("Windows", "Place", AProfileObject::rectangleText(place))) return 0;
  std::ifstream in(dir.path() / "Fuzz.profile", std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const Store::Document changed = Store::parse(after);
  IRectangle stored;
  const auto value = store.text("Windows", "Place");
  if (!value || !AProfileObject::rectangleFromText(*value, stored) || !(stored == place))
    fail("the saved rectangle does not read back");
  if (!sameDocument(without(changed, "Windows", "Place"), without(document, "Windows", "Place")))
    fail("a change lost or changed another key");
  return 0;
}

}  // namespace profilestore_fuzz
