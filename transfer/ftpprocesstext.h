#pragma once

// The FTP process's pure text rules: the host's working directory from a
// PWD reply, host file names, the allocation commands of a data-set or
// Tarn host, the names that may stand in a command line, the log
// directory of the options window, the results box's cut and the trace
// file's label. No window, no session: tables test them.

#include <optional>

#include "platform/base/istring.h"

namespace kvt::transfer {

// Host types of an FTP session.
enum FtpHostType : unsigned char { otherHost = 0, dataSetHost = 1, tarnHost = 2, fileSystemHost = 3 };

struct WorkingDirectory {
  IString directory;          // ends with its separator, or empty
  unsigned char hostType = 0; // the session's host type afterwards
};
// The working directory in a PWD reply, on a session of that host type.
WorkingDirectory parseWorkingDirectory(const IString &reply, unsigned char hostType);

// The name of a file on the host, relative to the current directory.
IString ftpHostFileName(const IString &fileName, const IString &fileType, unsigned char hostType);

// The operand forms of a data-set host's SITE syntax.
struct SiteForms {
  IString recfm;    // one %s
  IString lrecl;    // one %d
  IString blksize;  // one %d
  IString space;    // two %d
  static SiteForms equalsForms();       // recfm=FBS lrecl=4096 ...
  static SiteForms parenthesisForms();  // recfm(FBS) lrecl(4096) ...
};
IString fillForm(const IString &form, const IString &value);
IString fillForm(const IString &form, unsigned long first, unsigned long second);

// "SITE recfm=FBS lrecl=4096" for a record format and length: F and
// anything unknown give FBS, V gives VB with the length grown by 4.
IString recordFormatCommand(const SiteForms &forms, const IString &recordFormat, unsigned long lrecl);
// The last allocation command: a shelf always one track, another file its
// size in blocks plus one. An empty block-size part under library
// management, where the repository's own commands carry the block size.
IString spaceCommand(const SiteForms &forms, bool shelf, double megabytes, unsigned long blockSize,
                     bool withBlockSize);
// The block size of a data-set file: 24576 for 0.
unsigned long effectiveBlockSize(unsigned long blockSize);
// "SITE FIX n" or "SITE VAR n" for a Tarn host; empty for another format.
IString tarnAllocationCommand(const IString &recordFormat, unsigned long lrecl);

// A name that may stand as one word in a command line: not empty, no
// control character, no "/" or "\", not "." or "..", no blank.
bool isSafeHostName(const IString &name);
// A directory or qualifier from a repository or the host: no control
// character, no "..", no apostrophe inside (quotes only at both ends).
bool isSafeHostDirectory(const IString &directory);

// The options window's log directory: blanks stripped, an absolute path,
// trailing "/" removed but for the root; none when not absolute.
std::optional<IString> normalizedLogDirectory(const IString &text);

// The results box after appending: at most `limit` characters kept, the
// deletion line and CR LF in front of what was cut.
IString appendResults(const IString &current, const IString &added, const IString &deletionLine,
                      std::size_t limit = 40000);

// The trace file's name as its label shows it: longer than 40 characters,
// the first 11, "..." and the last 27.
IString shortenedTraceName(const IString &name);

}  // namespace kvt::transfer
