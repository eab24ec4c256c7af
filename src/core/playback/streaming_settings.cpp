/*
 * Takes the download URL rewrite from the app configuration, giving both settings or neither.
 */
#include "core/playback/streaming_settings.h"

namespace tc {

namespace {

QString withoutFinalSlash(QString text) {
    // Drops every trailing slash: "a//" becomes "a", and "/" becomes empty, so it counts as unset.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

StreamingProxySettings streamingProxySettings(const AppConfig& config) {
    const QString prefix = withoutFinalSlash(config.storageDownloadPrefix);
    const QString proxy = withoutFinalSlash(config.audioProxyBaseUrl);
    if (prefix.isEmpty() || proxy.isEmpty())
        return {};
    return {prefix, proxy};
}

} // namespace tc
