/*
 * Finds a volume label in two steps: first by looking for a link in the by-label directory that
 * leads to the mounted device, then, for the two CD types, by reading the descriptors on the
 * device itself. volumeLabel is a thin layer over readVolumeLabel that turns a missing value into
 * empty text, so both share one search.
 */
#include "platform/os/volumelabel.h"

#include "platform/base/hexdigit.h"
#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvt::os {

namespace fs = std::filesystem;

namespace {

constexpr off_t kSectorSize = 2048;
constexpr off_t kFirstDescriptorSector = 16;
constexpr int kMaxDescriptors = 32;

// udev writes unsafe bytes of a label as \xHH.
std::string decodeUdevName(const std::string &name)
{
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // The bound makes sure that both digits exist; a malformed escape is copied as it stands. \x20
    // gives 2 * 16 + 0 = 32, a blank, and i skips the other three characters.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int hi = hexDigitValue(name[i + 2]), lo = hexDigitValue(name[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    out += name[i];
  }
  return out;
}

} // namespace

std::optional<std::string> readIsoVolumeLabel(const fs::path &deviceOrImage)
{
  UniqueFd fd(::open(deviceOrImage.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.isValid()) {
    failWithErrno(errno);
    return std::nullopt;
  }
  // The descriptors follow one another from sector 16 up to the terminator
  // (type 255); the primary one (type 1) is normally the first.
  unsigned char sector[kSectorSize];
  for (int i = 0; i < kMaxDescriptors; ++i) {
    // The first descriptor is read at 16 * 2048 = 32768, the next at 34816.
    const off_t offset = (kFirstDescriptorSector + i) * kSectorSize;
    ssize_t n = ::pread(fd.get(), sector, sizeof sector, offset);
    // A short or failed read or a missing signature ends the search, which then fails as not
    // ready.
    if (n != static_cast<ssize_t>(sizeof sector) || std::memcmp(sector + 1, "CD001", 5) != 0)
      break;
    if (sector[0] == 255)
      break;
    if (sector[0] != 1)
      continue;
    std::string label(reinterpret_cast<const char *>(sector + 40), 32);
    // The field has a fixed 32 bytes; one holding just blanks becomes empty text, which is still a
    // success.
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
      label.pop_back();
    succeed();
    return label;
  }
  failWithCode(KVT_ERROR_NOT_READY);
  return std::nullopt;
}

std::string volumeLabel(const MountEntry &entry, const fs::path &byLabelDirectory)
{
  return readVolumeLabel(entry, byLabelDirectory).value_or(std::string());
}

std::optional<std::string> readVolumeLabel(const MountEntry &entry, const fs::path &byLabelDirectory)
{
  std::error_code ec;
  if (entry.device.starts_with("/")) {
    // Both sides are resolved, so a device given through a link still matches.
    const fs::path device = fs::weakly_canonical(entry.device, ec);
    for (fs::directory_iterator it(byLabelDirectory, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code linkError;
      const fs::path target = fs::weakly_canonical(it->path(), linkError);
      if (!linkError && target == device)
        return decodeUdevName(it->path().filename().string());
    }
    if (entry.type == "iso9660" || entry.type == "udf") {
      return readIsoVolumeLabel(entry.device);
    }
  }
  return std::nullopt;
}

} // namespace kvt::os
