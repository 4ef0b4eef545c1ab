#pragma once

// APathObject: one softcopy file found by a search (a shelf, a shelf index or
// a book): its name, type, directory and size.

#include "platform/base/istring.h"

class APathObject {
public:
  // path is the file's directory with a trailing separator (for a file of
  // an internet site: its directory below the site's path, "/" separated,
  // with a final "/"); the values are kept unchanged.
  APathObject(IString name, IString type, IString path, double size);
  virtual ~APathObject();

  IString softcopyFileName() const { return name_; }
  // The type upper-cased: "BKS", "BKI", "BOO" (internet sites also
  // "BKSHELF", "BKINDEX", "BOOK").
  IString softcopyFileType() const;
  IString absoluteFilePath() const { return path_; }
  double softcopyFileSize() const { return size_; }
  // Path followed by name; the path ends with its separator.
  IString fullFileName() const { return path_ + name_; }

private:
  IString name_;
  IString type_;
  IString path_;
  double size_;
};
