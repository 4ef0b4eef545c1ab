#pragma once
// The receiver's entry functions. Both run in passes: read the descriptor
// into a fresh package, build the views with a new controller, run the
// message loop of the calling thread; Open another source and Refresh run
// another pass.
class ARepository;

// A run of its own on the program's primary thread: its own profile per
// pass, the icon and the national-language object. Returns 0; a descriptor
// that cannot be read ends the program with status 1 (no window shown, the
// profile not written).
int mainVASK(int argc, char **argv);
// Inside the librarian, on the installation job's thread, with the
// librarian's profile (library management set). Returns 0, also when the
// descriptor cannot be read.
int mainLibraryManagement(ARepository *repository);
