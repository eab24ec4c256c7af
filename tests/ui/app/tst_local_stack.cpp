// The real app on the local hosted stack exactly as
// scripts/hosted-emulators.sh configures it: its app-config.json points at
// the document database, identity and functions emulators and at the storage
// and search stand-ins (programs of their own), and holds no search key. A
// newcomer signs up, loads the demo library and plays a demo track from the
// storage, makes a set with a playlist, uploads a take, plays it, pins a
// marker with a note, and finds the take and the note by search (the note
// again once edited): the deployment's functions mirror them into the
// indexes and give the user the key to search them with.
// Any warning from the app's QML fails the test.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/app/service_locator.h"
#include "core/demo/demo_audio.h"
#include "hosted_steps.h"
#include "player/audio_playback.h"
#include "qml_warnings.h"
#include "storage/scripted_file_picker.h"
#include "support/emulator_docs.h"
#include "support/emulator_env.h"
#include "support/search_records.h"
#include "support/search_standin_records.h"
#include "upload/upload_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace journey;
using namespace hosted_steps;

namespace {

const QString kSet = QStringLiteral("Autumn tour");
const QString kPlaylist = QStringLiteral("Soundcheck");
const QString kTake = QStringLiteral("Harbour Lights");
// Words no note of the demo library holds, so that the notes search finds
// this note alone.
const QString kNote = QStringLiteral("Tighten the **snare** before the chorus");
constexpr double kTakeSeconds = 6;

} // namespace

class LocalStackTest : public QObject {
    Q_OBJECT

    tc::testing::EmulatorEnv m_env;
    QTemporaryDir m_files;
    std::unique_ptr<AppDriver> m_app;
    std::shared_ptr<tc::testing::ScriptedFilePicker> m_picker =
        std::make_shared<tc::testing::ScriptedFilePicker>();
    QByteArray m_take;

    QString takePath() const { return m_files.filePath(kTake + QStringLiteral(".wav")); }

    // The documents of a collection (or of every collection of that name)
    // as the database holds them.
    std::vector<QJsonObject> documents(const QString& collection, bool allDescendants = false) {
        tc::testing::EmulatorDocs docs(m_env.firestoreHost, m_env.projectId);
        QJsonObject query = tc::testing::collectionQuery(collection);
        if (allDescendants) {
            query.insert(QStringLiteral("from"),
                         QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collection},
                                                {QStringLiteral("allDescendants"), true}}});
        }
        return docs.runQuery(query).value_or(std::vector<QJsonObject>{});
    }
    std::optional<QJsonObject> takeRecord() {
        for (const QJsonObject& document : documents(QStringLiteral("tracks"))) {
            const QJsonObject record = tc::testing::searchRecordFromDocument(document);
            if (record.value(QStringLiteral("track_name")).toString() == kTake)
                return record;
        }
        return std::nullopt;
    }

    // The size the storage stand-in reports for the object of a download URL.
    qint64 storedSize(const QString& downloadUrl) {
        QUrl metadata(downloadUrl);
        metadata.setQuery(QString());
        QNetworkAccessManager network;
        QNetworkRequest request(metadata);
        request.setRawHeader("Authorization", "Firebase any-signed-in-user");
        QNetworkReply* reply = network.get(request);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            return -1;
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll())
            .object()
            .value(QStringLiteral("size"))
            .toString()
            .toLongLong();
    }

