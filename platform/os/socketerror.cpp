#include "platform/os/socketerror.h"

#include <cerrno>
#include <netdb.h>

namespace kvt {

unsigned long socketErrorFromErrno(int error)
{
  switch (error) {
  case 0: return 0;
  case EINTR: return KVT_WSAEINTR;
  // A call on a descriptor that is no socket, or none at all: the original
  // layer reports both as "not a socket".
  case EBADF: return KVT_WSAENOTSOCK;
  case ENOTSOCK: return KVT_WSAENOTSOCK;
  case EACCES: return KVT_WSAEACCES;
  case EPERM: return KVT_WSAEACCES;
  case EFAULT: return KVT_WSAEFAULT;
  case EINVAL: return KVT_WSAEINVAL;
  case EMFILE: return KVT_WSAEMFILE;
  case ENFILE: return KVT_WSAEMFILE;
  case EAGAIN: return KVT_WSAEWOULDBLOCK;
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK: return KVT_WSAEWOULDBLOCK;
#endif
  case EINPROGRESS: return KVT_WSAEINPROGRESS;
  case EALREADY: return KVT_WSAEALREADY;
  case EDESTADDRREQ: return KVT_WSAEDESTADDRREQ;
  case EMSGSIZE: return KVT_WSAEMSGSIZE;
  case EPROTOTYPE: return KVT_WSAEPROTOTYPE;
  case ENOPROTOOPT: return KVT_WSAENOPROTOOPT;
  case EPROTONOSUPPORT: return KVT_WSAEPROTONOSUPPORT;
  case ESOCKTNOSUPPORT: return KVT_WSAESOCKTNOSUPPORT;
  case EOPNOTSUPP: return KVT_WSAEOPNOTSUPP;
  case EPFNOSUPPORT: return KVT_WSAEPFNOSUPPORT;
  case EAFNOSUPPORT: return KVT_WSAEAFNOSUPPORT;
  case EADDRINUSE: return KVT_WSAEADDRINUSE;
  case EADDRNOTAVAIL: return KVT_WSAEADDRNOTAVAIL;
  case ENETDOWN: return KVT_WSAENETDOWN;
  case ENETUNREACH: return KVT_WSAENETUNREACH;
  case ENETRESET: return KVT_WSAENETRESET;
  case ECONNABORTED: return KVT_WSAECONNABORTED;
  case ECONNRESET: return KVT_WSAECONNRESET;
  // Writing to a connection that the peer has ended: the original layer
  // reports it as a reset, which its callers treat as "connection ended".
  case EPIPE: return KVT_WSAECONNRESET;
  case ENOBUFS: return KVT_WSAENOBUFS;
  case ENOMEM: return KVT_WSAENOBUFS;
  case EISCONN: return KVT_WSAEISCONN;
  case ENOTCONN: return KVT_WSAENOTCONN;
  case ESHUTDOWN: return KVT_WSAESHUTDOWN;
  case ETOOMANYREFS: return KVT_WSAETOOMANYREFS;
  case ETIMEDOUT: return KVT_WSAETIMEDOUT;
  case ECONNREFUSED: return KVT_WSAECONNREFUSED;
  case ELOOP: return KVT_WSAELOOP;
  case ENAMETOOLONG: return KVT_WSAENAMETOOLONG;
  case EHOSTDOWN: return KVT_WSAEHOSTDOWN;
  case EHOSTUNREACH: return KVT_WSAEHOSTUNREACH;
  default: return KVT_WSASYSCALLFAILURE;
  }
}

unsigned long socketErrorFromResolver(int result, int errnoValue)
{
  switch (result) {
  case 0: return 0;
  case EAI_NONAME: return KVT_WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
  case EAI_NODATA: return KVT_WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
  // The name exists but has no address of the families asked for.
  case EAI_ADDRFAMILY: return KVT_WSANO_DATA;
#endif
  case EAI_AGAIN: return KVT_WSATRY_AGAIN;
  case EAI_FAIL: return KVT_WSANO_RECOVERY;
  case EAI_MEMORY: return KVT_WSAENOBUFS;
  case EAI_FAMILY: return KVT_WSAEAFNOSUPPORT;
  case EAI_SOCKTYPE: return KVT_WSAESOCKTNOSUPPORT;
  case EAI_SERVICE: return KVT_WSAEINVAL;
  case EAI_BADFLAGS: return KVT_WSAEINVAL;
  case EAI_SYSTEM: {
    unsigned long mapped = socketErrorFromErrno(errnoValue);
    return mapped != 0 ? mapped : KVT_WSANO_RECOVERY;
  }
  default: return KVT_WSANO_RECOVERY;
  }
}

} // namespace kvt
