#pragma once

// ALblPkgList: the label-package list "lblpkg.txt" of the work directory,
// which records per product the volume label of its CD and its package, and
// the check of the CD in the CD drive against it. The CD drive is the
// mount that holds the profile's CD directory. The product is the label's
// characters 1-5, its level characters 7-8, both compared as bytes.
//
// The file holds records of four lines (label, name, number, date), CR LF
// line ends; LF alone is read too, lines have no length limit and a last
// line without a line end counts. It is replaced atomically: a failed write
// leaves the old list whole.

#include <memory>
#include <vector>

#include "librarian/alblpkgobject.h"
#include "platform/base/istring.h"

class pkgObject;

class ALblPkgList {
public:
  enum Status : unsigned char { downlevel = 0, sameLevel = 1, updated = 2, readFailed = 3, notCdRom = 4 };
  static constexpr unsigned cdRomDriveType = 5;

  ALblPkgList();
  ~ALblPkgList();
  ALblPkgList(const ALblPkgList &) = delete;
  ALblPkgList &operator=(const ALblPkgList &) = delete;

  // Reads the entries of the file in place of the list's; true, also
  // without a file; false (an empty list) when the file is there but
  // cannot be read or is refused (not a regular file, beyond the bounds of
  // any real list).
  bool readList();
  // Writes the list in place of the file: true when it is there whole.
  bool writeList();
  // Checks the CD in the drive for package: true to go on, false when the
  // user stopped (no readable CD, or a downlevel CD). A newer or new CD is
  // recorded and the list written (the result is the write's).
  bool checkVolumeLabel(pkgObject *package);

  unsigned char status = notCdRom;
  int productFound = 0;
  IString listFileName;
  IString volumeLabel;
  IString cdProduct, cdLevel;
  IString entryProduct, entryLevel;
  IString message;
  IString cdDrive;
  unsigned driveType = 0;
  ALblPkgObject *current = nullptr;
  std::vector<std::unique_ptr<ALblPkgObject>> products;

  // Characters first to first + count - 1 (from 1) of label, blanks filling
  // what it lacks.
  static IString part(const IString &label, unsigned first, unsigned count);

private:
  // Shows message with OK and Cancel and traces it: true for OK.
  bool ask(const IString &text);
  IString cdDevice_;
  IString cdType_;
};
