#pragma once

// Texts and messages: user texts by number from the running program's string
// table, printf-style formatting, the suite's message box, the version text
// and the character tables that make element numbers safe.
//
// Formats are always the caller's literal texts; text from outside (paths,
// names, host replies) is passed as a "%s" argument, never as the format.

#include "platform/base/istring.h"
#include "platform/ui/ipointerhandle.h"

class IException;
class IWindow;

// Every formatted message is built in a buffer of this size, so a message
// holds at most 1023 characters.
inline constexpr std::size_t kvtMessageBufferSize = 1024;
// showErrorMessage uses at most this many characters of its format.
inline constexpr std::size_t kvtMessageFormatLimit = 950;

// The text with that number, or "" after showing "VASK error 131" when the
// running program has none (the application is then asked to end).
IString getResourceString(unsigned long id);

// printf-style formatting into the message buffer; nothing is shown.
IString formatMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Formats and shows the result in the suite's message box and returns when
// the user has closed it. Without an owner, a formatted text longer than
// kvtMessageFormatLimit characters is shown up to that limit followed by
// "\n<truncated>". With an owner the limit applies to the format, which is
// never cut inside a conversion.
void showErrorMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void showErrorMessage(IWindow *owner, const char *format, ...) __attribute__((format(printf, 2, 3)));
// As showErrorMessage with an owner, with the information icon.
void showInformationMessage(IWindow *owner, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Shows an exception's details in the message box: the caller's text (where
// it was caught), then the lines "name: ", "function name: " (of its most
// recent location), "errorId: " and "text: " with all its texts.
void showExceptionMessage(const char *callerText, const IException &exception);

// Text 10000 of the running program: the installed version.
IString ourVersion();

// Fills from with the characters 1..255 and to with the same character where
// it is a letter, a digit or "-", else "_" (for IString::translate).
void translateStrings(IString &from, IString &to);

// Sounds a tone; callers ignore the result.
int beepIt(int frequency, int duration);

// The application's icon and the wait pointer that long steps of a window
// show; the program entries set them.
extern IPointerHandle appIcon;
extern IPointerHandle iPointerWait;
