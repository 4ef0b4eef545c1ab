#pragma once

// The librarian's entry: sets the foundation's globals, builds and fills
// the main window, runs the message loop until the window is closed.
class ALibraryMainWindow;

// 0 after the window was closed; 1 a set-up elsewhere holds the list file;
// 2, 3, 4, ... the list file could not be read and the user cancelled.
int mainMGMT(int argc, char **argv);
// Writes the profile and frees the globals and the window.
void closeOut(ALibraryMainWindow *window);
// The update reminder (no command calls it).
void checkInstallPrompt();

namespace kvt::librarian {

// Whether the reminder prompts: d days since the librarian's program was
// written, s the stored count; both unsigned 32-bit, so a stored count
// above d makes the difference large.
bool installPromptDue(unsigned long d, unsigned long s);

} // namespace kvt::librarian
