#pragma once

// Opening a document in another program: the help viewer, or the program
// that the desktop associates with the document's type.
//
// The help viewer is the program named by the key "helpViewer" of the
// application "Vaskline" in the profile store, read at each call ("dorod"
// when the key is empty or absent). Its arguments are the help book and,
// when the document names one after a blank, the topic as one argument.
// When no help viewer is set and the default is not installed, the help is
// the suite's installed guide, opened as any other document.
// Any other document opens with the program of its desktop association
// (MIME type, default desktop entry, its Exec line), the document as one
// argument. Programs start detached, with an argument vector, never through
// a shell: the viewer outlives the suite and no character of the document
// can change what runs.

#include "platform/base/istring.h"

// The viewer name that asks for the help viewer (case counts).
inline constexpr const char *helpViewerName = "DOROD";

// Starts the viewer and returns at once: 0 when it was started, 2 when not,
// after the user was shown why.
int callViewer(const IString &document, const IString &viewer);

// Where an installed document of the suite lies: the documents directory
// (share/doc/vask) of the prefix whose bin directory holds the programs. The
// build tree has the same layout.
IString installedDocumentPath(const IString &programDirectory, const IString &name);

// The command line that would open file (a path, or a bare extension such
// as ".htm"): program and arguments joined by blanks, program first. Empty
// when some step of the look-up finds nothing; the trace tells which.
IString getViewingApplication(const IString &file);
