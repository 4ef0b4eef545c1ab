// System error words as the suite's callers compare them, and the per-thread
// last-error word that the operating-system services leave behind.
#pragma once

// The codes carry the numbers of the original platform's system error codes,
// because stored logic and messages of the suite compare and show them.
inline constexpr unsigned long KVT_ERROR_SUCCESS = 0;
inline constexpr unsigned long KVT_ERROR_INVALID_FUNCTION = 1;
inline constexpr unsigned long KVT_ERROR_FILE_NOT_FOUND = 2;
inline constexpr unsigned long KVT_ERROR_PATH_NOT_FOUND = 3;
inline constexpr unsigned long KVT_ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr unsigned long KVT_ERROR_ACCESS_DENIED = 5;
inline constexpr unsigned long KVT_ERROR_INVALID_HANDLE = 6;
inline constexpr unsigned long KVT_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr unsigned long KVT_ERROR_NOT_SAME_DEVICE = 17;
inline constexpr unsigned long KVT_ERROR_NO_MORE_FILES = 18;
inline constexpr unsigned long KVT_ERROR_WRITE_PROTECT = 19;
inline constexpr unsigned long KVT_ERROR_NOT_READY = 21;
// A file ended before (or went on past) the size it had when it was opened.
inline constexpr unsigned long KVT_ERROR_HANDLE_EOF = 38;
inline constexpr unsigned long KVT_ERROR_GEN_FAILURE = 31;
inline constexpr unsigned long KVT_ERROR_SHARING_VIOLATION = 32;
inline constexpr unsigned long KVT_ERROR_LOCK_VIOLATION = 33;
inline constexpr unsigned long KVT_ERROR_NOT_SUPPORTED = 50;
inline constexpr unsigned long KVT_ERROR_BAD_NETPATH = 53;
inline constexpr unsigned long KVT_ERROR_FILE_EXISTS = 80;
inline constexpr unsigned long KVT_ERROR_INVALID_PARAMETER = 87;
inline constexpr unsigned long KVT_ERROR_BROKEN_PIPE = 109;
inline constexpr unsigned long KVT_ERROR_DISK_FULL = 112;
inline constexpr unsigned long KVT_ERROR_INVALID_NAME = 123;
inline constexpr unsigned long KVT_ERROR_DIR_NOT_EMPTY = 145;
inline constexpr unsigned long KVT_ERROR_BUSY = 170;
inline constexpr unsigned long KVT_ERROR_ALREADY_EXISTS = 183;
inline constexpr unsigned long KVT_ERROR_BAD_FORMAT = 193;
inline constexpr unsigned long KVT_ERROR_FILENAME_EXCED_RANGE = 206;
// Not a regular file (a named pipe, a device, a socket, a directory): refused
// before it could block a reader.
inline constexpr unsigned long KVT_ERROR_BAD_FILE_TYPE = 222;
// Larger than a reader's bound for its kind of file (or a line of it).
inline constexpr unsigned long KVT_ERROR_FILE_TOO_LARGE = 223;
inline constexpr unsigned long KVT_ERROR_WAIT_TIMEOUT = 258;
inline constexpr unsigned long KVT_ERROR_DIRECTORY = 267;
inline constexpr unsigned long KVT_ERROR_NO_ASSOCIATION = 1155;
inline constexpr unsigned long KVT_ERROR_TIMEOUT = 1460;
// The failed-wait result: all bits set.
inline constexpr unsigned long KVT_WAIT_FAILED = ~0ul;

#include <string>

namespace kvt::os {

// The code for an errno value, for operations whose failure was not in
// naming the target's directory (see errorFromPathErrno).
unsigned long errorFromErrno(int err);

// As errorFromErrno, but ENOENT and ENOTDIR mean that the directory part of
// the path is missing: KVT_ERROR_PATH_NOT_FOUND.
unsigned long errorFromPathErrno(int err);

// The calling thread's last-error word, as the services of this folder leave
// it: 0 after success, a KVT_ERROR_ code after a failure.
unsigned long lastError();
void setLastError(unsigned long code);

// The errno of the calling thread's last failed system call in this folder
// (0 after success). Callers that report the run time's error number read it.
int lastErrno();

// Sets both words from an errno value: the word mapped by errorFromErrno
// and the errno itself. Returns false so that failure paths can end with it.
bool failWithErrno(int err);
bool failWithPathErrno(int err);
// failWithPathErrno with a sentence that names the call, the file and the
// reason, for failures that the user sees.
bool failWithPathErrno(int err, std::string text);
// Sets the word to code and the errno to 0. Returns false.
bool failWithCode(unsigned long code);
// Clears both words. Returns true.
bool succeed();

// A failure that the user must act on: the word (errno 0) and a sentence
// that names the file or directory and what must change. Every other
// failWith and succeed clears the sentence.
bool failWithText(unsigned long code, std::string text);
// The sentence of the calling thread's last failure; empty when it has none.
const std::string &lastErrorText();

// A side note of a write that succeeded, which the user should still know
// of (a widening of its mode that the file system refused): one sentence
// that names the file. It goes where the program sets (a program with a
// trace sends it there); without a place, to stderr.
using SideNoteSink = void (*)(const std::string &sentence);
void setSideNoteSink(SideNoteSink sink);
void tellSideNote(const std::string &sentence);

} // namespace kvt::os
