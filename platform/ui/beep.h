#pragma once

namespace kvt {

// Sounds the system's bell (the window system knows no pitch or length).
void beep(unsigned long frequencyHz = 1000, unsigned long durationMs = 100);

} // namespace kvt
