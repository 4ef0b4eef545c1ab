#pragma once

// The source tree's top, for tests that read the project's own files (the
// guide, the string table's data, the fuzz corpus, the test peers). It is
// defined in one generated file, so no other object carries the tree's path
// and a compiler cache serves them to every checkout.

namespace kvt::test {

extern const char *const sourceDir;

} // namespace kvt::test
