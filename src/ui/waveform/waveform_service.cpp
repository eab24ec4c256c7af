/*
 * Works through audio sources one at a time on a single worker thread. A request enters the source
 * in the table as Analysing and queues it; startNext() posts the head of the queue to the
 * analyzer, and onFinished() stores the result and starts the next one. The table, the queue and
 * the counters stay on the service's own thread, since the analyzer's signals come back to it as
 * queued calls. A result counts only while its job number is the current one and a source is
 * marked as running.
 */
#include "waveform_service.h"

#include "core/auth/firebase_auth_manager.h"
#include "kit/shared_singleton.h"
#include "waveform_analyzer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace tc::ui {

Q_DECLARE_LOGGING_CATEGORY(lcWaveform)

WaveformService& WaveformService::instance() {
    static WaveformService service(nullptr);
    return service;
}

WaveformService* WaveformService::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

WaveformService::WaveformService(QObject* parent) : QObject(parent) {
    // A queued connection copies its arguments through the meta-type system, so the type is
    // registered before the analyzer is connected.
    qRegisterMetaType<std::shared_ptr<const tc::PeakSummary>>();
}

WaveformService::~WaveformService() {
    shutDown();
}

void WaveformService::setCacheFolder(const QString& folder) {
    // The analyzer gets its folder when it is built, so the old one must go; startNext() builds
    // another with the new folder.
    shutDown();
    m_cacheFolder = folder;
    m_uploads = std::make_unique<LocalUploads>(
        folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("uploaded-here.json")));
    m_entries.clear();
    m_queue.clear();
    m_decodes = 0;
    m_finished = 0;
    emit countersChanged();
}

void WaveformService::shutDown() {
    if (m_thread) {
        // quit() takes effect when the worker is back in its event loop, so wait() can block for
        // as long as the current step there takes.
        m_thread->quit();
        m_thread->wait();
        delete m_thread; // deletes the analyzer through finished -> deleteLater
        m_thread = nullptr;
        m_analyzer = nullptr;
    }
    // What was under way is asked again by its view.
    if (!m_running.isEmpty())
        m_entries.remove(m_running);
    // request() ignores a source that has an entry; one left as Analysing here would never be
    // queued again.
    for (const QString& source : std::as_const(m_queue))
        m_entries.remove(source);
    m_queue.clear();
    m_running.clear();
}

void WaveformService::setSources(WaveformSources sources) {
    m_sources = std::move(sources);
    // Without its entry, a failed source is checked afresh by the next request(), whatever it
    // failed for. Ready and Analysing entries stay.
    m_entries.removeIf(
        [](const QHash<QString, Entry>::iterator& it) { return it->status == Status::Failed; });
}

QString WaveformService::currentUid() const {
    if (m_currentUid)
        return m_currentUid();
    const FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    return auth ? auth->currentUserUid() : QString();
}

QString WaveformService::sourceFor(const QString& fileUrl,
                                   const QString& sourceFilePath,
                                   const QString& createdBy) const {
    const QString uid = currentUid();
    if (fileUrl.isEmpty() || sourceFilePath.isEmpty() || uid.isEmpty() ||
        createdBy != QStringLiteral("users/") + uid)
        return fileUrl;
    const std::optional<QString> uploadedFrom = m_uploads->localPathOf(uid, fileUrl);
    // With no recorded upload the optional is empty and so unequal to any path, which leads to the
    // URL as well.
    if (uploadedFrom != sourceFilePath || !QFileInfo(sourceFilePath).isFile())
        return fileUrl;
    return sourceFilePath;
}

void WaveformService::rememberUpload(const QString& uid,
                                     const QString& downloadUrl,
                                     const QString& localPath) {
    m_uploads->remember(uid, downloadUrl, localPath);
}

