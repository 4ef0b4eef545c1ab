#pragma once

// Programs of the build tree that tests start. Each test program that uses
// one gets it from a source generated for it (kvt_test_build_paths), so no
// other object carries the build directory's path and a compiler cache
// serves them to every checkout.

namespace kvt::test {

extern const char *const exitProgram;      // test_ui
extern const char *const windowHolder;     // test_programs
extern const char *const versionProgram;   // test_programs: kvtversw
extern const char *const receiverProgram;  // test_receiver
extern const char *const librarianProgram; // test_librarian: the driven build
extern const char *const notebookDriver;   // test_librarian

} // namespace kvt::test
