// Versions of a track in the real app: "Upload new version" from the row
// menu adds v2 and v3 (the chip shows the one that plays), the version menu
// switches while playing (the position is kept and the other version is
// heard on the null sink), a version is deleted, markers keep their version
// and older ones show faintly, and a restart reads it all back.

#include "monitor_recorder.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "tone_analysis.h"
#include "upload_session.h"

#include <QQuickStyle>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

namespace {

QString pulseProblem;

// The row of the track named `name` (null when it is not listed).
QQuickItem* rowNamed(UploadSession& s, const QString& name) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || found)
            return;
        if (item->objectName().startsWith(QStringLiteral("trackRow_")) &&
            item->property("name").toString() == name) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(s.app().window()->contentItem());
    return found;
}

// The visible item named `objectName` inside `under`.
QQuickItem* inside(QQuickItem* under, const QString& objectName) {
    if (!under)
        return nullptr;
    for (QQuickItem* child : under->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* deeper = inside(child, objectName))
            return deeper;
    }
    return nullptr;
}

// Whether each marker dot of the row is drawn as made on an older version.
QList<bool> dotsOlder(QQuickItem* row) {
    QList<bool> older;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName().startsWith(QStringLiteral("markerDot_")) && item->isVisible())
            older << item->property("older").toBool();
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(row);
    return older;
}

QObject* playerModelOf(QQuickItem* row) {
    QQuickItem* player =
        inside(row, QStringLiteral("audioPlayer_") + row->property("docId").toString());
    return player ? player->property("model").value<QObject*>() : nullptr;
}

} // namespace

class TrackVersionsTest : public QObject {
    Q_OBJECT

