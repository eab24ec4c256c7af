#pragma once

#include "core/waveform/peak_summary.h"
#include "waveform_sources.h"

#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

class WaveformAnalyzer;

// The app's waveforms (`WaveformService` in QML): a summary per audio source,
// analysed on one worker thread, one source at a time, in the order asked,
// and kept on this machine in the cache folder (<data>/waveforms), so that a
// track is decoded once per machine.
//
// A view asks with request(source) when it is shown (and the upload path
// when a file has become a track); it learns of progress through changed().
// A source outside the sources the app allows (setSources: the storage, the
// file proxy, the embedded store's folder, files this user uploaded here)
// is not fetched or read: it fails at once, with a flat line.
class WaveformService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int decodesRun READ decodesRun NOTIFY countersChanged)
    Q_PROPERTY(int analysesFinished READ analysesFinished NOTIFY countersChanged)

public:
    enum class Status { Unknown, Analysing, Ready, Failed };
    Q_ENUM(Status)

    static WaveformService& instance();
    static WaveformService* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    explicit WaveformService(QObject* parent);
    ~WaveformService() override;

    // Where summaries are kept; set before the first request (the app shell
    // does). Forgets what is known in memory (a restart, for tests).
    void setCacheFolder(const QString& folder);
    QString cacheFolder() const { return m_cacheFolder; }

    // Where audio may come from (the app shell sets it from the
    // configuration); nothing before. Forgets what was refused.
    void setSources(WaveformSources sources);
    const WaveformSources& sources() const { return m_sources; }
    // Tests: who is signed in (by default the sign-in layer's user).
    void setCurrentUid(std::function<QString()> uid) { m_currentUid = std::move(uid); }

    // What to analyse for a track: its local file `sourceFilePath` when the
    // signed-in user created the track (`createdBy`, "users/<uid>") and
    // uploaded `fileUrl` from that very file on this machine, and the file
    // is still there; else `fileUrl`. A track never makes the app read a
    // path of its own choosing.
    Q_INVOKABLE QString sourceFor(const QString& fileUrl,
                                  const QString& sourceFilePath,
                                  const QString& createdBy) const;
    // A file `uid` uploaded from `localPath` is at `downloadUrl` now (kept
    // in the cache folder across restarts).
    void rememberUpload(const QString& uid, const QString& downloadUrl, const QString& localPath);

    // Starts the analysis of `source` (a local path or a URL) unless it is
    // known or under way. An empty source does nothing; one the sources do
    // not allow fails at once.
    Q_INVOKABLE void request(const QString& source);
    Status status(const QString& source) const;
    // The summary of a Ready source (flat for a Failed one); null otherwise.
    // Its loudness may follow later (another changed()) for a summary that
    // was cached before loudness was measured.
    std::shared_ptr<const PeakSummary> summary(const QString& source) const;
    // The loudness of a Ready source, once measured.
    std::optional<Loudness> loudness(const QString& source) const;

    // Whether analyses measure the loudness too (by default they do); off,
    // only the outline is made (the benchmark's baseline). For requests
    // made after the call.
    void setMeasuresLoudness(bool measure) { m_measureLoudness = measure; }

    // How many analyses had to decode audio (a cache miss), and how many have
    // finished in all, since the cache folder was set.
    int decodesRun() const { return m_decodes; }
    int analysesFinished() const { return m_finished; }

    // Stops the worker (waiting for it); the next request starts it again.
    void shutDown();

signals:
    void changed(const QString& source);
    void countersChanged();

private:
    struct Entry {
        Status status = Status::Unknown;
        std::shared_ptr<const PeakSummary> summary;
    };

    void startNext();
    void onOutlineReady(int job, std::shared_ptr<const PeakSummary> summary);
    void onFinished(int job,
                    std::shared_ptr<const PeakSummary> summary,
                    bool decoded,
                    const QString& error);

    QString currentUid() const;

    QString m_cacheFolder;
    WaveformSources m_sources;
    std::unique_ptr<LocalUploads> m_uploads = std::make_unique<LocalUploads>();
    std::function<QString()> m_currentUid;
    QHash<QString, Entry> m_entries;
    QQueue<QString> m_queue;
    QString m_running; // the source being analysed, "" when idle
    int m_job = 0;
    int m_decodes = 0;
    int m_finished = 0;
    bool m_measureLoudness = true;
    QThread* m_thread = nullptr;
    WaveformAnalyzer* m_analyzer = nullptr;
};

} // namespace tc::ui
