// The names of the layer's temporaries: ".TARGET.kvt-xxxxxxxx-MAKER" beside
// their target (temporaries.h says what they are for and who removes
// them). A unit of its own, so that the removals (renames.h) can make a
// probe of that rule without the temporaries' sweeps.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kvt::os::prim {

inline constexpr std::string_view kTempInfix = ".kvt-";
inline constexpr std::size_t kSuffixLength = 8;

// A name for a new temporary beside target.
std::filesystem::path temporaryNameFor(const std::filesystem::path &target);

} // namespace kvt::os::prim
