#pragma once

// Texts of the trace window: how its field is kept within bounds, and the
// masking that keeps passwords out of the window and of kvttrace.txt.

#include <cstddef>

#include "platform/base/istring.h"

namespace kvt::foundation {

// The file that keeps the previous run's trace beside the trace file at
// path: "kvttrace.txt" gives "kvttrace.old.txt".
IString olderTracePath(const IString &path);

// The trace field holds at most about this many characters of the trace.
inline constexpr std::size_t traceFieldLimit = 40000;

// The field's text once `added` has arrived: field followed by added; when
// that is longer than traceFieldLimit, the marker, CR LF and the last
// traceFieldLimit + 1 characters of it, so one marker line stays on top
// however often the text is cut.
IString traceFieldText(const IString &field, const IString &added, const IString &marker);

// The text with the argument of every line whose first word is PASS or ACCT
// (any letter case) replaced by one "*" per character. A text that is masked
// already comes back unchanged.
IString maskTraceSecrets(const IString &text);

}  // namespace kvt::foundation
