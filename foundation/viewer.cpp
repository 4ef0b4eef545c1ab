#include "foundation/viewer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// The help viewer the user set, empty when none is set.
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
  return IString();
}

// Why a program did not start, in words: the system's text for its errno,
// else for the code the start left.
std::string startFailureReason(unsigned long code, int err)
{
  if (err == 0 && code == KVT_ERROR_FILE_NOT_FOUND) err = ENOENT;
  if (err == 0 && code == KVT_ERROR_ACCESS_DENIED) err = EACCES;
  return err != 0 ? std::strerror(err) : "error " + std::to_string(code);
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
void showStartFailure(unsigned long code, int err, const IString &commandLine)
{
  if (code == 0) {
    showErrorMessage("%s", ("Could not start Viewer - " + commandLine).str().c_str());
    return;
  }
  // Text 10225 holds one "%d" for the code; it is filled in here rather
  // than used as a format, so the command can hold any character.
  std::string text = getResourceString(startErrorText).str();
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(code));
  showErrorMessage("%s", (text + " - " + commandLine.str() + ": " + startFailureReason(code, err) + ".").c_str());
}

// The help viewer's failure says which setting names it (or that none is
// set and the default was tried) and why it did not start: the suite has
// no viewer of its own.
void showHelpViewerFailure(unsigned long code, int err, const std::string &viewer)
{
  const std::string store = (kvt::os::ProfileStore::defaultDirectory() / "QVX.profile").string();
  const std::string origin = configuredHelpViewer().isEmpty() ? "the default; the setting helpViewer is not set"
                                                              : "the setting helpViewer";
  std::string text = getResourceString(helpViewerErrorText).str();
  // The placeholders in order: the viewer, where it comes from, the
  // reason, the settings file.
  std::size_t at = 0;
  for (const std::string &value : {viewer, origin, startFailureReason(code, err), store}) {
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
    const int err = kvt::os::lastErrno();
    debug_file << "callViewer() start failed, error " << code << std::endl;
    if (help) showHelpViewerFailure(code, err, command.front());
    else showStartFailure(code, err, commandLine);
    return 2;
  }
  return 0;
}

// The help viewer's argument vector for a document "BOOK topic...".
std::vector<std::string> helpViewerCommand(const IString &document)
{
  const IString configured = configuredHelpViewer();
  std::vector<std::string> command{configured.isEmpty() ? std::string(defaultHelpViewer) : configured.str()};
  const std::string text = IString::stripBlanks(document).str();
  const size_t blank = text.find(' ');
  command.push_back(text.substr(0, blank));
  if (blank != std::string::npos) {
    const size_t topic = text.find_first_not_of(' ', blank);
    if (topic != std::string::npos) command.push_back(text.substr(topic));
  }
  return command;
}

// The installed guide, when the help viewer is the default and that is not
// installed; empty otherwise.
std::string guideInsteadOfHelpViewer(const std::vector<std::string> &command)
{
  if (!configuredHelpViewer().isEmpty() || kvt::os::findProgram(command.front())) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::string guide = installedDocumentPath(self.parent_path().string(), "docs/user-guide.md").str();
  return std::filesystem::is_regular_file(guide, ec) ? guide : std::string();
}

int openWithAssociation(const IString &document)
{
  const auto command = kvt::os::viewerCommand(document.str());
  if (!command) {
    showErrorMessage("No viewer is associated with %s", document.str().c_str());
    return 2;
  }
  return start(*command);
}

}  // namespace

IString installedDocumentPath(const IString &programDirectory, const IString &name)
{
  std::filesystem::path bin = std::filesystem::path(programDirectory.str()).lexically_normal();
  if (!bin.has_filename()) bin = bin.parent_path();  // "/usr/bin/"
  return IString((bin.parent_path() / "share/doc/vask" / name.str()).lexically_normal().string());
}

int callViewer(const IString &document, const IString &viewer)
{
  if (viewer == helpViewerName) {
    const std::vector<std::string> command = helpViewerCommand(document);
    if (const std::string guide = guideInsteadOfHelpViewer(command); !guide.empty())
      return openWithAssociation(IString(guide));
    return start(command, true);
  }
  return openWithAssociation(document);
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
