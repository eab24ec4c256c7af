#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryFile;

namespace tc::ui {

// A track's audio as the marker export and import need it, read only where
// the waveform may read (WaveformService: the storage, the file proxy, the
// embedded store's folder, and a file this user uploaded from this machine):
// a track's URL and path are written by whoever may write the track.
struct TrackAudio {
    QString fileUrl;
    QString sourceFile;
    // "users/<uid>" of the track's creator.
    QString createdBy;
};

// A local copy of a track's audio: its own file, or a download that is
// removed when the last holder lets go.
struct LocalAudio {
    QString path;
    std::shared_ptr<QTemporaryFile> download;
};

class MarkerAudio : public QObject {
    Q_OBJECT

public:
    explicit MarkerAudio(QObject* parent = nullptr);
    ~MarkerAudio() override;

    // Where the app reads the track's audio from: the file it was uploaded
    // from on this machine, else its URL (a local file URL in the embedded
    // store). Fails with the reason when that may not be read.
    static Result<QString> source(const TrackAudio& track);
    // The track's own local file (the one it was uploaded from here), or "".
    static QString uploadedFile(const TrackAudio& track);

    // The first bytes of the audio after an ID3 tag (the tag left out), up
    // to 64 KiB: enough for an MP3's header. A remote file is asked for in
    // byte ranges.
    void readHead(const TrackAudio& track,
                  QObject* context,
                  std::function<void(Result<QByteArray>)> done);
    // The whole file on this machine (a remote one is downloaded, at most
    // the storage's largest file).
    void fetchFile(const TrackAudio& track,
                   QObject* context,
                   std::function<void(Result<LocalAudio>)> done);

private:
    void download(const QString& url,
                  qint64 from,
                  qint64 maxBytes,
                  QIODevice* into,
                  QObject* context,
                  std::function<void(Status)> done);
};

} // namespace tc::ui
