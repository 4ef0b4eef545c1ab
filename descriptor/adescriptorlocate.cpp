// processDF: where the descriptor of the source comes from, and the one
// result code the main library gets.

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorformat.h"
#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "platform/os/paths.h"

namespace {

using kvt::descriptor::MessageAnswer;
using kvt::descriptor::MessageButtons;
using kvt::descriptor::MessageIcon;

}  // namespace

// Points the reader at the temporary directory, the same one processDF passes to CreateDescFile,
// and hands back read()'s code. This only buffers the text; parseBuffer still has to run.
int ADescriptor::readAgainAfterCreation(const kvt::descriptor::ProfileSettings &settings)
{
  setDescriptorPath(settings.tempDirectory.textWithSlash());
  return read();
}

int ADescriptor::processDF(pkgObject *package)
{
  debug_file << "ADescriptor::processDF() entry" << std::endl;
  const auto settings = kvt::descriptor::profileSettings();
  const IString tempDir = settings.tempDirectory.textWithSlash();
  const IString cdromDir = settings.cdromDirectory.textWithSlash();
  // Stays 1 when CreateDescFile fails in either of the first two branches, so parsing is skipped
  // and 1 is returned.
  int result = 1;
  readPackage_ = package;
  initializeRead();
  // Only a descriptor this reading creates marks books missing.
  missingOnSource_.clear();

  if (settings.desFileCreate) {
    if (CreateDescFile(tempDir, cdromDir)) {
      desFileCreated = 1;
      result = readAgainAfterCreation(settings);
    }
  } else if (settings.usingInternet) {
    if (CreateDescFile(tempDir, settings.lastInternetAddress.text())) result = readAgainAfterCreation(settings);
  } else {
    setDescriptorPath(cdromDir);
    result = read();
    if (result == 1) {
      const IString drive = AVaskDirectory(settings.cdromDirectory.filePath("vask/vaskw/kvtvask.des")).driveWithSlash();
      const IString text = drive + " is not accessible." + "\r\n" + "The device is not ready.";
      // Only code 1 is retried. Cancel leaves it at 1, which also fails the test below, so neither
      // the second directory nor a new descriptor is tried.
      while (result == 1 &&
             kvt::descriptor::askUser(owner_, text, MessageButtons::RetryCancel, MessageIcon::Error) ==
                 MessageAnswer::Retry)
        result = read();
    }
    if (result > 1) {
      const IString second = settings.cdromDirectory.filePath("VASK/VASKW/");
      setDescriptorPath(second);
      result = read();
      if (result != 0) {
        const auto directory = localDirectory(second);
        const bool exists =
            directory && kvt::os::resolveCaseInsensitive(*directory / kvt::descriptor::descriptorFileName);
        // A descriptor is created only if none was found in the second directory. One that is
        // there but could not be read keeps its error code.
        if (!exists && CreateDescFile(tempDir, cdromDir)) {
          desFileCreated = 1;
          result = readAgainAfterCreation(settings);
        }
      }
    }
  }

  if (result == 0) {
    // The parse code now replaces the read code, so 1 means a syntax error or a refused value, no
    // longer a device that is not ready.
    result = parseBuffer();
    closeReadProgress();
    switch (result) {
      case 1:
        showParseError();
        break;
      // Reached when the user answers Yes in checkDirectName, or when parseLine meets a lone "=".
      case 2:
        if (CreateDescFile(tempDir, cdromDir)) {
          desFileCreated = 1;
          // Nobody has seen the objects of the first reading.
          endReading();
          result = readAgainAfterCreation(settings);
          if (result != 0) {
            showErrorMessage("Error occurred while reading descriptor file");
          } else {
            // This second parse is final: another 2 is returned to the caller and starts no
            // further creation.
            result = parseBuffer();
            closeReadProgress();
            if (result == 1) showParseError();
          }
        }
        break;
      case 6:
        showErrorMessage("Maximum limit reached");
        break;
      default:
        break;
    }
  }
  debug_file << "ADescriptor::processDF() exit, result " << result << std::endl;
  return result;
}
