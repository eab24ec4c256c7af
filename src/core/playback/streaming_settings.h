#pragma once

#include "core/app/app_config.h"
#include "core/util/playback/streaming_proxy.h"

namespace tc {

// The rewrite of download URLs that the deployment settings ask for. Both
// settings are needed: with either one unset, URLs play as they are (a
// prefix without a proxy would only break them). A final "/" on either is
// dropped, so the proxy path keeps exactly one "/" before the object path.
StreamingProxySettings streamingProxySettings(const AppConfig& config);

} // namespace tc
