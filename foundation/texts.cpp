#include "foundation/texts.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/atracestream.h"
#include "foundation/windowlayer.h"
#include "platform/base/iexception.h"
#include "platform/ui/iapplication.h"
#include "resources/stringtable.h"

namespace {

// Formats into a buffer of the message size; the result is cut to fit.
// The format is the caller's literal text, or a leading part of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string formatInto(const char *format, va_list args)
{
  char buffer[kvtMessageBufferSize];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return {};
  return std::string(buffer);
}
#pragma GCC diagnostic pop

// Length of the conversion specification that starts at format[0] == '%':
// flags, field width, precision, length modifiers and the conversion
// character ("%%" counts as one).
std::size_t conversionLength(const std::string &f, std::size_t start)
{
  std::size_t i = start + 1;
  auto skipDigits = [&] {
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
  };
  if (i < f.size() && f[i] == '%') return 2;
  const std::size_t save = i;
  skipDigits();
  if (i < f.size() && f[i] == '$') ++i;  // positional argument
  else i = save;
  while (i < f.size() && std::string_view("-+ #0'I").find(f[i]) != std::string_view::npos) ++i;
  if (i < f.size() && f[i] == '*') ++i;
  else skipDigits();
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (i < f.size() && f[i] == '*') ++i;
    else skipDigits();
  }
  while (i < f.size() && std::string_view("hlLqjzZt").find(f[i]) != std::string_view::npos) ++i;
  if (i < f.size()) ++i;  // the conversion character
  return i - start;
}

// Where a format that is longer than the limit is cut: at the limit, or
// before the conversion that the limit would split.
std::size_t formatCut(const std::string &f)
{
  std::size_t i = 0;
  while (i < kvtMessageFormatLimit) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    const std::size_t end = i + conversionLength(f, i);
    if (end > kvtMessageFormatLimit) return i;
    i = end;
  }
  return kvtMessageFormatLimit;
}

const char *const kTruncatedMark = "\n<truncated>";

// The owner form: the format is limited before it is used.
std::string ownerErrorText(const char *format, va_list args)
{
  const std::string f = format ? format : "";
  if (f.size() <= kvtMessageFormatLimit) return formatInto(f.c_str(), args);
  const std::string shortened = f.substr(0, formatCut(f));
  return formatInto(shortened.c_str(), args) + kTruncatedMark;
}

// The form without owner: the formatted text is limited. The cut does not
// split a UTF-8 sequence.
std::string errorText(const char *format, va_list args)
{
  std::string text = formatInto(format ? format : "", args);
  if (text.size() <= kvtMessageFormatLimit) return text;
  std::size_t cut = kvtMessageFormatLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + kTruncatedMark;
}

IString exceptionMessageText(const char *callerText, const IException &e)
{
  IString functionName;
  if (e.locationCount() > 0) functionName = e.locationAtIndex(e.locationCount() - 1)->functionName();
  IString joined;
  for (unsigned long i = 0; i < e.textCount(); ++i) joined += IString(e.text(i)) + "\n";
  return formatMessage("%s\n%s %s\n%s %s\n%s %s\n%s %s", callerText ? callerText : "", "name:", e.name(),
                       "function name:", functionName.str().c_str(), "errorId:",
                       IString(e.errorId()).str().c_str(), "text:", joined.str().c_str());
}

}  // namespace

IString getResourceString(unsigned long id)
{
  IString result;
  try {
    result = IApplication::current().userResourceLibrary().loadString(id);
  } catch (IException &e) {
    showExceptionMessage(formatMessage("VASK error %d", 131), e);
    kvt::foundation::requestApplicationExit();
  }
  return result;
}

IString formatMessage(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = formatInto(format ? format : "", args);
  va_end(args);
  return IString(std::move(text));
}

void showErrorMessage(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = errorText(format, args);
  va_end(args);
  kvt::foundation::showMessageBox(nullptr, IString(std::move(text)));
}

void showErrorMessage(IWindow *owner, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = ownerErrorText(format, args);
  va_end(args);
  kvt::foundation::showMessageBox(owner, IString(std::move(text)));
}

void showInformationMessage(IWindow *owner, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = ownerErrorText(format, args);
  va_end(args);
  kvt::foundation::showInformationBox(owner, IString(std::move(text)));
}

void showExceptionMessage(const char *callerText, const IException &exception)
{
  showErrorMessage("%s", exceptionMessageText(callerText, exception).str().c_str());
}

IString ourVersion() { return getResourceString(kvt::versionTextId); }

void translateStrings(IString &from, IString &to)
{
  std::string f, t;
  f.reserve(255);
  t.reserve(255);
  for (int code = 1; code <= 255; ++code) {
    const char c = static_cast<char>(code);
    f += c;
    t += (IString(c).isAlphanumeric() || c == '-') ? c : '_';
  }
  from = IString(std::move(f));
  to = IString(std::move(t));
}

IPointerHandle appIcon;
IPointerHandle iPointerWait;

int beepIt(int frequency, int duration)
{
  // No speaker to drive here: the terminal bell, when there is a terminal.
  debug_file << "beepIt(" << frequency << ", " << duration << ")" << std::endl;
  if (isatty(STDERR_FILENO)) return static_cast<int>(write(STDERR_FILENO, "\a", 1) == 1);
  return 0;
}