    // Uploads `path` as a new version of the row's track through its menu.
    static bool uploadVersion(UploadSession& s, QQuickItem* row, const QString& path) {
        s.picker().answerPaths({path});
        QQuickItem* menuButton = inside(row, QStringLiteral("trackMenuButton"));
        if (!menuButton)
            return false;
        s.app().click(menuButton);
        if (!QTest::qWaitFor([&] { return s.app().find(QStringLiteral("uploadNewVersionItem")); }))
            return false;
        s.app().click(QStringLiteral("uploadNewVersionItem"));
        return true;
    }
    static QString chipText(QQuickItem* row) {
        QQuickItem* chip = inside(row, QStringLiteral("trackVersionText"));
        return chip ? chip->property("text").toString() : QString();
    }
    // Opens the row's version menu and waits until it lists the versions
    // with their uploader's name.
    static void openVersionMenu(UploadSession& s, QQuickItem* row) {
        s.app().click(inside(row, QStringLiteral("trackVersionButton")));
        QTRY_VERIFY(s.app().find(QStringLiteral("trackVersionItem_v1")));
        const auto named = [&] {
            const QStringList details = s.texts(QStringLiteral("trackVersionItemDetail"));
            return !details.isEmpty() &&
                   std::all_of(details.begin(), details.end(), [](const QString& d) {
                       return d.startsWith(QStringLiteral("Ann Example · "));
                   });
        };
        QTRY_VERIFY2(named(),
                     qPrintable(s.texts(QStringLiteral("trackVersionItemDetail")).join(u'|')));
        QTest::qWait(300); // the menu's opening transition
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() { qmlWarnings.clear(); }
    void cleanup() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void versionsAreAddedSwitchedWhilePlayingAndDeleted() {
        if (!UploadSession::s_hasAudioServer)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        s.picker().answerPaths({s.audioFile(QStringLiteral("Mix.wav"), 8, 440)});
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE(s.trackNames().size(), 2);
        QTRY_VERIFY(s.app().find(QStringLiteral("uploadDialogCloseButton")));
        s.app().click(QStringLiteral("uploadDialogCloseButton"));
        QTRY_VERIFY(!s.dialog());

        QQuickItem* row = rowNamed(s, QStringLiteral("Mix"));
        QVERIFY(row);
        QVERIFY2(!inside(row, QStringLiteral("trackVersionButton")), "one version: no chip");

        // A marker on the first version.
        s.app().click(inside(row, QStringLiteral("addMarkerButton")));
        QTRY_COMPARE(dotsOlder(row), QList<bool>{false});

        QVERIFY(uploadVersion(s, row, s.audioFile(QStringLiteral("Mix v2.wav"), 8, 880)));
        QTRY_COMPARE_WITH_TIMEOUT(chipText(row), QStringLiteral("v2"), 15'000);
        QVERIFY(uploadVersion(s, row, s.audioFile(QStringLiteral("Mix v3.wav"), 8, 660)));
        QTRY_COMPARE_WITH_TIMEOUT(chipText(row), QStringLiteral("v3"), 15'000);
        // The track keeps its name, its place and its marker, which now
        // shows faintly: it was made on v1.
        QCOMPARE(s.trackNames().first(), QStringLiteral("Mix"));
        QTRY_COMPARE(dotsOlder(row), QList<bool>{true});

        // v3 plays; at about 1.5 s v1 is chosen from the menu.
        QObject* player = playerModelOf(row);
        QVERIFY(player);
        tc::test::MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
        QVERIFY(recorder.start());
        QMetaObject::invokeMethod(row, "togglePlay");
        QTRY_VERIFY_WITH_TIMEOUT(player->property("position").toLongLong() > 1500, 10'000);
        const qint64 before = player->property("position").toLongLong();
        openVersionMenu(s, row);
        QCOMPARE(s.texts(QStringLiteral("trackVersionItemTitle")).size(), 3);
        QVERIFY(s.texts(QStringLiteral("trackVersionItemTitle"))
                    .first()
                    .startsWith(QStringLiteral("v3 (playing) · ")));
        QVERIFY(s.texts(QStringLiteral("trackVersionItemDetail"))
                    .first()
                    .endsWith(QStringLiteral("Mix v3.wav")));
        s.app().click(QStringLiteral("trackVersionItem_v1"));
        QTRY_COMPARE_WITH_TIMEOUT(chipText(row), QStringLiteral("v1"), 10'000);
        QVERIFY(player->property("playing").toBool());
        // The new audio's first position report is where v3 had got to, not
        // its start.
        qint64 after = 0;
        QTRY_VERIFY_WITH_TIMEOUT((after = player->property("position").toLongLong()) > 0, 5000);
        QVERIFY2(after >= before - 250,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QTest::qWait(1200);
        recorder.stop();
        QMetaObject::invokeMethod(row, "togglePlay");
        const auto tones = tc::test::tonesOnly(tc::test::toneSegments(
            recorder.samples(), tc::test::MonitorRecorder::kRate, {440, 660, 880}));
        QVERIFY2(tones.size() >= 2 && tones.front().hertz == 660 && tones.back().hertz == 440,
                 qPrintable(tc::test::describe(tones)));

        // On v1 its marker shows fully again.
        QTRY_COMPARE(dotsOlder(row), QList<bool>{false});
        openVersionMenu(s, row);
        s.app().click(QStringLiteral("trackVersionDelete_v2"));
        QTRY_VERIFY(!s.app().find(QStringLiteral("trackVersionItem_v1")));
        openVersionMenu(s, row);
        QTRY_COMPARE(s.texts(QStringLiteral("trackVersionItemTitle")).size(), 2);
        QVERIFY(!s.app().find(QStringLiteral("trackVersionItem_v2")));
        s.app().click(QStringLiteral("trackVersionItem_v3"));
        QTRY_COMPARE(chipText(row), QStringLiteral("v3"));

        // A restart reads the versions back from the store.
        QVERIFY(s.restart());
        row = nullptr;
        QTRY_VERIFY((row = rowNamed(s, QStringLiteral("Mix"))) != nullptr);
        QTRY_COMPARE(chipText(row), QStringLiteral("v3"));
        QTRY_COMPARE(dotsOlder(row), QList<bool>{true});
        openVersionMenu(s, row);
        QCOMPARE(s.texts(QStringLiteral("trackVersionItemTitle")).size(), 2);
    }
};

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    UploadSession::s_hasAudioServer = server.start(&pulseProblem);
    QGuiApplication application(argc, argv);
    TrackVersionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_track_versions.moc"
