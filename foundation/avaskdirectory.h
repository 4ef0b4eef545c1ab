#pragma once

// AVaskDirectory: the value type of every directory the suite keeps.
//
// The text is normalised each time it is stored: trailing "/" separators are
// dropped, except that the root keeps its one "/". Nothing else changes: no
// case folding, no check that the directory exists. Callers append file names
// to textWithSlash() and never add or strip separators themselves.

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
  // The text with one trailing "/"; the root and the empty text give "/".
  IString textWithSlash() const;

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

  AVaskDirectory &operator=(const AVaskDirectory &other);
  // Character-for-character comparison of the stored texts.
  int operator==(const AVaskDirectory &other) const;
  int operator!=(const AVaskDirectory &other) const { return !(*this == other); }

private:
  IString text_;
};
