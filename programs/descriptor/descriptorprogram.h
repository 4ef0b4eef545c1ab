#pragma once

// The descriptor program: the descriptor window (ADescriptor, mode 1) and
// its message loop.

#include <functional>
#include <memory>

#include "descriptor/adescriptor.h"

namespace kvt::programs {

using DescriptorFactory = std::function<std::unique_ptr<ADescriptor>()>;

// The program's window: mode 1, id 15000, no parent, the desktop as owner,
// the window's default rectangle, style and title.
std::unique_ptr<ADescriptor> makeDescriptorWindow();

// Builds and completes the window with the retry loop; null after Cancel.
std::unique_ptr<ADescriptor> buildDescriptorWindow(const DescriptorFactory &factory = makeDescriptorWindow);

// The program's entry: shows the window and runs the message loop until the
// window is closed. Returns 0.
int descriptorProgram(int argc, char **argv, const DescriptorFactory &factory = makeDescriptorWindow);

} // namespace kvt::programs
