// A user's whole journey through the real app in hosted mode: accounts and
// documents on the identity and document database emulators, audio files in
// the loopback object storage, playback through the loopback file proxy (with
// ranges), search on the local stack's search stand-in, filled by the
// deployment's mirror functions and asked with the user's own key from its
// searchKey function (the configuration holds none). Sign up, create a set and its playlists,
// upload two files, play one and seek, play the other straight from its
// download URL with no proxy, see both waveforms, find the first by search
// and open it, log out.
// Any warning from the app's QML fails the journey.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/app/service_locator.h"
#include "core/demo/demo_audio.h"
#include "hosted_steps.h"
#include "journey_support.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "storage/scripted_file_picker.h"
#include "support/emulator_docs.h"
#include "support/emulator_env.h"
#include "support/loopback_audio_proxy.h"
#include "support/loopback_storage_server.h"
#include "support/search_records.h"
#include "support/search_standin_records.h"
#include "upload/upload_services.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace journey;
using tc::testing::LoopbackAudioProxy;

namespace {

QString pulseProblem;

const QString kSet = QStringLiteral("Autumn tour");
const QString kTakes = QStringLiteral("Soundcheck");
const QString kOther = QStringLiteral("Encores");
// Two takes: the first plays and is searched for.
const QString kHarbour = QStringLiteral("Harbour Lights");
const QString kFerry = QStringLiteral("Night Ferry");
constexpr double kHarbourSeconds = 12;
constexpr double kFerrySeconds = 3;
// Mono 16-bit PCM at kDemoSampleRate after a 44-byte header.
constexpr qint64 kWavHeader = 44;
constexpr qint64 kBytesPerSecond = tc::kDemoSampleRate * 2;
using hosted_steps::kSlowMs;

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The object path of a hosted download URL ("<base>/b/<bucket>/o/<encoded
// path>?alt=media&token=...").
QString objectPathOf(const QString& downloadUrl) {
    const QByteArray encoded = QUrl(downloadUrl).path(QUrl::FullyEncoded).toUtf8();
    const qsizetype at = encoded.indexOf("/o/");
    return at < 0 ? QString() : QUrl::fromPercentEncoding(encoded.mid(at + 3));
}

} // namespace

class HostedJourneyTest : public QObject {
    Q_OBJECT

    tc::testing::EmulatorEnv m_env;
    QTemporaryDir m_files;
    std::unique_ptr<tc::testing::LoopbackStorageServer> m_storage;
    std::unique_ptr<LoopbackAudioProxy> m_proxy;
    std::unique_ptr<AppDriver> m_app;
    std::shared_ptr<tc::testing::ScriptedFilePicker> m_picker =
        std::make_shared<tc::testing::ScriptedFilePicker>();
    QHash<QString, QByteArray> m_audio; // track name -> the file's bytes

    QString bucket() const { return m_env.projectId + QStringLiteral(".appspot.com"); }
    QString audioPath(const QString& name) const {
        return m_files.filePath(name + QStringLiteral(".wav"));
    }

    // The app's configuration: hosted, on the emulators and loopback servers.
    QByteArray configJson() const {
        const QString storage = m_storage->baseUrl().toString();
        const QJsonObject hosted{{QStringLiteral("project_id"), m_env.projectId},
                                 {QStringLiteral("api_key"), QStringLiteral("emulator-key")},
                                 {QStringLiteral("storage_bucket"), bucket()},
                                 {QStringLiteral("storage_url"), storage},
                                 {QStringLiteral("search_app_id"), m_env.searchAppId},
                                 {QStringLiteral("search_hosts"), QJsonArray{m_env.searchHost}},
                                 {QStringLiteral("firestore_emulator_host"), m_env.firestoreHost},
                                 {QStringLiteral("auth_emulator_host"), m_env.authHost},
                                 {QStringLiteral("functions_emulator_host"), m_env.functionsHost}};
        const QJsonObject root{
            {QStringLiteral("backend"), QStringLiteral("hosted")},
            {QStringLiteral("hosted"), hosted},
            {QStringLiteral("storage_download_prefix"),
             storage + QStringLiteral("/b/") + bucket() + QStringLiteral("/o")},
            {QStringLiteral("audio_proxy_base_url"), m_proxy->baseUrl().toString()}};
        return QJsonDocument(root).toJson();
    }

    // The bytes of the local file an object was uploaded from (the storage
    // server keeps only its size and hash).
    std::optional<QByteArray> uploadedBytes(const QString& objectPath) const {
        const auto object = m_storage->object(objectPath);
        if (!object)
            return std::nullopt;
        for (const QByteArray& bytes : m_audio) {
            if (sha256(bytes) == object->sha256)
                return bytes;
        }
        return std::nullopt;
    }

