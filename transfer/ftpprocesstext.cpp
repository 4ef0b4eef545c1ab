/*
 * Turns a host's PWD reply into a directory and a host type, and builds file names and SITE
 * commands to suit the host. The functions keep no state, so what links them is the values a
 * caller passes on: the type that comes out of parseWorkingDirectory may differ from the one that
 * went in, and it decides how ftpHostFileName spells a name. The command builders put their
 * numbers into a SiteForms through one shared filler. The other functions check or cut text for
 * commands, options and display.
 */
#include "transfer/ftpprocesstext.h"

#include <string>
#include <vector>

namespace kvt::transfer {

namespace {

constexpr const char *workingPhrase = "is the working directory";
constexpr unsigned long defaultBlockSize = 24576;
constexpr std::size_t labelLimit = 40;
// Head and tail make 38 characters, below the limit of 40, so the two pieces of a cut name cannot
// overlap.
constexpr std::size_t labelHead = 11;
constexpr std::size_t labelTail = 27;

std::string stripRight(std::string text, char c)
{
  while (!text.empty() && text.back() == c) text.pop_back();
  return text;
}

std::string firstWord(const std::string &text, std::size_t from)
{
  std::size_t end = text.find_first_of(" \t\r\n", from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool hasControlCharacter(const std::string &text)
{
  // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and count
  // as below 0x20. CR and LF are among the refused characters, as either could end a command line
  // early.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Values go in by position, and %s and %d are treated alike because the numbers arrive as text. A
// placeholder with no value left stays as written, and inserted text is not scanned again.
IString fillValues(const IString &form, const std::vector<std::string> &values)
{
  const std::string &text = form.str();
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Quotes are looked for first, then a slash, then a backslash. A reply with none of them gives an
// empty directory and leaves the host type as it was.
WorkingDirectory parseWorkingDirectory(const IString &replyText, unsigned char hostType)
{
  const std::string &reply = replyText.str();
  WorkingDirectory result{IString(), hostType};
  const std::size_t quote = reply.find('"');
  const std::size_t slash = reply.find('/');
  const std::size_t backslash = reply.find('\\');
  std::string directory;
  if (quote != std::string::npos) {
    const std::size_t close = reply.find('"', quote + 1);
    directory = reply.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
    if (hostType == dataSetHost || hostType == fileSystemHost) {
      // A slash inside the quotes tells which file system the host is showing, so the session can
      // change type here: "/u/me" gives /u/me/ and fileSystemHost, "'USER.BOOKS'" gives
      // USER.BOOKS. and dataSetHost.
      if (directory.find('/') != std::string::npos) {
        directory = stripRight(directory, '/') + "/";
        result.hostType = fileSystemHost;
      } else {
        while (!directory.empty() && directory.front() == '\'') directory.erase(0, 1);
        // The apostrophes must go before the dots: in 'USER.BOOKS.' the closing one would hide the
        // dot, and a second dot would be added.
        directory = stripRight(directory, '\'');
        directory = stripRight(directory, '.') + ".";
        result.hostType = dataSetHost;
      }
    } else if (hostType == tarnHost) {
      directory = stripRight(directory, '.') + ".";
    } else {
      // Another host's directory ends with the separator it uses itself: a
      // UNIX path shown as "/up\BIG.BOO" would name no file there.
      const bool slashes = directory.find('/') != std::string::npos && directory.find('\\') == std::string::npos;
      const char separator = slashes ? '/' : '\\';
      directory = stripRight(directory, separator) + separator;
    }
  } else if (slash != std::string::npos) {
    result.hostType = fileSystemHost;
    const std::size_t phrase = reply.find(workingPhrase);
    // With the phrase as its end, an unquoted path may contain blanks; without it the path stops
    // at the first blank. Both ways the text starts with the slash, so back() below has a
    // character to read.
    if (phrase != std::string::npos && phrase > slash)
      directory = stripRight(reply.substr(slash, phrase - slash), ' ');
    else
      directory = firstWord(reply, slash);
    // The directory ends with its separator, as the other forms do.
    if (directory.back() != '/') directory += '/';
  } else if (backslash != std::string::npos) {
    result.hostType = dataSetHost;
    directory = firstWord(reply, backslash);
  }
  result.directory = directory;
  return result;
}

IString ftpHostFileName(const IString &fileName, const IString &fileType, unsigned char hostType)
{
  const std::string &name = fileName.str();
  // Cuts at the first dot, so BIG.BOO with the type BOOK becomes BIG.BOOK. A name without a dot is
  // kept whole.
  const std::string stub = name.substr(0, name.find('.'));
  switch (hostType) {
  case dataSetHost:
  case tarnHost: return IString(stub) + "." + fileType;
  case fileSystemHost: return IString::lowerCase(fileName);
  default: return fileName;
  }
}

SiteForms SiteForms::equalsForms() { return {"recfm=%s", "lrecl=%d", "blksize=%d", "primary=%d secondary=%d"}; }

SiteForms SiteForms::parenthesisForms() { return {"recfm(%s)", "lrecl(%d)", "blksize(%d)", "space(%d,%d)"}; }

IString fillForm(const IString &form, const IString &value) { return fillValues(form, {value.str()}); }

IString fillForm(const IString &form, unsigned long first, unsigned long second)
{
  return fillValues(form, {std::to_string(first), std::to_string(second)});
}

IString recordFormatCommand(const SiteForms &forms, const IString &recordFormat, unsigned long lrecl)
{
  IString format = "FBS";
  if (recordFormat == "V") {
    format = "VB";
    // The length of a variable record counts its 4-byte descriptor word: V with 4096 gives "SITE
    // recfm=VB lrecl=4100" in the equals forms.
    lrecl += 4;
  }
  return "SITE " + fillForm(forms.recfm, format) + " " + fillForm(forms.lrecl, IString(lrecl));
}

unsigned long effectiveBlockSize(unsigned long blockSize) { return blockSize == 0 ? defaultBlockSize : blockSize; }

IString spaceCommand(const SiteForms &forms, bool shelf, double megabytes, unsigned long blockSize,
                     bool withBlockSize)
{
  // Must come before the division below, which a block size of 0 would break.
  blockSize = effectiveBlockSize(blockSize);
  IString blockPart = withBlockSize ? fillForm(forms.blksize, IString(blockSize)) + " " : IString();
  if (shelf) return "SITE " + blockPart + "track " + fillForm(forms.space, 1, 1);
  // A megabyte is 1,000,000 bytes here. Adding 1 before the fraction is dropped leaves at least
  // one block even for size 0: 10 MB in blocks of 24576 is 406.9, plus 1 is 407.9, so 407.
  const auto primary = static_cast<unsigned long>(megabytes * 1000000.0 / static_cast<double>(blockSize) + 1.0);
  return "SITE " + blockPart + "block " + fillForm(forms.space, primary, 1);
}

IString tarnAllocationCommand(const IString &recordFormat, unsigned long lrecl)
{
  if (recordFormat == "F") return "SITE FIX " + IString(lrecl);
  if (recordFormat == "V") return "SITE VAR " + IString(lrecl);
  return IString();
}

bool isSafeHostName(const IString &nameText)
{
  const std::string &name = nameText.str();
  if (name.empty() || name == "." || hasControlCharacter(name)) return false;
  if (name.find_first_of("/\\") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

bool isSafeHostDirectory(const IString &directoryText)
{
  std::string directory = directoryText.str();
  if (hasControlCharacter(directory)) return false;
  // Quotes may stand around a data-set prefix, never inside it.
  while (!directory.empty() && directory.front() == '\'') directory.erase(0, 1);
  directory = stripRight(directory, '\'');
  if (directory.find('\'') != std::string::npos) return false;
  // Without a slash, two dots in a row are refused wherever they stand, as in USER..BOOKS. With
  // one, just a whole component counts: /u/../x is refused, /u/a..b passes.
  if (directory.find('/') == std::string::npos) return directory.find("..") == std::string::npos;
  std::size_t start = 0;
  while (start <= directory.size()) {
    std::size_t end = directory.find('/', start);
    if (end == std::string::npos) end = directory.size();
    if (directory.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::optional<IString> normalizedLogDirectory(const IString &text)
{
  std::string directory = IString::stripBlanks(text).str();
  if (directory.empty() || directory.front() != '/') return std::nullopt;
  directory = stripRight(directory, '/');
  // The root is all slashes and was stripped to nothing, so it is put back.
  if (directory.empty()) directory = "/";
  return IString(directory);
}

IString appendResults(const IString &current, const IString &added, const IString &deletionLine, std::size_t limit)
{
  std::string text = current.str() + added.str();
  if (text.size() <= limit) return text;
  // The deletion line comes on top of the limit. At the next append the text is too long again and
  // the cut removes at least that old line, so such lines do not pile up.
  return deletionLine.str() + "\r\n" + text.substr(text.size() - limit);
}

IString shortenedTraceName(const IString &name)
{
  const std::string &text = name.str();
  if (text.size() <= labelLimit) return name;
  // A name of 50 characters keeps its characters 1 to 11 and 24 to 50.
  return IString(text.substr(0, labelHead) + "..." + text.substr(text.size() - labelTail));
}

}  // namespace kvt::transfer
