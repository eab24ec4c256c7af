#pragma once

#include "core/playback/audio_backend.h"
#include "core/storage/upload_batch.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace tc::ui {

// Finds out whether an uploaded file can be played, the way the player will
// find out: it probes the source the player would open first (the local file
// while it exists, else the stored copy through the streaming URL) with the
// platform's duration probe, one file at a time, with one probe that exists
// while there is work. A file that opens plays, even when it does not tell its length; one
// that does not gets the probe's reason in lower case ("unsupported format",
// "file not found"), or "the file is empty" for a local file of 0 bytes.
class UploadPlayability : public QObject {
    Q_OBJECT

public:
    // The app's: probes on Qt Multimedia, made on first use.
    static UploadPlayability& instance();

    // `streamingUrl` turns a stored download URL into the URL the player
    // streams (the identity when empty).
    explicit UploadPlayability(std::unique_ptr<AudioPlatform> platform,
                               std::function<QString(const QString&)> streamingUrl = {},
                               QObject* parent = nullptr);
    ~UploadPlayability() override;

    // The reason shown for a probe's failure: "unsupported format", "file not
    // found", "network error", "access denied", or "it could not be opened".
    static QString reasonText(const PlaybackError& error);

    // Probes the uploaded file of `record`; `answer` as PlayabilityCheck says.
    void check(const UploadedFileStruct& record,
               QObject* context,
               std::function<void(const std::optional<QString>&)> answer);
    // check() as the upload batch takes it.
    PlayabilityCheck asCheck();

    // Files probed or waiting (for tests).
    qsizetype pending() const { return m_jobs.size(); }

private:
    struct Job {
        QUrl url;
        QPointer<QObject> context;
        std::function<void(const std::optional<QString>&)> answer;
    };
    void startNext();
    void finishRunning(const std::optional<QString>& reason);

    std::unique_ptr<AudioPlatform> m_platform;
    std::function<QString(const QString&)> m_streamingUrl;
    // The running job first.
    QList<Job> m_jobs;
    std::unique_ptr<DurationProbe> m_probe;
};

} // namespace tc::ui
