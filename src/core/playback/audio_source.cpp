/*
 * Builds audio sources, turns them into URLs for the player and picks between a track's local file
 * and its stream.
 */
#include "core/playback/audio_source.h"

namespace tc {

AudioSource AudioSource::network(const QString& url, const QString& id, const QString& title) {
    return {url, AudioSourceKind::Network, id, title};
}

AudioSource AudioSource::localFile(const QString& path, const QString& id, const QString& title) {
    return {path, AudioSourceKind::LocalFile, id, title};
}

QUrl AudioSource::url() const {
    if (location.isEmpty())
        return {};
    // A path must not be parsed as a URL: a # in a file name would start a fragment.
    if (kind == AudioSourceKind::LocalFile)
        return QUrl::fromLocalFile(location);
    return QUrl(location);
}

AudioSource chooseFirstSource(const AudioSource& network,
                              const AudioSource& local,
                              const FileExists& fileExists) {
    // An unset `fileExists` counts as no file, because calling an empty std::function throws.
    if (!local.location.isEmpty() && fileExists && fileExists(local.location))
        return local;
    return network;
}

} // namespace tc
