// Points where the test support looks in.
#pragma once

#include <functional>

class IFrameWindow;
class IMessageBox;

namespace kvt::ui {

// Called on the owner thread when a frame begins a modal run (after it was
// shown, before the nested loop runs).
using ModalHook = std::function<void(IFrameWindow &)>;
void setModalHook(ModalHook hook);
ModalHook modalHook();

} // namespace kvt::ui
