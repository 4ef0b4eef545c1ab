/*
 * Names the build of the loaded module that holds a given address. dl_iterate_phdr hands each
 * module to visit, which shares one Search with codeIdentity, fills it for the module that matches
 * and ends the walk. The result is the module's GNU build ID in hex or, without one, a string made
 * from its file's stamp; it is empty when no module matches or the file gives no stamp.
 */
#include "platform/os/codeidentity.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

#include "platform/os/filestamp.h"

namespace kvt::os {

namespace {

struct Search {
  std::uintptr_t address = 0;
  bool found = false;
  std::string name;
  std::string buildId;
};

std::uintptr_t alignUp(std::uintptr_t value, std::uintptr_t alignment)
{
  // The mask needs a power of two: 13 aligned to 4 gives 16. An alignment of 0 or 1 leaves the
  // value as it is.
  return alignment <= 1 ? value : (value + alignment - 1) & ~(alignment - 1);
}

// The build ID among the notes of one PT_NOTE segment, else empty.
std::string buildIdIn(std::uintptr_t at, std::uintptr_t size, std::uintptr_t alignment)
{
  static const char hex[] = "0123456789abcdef";
  alignment = alignment == 8 ? 8 : 4;
  const std::uintptr_t end = at + size;
  // A note is a 12-byte header, the name and the descriptor, the latter two padded. With a 4-byte
  // name and a 20-byte descriptor at offset 0, the name starts at 12, the descriptor at 16 and the
  // next note at 36.
  while (at + sizeof(ElfW(Nhdr)) <= end) {
    const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(at);
    const std::uintptr_t name = at + sizeof(ElfW(Nhdr));
    const std::uintptr_t desc = alignUp(name + note->n_namesz, alignment);
    const std::uintptr_t next = alignUp(desc + note->n_descsz, alignment);
    if (desc + note->n_descsz > end)
      break;
    // The name size of 4 counts the terminating NUL, which memcmp compares as well.
    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
        std::memcmp(reinterpret_cast<const char *>(name), "GNU", 4) == 0) {
      std::string id;
      const auto *bytes = reinterpret_cast<const unsigned char *>(desc);
      for (std::size_t i = 0; i < note->n_descsz; ++i) {
        id.push_back(hex[bytes[i] >> 4]);
        id.push_back(hex[bytes[i] & 15]);
      }
      return id;
    }
    at = next;
  }
  return {};
}

int visit(dl_phdr_info *info, std::size_t, void *data)
{
  auto &search = *static_cast<Search *>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    // p_memsz also covers zero-filled data that has no bytes in the file, so an address there
    // still finds its module.
    holds = segment.p_type == PT_LOAD && search.address >= start && search.address < start + segment.p_memsz;
  }
  if (!holds)
    return 0;
  search.found = true;
  search.name = info->dlpi_name ? info->dlpi_name : "";
  for (int i = 0; i < info->dlpi_phnum && search.buildId.empty(); ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_NOTE)
      search.buildId = buildIdIn(info->dlpi_addr + segment.p_vaddr, segment.p_memsz, segment.p_align);
  }
  // A non-zero return stops dl_iterate_phdr; the 0 above moves it on to the next module.
  return 1;
}

} // namespace

std::optional<std::string> codeIdentity(const void *address)
{
  Search search;
  search.address = reinterpret_cast<std::uintptr_t>(address);
  ::dl_iterate_phdr(visit, &search);
  if (!search.found)
    return std::nullopt;
  if (!search.buildId.empty())
    return search.buildId;
  // The program itself is listed without a name.
  const std::filesystem::path file =
      search.name.empty() ? std::filesystem::path("/proc/self/exe") : std::filesystem::path(search.name);
  const std::optional<FileStamp> stamp = fileStampAt(file);
  if (!stamp)
    return std::nullopt;
  // The "file " prefix keeps this form apart from a build ID, which holds hex digits only.
  return "file " + std::to_string(stamp->device) + ' ' + std::to_string(stamp->inode) + ' ' +
         std::to_string(stamp->size) + ' ' + std::to_string(stamp->writeNs) + ' ' + std::to_string(stamp->changeNs);
}

} // namespace kvt::os
