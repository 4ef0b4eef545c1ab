#pragma once

// Events: the signal through which the suite's threads hand work to each
// other, behind an opaque handle. Every event resets itself (a successful
// wait takes the signal, so one setEvent releases one waiter; a set before
// the wait is remembered) and starts not signalled. Results go to
// twdLastError (filehelpers.h) as each function says.

// A new event; null when none can be made. twdLastError: 0.
void *createEvent();
// True when signalled. twdLastError: 0, or 6 for an unknown handle.
int setEvent(void *event);
// True when reset to not signalled. twdLastError: 0, or 6 for an unknown handle.
int resetEvent(void *event);
// True when the event was signalled within timeoutMs (all bits set: no
// limit). twdLastError: 0 signalled, 258 timed out, all bits set failed
// (an unknown handle).
int waitEvent(void *event, unsigned long timeoutMs);
// As waitEvent, but coming back is no sign of life of the calling thread
// (IThread::activity): for a thread that looks for work once a frame while
// it waits for another thread's signal.
int pollEvent(void *event, unsigned long timeoutMs);
// True when the handle was closed. twdLastError: 1 closed, 0 not.
int closeEvent(void *event);

// Milliseconds of a monotonic clock (64 bits: differences never wrap).
unsigned long getTickCount();
