/*
 * Routes settings, questions, progress windows, trace lines and the open check either to a
 * replacement set by the program or to a built-in default. The setters store their service under
 * one mutex; each use copies the service out under that mutex and calls the copy after the lock is
 * released. An unset service is an empty function, or an empty text for the host name, and that
 * emptiness is what selects the default. Trace lines have no replacement and depend only on
 * whether vaskProfile exists.
 */
#include "descriptor/descriptorservices.h"

#include <mutex>
#include <utility>

#include "foundation/aprofileobject.h"
#include "foundation/atracestream.h"
#include "foundation/mprogressobject.h"
#include "platform/ui/imessagebox.h"

namespace kvt::descriptor {

namespace {

// Services are set by the program's start or a test and read by any thread.
std::mutex servicesMutex;
ProfileSource profileSource;
MessageAsker messageAsker;
ProgressFactory progressFactory;
OpenFaultHook openFaultHook;
IString publicationHostName;

// Returns a copy, so the lock is not held while the service runs. A service may then call a setter
// or another service here without a deadlock on this non-recursive mutex, and a replacement made
// meanwhile does not disturb the running call.
template <typename T> T current(const T &service)
{
  std::lock_guard lock(servicesMutex);
  return service;
}

// Setting an empty function puts the default back.
template <typename T> void replace(T &service, T value)
{
  std::lock_guard lock(servicesMutex);
  service = std::move(value);
}

// The foundation's progress window; it closes itself when the reporter
// is dropped without closeProgressWindow.
class WindowProgress : public ProgressReporter {
public:
  WindowProgress(double maximum, int cancelButton) : window_(maximum, cancelButton) {}
  void updateIndicatorText(const IString &text, int value) override { window_.updateIndicatorText(text, value); }
  void restartIndicator(int maximum) override { window_.restartIndicator(maximum); }
  void closeProgressWindow() override { window_.closeProgressWindow(); }

private:
  MProgressObject window_;
};

}  // namespace

ProgressReporter::~ProgressReporter() = default;

void setProfileSource(ProfileSource source) { replace(profileSource, std::move(source)); }

// Downloads and descriptors made in a run need a directory of their own:
// without one in the profile they go to the process's private one, never
// to the current directory.
ProfileSettings profileSettings()
{
  // The settings are gathered anew on each call, so later changes to the profile are seen. A
  // source that is set answers alone; vaskProfile is then not consulted.
  const ProfileSource source = current(profileSource);
  ProfileSettings settings;
  if (source) settings = source();
  else if (vaskProfile) {
    settings.cdromDirectory = vaskProfile->cdromDirectory;
    settings.tempDirectory = vaskProfile->tempDirectory;
    settings.descriptorDirectory = vaskProfile->descriptorDirectory;
    settings.lastInternetAddress = vaskProfile->lastInternetAddress;
    settings.desFileCreate = vaskProfile->desFileCreate();
    settings.usingInternet = vaskProfile->usingInternet();
    settings.usingLibraryManagement = vaskProfile->usingLibraryManagement();
  }
  // Applies to a set source as well as to the profile, so callers get the private directory in
  // either case.
  if (settings.tempDirectory.text().isEmpty())
    settings.tempDirectory = AVaskDirectory::processTemporaryDirectory();
  return settings;
}

void setMessageAsker(MessageAsker asker) { replace(messageAsker, std::move(asker)); }

MessageAnswer askUser(IWindow *owner, const IString &text, MessageButtons buttons, MessageIcon icon)
{
  const MessageAsker asker = current(messageAsker);
  // The asker's answer is returned as it is, without a check that it fits the buttons offered.
  if (asker) return asker(owner, text, buttons, icon);
  IMessageBox::Style style = buttons == MessageButtons::YesNo        ? IMessageBox::yesNoButton
                             : buttons == MessageButtons::YesNoCancel ? IMessageBox::yesNoCancelButton
                                                                      : IMessageBox::retryCancelButton;
  style = style | (icon == MessageIcon::Error ? IMessageBox::errorIcon : IMessageBox::warningIcon) |
          IMessageBox::applicationModal | IMessageBox::moveable;
  switch (IMessageBox(owner).show(text, style)) {
    case IMessageBox::yes: return MessageAnswer::Yes;
    case IMessageBox::no: return MessageAnswer::No;
    case IMessageBox::retry: return MessageAnswer::Retry;
    // Any result other than yes, no or retry counts as Cancel.
    default: return MessageAnswer::Cancel;
  }
}

void setProgressFactory(ProgressFactory factory) { replace(progressFactory, std::move(factory)); }

std::unique_ptr<ProgressReporter> openProgress(double maximum, int cancelButton)
{
  const ProgressFactory factory = current(progressFactory);
  // What the factory returns is passed on unchecked, and the caller owns it.
  if (factory) return factory(maximum, cancelButton);
  return std::make_unique<WindowProgress>(maximum, cancelButton);
}

void putTraceLine(const IString &line)
{
  // The line goes to one place only; with a profile, this function does not write to debug_file
  // itself.
  if (vaskProfile) vaskProfile->putTraceLine(line);
  else debug_file.write(line.str());
}

void setPublicationHost(const IString &host) { replace(publicationHostName, host); }

IString publicationHost()
{
  const IString host = current(publicationHostName);
  // The default is chosen on reading, so publicationHostName stays empty until a host is set.
  return host.isEmpty() ? IString(defaultPublicationHost) : host;
}

void putTraceAndStreamLine(const IString &line)
{
  // Calls the profile directly and not the function putTraceLine above, which without a profile
  // would write to debug_file and so put the line there twice.
  if (vaskProfile) vaskProfile->putTraceLine(line);
  debug_file.write(line.str());
}

void setOpenFaultHook(OpenFaultHook hook) { replace(openFaultHook, std::move(hook)); }

int openFault(const std::filesystem::path &file)
{
  const OpenFaultHook hook = current(openFaultHook);
  // Without a hook the answer is 0, which lets the open go ahead.
  return hook ? hook(file) : 0;
}

}  // namespace kvt::descriptor