void WaveformService::request(const QString& source) {
    if (source.isEmpty() || m_entries.contains(source))
        return;
    WaveformSources allowed = m_sources;
    // The uploads go into a copy, for each request, so that they follow the user signed in now and
    // m_sources stays as it was set.
    allowed.localFiles += m_uploads->localPaths(currentUid());
    if (const std::optional<QString> refused = allowed.refusal(source)) {
        qCInfo(lcWaveform).noquote() << "no waveform: not analysed, as" << *refused;
        // The entry stays, so asking again neither repeats the check nor counts twice.
        m_entries.insert(source, Entry{Status::Failed, std::make_shared<const PeakSummary>()});
        ++m_finished;
        emit countersChanged();
        emit changed(source);
        return;
    }
    // The entry goes in before the source is queued, so a second request for it returns at the
    // top.
    m_entries.insert(source, Entry{Status::Analysing, nullptr});
    m_queue.enqueue(source);
    emit changed(source);
    startNext();
}

WaveformService::Status WaveformService::status(const QString& source) const {
    // An unknown source gives a default Entry: Unknown, with a null summary.
    return m_entries.value(source).status;
}

std::shared_ptr<const PeakSummary> WaveformService::summary(const QString& source) const {
    return m_entries.value(source).summary;
}

std::optional<Loudness> WaveformService::loudness(const QString& source) const {
    const Entry entry = m_entries.value(source);
    if (entry.status != Status::Ready || !entry.summary)
        return std::nullopt;
    return entry.summary->loudness;
}

void WaveformService::startNext() {
    if (!m_running.isEmpty() || m_queue.isEmpty())
        return;
    if (!m_thread) {
        if (m_cacheFolder.isEmpty())
            m_cacheFolder = QDir(QDir::tempPath()).filePath(QStringLiteral("tunecrate-waveforms"));
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("waveforms"));
        // It has no parent, as moveToThread() refuses an object that has one.
        m_analyzer = new WaveformAnalyzer(m_cacheFolder);
        m_analyzer->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_analyzer, &QObject::deleteLater);
        connect(m_analyzer, &WaveformAnalyzer::finished, this, &WaveformService::onFinished);
        connect(
            m_analyzer, &WaveformAnalyzer::outlineReady, this, &WaveformService::onOutlineReady);
        m_thread->start(QThread::LowPriority);
        // This runs again for every thread started after a shutDown(); the unique connection keeps
        // it to one call at quitting.
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app,
                    &QCoreApplication::aboutToQuit,
                    this,
                    &WaveformService::shutDown,
                    Qt::UniqueConnection);
    }
    m_running = m_queue.dequeue();
    const int job = ++m_job;
    const QString source = m_running;
    // The call is queued to the analyzer's thread. The lambda holds copies, so a later
    // setSources() or setMeasuresLoudness() affects only later jobs.
    QMetaObject::invokeMethod(
        m_analyzer,
        [analyzer = m_analyzer, job, source, sources = m_sources, loudness = m_measureLoudness] {
            analyzer->analyse(job, source, sources, loudness);
        });
}

void WaveformService::onOutlineReady(int job, std::shared_ptr<const PeakSummary> summary) {
    if (job != m_job || m_running.isEmpty())
        return;
    // Shown now; the analysis goes on (for the loudness) and ends as usual.
    m_entries.insert(m_running, Entry{Status::Ready, std::move(summary)});
    emit changed(m_running);
}

void WaveformService::onFinished(int job,
                                 std::shared_ptr<const PeakSummary> summary,
                                 bool decoded,
                                 const QString& error) {
    if (job != m_job || m_running.isEmpty())
        return;
    // Cleared before the signals go out: a slot that calls request() from changed() can then start
    // the next job, and the startNext() below finds it running and returns.
    const QString source = std::exchange(m_running, QString());
    m_entries.insert(source,
                     Entry{error.isEmpty() ? Status::Ready : Status::Failed, std::move(summary)});
    if (decoded)
        ++m_decodes;
    ++m_finished;
    emit countersChanged();
    emit changed(source);
    startNext();
}

} // namespace tc::ui