    // Every document of a collection as the search mirror records it.
    std::vector<QJsonObject> records(const QString& collection) {
        tc::testing::EmulatorDocs docs(m_env.firestoreHost, m_env.projectId);
        std::vector<QJsonObject> out;
        for (const QJsonObject& document : docs.runQuery(tc::testing::collectionQuery(collection))
                                               .value_or(std::vector<QJsonObject>{}))
            out.push_back(tc::testing::searchRecordFromDocument(document));
        return out;
    }
    std::optional<QJsonObject> trackRecord(const QString& name) {
        for (const QJsonObject& record : records(QStringLiteral("tracks"))) {
            if (record.value(QStringLiteral("track_name")).toString() == name)
                return record;
        }
        return std::nullopt;
    }

    void createSet(const QString& name) { hosted_steps::createSet(*m_app, name); }
    void createPlaylist(const QString& set, const QString& name) {
        hosted_steps::createPlaylist(*m_app, set, name);
    }
    void showPlaylistsOf(const QString& set) { hosted_steps::showPlaylistsOf(*m_app, set); }
    void openPlaylist(const QString& name) { hosted_steps::openPlaylist(*m_app, name); }
    bool playing(const QString& title) { return hosted_steps::playing(*m_app, title); }
    qint64 position(const QString& title) { return hosted_steps::position(*m_app, title); }

    // The GETs of an object's bytes by its download token, without a header,
    // that the storage served.
    int tokenDownloadsOf(const QString& objectPath) const {
        int served = 0;
        for (const auto& download : m_storage->downloads()) {
            if (download.path == objectPath && !download.withHeader &&
                (download.status == 200 || download.status == 206))
                ++served;
        }
        return served;
    }

