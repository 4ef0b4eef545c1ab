/*
 * Turns errno values into the suite's error codes and keeps the outcome of the last operation per
 * thread: a code, an errno and a sentence. The failWith functions and succeed set the three
 * together, so a sentence does not outlive the failure it belongs to, and their fixed return value
 * lets a caller end with them. Side notes stand apart from this state: they go through one sink
 * shared by all threads.
 */
#include "platform/os/oserror.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace kvt::os {

namespace {
thread_local unsigned long tLastError = 0;
thread_local int tLastErrno = 0;
} // namespace

unsigned long errorFromErrno(int err)
{
  switch (err) {
  case 0: return KVT_ERROR_SUCCESS;
  case ENOENT: return KVT_ERROR_FILE_NOT_FOUND;
  case ENOTDIR: return KVT_ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR: return KVT_ERROR_ACCESS_DENIED;
  case EEXIST: return KVT_ERROR_FILE_EXISTS;
  case ENOTEMPTY: return KVT_ERROR_DIR_NOT_EMPTY;
  case EXDEV: return KVT_ERROR_NOT_SAME_DEVICE;
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return KVT_ERROR_DISK_FULL;
  case EMFILE:
  case ENFILE: return KVT_ERROR_TOO_MANY_OPEN_FILES;
  case ENOMEM: return KVT_ERROR_NOT_ENOUGH_MEMORY;
  case EBADF: return KVT_ERROR_INVALID_HANDLE;
  case EINVAL: return KVT_ERROR_INVALID_PARAMETER;
  case ENAMETOOLONG: return KVT_ERROR_FILENAME_EXCED_RANGE;
  case ELOOP: return KVT_ERROR_INVALID_NAME;
  case EBUSY: return KVT_ERROR_BUSY;
  case ETXTBSY: return KVT_ERROR_SHARING_VIOLATION;
  // On Linux EWOULDBLOCK has the same number, so a non-blocking flock that is refused ends here
  // too.
  case EAGAIN: return KVT_ERROR_LOCK_VIOLATION;
  case ENOMEDIUM:
  case ENXIO:
  case ENODEV: return KVT_ERROR_NOT_READY;
  case EHOSTUNREACH:
  case EHOSTDOWN:
  case ENETUNREACH:
  case ESTALE: return KVT_ERROR_BAD_NETPATH;
  case ETIMEDOUT: return KVT_ERROR_TIMEOUT;
  case EPIPE: return KVT_ERROR_BROKEN_PIPE;
  case ENOTSUP: return KVT_ERROR_NOT_SUPPORTED;
  case ENOEXEC: return KVT_ERROR_BAD_FORMAT;
  default: return KVT_ERROR_GEN_FAILURE;
  }
}

unsigned long errorFromPathErrno(int err)
{
  // ENOENT gives 3 here but 2 from errorFromErrno; ENOTDIR gives 3 from both.
  if (err == ENOENT || err == ENOTDIR)
    return KVT_ERROR_PATH_NOT_FOUND;
  return errorFromErrno(err);
}

namespace {

std::string &tLastErrorText()
{
  thread_local std::string text;
  return text;
}

} // namespace

unsigned long lastError() { return tLastError; }

// Replaces the code alone: the errno and sentence of an earlier failure stay.
void setLastError(unsigned long code) { tLastError = code; }

int lastErrno() { return tLastErrno; }

bool failWithErrno(int err)
{
  tLastErrorText().clear();
  tLastErrno = err;
  tLastError = errorFromErrno(err);
  return false;
}

bool failWithPathErrno(int err)
{
  tLastErrorText().clear();
  tLastErrno = err;
  tLastError = errorFromPathErrno(err);
  return false;
}

bool failWithPathErrno(int err, std::string text)
{
  // Must run before the sentence is stored, because it clears it.
  failWithPathErrno(err);
  tLastErrorText() = std::move(text);
  return false;
}

bool failWithCode(unsigned long code)
{
  tLastErrorText().clear();
  tLastErrno = 0;
  tLastError = code;
  return false;
}

bool succeed()
{
  tLastErrorText().clear();
  tLastErrno = 0;
  tLastError = KVT_ERROR_SUCCESS;
  return true;
}

bool failWithText(unsigned long code, std::string text)
{
  tLastErrno = 0;
  tLastError = code;
  tLastErrorText() = std::move(text);
  return false;
}

// The reference is to the thread's own string, which its next failure or success overwrites; copy
// it to keep it.
const std::string &lastErrorText() { return tLastErrorText(); }

namespace {
std::atomic<SideNoteSink> gSideNoteSink{nullptr};
} // namespace

void setSideNoteSink(SideNoteSink sink) { gSideNoteSink.store(sink); }

void tellSideNote(const std::string &sentence)
{
  // Loaded once, so a sink reset by another thread between test and call cannot leave a null
  // pointer to call.
  if (const SideNoteSink sink = gSideNoteSink.load())
    sink(sentence);
  else
    std::fprintf(stderr, "kvt: %s\n", sentence.c_str());
}

} // namespace kvt::os
