#pragma once
// The receiver's viewer start: Open and the help commands start the viewer
// with a document through one starter, which tests may replace.
#include <functional>

#include "platform/base/istring.h"

// What Open starts: callViewer with the document and the viewer name;
// tests record the calls instead.
using ViewerStarter = std::function<int(const IString &document, const IString &viewer)>;
void setViewerStarter(ViewerStarter starter);
// Starts a viewer through the starter that tests may set.
int startReceiverViewer(const IString &document, const IString &viewer);
