// Socket error numbers as the suite's FTP client reports and compares them:
// the Windows Sockets numbers, mapped from errno and from resolver results.
#pragma once

namespace kvt {

// A blocking call ran past its time limit (the interrupted call of the
// original socket layer).
inline constexpr unsigned long KVT_WSAEINTR = 10004;
inline constexpr unsigned long KVT_WSAEBADF = 10009;
inline constexpr unsigned long KVT_WSAEACCES = 10013;
inline constexpr unsigned long KVT_WSAEFAULT = 10014;
inline constexpr unsigned long KVT_WSAEINVAL = 10022;
inline constexpr unsigned long KVT_WSAEMFILE = 10024;
inline constexpr unsigned long KVT_WSAEWOULDBLOCK = 10035;
inline constexpr unsigned long KVT_WSAEINPROGRESS = 10036;
inline constexpr unsigned long KVT_WSAEALREADY = 10037;
inline constexpr unsigned long KVT_WSAENOTSOCK = 10038;
inline constexpr unsigned long KVT_WSAEDESTADDRREQ = 10039;
inline constexpr unsigned long KVT_WSAEMSGSIZE = 10040;
inline constexpr unsigned long KVT_WSAEPROTOTYPE = 10041;
inline constexpr unsigned long KVT_WSAENOPROTOOPT = 10042;
inline constexpr unsigned long KVT_WSAEPROTONOSUPPORT = 10043;
inline constexpr unsigned long KVT_WSAESOCKTNOSUPPORT = 10044;
inline constexpr unsigned long KVT_WSAEOPNOTSUPP = 10045;
inline constexpr unsigned long KVT_WSAEPFNOSUPPORT = 10046;
inline constexpr unsigned long KVT_WSAEAFNOSUPPORT = 10047;
inline constexpr unsigned long KVT_WSAEADDRINUSE = 10048;
inline constexpr unsigned long KVT_WSAEADDRNOTAVAIL = 10049;
inline constexpr unsigned long KVT_WSAENETDOWN = 10050;
inline constexpr unsigned long KVT_WSAENETUNREACH = 10051;
inline constexpr unsigned long KVT_WSAENETRESET = 10052;
inline constexpr unsigned long KVT_WSAECONNABORTED = 10053;
inline constexpr unsigned long KVT_WSAECONNRESET = 10054;
inline constexpr unsigned long KVT_WSAENOBUFS = 10055;
inline constexpr unsigned long KVT_WSAEISCONN = 10056;
inline constexpr unsigned long KVT_WSAENOTCONN = 10057;
inline constexpr unsigned long KVT_WSAESHUTDOWN = 10058;
inline constexpr unsigned long KVT_WSAETOOMANYREFS = 10059;
inline constexpr unsigned long KVT_WSAETIMEDOUT = 10060;
inline constexpr unsigned long KVT_WSAECONNREFUSED = 10061;
inline constexpr unsigned long KVT_WSAELOOP = 10062;
inline constexpr unsigned long KVT_WSAENAMETOOLONG = 10063;
inline constexpr unsigned long KVT_WSAEHOSTDOWN = 10064;
inline constexpr unsigned long KVT_WSAEHOSTUNREACH = 10065;
inline constexpr unsigned long KVT_WSAVERNOTSUPPORTED = 10092;
// A system call failed in a way that has no number of its own above.
inline constexpr unsigned long KVT_WSASYSCALLFAILURE = 10107;
inline constexpr unsigned long KVT_WSAHOST_NOT_FOUND = 11001;
inline constexpr unsigned long KVT_WSATRY_AGAIN = 11002;
inline constexpr unsigned long KVT_WSANO_RECOVERY = 11003;
inline constexpr unsigned long KVT_WSANO_DATA = 11004;

// The socket error number for an errno value of a socket call; 0 for 0.
// Values without a counterpart give KVT_WSASYSCALLFAILURE.
unsigned long socketErrorFromErrno(int error);

// The socket error number for a getaddrinfo() result (EAI_*); 0 for 0.
// EAI_SYSTEM is mapped through the errno value given with it.
unsigned long socketErrorFromResolver(int result, int errnoValue);

} // namespace kvt
