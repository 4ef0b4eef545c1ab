#pragma once

// The explanations under the directory fields of the last set-up pages.

namespace kvt::librarian {

inline constexpr const char *booksExplanation =
    "These directories will contain the softcopy files.  When you transfer softcopy to the repository, you will "
    "be able to specify any one of these directories as the destination for books and indexes.  Enter one per "
    "line.";
inline constexpr const char *shelvesExplanation =
    "This directory will contain the shelves.  When you transfer softcopy to the repository, shelves will be "
    "placed into this directory.";

} // namespace kvt::librarian
