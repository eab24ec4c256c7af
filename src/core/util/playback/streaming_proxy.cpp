#include "core/util/playback/streaming_proxy.h"

namespace tc {

StreamingProxySettings StreamingProxySettings::hosted(const QString& bucket,
                                                      const QString& proxyBaseUrl) {
    return {QStringLiteral("https://firebasestorage.googleapis.com/v0/b/") + bucket +
                QStringLiteral("/o"),
            proxyBaseUrl};
}

QString imageKitAsFirebaseStorageProxyAudioFiles(const QString& url,
                                                 const StreamingProxySettings& settings) {
    // Without a proxy there is nothing to rewrite for: the stored URL (a
    // hosted download URL with its token, a file URL) plays as it is.
    if (settings.bucketDownloadPrefix.isEmpty() || settings.proxyBaseUrl.isEmpty()) {
        return url;
    }
    QString out = url;
    out.replace(settings.bucketDownloadPrefix, settings.proxyBaseUrl);
    out.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    const qsizetype query = out.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        out.truncate(query);
    }
    return out;
}

} // namespace tc
