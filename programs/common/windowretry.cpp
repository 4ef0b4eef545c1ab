/*
 * Repeats an attempt until it succeeds or the user gives up; only an IException leads to the
 * question, and other exceptions pass through to the caller.
 */
#include "programs/common/windowretry.h"

#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iwindow.h"

namespace kvt::programs {

bool buildWithRetry(const char *heading, const std::function<void()> &attempt)
{
  for (;;) {
    try {
      attempt();
      return true;
    } catch (const IException &exception) {
      showExceptionMessage(heading, exception);
      IMessageBox box(IWindow::desktopWindow());
      // An exception may carry no text at all, so text(0) is read only when textCount() is not 0.
      const char *first = exception.textCount() ? exception.text(0) : "";
      if (box.show(first, IMessageBox::retryCancelButton | IMessageBox::warningIcon |
                              IMessageBox::applicationModal | IMessageBox::moveable) != IMessageBox::retry)
        return false;
    }
  }
}

} // namespace kvt::programs
