// The calling thread's last internet error and the server's last response,
// as a caller reads them after a failed call.
#pragma once

#include <string>

namespace kvt {

// The error number of the thread's last failed internet operation; 0 when
// none has failed on this thread.
unsigned long internetLastError();

// The server's last reply seen by the thread's last internet operation, as
// the server sent it (FTP reply lines, or an HTTP status line and headers;
// lines end with CR LF). Empty when the server said nothing.
std::string internetLastResponseInfo();

// Set by the operations of this layer.
void setInternetLastError(unsigned long error);
void setInternetLastResponseInfo(const std::string &text);

} // namespace kvt
