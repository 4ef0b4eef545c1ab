#include "platform/inet/connectioncache.h"

#include <curl/curl.h>
#include <mutex>

namespace kvt {

struct InternetConnectionCache {
  CURLSH *share = nullptr;
  // One lock per kind of shared data, as libcurl asks for them.
  std::mutex locks[CURL_LOCK_DATA_LAST];

  InternetConnectionCache()
  {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    if (!share)
      return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &InternetConnectionCache::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &InternetConnectionCache::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Names too: a reused FTP connection looks up its host again for each
    // passive data connection, and a lookup of its own can cost 200 ms.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
      curl_share_cleanup(share);
      share = nullptr;
    }
  }
  ~InternetConnectionCache()
  {
    // Every transfer holds the cache: none is left when it goes.
    if (share)
      curl_share_cleanup(share);
  }
  InternetConnectionCache(const InternetConnectionCache &) = delete;
  InternetConnectionCache &operator=(const InternetConnectionCache &) = delete;

  static void lock(CURL *, curl_lock_data data, curl_lock_access, void *user)
  {
    static_cast<InternetConnectionCache *>(user)->locks[data].lock();
  }
  static void unlock(CURL *, curl_lock_data data, void *user)
  {
    static_cast<InternetConnectionCache *>(user)->locks[data].unlock();
  }
};

std::shared_ptr<InternetConnectionCache> makeConnectionCache()
{
  return std::make_shared<InternetConnectionCache>();
}

CURLSH *connectionShare(const std::shared_ptr<InternetConnectionCache> &cache)
{
  return cache ? cache->share : nullptr;
}

} // namespace kvt
