/*
 * Starts kvtversw from the running program's directory as a detached process, passing the owner's
 * native window id if it has one, and reports a failed start in a message.
 */
#include "librarian/versioncheck.h"

#include <string>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "platform/os/oserror.h"
#include "platform/os/process.h"
#include "platform/ui/nativewindow.h"

namespace kvt::librarian {

bool startVersionCheck(IWindow *owner)
{
  const std::string program = vaskProfile->runningDirectory.filePath("kvtversw").str();
  std::vector<std::string> argv{program};
  // The check's window stays above the window that started it.
  if (const std::string id = owner ? kvt::ui::nativeWindowId(*owner) : std::string(); !id.empty())
    argv.push_back("--owner=" + id);
  if (kvt::os::startDetached(argv)) return true;
  // Read straight after the failed start, before another call can change it; 0 selects the message
  // without a number.
  const int error = kvt::os::lastErrno();
  if (error == 0) showErrorMessage(owner, "Could not start version check program - %s", program.c_str());
  else showErrorMessage(owner, "Error %d starting version check program. - %s", error, program.c_str());
  return false;
}

} // namespace kvt::librarian
