/*
 * Passes a viewer start to the starter that was set, or to callViewer while none is set.
 */
#include "receiver/viewerstarter.h"

#include "foundation/viewer.h"

namespace {

ViewerStarter &viewerStarter()
{
  static ViewerStarter starter;
  return starter;
}

int startViewer(const IString &document, const IString &viewer)
{
  // An empty starter tests false, so setting an empty one restores callViewer.
  if (viewerStarter()) return viewerStarter()(document, viewer);
  return callViewer(document, viewer);
}

} // namespace

void setViewerStarter(ViewerStarter starter) { viewerStarter() = std::move(starter); }
int startReceiverViewer(const IString &document, const IString &viewer) { return startViewer(document, viewer); }
