#pragma once

#include <QString>

namespace tc {

// Where a track's stored download URL is streamed from. Deployment settings.
struct StreamingProxySettings {
    // The object store's download endpoint for the app's bucket: scheme and
    // download host, "/v0/b/", the bucket name and "/o". Empty: no proxy.
    QString bucketDownloadPrefix;
    // The file proxy that mirrors the bucket: scheme, host and an account
    // path segment, no final "/". Takes the prefix's place.
    QString proxyBaseUrl;

    // The settings for the hosted object store's bucket `bucket` behind the
    // proxy at `proxyBaseUrl`.
    static StreamingProxySettings hosted(const QString& bucket, const QString& proxyBaseUrl);

    friend bool operator==(const StreamingProxySettings&, const StreamingProxySettings&) = default;
};

// The URL the player streams a track from, made from its stored download URL.
// While settings.bucketDownloadPrefix or settings.proxyBaseUrl is empty (no
// proxy configured, as with the default settings and the embedded backend)
// the URL is answered as it is: a hosted download URL keeps its
// "?alt=media&token=..." and a file:// URL its escapes. With both set:
// 1. every occurrence of settings.bucketDownloadPrefix is replaced by
//    settings.proxyBaseUrl;
// 2. every "%2F" becomes "/" (no other escape is decoded);
// 3. the text is cut at the first "?" (the download token and the other query
//    parameters are dropped).
// So a download URL of the bucket becomes the proxy base URL, "/" and the
// object's path. A URL with another host keeps it; steps 2 and 3 still apply.
QString imageKitAsFirebaseStorageProxyAudioFiles(const QString& url,
                                                 const StreamingProxySettings& settings);

} // namespace tc
