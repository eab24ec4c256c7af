/*
 * Finds out whether an uploaded file can be played by letting a duration probe open it, and
 * answers with a reason when it cannot. check() picks the source and queues a job; startNext()
 * probes the first job in the list, and finishRunning() removes it, starts the next and then
 * answers. One probe serves the jobs one after another, and the first job in the list is the one
 * being probed.
 */
#include "upload_playability.h"

#include "core/playback/audio_source.h"
#include "player/audio_playback.h"
#include "player/qt_audio_platform.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tc::ui {

UploadPlayability& UploadPlayability::instance() {
    // Owned by the application, so its probe goes before Qt Multimedia does.
    static QPointer<UploadPlayability> shared;
    // The application deletes the object as its parent, and the QPointer then turns null instead
    // of dangling.
    if (!shared) {
        shared = new UploadPlayability(
            std::make_unique<QtAudioPlatform>(),
            [](const QString& url) { return AudioPlayback::instance().streamingUrl(url); },
            QCoreApplication::instance());
    }
    return *shared;
}

UploadPlayability::UploadPlayability(std::unique_ptr<AudioPlatform> platform,
                                     std::function<QString(const QString&)> streamingUrl,
                                     QObject* parent)
    : QObject(parent),
      m_platform(std::move(platform)),
      m_streamingUrl(std::move(streamingUrl)) {}

UploadPlayability::~UploadPlayability() = default;

QString UploadPlayability::reasonText(const PlaybackError& error) {
    // Both results continue the sentence on an upload card after a colon, hence the lower case.
    if (error.failure == PlaybackFailure::Other)
        return QStringLiteral("it could not be opened");
    return error.text().toLower();
}

void UploadPlayability::check(const UploadedFileStruct& record,
                              QObject* context,
                              std::function<void(const std::optional<QString>&)> answer) {
    const QString download = record.storageDownloadUrl();
    const AudioSource network = AudioSource::network(
        m_streamingUrl ? m_streamingUrl(download) : download, QString(), QString());
    const AudioSource local = AudioSource::localFile(record.filePath(), QString(), QString());
    const AudioSource source = chooseFirstSource(
        network, local, [this](const QString& path) { return m_platform->fileExists(path); });
    if (source.isEmpty()) {
        // Queued so that this answer, like a probe's, does not depend on the caller still being
        // inside check(); the context is tested when the call runs.
        QMetaObject::invokeMethod(
            this,
            [context = QPointer<QObject>(context), answer = std::move(answer)] {
                if (context && answer)
                    answer(reasonText({PlaybackFailure::FileNotFound, QString()}));
            },
            Qt::QueuedConnection);
        return;
    }
    m_jobs.append({source.url(), context, std::move(answer)});
    // More than one job means that a probe is already running, and finishRunning will get to this
    // one.
    if (m_jobs.size() == 1)
        startNext();
}

PlayabilityCheck UploadPlayability::asCheck() {
    const QPointer<UploadPlayability> self(this);
    return [self](const UploadedFileStruct& record,
                  QObject* context,
                  std::function<void(const std::optional<QString>&)> answer) {
        // Once the object has gone, the check does nothing and `answer` is not called.
        if (self)
            self->check(record, context, std::move(answer));
    };
}

void UploadPlayability::startNext() {
    // Jobs whose view has gone are not probed.
    while (!m_jobs.isEmpty() && !m_jobs.first().context)
        m_jobs.removeFirst();
    if (m_jobs.isEmpty()) {
        // Idle: the probe goes (later: it may be inside its own signal).
        if (m_probe)
            m_probe.release()->deleteLater();
        return;
    }
    // Made on demand and connected once, then reused until the queue is empty.
    if (!m_probe) {
        m_probe = m_platform->createProbe();
        connect(m_probe.get(), &DurationProbe::probed, this, [this](qint64) {
            finishRunning(std::nullopt);
        });
        connect(m_probe.get(), &DurationProbe::failed, this, [this](const PlaybackError& error) {
            // An empty file says so; the player's reason for it is vague.
            const QUrl url = m_jobs.isEmpty() ? QUrl() : m_jobs.first().url;
            // The failed job is still first in the list here, since finishRunning has yet to
            // remove it, so its URL can be examined.
            const bool empty = url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() &&
                               QFileInfo(url.toLocalFile()).size() == 0;
            finishRunning(empty ? QStringLiteral("the file is empty") : reasonText(error));
        });
    }
    m_probe->probe(m_jobs.first().url);
}

void UploadPlayability::finishRunning(const std::optional<QString>& reason) {
    if (m_jobs.isEmpty())
        return;
    const Job job = m_jobs.takeFirst();
    // The next job starts before the answer runs. If the answer calls check() again, the new job
    // either queues behind the running one or, in an empty list, starts by itself; in the reverse
    // order it could be started twice.
    startNext();
    if (job.context && job.answer)
        job.answer(reason);
}

} // namespace tc::ui
