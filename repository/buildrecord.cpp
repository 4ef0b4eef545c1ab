/*
 * Writes a build's three digests as five lines of text and reads them back. The reader takes only
 * the exact form save gives, so a cut or lengthened record counts as none. save does not check the
 * digests: a record with an empty one is written, but load refuses it.
 */
#include "repository/buildrecord.h"

#include <string_view>

#include "platform/os/textfile.h"
#include "repository/cacherecord.h"

namespace kvt::catalog {

namespace {

constexpr std::string_view kHeading = "catalogue-build 1";
constexpr kvt::os::TextLimits kLimits{256, 4096};

// The value of line "<name> <64 hex digits>".
bool value(std::string_view line, std::string_view name, std::string &out)
{
  // For "inputs" the line must have 6 + 1 + 64 = 71 characters. The size is tested first, which
  // keeps the index of the blank in range.
  if (!line.starts_with(name) || line.size() != name.size() + 1 + 64 || line[name.size()] != ' ')
    return false;
  out.assign(line.substr(name.size() + 1));
  // Capital hex digits are refused.
  for (const char c : out)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

}  // namespace

std::filesystem::path BuildRecord::pathFor(const std::filesystem::path &cacheDirectory)
{
  return cacheRecordPath(cacheDirectory, kvt::foundation::buildRecordSuffix);
}

std::optional<BuildRecord> BuildRecord::load(const std::filesystem::path &record)
{
  std::string text;
  if (!kvt::os::readTextFile(record, kLimits, text))
    return std::nullopt;
  std::string_view lines[5];
  // The lines are views into text, so text must outlive them; value copies the digests out.
  std::string_view rest = text;
  for (std::string_view &line : lines) {
    const std::size_t end = rest.find('\n');
    // Even "end" needs its line end.
    if (end == std::string_view::npos)
      return std::nullopt;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  BuildRecord read;
  if (!rest.empty() || lines[0] != kHeading || !value(lines[1], "inputs", read.inputs) ||
      !value(lines[2], "stamps", read.stamps) || !value(lines[3], "catalogue", read.catalogue) || lines[4] != "end")
    return std::nullopt;
  return read;
}

bool BuildRecord::save(const std::filesystem::path &record) const
{
  const std::string text = std::string(kHeading) + "\ninputs " + inputs + "\nstamps " + stamps + "\ncatalogue " +
                           catalogue + "\nend\n";
  return saveCacheRecord(record, text);
}

}  // namespace kvt::catalog
