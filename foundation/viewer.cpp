#include "foundation/viewer.h"

#include <string>
#include <vector>

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/os/association.h"
#include "platform/os/iprofile.h"
#include "platform/os/oserror.h"
#include "platform/os/process.h"
#include "platform/os/profilestore.h"

namespace {

constexpr unsigned long startErrorText = 10225;
constexpr unsigned long helpViewerErrorText = 10226;
constexpr const char *defaultHelpViewer = "dorod";

IString configuredHelpViewer()
{
  try {
    IProfile profile("QVX");
    if (profile.containsKeyName("helpViewer", "Vaskline")) {
      const IString name = IString::stripBlanks(profile.elementWithKey("helpViewer", "Vaskline"));
      if (!name.isEmpty()) return name;
    }
  } catch (const IException &e) {
    debug_file << "callViewer() profile not available: " << e.text() << std::endl;
  }
  return defaultHelpViewer;
}

IString joined(const std::vector<std::string> &command)
{
  std::string line;
  for (const std::string &word : command) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return IString(std::move(line));
}

// The message of a program that could not be started. The command is an
// argument, never part of the format.
void showStartFailure(unsigned long code, const IString &commandLine)
{
  if (code == 0) {
    showErrorMessage("%s", ("Could not start Viewer - " + commandLine).str().c_str());
    return;
  }
  // Text 10225 holds one "%d" for the code; it is filled in here rather
  // than used as a format, so the command can hold any character.
  std::string text = getResourceString(startErrorText).str();
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(code));
  showErrorMessage("%s", (text + " - " + commandLine.str()).c_str());
}

// The help viewer's failure says which setting names it: the suite has
// none of its own.
void showHelpViewerFailure(unsigned long code, const std::string &viewer)
{
  const std::string store = (kvt::os::ProfileStore::defaultDirectory() / "QVX.profile").string();
  std::string text = getResourceString(helpViewerErrorText).str();
  // The placeholders in order: the viewer, the code, the settings file.
  std::size_t at = 0;
  for (const std::string &value : {viewer, std::to_string(code), store}) {
    at = text.find('%', at);
    if (at == std::string::npos || at + 1 >= text.size()) break;
    text.replace(at, 2, value);
    at += value.size();
  }
  showErrorMessage("%s", text.c_str());
}

int start(const std::vector<std::string> &command, bool help = false)
{
  const IString commandLine = joined(command);
  debug_file << "callViewer() starting: " << commandLine << std::endl;
  if (!kvt::os::startDetached(command)) {
    const unsigned long code = kvt::os::lastError();
    debug_file << "callViewer() start failed, error " << code << std::endl;
    if (help) showHelpViewerFailure(code, command.front());
    else showStartFailure(code, commandLine);
    return 2;
  }
  return 0;
}

// The help viewer's argument vector for a document "BOOK topic...".
std::vector<std::string> helpViewerCommand(const IString &document)
{
  std::vector<std::string> command{configuredHelpViewer().str()};
  const std::string text = IString::stripBlanks(document).str();
  const size_t blank = text.find(' ');
  command.push_back(text.substr(0, blank));
  if (blank != std::string::npos) {
    const size_t topic = text.find_first_not_of(' ', blank);
    if (topic != std::string::npos) command.push_back(text.substr(topic));
  }
  return command;
}

}  // namespace

int callViewer(const IString &document, const IString &viewer)
{
  if (viewer == helpViewerName) return start(helpViewerCommand(document), true);
  const auto command = kvt::os::viewerCommand(document.str());
  if (!command) {
    showErrorMessage("No viewer is associated with %s", document.str().c_str());
    return 2;
  }
  return start(*command);
}

IString getViewingApplication(const IString &file)
{
  const char *const where = "common::getViewingApplication() ";
  const auto mimeType = kvt::os::mimeTypeForName(file.str());
  debug_file << where << "MIME type = " << (mimeType ? *mimeType : "(none)") << std::endl;
  if (!mimeType) return IString();
  const auto id = kvt::os::defaultApplicationId(*mimeType);
  debug_file << where << "default application = " << (id ? *id : "(none)") << std::endl;
  if (!id) return IString();
  const auto entry = kvt::os::findDesktopEntry(*id);
  debug_file << where << "desktop entry = " << (entry ? entry->string() : "(none)") << std::endl;
  if (!entry) return IString();
  const auto command = kvt::os::desktopEntryCommand(*entry, file.str());
  if (!command) {
    debug_file << where << "desktop entry has no usable Exec line" << std::endl;
    return IString();
  }
  const IString result = joined(*command);
  debug_file << where << "returned command = " << result << std::endl;
  return result;
}
