#pragma once

// BuildQuestions: what a catalogue build asks its user while it scans a
// host, answered by the layer that owns the windows (the librarian gives
// message boxes). The texts are the build's; the answer goes on or stops.

#include "platform/base/istring.h"

namespace kvt::catalog {

class BuildQuestions {
public:
  virtual ~BuildQuestions() = default;
  // A directory line cannot be changed to or listed (text names it and the
  // host's reply): true goes on with the next line, false cancels the build.
  virtual bool goOnAfterDirectoryError(const IString &text) = 0;
  // A shelf cannot be fetched: true leaves it out of the catalogue and goes
  // on, false cancels the build.
  virtual bool goOnWithoutShelf(const IString &text) = 0;

  // The questions' texts.
  static IString directoryErrorText(const IString &message, const IString &directory, const IString &serverText);
  static IString downloadFailureText(const IString &nameInRepository, const IString &messageBuffer);
};

}  // namespace kvt::catalog
