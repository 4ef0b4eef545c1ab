#pragma once

// The screens of the window system, for placing windows whose position was
// stored in an earlier run, perhaps on other screens.

#include "platform/base/irectangle.h"

#include <vector>

namespace kvt::ui {

// The screens attached now, in desktop coordinates (origin at the lower
// left of the primary screen, as top-level windows are placed). Without a
// window system, one screen of the desktop's size.
std::vector<IRectangle> screenRectangles();

// Whether rect lies whole on one of the screens attached now: a window
// placed there is seen whole, and is no larger than that screen.
bool liesOnAScreen(const IRectangle &rect);

} // namespace kvt::ui
