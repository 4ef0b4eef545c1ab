#include "descriptor/usermessagewin.h"

#include <mutex>
#include <utility>

#include "foundation/atracestream.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"

namespace {

std::mutex presenterMutex;
UserMessageWin::Presenter presenter;

}  // namespace

UserMessageWin::UserMessageWin(int withCheckBox, IString text, IWindow *owner, unsigned long id, IWindow *,
                               const IRectangle &, const IFrameWindow::Style &, const char *title)
    : withCheckBox_(withCheckBox), text_(std::move(text)), owner_(owner), id_(id), title_(title)
{
  if (withCheckBox_) {
    firstText_ = getResourceString(10329);   // "C&ontinue"
    secondText_ = getResourceString(10330);  // "&Stop"
  } else {
    firstText_ = getResourceString(10327);   // "C&hange Location"
    secondText_ = getResourceString(10328);  // "&Ignore"
    thirdText_ = getResourceString(10306);   // "&Cancel"
  }
}

UserMessageWin::~UserMessageWin() = default;

IRectangle UserMessageWin::defaultFramingSpec()
{
  const auto desktop = kvt::foundation::desktopSize();
  const long x = (desktop.width() - 419) / 2;
  const long y = (desktop.height() - 275) / 2;
  return IRectangle(x, y, x + 419, y + 275);
}

IFrameWindow::Style UserMessageWin::defaultStyle()
{
  return IFrameWindow::titleBar | IFrameWindow::systemMenu | IFrameWindow::dialogBorder;
}

UserMessageWin &UserMessageWin::initializePart()
{
  ready_ = 1;
  return *this;
}

int UserMessageWin::showModally()
{
  Presenter p;
  {
    std::lock_guard lock(presenterMutex);
    p = presenter;
  }
  answer_ = none;
  dismissed_ = 0;
  if (p) p(*this);
  else debug_file << "UserMessageWin without a window layer, closed: " << text_ << std::endl;
  // A window that its presenter left open is closed by the system: Cancel.
  if (!dismissed_) systemCommandClose();
  return result_;
}

bool UserMessageWin::command(unsigned long commandId)
{
  if (dismissed_) return false;
  switch (commandId) {
    case firstButtonId:
      if (withCheckBox_) dismiss(0, continueOrIgnore);
      else dismiss(1, stopOrChangeLocation);
      return true;
    case secondButtonId:
      if (withCheckBox_) dismiss(1, stopOrChangeLocation);
      else dismiss(0, continueOrIgnore);
      return true;
    case cancelButtonId:
      dismiss(1, cancelled);
      return true;
    default:
      return false;
  }
}

bool UserMessageWin::systemCommandClose() { return command(cancelButtonId); }

IString UserMessageWin::buttonText(unsigned long commandId) const
{
  switch (commandId) {
    case firstButtonId: return firstText_;
    case secondButtonId: return secondText_;
    case cancelButtonId: return thirdText_;
    default: return "";
  }
}

void UserMessageWin::setCheckBoxSelected(int selected)
{
  if (withCheckBox_) checked_ = selected ? 1 : 0;
}

void UserMessageWin::setPresenter(Presenter p)
{
  std::lock_guard lock(presenterMutex);
  presenter = std::move(p);
}

void UserMessageWin::dismiss(int result, int answer)
{
  result_ = result;
  answer_ = answer;
  dismissed_ = 1;
}
