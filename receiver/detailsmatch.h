#pragma once
// A found text in a details-view container: the first column whose shown
// text holds it (without regard to case) is scrolled into view.
#include <optional>

#include "platform/base/ipoint.h"
#include "platform/base/istring.h"

class ICnrCtl;
class ICnrObj;

namespace kvt::receiver {

// The centre of the match once scrolled into view, in the container's
// coordinates; none when no column shows the text or the object has no row.
std::optional<IPoint> scrollToDetailsMatch(ICnrCtl &container, const IString &text, ICnrObj *object);

} // namespace kvt::receiver