    // The byte offsets the proxy was asked to start at for an object, for
    // every GET with a range that does not start at 0.
    QList<qint64> rangeStarts(const QString& objectPath) const {
        QList<qint64> starts;
        for (const LoopbackAudioProxy::Fetch& fetch : m_proxy->fetchesOf(objectPath)) {
            const auto start = tc::testing::rangeStart(fetch.range);
            if (fetch.method == "GET" && start && *start > 0)
                starts << *start;
        }
        return starts;
    }

private slots:
    void initTestCase() {
        m_env = tc::testing::EmulatorEnv::read();
        if (m_env.firestoreHost.isEmpty() || m_env.authHost.isEmpty() ||
            m_env.functionsHost.isEmpty() || m_env.searchHost.isEmpty())
            QSKIP("The local hosted stack is not running (see scripts/hosted-emulators.sh).");
        if (!pulseProblem.isEmpty())
            qInfo().noquote() << "No private audio server, playing without one:" << pulseProblem;
        installQmlWarningRecorder();
        QVERIFY(m_files.isValid());
        const std::pair<QString, double> takes[] = {{kHarbour, kHarbourSeconds},
                                                    {kFerry, kFerrySeconds}};
        double hertz = 440;
        for (const auto& [name, seconds] : takes) {
            const QByteArray bytes = tc::wavBytes(tc::sineTone(hertz, seconds, 0.5, 1));
            QFile file(audioPath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            m_audio.insert(name, bytes);
            hertz *= 1.5;
        }

        m_storage = std::make_unique<tc::testing::LoopbackStorageServer>(bucket());
        m_proxy = std::make_unique<LoopbackAudioProxy>();
        QVERIFY(m_storage->listen() && m_proxy->listen());
        m_proxy->setSource([this](const QString& path) { return uploadedBytes(path); });

        const QString config = m_files.filePath(QStringLiteral("config.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(configJson()) > 0);
        file.close();
        qputenv("TUNECRATE_CONFIG", config.toLocal8Bit());
        QVERIFY(AppDriver::hosted());
        m_app = std::make_unique<AppDriver>(); // clears the emulators
    }
    void init() { qmlWarnings.clear(); }
    void cleanup() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }
    void cleanupTestCase() {
        tc::ui::AudioPlayback::instance().shutDown();
        m_app.reset();
    }

    void aUserWorksThroughTheHostedServices() {
        QVERIFY(m_app->startAndSettle());
        QVERIFY(m_app->waitForVisible(QStringLiteral("signInWidget"), kSlowMs));

        // Sign up on the identity emulator.
        m_app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                    QStringLiteral("ann@example.com"),
                                    QStringLiteral("correct horse"));
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(m_app->waitForVisible(QStringLiteral("newSetButton"), kSlowMs));

        // A set with two playlists, stored in the document database.
        createSet(kSet);
        QVERIFY(!QTest::currentTestFailed());
        createPlaylist(kSet, kTakes);
        QVERIFY(!QTest::currentTestFailed());
        createPlaylist(kSet, kOther);
        QVERIFY(!QTest::currentTestFailed());
        openPlaylist(kTakes);
        QVERIFY(!QTest::currentTestFailed());
        const QString takesId = tc::LKAppState::instance().CurrentSelectedPlaylistDocID();
        QVERIFY(!takesId.isEmpty());

        // Two files through the upload dialog into the object storage.
        auto* services = tc::ServiceLocator::instance().find<tc::ui::UploadServices>();
        QVERIFY(services);
        services->picker = m_picker; // stands in for the system's file dialog
        m_app->click(QStringLiteral("uploadTracksButton"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("uploadTracksWidget")));
        m_picker->answerPaths({audioPath(kHarbour), audioPath(kFerry)});
        QTRY_VERIFY(m_app->find(QStringLiteral("uploadTracksWidget"))->hasActiveFocus());
        hosted_steps::settle(m_app->find(QStringLiteral("selectFilesButton")));
        m_app->click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m_app->find(QStringLiteral("uploadCounter"))),
                                  QStringLiteral("Uploaded 2 of 2"),
                                  kSlowMs);
        m_app->click(QStringLiteral("uploadDialogCloseButton"));
        QTRY_VERIFY(!m_app->find(QStringLiteral("uploadTracksWidget")));
        QTRY_COMPARE_WITH_TIMEOUT(trackTitles(*m_app).size(), 2, kSlowMs);
        QVERIFY2(trackTitles(*m_app).contains(kHarbour) && trackTitles(*m_app).contains(kFerry),
                 qPrintable(trackTitles(*m_app).join(QStringLiteral(", "))));
        QCOMPARE(m_storage->objectCount(), 2);
        QString harbourObject;
        QString ferryObject;
        for (const QString& name : {kHarbour, kFerry}) {
            const auto record = trackRecord(name);
            QVERIFY2(record, qPrintable(name + QStringLiteral(" has no track document")));
            QCOMPARE(record->value(QStringLiteral("playlist_ref")).toString(),
                     QStringLiteral("playlists/") + takesId);
            const QString path =
                objectPathOf(record->value(QStringLiteral("track_file_url")).toString());
            const auto object = m_storage->object(path);
            QVERIFY2(object, qPrintable(path + QStringLiteral(" is not in the storage")));
            QCOMPARE(object->size, m_audio.value(name).size());
            QCOMPARE(object->sha256, sha256(m_audio.value(name)));
            (name == kHarbour ? harbourObject : ferryObject) = path;
        }

        // Later, as on another computer: the files picked are not there, so
        // the takes stream. The session survives the restart.
        for (const QString& name : {kHarbour, kFerry})
            QVERIFY(QFile::remove(audioPath(name)));
        tc::ui::AudioPlayback::instance().shutDown();
        QVERIFY(m_app->startAndSettle());
        QVERIFY(m_app->waitForVisible(QStringLiteral("tunecrateWidget"), kSlowMs));
        showPlaylistsOf(kSet);
        QVERIFY(!QTest::currentTestFailed());
        openPlaylist(kTakes);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE_WITH_TIMEOUT(trackTitles(*m_app).size(), 2, kSlowMs);

