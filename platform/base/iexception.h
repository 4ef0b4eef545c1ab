#pragma once

// IException: the layer's exception type. It carries a stack of text lines
// (the newest on top), an error id, a severity and the places it passed
// through. The class name is stored, not virtual, so a copy held as a plain
// IException still reports the name of the type that was thrown.

#include <exception>
#include <string>
#include <vector>

class IExceptionLocation {
public:
  IExceptionLocation(const char *fileName = nullptr, const char *functionName = nullptr,
                     unsigned long lineNumber = 0);

  const char *fileName() const { return fileName_.c_str(); }
  const char *functionName() const { return functionName_.c_str(); }
  unsigned long lineNumber() const { return lineNumber_; }

private:
  std::string fileName_;
  std::string functionName_;
  unsigned long lineNumber_;
};

class IException : public std::exception {
public:
  enum Severity { unrecoverable, recoverable };

  explicit IException(const char *errorText, unsigned long errorId = 0, Severity severity = unrecoverable);

  const char *name() const { return name_; }  // class name of the thrown type

  // Text lines: index 0 is the top (most recently added) line.
  unsigned long textCount() const { return static_cast<unsigned long>(texts_.size()); }
  const char *text(unsigned long indexFromTop = 0) const;
  IException &appendText(const char *errorText);  // pushes a new top line
  IException &setText(const char *errorText);     // replaces the top line

  unsigned long errorId() const { return errorId_; }
  IException &setErrorId(unsigned long errorId);
  Severity severity() const { return severity_; }
  bool isRecoverable() const { return severity_ == recoverable; }
  IException &setSeverity(Severity severity);

  // Locations in the order added: index 0 is where it was thrown.
  IException &addLocation(const IExceptionLocation &location);
  unsigned long locationCount() const { return static_cast<unsigned long>(locations_.size()); }
  const IExceptionLocation *locationAtIndex(unsigned long index) const;  // nullptr past the end

  const char *what() const noexcept override;

protected:
  IException(const char *className, const char *errorText, unsigned long errorId, Severity severity);

private:
  const char *name_;
  std::vector<std::string> texts_;  // bottom first
  unsigned long errorId_;
  Severity severity_;
  std::vector<IExceptionLocation> locations_;
};

#define KVT_DECLARE_EXCEPTION(Child, Parent)                                                                  \
  class Child : public Parent {                                                                               \
  public:                                                                                                     \
    explicit Child(const char *errorText, unsigned long errorId = 0, Severity severity = unrecoverable)       \
        : Parent(#Child, errorText, errorId, severity) {}                                                     \
                                                                                                              \
  protected:                                                                                                  \
    Child(const char *className, const char *errorText, unsigned long errorId, Severity severity)             \
        : Parent(className, errorText, errorId, severity) {}                                                  \
  }

// A file, device or service could not be accessed.
KVT_DECLARE_EXCEPTION(IAccessError, IException);
// A device failed.
KVT_DECLARE_EXCEPTION(IDeviceError, IException);
// An argument was out of range or malformed.
KVT_DECLARE_EXCEPTION(IInvalidParameter, IException);
// The object's state does not allow the call.
KVT_DECLARE_EXCEPTION(IInvalidRequest, IException);
// A system resource ran out.
KVT_DECLARE_EXCEPTION(IResourceExhausted, IException);
KVT_DECLARE_EXCEPTION(IOutOfMemory, IResourceExhausted);

#undef KVT_DECLARE_EXCEPTION

#define IEXCEPTION_LOCATION() IExceptionLocation(__FILE__, __func__, __LINE__)

// Records where it is thrown and throws a copy of the given exception,
// keeping its type.
#define ITHROW(exc)                                                                                           \
  do {                                                                                                        \
    auto kvtThrown_ = (exc);                                                                                  \
    kvtThrown_.addLocation(IEXCEPTION_LOCATION());                                                            \
    throw kvtThrown_;                                                                                         \
  } while (0)

// In a handler: records this place on the caught exception and rethrows it.
#define IRETHROW(exc)                                                                                         \
  do {                                                                                                        \
    (exc).addLocation(IEXCEPTION_LOCATION());                                                                 \
    throw;                                                                                                    \
  } while (0)

#define IASSERTPARM(test)                                                                                     \
  do {                                                                                                        \
    if (!(test)) ITHROW(IInvalidParameter("The following expression must be true, but evaluated to false: " #test)); \
  } while (0)

#define IASSERTSTATE(test)                                                                                    \
  do {                                                                                                        \
    if (!(test)) ITHROW(IInvalidRequest("The following expression must be true, but evaluated to false: " #test)); \
  } while (0)
