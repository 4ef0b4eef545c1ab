/*
 * Stores what an exception gathers on its way up: text lines, id, severity and locations. The
 * modifying methods return the exception itself so that calls can be chained. Construction puts in
 * one text line and no method here removes one, which setText and what rely on when they use the
 * last line.
 */
#include "platform/base/iexception.h"

IExceptionLocation::IExceptionLocation(const char *fileName, const char *functionName, unsigned long lineNumber)
    : fileName_(fileName ? fileName : ""), functionName_(functionName ? functionName : ""), lineNumber_(lineNumber) {}

IException::IException(const char *errorText, unsigned long errorId, Severity severity)
    : IException("IException", errorText, errorId, severity) {}

// Only the pointer to className is stored, so the name has to outlive the exception and its
// copies; a string literal does.
IException::IException(const char *className, const char *errorText, unsigned long errorId, Severity severity)
    : name_(className), texts_{errorText ? errorText : ""}, errorId_(errorId), severity_(severity) {}

const char *IException::text(unsigned long indexFromTop) const {
  if (indexFromTop >= texts_.size()) return nullptr;
  // The newest line is last in texts_: with three lines, index 0 reads texts_[2] and index 2 reads
  // texts_[0].
  return texts_[texts_.size() - 1 - indexFromTop].c_str();
}

IException &IException::appendText(const char *errorText) {
  texts_.emplace_back(errorText ? errorText : "");
  return *this;
}

IException &IException::setText(const char *errorText) {
  texts_.back() = errorText ? errorText : "";
  return *this;
}

IException &IException::setErrorId(unsigned long errorId) {
  errorId_ = errorId;
  return *this;
}

IException &IException::setSeverity(Severity severity) {
  severity_ = severity;
  return *this;
}

IException &IException::addLocation(const IExceptionLocation &location) {
  locations_.push_back(location);
  return *this;
}

const IExceptionLocation *IException::locationAtIndex(unsigned long index) const {
  return index < locations_.size() ? &locations_[index] : nullptr;
}

const char *IException::what() const noexcept { return texts_.back().c_str(); }