        // Play the longer take: it streams through the proxy.
        clickAt(*m_app, child(trackRow(*m_app, kHarbour), QStringLiteral("playPauseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(playing(kHarbour), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!m_proxy->fetchesOf(harbourObject).isEmpty(), kSlowMs);
        QCOMPARE(m_proxy->fetchesOf(harbourObject).front().method, QByteArray("GET"));
        QTRY_VERIFY_WITH_TIMEOUT(position(kHarbour) > 500, kSlowMs);

        // A tap at 3/4 of the row's timeline strip (over the card's seek
        // bar) seeks there: the player asks the proxy for a range from about
        // there and plays on past it.
        QQuickItem* strip = child(trackRow(*m_app, kHarbour), QStringLiteral("markerSlider"));
        QVERIFY(strip);
        const double left = strip->property("leftPadding").toDouble();
        const double available = strip->property("availableWidth").toDouble();
        QVERIFY2(position(kHarbour) < 6000, "played too far before the seek");
        clickAt(*m_app, strip, (left + 0.75 * available) / strip->width());
        const auto target = static_cast<qint64>(0.75 * kHarbourSeconds * 1000);
        QTRY_VERIFY2(position(kHarbour) >= target - 300,
                     qPrintable(QString::number(position(kHarbour))));
        QTRY_VERIFY_WITH_TIMEOUT(!rangeStarts(harbourObject).isEmpty(), kSlowMs);
        const qint64 expectedByte = kWavHeader + target * kBytesPerSecond / 1000;
        const qint64 asked = rangeStarts(harbourObject).last();
        QVERIFY2(std::abs(asked - expectedByte) < kBytesPerSecond / 2,
                 qPrintable(QStringLiteral("asked from byte %1, expected about %2")
                                .arg(asked)
                                .arg(expectedByte)));
        QTRY_VERIFY2_WITH_TIMEOUT(position(kHarbour) > target + 300,
                                  qPrintable(QString::number(position(kHarbour))),
                                  kSlowMs);
        tc::ui::AudioPlayback::instance().stopAll();
        QTRY_VERIFY(!playing(kHarbour));

        // Without a proxy the player streams the download URL itself, token
        // and all, with no header; the rows are made again to take it.
        QVERIFY(!ferryObject.isEmpty());
        tc::ui::AudioPlayback::instance().setStreamingProxy(tc::StreamingProxySettings{});
        openPlaylist(kOther);
        QVERIFY(!QTest::currentTestFailed());
        openPlaylist(kTakes);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_VERIFY_WITH_TIMEOUT(trackRow(*m_app, kFerry), kSlowMs);
        clickAt(*m_app, child(trackRow(*m_app, kFerry), QStringLiteral("playPauseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(playing(kFerry), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(position(kFerry) > 500, kSlowMs);
        QVERIFY(m_proxy->fetchesOf(ferryObject).isEmpty());
        QVERIFY(tokenDownloadsOf(ferryObject) > 0);
        tc::ui::AudioPlayback::instance().stopAll();
        QTRY_VERIFY(!playing(kFerry));
        tc::ui::AudioPlayback::instance().setStreamingProxy(std::nullopt);

        // Both rows draw their waveforms from the download URLs.
        for (const QString& name : {kHarbour, kFerry}) {
            QQuickItem* waveform = child(trackRow(*m_app, name), QStringLiteral("trackWaveform"));
            QVERIFY(waveform);
            QTRY_VERIFY2_WITH_TIMEOUT(waveform->property("ready").toBool(),
                                      qPrintable(name + QStringLiteral(" has no waveform")),
                                      kSlowMs);
        }

        // The deployment's functions have mirrored the track into the index.
        const QString harbourId =
            trackRecord(kHarbour)->value(QStringLiteral("objectID")).toString();
        QTRY_VERIFY_WITH_TIMEOUT(
            tc::testing::standinRecord(m_env, QStringLiteral("tracks"), harbourId).has_value(),
            kSlowMs);

        // From another playlist, find the take and open it: its playlist is
        // selected and its row shown.
        openPlaylist(kOther);
        QVERIFY(!QTest::currentTestFailed());
        QTRY_VERIFY(trackTitles(*m_app).isEmpty());
        typeInto(*m_app, m_app->find(QStringLiteral("searchField")), QStringLiteral("Harbour"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("searchHit_T0"), kSlowMs));
        QCOMPARE(textOf(child(m_app->find(QStringLiteral("searchHit_T0")),
                              QStringLiteral("searchResultLabel")))
                     .remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
                 kHarbour);
        QVERIFY(!m_app->find(QStringLiteral("searchHit_T1")));
        m_app->click(QStringLiteral("searchHit_T0"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("editTrackWidget"), kSlowMs));
        QTRY_COMPARE(textOf(m_app->find(QStringLiteral("editTrackNameField"))), kHarbour);
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(QStringLiteral("editTrackWidget")));
        QTRY_VERIFY(!m_app->find(QStringLiteral("searchResultsWidget")));
        QTRY_COMPARE(tc::LKAppState::instance().CurrentSelectedPlaylistDocID(), takesId);
        QTRY_COMPARE(textOf(m_app->find(QStringLiteral("breadcrumbPlaylistName"))), kTakes);
        QTRY_VERIFY_WITH_TIMEOUT(trackRow(*m_app, kHarbour), kSlowMs);

        // Log out through the drawer: the sign-in screen.
        m_app->logOut();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(m_app->waitForVisible(QStringLiteral("signInWidget"), kSlowMs));
    }
};

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    if (!server.start(&pulseProblem) && pulseProblem.isEmpty())
        pulseProblem = QStringLiteral("it did not start");
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    HostedJourneyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hosted_journey.moc"
