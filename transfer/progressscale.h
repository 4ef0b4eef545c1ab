#pragma once

// The arithmetic of the transfer progress window: scale labels, sizes in
// bytes and bar positions. Sizes arrive in megabytes of 1,000,000 bytes.

#include "platform/base/istring.h"

namespace kvt::transfer {

// A size as a bar's scale shows it: under 1 MB in kilobytes ("250KB"),
// under 10 MB with one decimal ("4.0MB"), else the whole megabytes plus
// one ("26MB" for 25.0).
IString sizeLabel(double megabytes);
// The label of a size given as text (a file's "size" value): the same rule,
// with the whole megabytes read from the text's leading digits; a text
// that is empty or not a number counts as 0.
IString sizeLabelOfText(const IString &megabytes);
// The labels of half of a size and of the whole size (ticks 5 and 10).
IString halfSizeLabel(double megabytes);
IString halfSizeLabelOfText(const IString &megabytes);

// Megabytes as bytes; a size not greater than 0 counts as 1,000,000 bytes.
double bytesOf(double megabytes);
// A "size" text as megabytes; empty, blank or not a number gives 0.
double megabytesOfText(const IString &megabytes);

// The arm's pixel for the share done / whole of a bar of armRange pixels:
// armRange * done / whole cut toward zero; a result at or above the range
// (or below 0, as an unsigned compare sees it) gives armRange - 1; a bar
// without pixels gives 0.
unsigned long barPixel(double done, double whole, unsigned long armRange);

// Fills the "%d" and "%s" of a text from the string table with the values,
// in order; the values never act as a format.
IString fillText(const IString &text, std::initializer_list<IString> values);

}  // namespace kvt::transfer
