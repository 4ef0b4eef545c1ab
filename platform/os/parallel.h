#pragma once

// Short runs of independent work on a few threads of their own.

#include <cstddef>
#include <functional>

namespace kvt::os {

// Calls body(i) once for each i below count, on at most maxThreads threads
// (the calling thread among them), and returns when every call has ended;
// all threads are joined. Each call must touch only what is its own. The
// first exception a call throws is thrown again here once the threads are
// joined; no new calls start after it. With one thread, or when no thread
// can be started, the calls run in order on the calling thread.
void forEachIndex(std::size_t count, unsigned maxThreads, const std::function<void(std::size_t)> &body);

}  // namespace kvt::os
