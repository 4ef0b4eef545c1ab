// Volume labels of mounted file systems and of CD images.
#pragma once

#include "platform/os/mounttable.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kvt::os {

// The volume identifier of the ISO 9660 primary volume descriptor of a
// device or image file, trailing blanks removed. Empty when the file cannot
// be read or holds no such descriptor.
std::optional<std::string> readIsoVolumeLabel(const std::filesystem::path &deviceOrImage);

// The label of a mounted file system: the name under which the device
// appears in byLabelDirectory (udev's /dev/disk/by-label, \xHH escapes
// decoded); else, for a CD file system, the label read from its device.
// Empty text when no label can be found.
std::string volumeLabel(const MountEntry &entry,
                        const std::filesystem::path &byLabelDirectory = "/dev/disk/by-label");

// As volumeLabel, but tells a file system read without a label (empty text)
// from one whose label cannot be read (no value: no device, no disc).
std::optional<std::string> readVolumeLabel(const MountEntry &entry,
                                           const std::filesystem::path &byLabelDirectory = "/dev/disk/by-label");

} // namespace kvt::os
