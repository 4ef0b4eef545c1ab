#pragma once

// Error numbers of the FTP client, as ftpVASKErrorCode() reports them. The
// text that goes with each is in the session's message buffer.

namespace kvt::ftp {

enum ErrorNumber : unsigned long {
  noError = 0,
  internalWindowsError = 130,      // never set: no system objects can fail here
  controlAddressFailed = 201,      // local address of the new control connection
  hostNotFound = 204,
  noControlSocket = 205,           // never set: creation is part of the connect
  hostNotResponding = 206,         // connect failed (or a bad port)
  socketLibraryMissing = 207,      // 207-211: never set; the sockets are the
  socketLibraryNotOpened = 208,    // system's own and need no library loaded
  socketLibraryIncompatible = 209, // by name
  socketVersionUnsupported = 210,
  socketStartFailed = 211,
  listenSocketFailed = 215,        // never set: creation is part of listening
  listenBindFailed = 216,          // bind or listen of the data socket
  listenAddressFailed = 217,
  listenFailed = 218,              // never set: reported as 216
  portRefused = 220,
  acceptFailed = 221,              // no data connection in time or at all
  commandRefused = 222,            // a command's reply did not begin with 2
  localFileFailed = 230,           // open, write, close or rename of a local file
  replyReceiveFailed = 232,
  replyCutOff = 233,               // the host closed before the reply's last line
  timerArmFailed = 234,            // 234, 236: never set; no watchdog thread
  timerDisarmFailed = 236,
  sendFailed = 238,
  sendTimedOut = 239,
  transferRefused = 242,
  listingRefused = 243,
  greetingRefused = 244,
  dataReceiveFailed = 245,
  localReadFailed = 333,
  incompleteUpload = 335,
};

}  // namespace kvt::ftp
