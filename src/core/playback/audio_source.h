#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tc {

enum class AudioSourceKind { Network, LocalFile };

// An audio source as a player is given it: where the audio is, of which
// kind, and the track it belongs to.
struct AudioSource {
    // Network: the URL to stream. Local file: a path on this computer.
    QString location;
    AudioSourceKind kind = AudioSourceKind::Network;
    QString id;    // the track's document id
    QString title; // the track's name

    static AudioSource network(const QString& url, const QString& id, const QString& title);
    static AudioSource localFile(const QString& path, const QString& id, const QString& title);

    bool isEmpty() const { return location.isEmpty(); }
    // What the platform player opens: the URL, or a file:// URL for a path.
    // Empty for an empty location.
    QUrl url() const;
    // The same audio: location and kind; the metadata is not compared.
    bool sameAudio(const AudioSource& other) const {
        return location == other.location && kind == other.kind;
    }

    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

// Whether a regular file exists at a path on the local file system.
using FileExists = std::function<bool(const QString& path)>;

// The source a player opens first: `local` when a file exists at its path,
// else `network`. A track whose source file is still on this computer plays
// from the disk; any other track streams.
AudioSource chooseFirstSource(const AudioSource& network,
                              const AudioSource& local,
                              const FileExists& fileExists);

} // namespace tc
