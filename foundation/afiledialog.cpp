/*
 * Runs a platform file dialog in the constructor and keeps its outcome for the accessors. The
 * initial file name decides between a directory and a file dialog, and in the first case
 * dialogType and filter are not used.
 */
#include "foundation/afiledialog.h"

#include <string>

#include "platform/ui/ifiledialog.h"

namespace {

// The initial name of callers that ask for a directory.
constexpr const char *anyFileName = "-.-";

}  // namespace

std::vector<std::pair<IString, IString>> AFileDialog::filterPairs(const IString &filter)
{
  std::vector<std::pair<IString, IString>> pairs;
  const std::string text = filter.str();
  if (text.empty()) return pairs;
  // The text names its own separator: "A|*.a|B|*.b|" splits at "|" into four parts, which make two
  // pairs. A last part without a partner is dropped.
  const char separator = text.back();
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

AFileDialog::AFileDialog(type dialogType, IWindow *owner, const IString &title, const IString &fileName,
                         const IString &directory, const IString &filter)
    : fileName_(fileName)
{
  const bool forDirectory = fileName == anyFileName;
  IFileDialog::Settings settings;
  settings.title = title;
  settings.initialDirectory = directory;
  if (forDirectory) {
    settings.type = IFileDialog::directory;
  } else {
    settings.type = dialogType == openExisting ? IFileDialog::openExisting
                    : dialogType == open       ? IFileDialog::open
                                               : IFileDialog::save;
    settings.fileName = fileName;
    settings.filters = filterPairs(filter);
  }
  IFileDialog dialog(owner, settings);
  // Leaving here keeps the initial name, with result_ and offset_ at 0.
  if (!dialog.pressedOK() || dialog.fileName().isEmpty()) return;

  std::string chosen = dialog.fileName().str();
  if (forDirectory) {
    // "/home/user" becomes "/home/user/-.-" and offset_ 11, so directory() gives "/home/user/".
    // The test keeps "/" from becoming "//-.-".
    if (chosen.back() != '/') chosen += '/';
    chosen += anyFileName;
  }
  const size_t slash = chosen.rfind('/');
  offset_ = slash == std::string::npos ? 0 : slash + 1;
  fileName_ = IString(std::move(chosen));
  result_ = 1;
}

AFileDialog::~AFileDialog() = default;

IString AFileDialog::directory() const
{
  if (!result_) return IString();
  return IString(fileName_.str().substr(0, offset_));
}
