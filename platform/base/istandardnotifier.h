#pragma once

#include "platform/base/inotifier.h"

// IStandardNotifier: the ready-made notifier that non-visual parts derive
// from; it adds nothing to INotifier.
class IStandardNotifier : public INotifier {};
