// Event ids the layer dispatches besides those of IWindow::EventId.
#pragma once

namespace kvt::ui {
constexpr unsigned long eventSetFocus = 0x0007;
constexpr unsigned long eventKillFocus = 0x0008;
constexpr unsigned long eventChar = 0x0102;
constexpr unsigned long eventTimer = 0x0113;
constexpr unsigned long eventMenuShowing = 0x0117;
constexpr unsigned long eventMouseClick = 0x0201;
constexpr unsigned long eventContextMenu = 0x007B;
} // namespace kvt::ui
