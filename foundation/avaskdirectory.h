#pragma once

// AVaskDirectory: the value type of every directory the suite keeps.
//
// The text is normalised each time it is stored: trailing "/" separators are
// dropped, except that the root keeps its one "/". Nothing else changes: no
// case folding, no check that the directory exists. The empty text is "no
// directory": never "/" and never the current directory. Callers name a file
// of the directory with filePath() and never add or strip separators
// themselves.

#include <vector>

#include "platform/base/istring.h"
#include "platform/os/mounttable.h"

class AVaskDirectory {
public:
  AVaskDirectory() = default;  // the empty text: no directory set
  AVaskDirectory(const IString &text);
  AVaskDirectory(const AVaskDirectory &other);
  ~AVaskDirectory();

  AVaskDirectory &setText(const IString &text);
  IString text() const { return text_; }
  // The text with one trailing "/"; the root gives "/", the empty text "".
  IString textWithSlash() const;
  // The path of `name` in the directory: textWithSlash() + name. The empty
  // text gives the empty path, which names no file (every open of it fails).
  IString filePath(const IString &name) const;

  // The medium that holds the path: the mount point under which it lies, or
  // "//server/share" for a network name written as such ("\\server\share"
  // keeps its own separators). The empty text gives "".
  IString drive() const;
  // The same with a mount table read before (kvt::os::MountTable::read()),
  // for callers that ask for many paths.
  IString drive(const std::vector<kvt::os::MountEntry> &mounts) const;
  IString driveWithSlash() const;
  // A network name ("//..." or "\\...") or a path on a network file system.
  int isNetworkDrive() const;

  // The process's own temporary directory (mode 0700, removed at exit), the
  // temporary directory of a program whose profile gives none. The empty
  // text when it cannot be made.
  static AVaskDirectory processTemporaryDirectory();

  AVaskDirectory &operator=(const AVaskDirectory &other);
  // Character-for-character comparison of the stored texts.
  int operator==(const AVaskDirectory &other) const;
  int operator!=(const AVaskDirectory &other) const { return !(*this == other); }

private:
  IString text_;
};
