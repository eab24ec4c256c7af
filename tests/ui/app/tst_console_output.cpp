// What the app writes to the terminal it was started from while a user plays
// a track to its end and searches: the process's standard output and error
// are captured around the flow. The end of a track and the search's filters
// are debug lines: they show only when the debug log is asked for.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "library_seed.h"
#include "qml_warnings.h"

#include <QLoggingCategory>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

// The plugin is linked statically, so without this reference the linker could drop it and the QML
// engine would not find the module.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::DocumentReference;

namespace {

// Sends file descriptors 1 and 2 into a file until finish(), which puts
// them back and answers what was written. Nothing in between may report
// through the test framework: its output would be captured too.
class ConsoleCapture {
public:
    // Opening with O_TRUNC lets both data rows use the same path: the second starts from an empty
    // file, not from the first row's output.
    explicit ConsoleCapture(const QString& path) : m_path(path) {
        // Text still in the stdio buffers belongs to the time before the capture; left there, it
        // would be flushed into the file later.
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 1);
        ::dup2(file, 2);
        ::close(file);
    }
    ~ConsoleCapture() { (void)finish(); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Can be called more than once: m_out >= 0 means the descriptors are still redirected, and a
    // later call skips the restoring and only reads the file again. That is why the destructor can
    // call it after the test already has.
    QString finish() {
        if (m_out >= 0) {
            // This flush must come before dup2, while 1 and 2 still lead to the file, or buffered
            // text would reach the terminal and be missing from the answer.
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_out, 1);
            ::dup2(m_err, 2);
            ::close(m_out);
            ::close(m_err);
            m_out = m_err = -1;
        }
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QString m_path;
    int m_out = -1;
    int m_err = -1;
};

// Searches depth first and stops at the first match. A hidden item ends its branch, so nothing
// below it counts; a null item answers false.
bool anyVisibleNamed(QQuickItem* item, const QString& prefix) {
    if (!item || !item->isVisible())
        return false;
    if (item->objectName().startsWith(prefix))
        return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) {
        return anyVisibleNamed(child, prefix);
    });
}

} // namespace

// The temporary directory outlives the single test runs: the tone is made once in it, and each
// data row writes its console.txt there.
class ConsoleOutputTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test's audio (Debian package sox)");
        QCOMPARE(tc::test::makeTone(m_files.filePath(QStringLiteral("take.wav")), 440, 0.6),
                 QString());
    }
    void init() { qmlWarnings.clear(); }
    void cleanup() {
        // Runs after a failed row too, so the rules set for the debug row cannot leak into
        // another.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void theEndOfATrackAndTheSearchFiltersAreDebugLines_data() {
        QTest::addColumn<bool>("debugLog");
        QTest::addRow("as the app runs") << false;
        QTest::addRow("with the debug log asked for") << true;
    }
    void theEndOfATrackAndTheSearchFiltersAreDebugLines() {
        QFETCH(bool, debugLog);
        if (debugLog)
            QLoggingCategory::setFilterRules(
                QStringLiteral("tunecrate.playback.debug=true\ntunecrate.search.debug=true"));
        AppDriver app;
        QVERIFY(app.startAndSettle());
        app.signUpThroughScreens(QStringLiteral("Ann Example"),
                                 QStringLiteral("ann@example.com"),
                                 QStringLiteral("correct horse"));
        // A failed check inside the helper returns only from the helper, so the failure has to be
        // looked for here to stop the test.
        QVERIFY(!QTest::currentTestFailed());
        const DocumentReference set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s"));
        const DocumentReference playlist =
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p"));
        const QString audio = m_files.filePath(QStringLiteral("take.wav"));
        tc::ValueMap track = trackData(
            playlist, QStringLiteral("Take"), 0, 1, QUrl::fromLocalFile(audio).toString());
        track.insert(QStringLiteral("source_file_path"), tc::Value(audio));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("Set")));
        batch.set(playlist, playlistData(set, QStringLiteral("Takes")));
        batch.set(tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t")),
                  track);
        QVERIFY(commit(std::move(batch)));
        tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p"));
        tc::LKAppState::instance().update();
        QVERIFY(app.waitForVisible(QStringLiteral("audioPlayer_t")));
        // The spy needs the player to exist, and has to listen before play is clicked to be sure
        // of catching the signal.
        QSignalSpy ended(app.find(QStringLiteral("audioPlayer_t")), SIGNAL(audioFinished()));

        bool played = false;
        bool searched = false;
        QString console;
        {
            ConsoleCapture capture(m_files.filePath(QStringLiteral("console.txt")));
            app.click(QStringLiteral("playPauseButton"));
            // The results of both waits are kept in variables and checked only once the
            // descriptors are back.
            played = QTest::qWaitFor([&] { return ended.count() == 1; }, 15000);
            // "Ta" is the beginning of the track's name, "Take".
            app.type(QStringLiteral("searchField"), QStringLiteral("Ta"));
            searched = QTest::qWaitFor(
                [&] {
                    return anyVisibleNamed(app.window()->contentItem(),
                                           QStringLiteral("searchHit_"));
                },
                5000);
            console = capture.finish();
        }
        QVERIFY2(played, "the track plays to its end");
        QVERIFY2(searched, "the search finds the track");
        for (const char* line :
             {"-----------------AUDIO FINISHED Take", "filters: is_deleted=0", "facetFilters: ["}) {
            // One comparison serves both rows. With debugLog false, a line that is found gives
            // true == false and fails as "written"; with debugLog true, a line that is absent
            // gives false == true and fails as "missing".
            QVERIFY2(console.contains(QLatin1String(line)) == debugLog,
                     qPrintable(
                         QStringLiteral("\"%1\" %2 on the console:\n%3")
                             .arg(QLatin1String(line),
                                  debugLog ? QStringLiteral("missing") : QStringLiteral("written"),
                                  console)));
        }
    }
};

QTEST_MAIN(ConsoleOutputTest)
#include "tst_console_output.moc"
