// The connection cache behind InternetOptions::connections: a libcurl share
// of connections, usable from several threads.
#pragma once

#include "platform/inet/internetoptions.h"

#include <memory>

typedef void CURLSH;

namespace kvt {

std::shared_ptr<InternetConnectionCache> makeConnectionCache();
// The share to give a transfer; null for no cache.
CURLSH *connectionShare(const std::shared_ptr<InternetConnectionCache> &cache);

} // namespace kvt
