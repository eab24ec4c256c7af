#pragma once

// The document database going out of reach, for the app in hosted mode on
// the emulators: a proxy stands between the app and the database emulator
// (the app is given a configuration that names it), and the test cuts it and
// restores it. Shared by the UI test and the screenshots of the outage.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "library_seed.h"
#include "support/loopback_tcp_proxy.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace hosted_outage {

// While it lives, TUNECRATE_CONFIG names a copy of the hosted configuration
// whose document database is the proxy.
class Outage {
public:
    Outage() : m_previous(qgetenv("TUNECRATE_CONFIG")) {
        QFile in(QString::fromLocal8Bit(m_previous));
        if (!in.open(QIODevice::ReadOnly) || !m_dir.isValid())
            return;
        QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        QJsonObject hosted = root.value(QLatin1String("hosted")).toObject();
        const QString emulator = hosted.value(QLatin1String("firestore_emulator_host")).toString();
        m_proxy = std::make_unique<tc::testing::LoopbackTcpProxy>(
            static_cast<quint16>(emulator.section(QLatin1Char(':'), -1).toUInt()));
        if (!m_proxy->listen())
            return;
        hosted.insert(QStringLiteral("firestore_emulator_host"), m_proxy->host());
        root.insert(QStringLiteral("hosted"), hosted);
        const QString file = QDir(m_dir.path()).filePath(QStringLiteral("config.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0)
            return;
        qputenv("TUNECRATE_CONFIG", QFile::encodeName(file));
        m_ready = true;
    }
    ~Outage() { qputenv("TUNECRATE_CONFIG", m_previous); }
    Outage(const Outage&) = delete;
    Outage& operator=(const Outage&) = delete;

    bool ready() const { return m_ready; }
    void begin() { m_proxy->cut(); }
    bool end() { return m_proxy->restore(); }

private:
    QByteArray m_previous;
    QTemporaryDir m_dir;
    std::unique_ptr<tc::testing::LoopbackTcpProxy> m_proxy;
    bool m_ready = false;
};

// Retries and reconnections a few tens of milliseconds apart, so that an
// outage shows within a second or two.
inline void useQuickRetries(AppDriver& app) {
    app.backendOptions.storeRetries = {20, 80, 100, 2, 3};
    app.backendOptions.listen.backoffInitialMs = 50;
    app.backendOptions.listen.backoffMaxMs = 400;
    app.backendOptions.listen.failuresBeforeNotLive = 3;
}

inline tc::DocumentReference set() {
    return tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
}

// One set with a playlist of three takes, the playlist selected.
inline bool seedAndSelectPlaylist() {
    using namespace library_seed;
    const auto playlist =
        tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    tc::WriteBatch batch;
    batch.set(set(), setData(QStringLiteral("Studio Sessions")));
    batch.set(playlist, playlistData(set(), QStringLiteral("Day 1 takes")));
    batch.set(tracks.document(QStringLiteral("t1")),
              trackData(playlist, QStringLiteral("Intro (take 3)"), 1, 94));
    batch.set(tracks.document(QStringLiteral("t2")),
              trackData(playlist, QStringLiteral("Harbour Lights"), 2, 211));
    batch.set(tracks.document(QStringLiteral("t3")),
              trackData(playlist, QStringLiteral("Northbound"), 3, 187));
    if (!commit(std::move(batch)))
        return false;
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
    tc::LKAppState::instance().update();
    return true;
}

// The text of the first visible item with this object name ("" if none).
inline QString visibleText(AppDriver& app, const QString& objectName) {
    QQuickItem* item = app.find(objectName);
    return item ? item->property("text").toString() : QString();
}

} // namespace hosted_outage
