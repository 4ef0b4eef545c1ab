#pragma once

// The descriptor library's few calls into services that live elsewhere, kept
// in one place so that each can be bound by the program (or answered by a
// test): the suite's settings, questions in message boxes, progress windows,
// the trace of the librarian's run and the opening of descriptor files.
// Each has a default: the settings and trace window of vaskProfile, the
// window layer's message box, the foundation's progress window.

#include <filesystem>
#include <functional>
#include <memory>

#include "foundation/avaskdirectory.h"
#include "platform/base/istring.h"

class IWindow;

namespace kvt::descriptor {

// ---- Settings of the run (mode 0) -----------------------------------------

struct ProfileSettings {
  AVaskDirectory cdromDirectory;
  AVaskDirectory tempDirectory;
  AVaskDirectory descriptorDirectory;
  AVaskDirectory lastInternetAddress;
  int desFileCreate = 0;
  int usingInternet = 0;
  int usingLibraryManagement = 0;
};

// The settings that a descriptor object in mode 0 reads when it needs them:
// those of vaskProfile unless a source is set; without either every
// directory is empty and every flag 0. An empty temporary directory is
// given as the process's private one.
using ProfileSource = std::function<ProfileSettings()>;
void setProfileSource(ProfileSource source);
ProfileSettings profileSettings();

// ---- Questions --------------------------------------------------------------

enum class MessageButtons { YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { Error, Warning };
enum class MessageAnswer { Yes, No, Retry, Cancel };

// Asks in the window layer's modal message box over owner (no title) and
// returns the button pressed; closing the box is Cancel (No for Yes/No).
// An asker set here answers instead.
using MessageAsker =
    std::function<MessageAnswer(IWindow *owner, const IString &text, MessageButtons buttons, MessageIcon icon)>;
void setMessageAsker(MessageAsker asker);
MessageAnswer askUser(IWindow *owner, const IString &text, MessageButtons buttons, MessageIcon icon);

// ---- Progress ---------------------------------------------------------------

// A progress window: a bar with a maximum, a line of text.
class ProgressReporter {
public:
  virtual ~ProgressReporter();
  virtual void updateIndicatorText(const IString &text, int value) = 0;
  virtual void restartIndicator(int maximum) = 0;
  virtual void closeProgressWindow() = 0;
};

// Opens a progress window with that maximum (and a Cancel button when
// cancelButton is non-zero): the foundation's MProgressObject, unless a
// factory set here makes the reporter instead.
using ProgressFactory = std::function<std::unique_ptr<ProgressReporter>(double maximum, int cancelButton)>;
void setProgressFactory(ProgressFactory factory);
std::unique_ptr<ProgressReporter> openProgress(double maximum, int cancelButton);

// ---- Trace of the run -------------------------------------------------------

// A line for the librarian's trace window and trace file: it goes to
// vaskProfile's trace window (AProfileObject::putTraceLine), or to the
// trace stream when there is no profile object.
void putTraceLine(const IString &line);
// The same line for the trace window and, once, for the trace stream.
void putTraceAndStreamLine(const IString &line);

// ---- Internet sites -----------------------------------------------------------

// The maker's publication web site, whose master descriptor lies under
// "/epubs/df/" (compared without regard to case, with its ":port" if any).
inline constexpr const char *defaultPublicationHost = "publications.softcopy-maker.invalid";
// Replaces the publication host; an empty text puts the default back.
void setPublicationHost(const IString &host);
IString publicationHost();

// ---- Opening descriptor files -----------------------------------------------

// Consulted before a descriptor file is opened: a non-zero errno makes the
// open fail with it (tests put a drive that is not ready in place this way).
using OpenFaultHook = std::function<int(const std::filesystem::path &file)>;
void setOpenFaultHook(OpenFaultHook hook);
int openFault(const std::filesystem::path &file);

}  // namespace kvt::descriptor
