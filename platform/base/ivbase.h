#pragma once

#include "platform/base/istandardnotifier.h"

// IVBase: the base of non-visual parts; a standard notifier.
class IVBase : public IStandardNotifier {};
