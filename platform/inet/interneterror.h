// Error numbers of the internet services: the numbers that callers compare
// and that the suite's text table turns into messages.
#pragma once

#include "platform/os/oserror.h"

inline constexpr unsigned long KVT_ERROR_INTERNET_TIMEOUT = 12002;
// The server refused the request; its reply is the last response text.
inline constexpr unsigned long KVT_ERROR_INTERNET_EXTENDED_ERROR = 12003;
inline constexpr unsigned long KVT_ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr unsigned long KVT_ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr unsigned long KVT_ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr unsigned long KVT_ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr unsigned long KVT_ERROR_INTERNET_LOGIN_FAILURE = 12015;
inline constexpr unsigned long KVT_ERROR_INTERNET_INVALID_OPERATION = 12016;
inline constexpr unsigned long KVT_ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr unsigned long KVT_ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr unsigned long KVT_ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr unsigned long KVT_ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr unsigned long KVT_ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr unsigned long KVT_ERROR_FTP_NO_PASSIVE_MODE = 12112;
inline constexpr unsigned long KVT_ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr unsigned long KVT_ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr unsigned long KVT_ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr unsigned long KVT_ERROR_INTERNET_PROXY_SERVER_UNREACHABLE = 12165;
inline constexpr unsigned long KVT_ERROR_INTERNET_SEC_INVALID_CERT = 12169;
// A body larger than the caller's limit: the system's "file too large".
inline constexpr unsigned long KVT_ERROR_INTERNET_BODY_TOO_LARGE = KVT_ERROR_FILE_TOO_LARGE;
