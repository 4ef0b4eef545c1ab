#pragma once

// A record's field lines as the catalogue file holds them. A file record
// names its shelves by their indexes, read here from the shelf records, so
// that the file record's own unit needs nothing of the shelf record's.

#include <string>

class ACatalogFileObject;
class ACatalogGroupObject;

namespace kvt::catalog {

// Appends the record's lines to out. A file record whose shelf links are
// still pending (read, not yet linked) names no shelf: 0.
void appendRecordLines(std::string &out, const ACatalogFileObject &file);
void appendRecordLines(std::string &out, const ACatalogGroupObject &shelf);

} // namespace kvt::catalog