private slots:
    void initTestCase() {
        m_env = tc::testing::EmulatorEnv::read();
        if (m_env.firestoreHost.isEmpty() || m_env.authHost.isEmpty() ||
            m_env.functionsHost.isEmpty() || m_env.searchHost.isEmpty() ||
            m_env.storageUrl.isEmpty())
            QSKIP("The local hosted stack is not running (see scripts/hosted-emulators.sh).");
        installQmlWarningRecorder();
        QVERIFY(m_files.isValid());

        // The configuration is the stack's own, and holds no search key.
        QFile config(qEnvironmentVariable("TUNECRATE_CONFIG"));
        QVERIFY2(config.open(QIODevice::ReadOnly), qPrintable(config.fileName()));
        const QJsonObject hosted = QJsonDocument::fromJson(config.readAll())
                                       .object()
                                       .value(QStringLiteral("hosted"))
                                       .toObject();
        QVERIFY(!hosted.isEmpty());
        QVERIFY(!hosted.contains(QStringLiteral("search_api_key")));
        QVERIFY(AppDriver::hosted());

        m_take = tc::wavBytes(tc::sineTone(440, kTakeSeconds, 0.5, 1));
        QFile file(takePath());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_take) == m_take.size());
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

    void aNewcomerWorksOnTheLocalStack() {
        QVERIFY(m_app->startAndSettle());
        QVERIFY(m_app->waitForVisible(QStringLiteral("signInWidget"), kSlowMs));
        m_app->signUpThroughScreens(QStringLiteral("Ann Example"),
                                    QStringLiteral("ann@example.com"),
                                    QStringLiteral("correct horse"));
        QVERIFY(!QTest::currentTestFailed());

        // The demo library: its audio goes to the storage stand-in, its
        // documents to the database.
        QVERIFY(m_app->waitForVisible(QStringLiteral("loadDemoLibraryButton"), kSlowMs));
        m_app->click(QStringLiteral("loadDemoLibraryButton"));
        QTRY_VERIFY_WITH_TIMEOUT(setEntry(*m_app, QStringLiteral("Demo: Sound check")), 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m_app->find(QStringLiteral("breadcrumbPlaylistName"))),
                                  QStringLiteral("Warm-ups"),
                                  kSlowMs);
        QTRY_COMPARE_WITH_TIMEOUT(trackTitles(*m_app).size(), 2, kSlowMs);

        // A demo track plays, streamed from the storage stand-in (the demo's
        // audio has no file on this computer).
        const QString demoTrack = trackTitles(*m_app).front();
        clickAt(*m_app, child(trackRow(*m_app, demoTrack), QStringLiteral("playPauseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(playing(*m_app, demoTrack), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(position(*m_app, demoTrack) > 500, kSlowMs);
        tc::ui::AudioPlayback::instance().stopAll();
        QTRY_VERIFY(!playing(*m_app, demoTrack));

        // A set with a playlist, and a take uploaded into it.
        createSet(*m_app, kSet);
        QVERIFY(!QTest::currentTestFailed());
        createPlaylist(*m_app, kSet, kPlaylist);
        QVERIFY(!QTest::currentTestFailed());
        openPlaylist(*m_app, kPlaylist);
        QVERIFY(!QTest::currentTestFailed());
        auto* services = tc::ServiceLocator::instance().find<tc::ui::UploadServices>();
        QVERIFY(services);
        services->picker = m_picker; // stands in for the system's file dialog
        m_app->click(QStringLiteral("uploadTracksButton"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("uploadTracksWidget")));
        m_picker->answerPaths({takePath()});
        QTRY_VERIFY(m_app->find(QStringLiteral("uploadTracksWidget"))->hasActiveFocus());
        settle(m_app->find(QStringLiteral("selectFilesButton")));
        m_app->click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m_app->find(QStringLiteral("uploadCounter"))),
                                  QStringLiteral("Uploaded 1 of 1"),
                                  kSlowMs);
        m_app->click(QStringLiteral("uploadDialogCloseButton"));
        QTRY_VERIFY(!m_app->find(QStringLiteral("uploadTracksWidget")));
        QTRY_VERIFY_WITH_TIMEOUT(trackRow(*m_app, kTake), kSlowMs);
        const auto record = takeRecord();
        QVERIFY(record);
        const QString takeId = record->value(QStringLiteral("objectID")).toString();
        const QString url = record->value(QStringLiteral("track_file_url")).toString();
        QVERIFY2(url.startsWith(m_env.storageUrl), qPrintable(url));
        QCOMPARE(storedSize(url), m_take.size());

        // It plays (from the file it was uploaded from, on this computer).
        clickAt(*m_app, child(trackRow(*m_app, kTake), QStringLiteral("playPauseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(playing(*m_app, kTake), kSlowMs);
        QTRY_VERIFY_WITH_TIMEOUT(position(*m_app, kTake) > 500, kSlowMs);
        tc::ui::AudioPlayback::instance().stopAll();
        QTRY_VERIFY(!playing(*m_app, kTake));

        // A marker with a note, stored under the track.
        QQuickItem* row = trackRow(*m_app, kTake);
        clickAt(*m_app, child(row, QStringLiteral("markerSlider")), 0.5);
        clickAt(*m_app, child(row, QStringLiteral("addMarkerButton")));
        QTRY_VERIFY(m_app->find(QStringLiteral("markerNoteField")));
        QTRY_COMPARE(
            visibleWithPrefix(trackRow(*m_app, kTake), QStringLiteral("markerDot_")).size(),
            size_t{1});
        typeInto(*m_app, m_app->find(QStringLiteral("markerNoteField")), kNote);
        const QString markersOfTake = QStringLiteral("/documents/tracks/%1/markers/").arg(takeId);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QJsonObject& marker : documents(QStringLiteral("markers"), true)) {
                    if (marker.value(QStringLiteral("name")).toString().contains(markersOfTake))
                        return tc::testing::searchRecordFromDocument(marker)
                                   .value(QStringLiteral("note_as_markdown"))
                                   .toString() == kNote;
                }
                return false;
            }(),
            kSlowMs);

        // The functions mirror the take into the index; the user's search,
        // with the key they got at sign-in, finds it.
        QTRY_VERIFY_WITH_TIMEOUT(
            tc::testing::standinRecord(m_env, QStringLiteral("tracks"), takeId).has_value(),
            kSlowMs);
        typeInto(*m_app, m_app->find(QStringLiteral("searchField")), QStringLiteral("Harbour"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("searchHit_T0"), kSlowMs));
        QCOMPARE(textOf(child(m_app->find(QStringLiteral("searchHit_T0")),
                              QStringLiteral("searchResultLabel")))
                     .remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
                 kTake);
        QVERIFY(!m_app->find(QStringLiteral("searchHit_T1")));
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(QStringLiteral("searchResultsWidget")));

        // The note is mirrored into the notes index with the take's readers,
        // and found by a word of it, as typed; opening it shows its panel.
        QString markerId;
        for (const QJsonObject& marker : documents(QStringLiteral("markers"), true)) {
            const QString name = marker.value(QStringLiteral("name")).toString();
            if (name.contains(markersOfTake))
                markerId = name.section(QLatin1Char('/'), -1);
        }
        const QString noteId = QStringLiteral("tracks/%1/markers/%2").arg(takeId, markerId);
        const auto mirroredNote = [&] {
            const auto note = tc::testing::standinRecord(m_env, QStringLiteral("markers"), noteId);
            return note ? note->value(QStringLiteral("note_as_markdown")).toString() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(mirroredNote(), kNote, kSlowMs);
        const auto search = [&](const QString& term) {
            QQuickItem* field = m_app->find(QStringLiteral("searchField"));
            field->setProperty("text", QString());
            typeInto(*m_app, field, term);
        };
        search(QStringLiteral("snare"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("searchHit_N0"), kSlowMs));
        QQuickItem* noteHit = m_app->find(QStringLiteral("searchHit_N0"));
        QCOMPARE(textOf(child(noteHit, QStringLiteral("searchNoteLine")))
                     .remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
                 kNote);
        QTRY_COMPARE(textOf(child(noteHit, QStringLiteral("searchNoteTrack"))), kTake);
        QTRY_COMPARE(textOf(child(noteHit, QStringLiteral("searchNoteAuthor"))),
                     QStringLiteral("by Ann Example"));
        QTest::keyClick(m_app->window(), Qt::Key_Down);
        QTest::keyClick(m_app->window(), Qt::Key_Return);
        QTRY_VERIFY(!m_app->find(QStringLiteral("searchResultsWidget")));
        QQuickItem* noteField = nullptr;
        QTRY_VERIFY((noteField = m_app->find(QStringLiteral("markerNoteField"))));
        QTRY_COMPARE(noteField->property("text").toString(), kNote);

        // An edit of the note is found once the functions mirrored it, and
        // the old words no longer.
        const QString edited = QStringLiteral("Tighten the cymbal instead");
        clickAt(*m_app, noteField);
        QTRY_VERIFY(noteField->hasActiveFocus());
        QTest::keySequence(m_app->window(), QKeySequence::SelectAll);
        for (const QChar c : edited)
            QTest::keyClick(m_app->window(), c.toLatin1());
        QTRY_COMPARE_WITH_TIMEOUT(mirroredNote(), edited, kSlowMs);
        search(QStringLiteral("cymbal"));
        QVERIFY(m_app->waitForVisible(QStringLiteral("searchHit_N0"), kSlowMs));
        QCOMPARE(textOf(child(m_app->find(QStringLiteral("searchHit_N0")),
                              QStringLiteral("searchNoteLine")))
                     .remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
                 edited);
        search(QStringLiteral("snare"));
        const auto notesEmpty = [&] {
            QQuickItem* notes = m_app->find(QStringLiteral("searchSection_notes"));
            return notes && !visibleWithPrefix(notes, QStringLiteral("emptySearchResults")).empty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(notesEmpty(), kSlowMs);
        QVERIFY(!m_app->find(QStringLiteral("searchHit_N0")));
        QTest::keyClick(m_app->window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_app->find(QStringLiteral("searchResultsWidget")));

        m_app->logOut();
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(m_app->waitForVisible(QStringLiteral("signInWidget"), kSlowMs));
    }
};

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    LocalStackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_local_stack.moc"
