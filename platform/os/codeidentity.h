// What tells one build of the program's code from another.
#pragma once

#include <optional>
#include <string>

namespace kvt::os {

// The identity of the loaded program or library that holds the code at
// address: its GNU build ID as hex digits (the same for the same code, new
// for any change of it), as the code in memory carries it, so a file
// replaced on disk since the program started does not change it. Where the
// object carries none, "file " and the stamp its file has now. None when
// address lies in no loaded object.
std::optional<std::string> codeIdentity(const void *address);

} // namespace kvt::os
