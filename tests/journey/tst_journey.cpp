// A newcomer's whole journey through the real app in a real window, driven
// with clicks and keys only: sign up, build a small library, upload (one file
// broken), listen, let the playlist run on, pin notes, reorder, move a track,
// search, rename and delete, log out, restart and find everything as left.
//
// Sound goes to a private PulseAudio null sink whose monitor is recorded, so
// "it plays" means the tone is heard. Each step leaves a photograph in the
// folder given on the command line; any warning from the app's QML fails the
// journey.
//
//   test_journey OUT_DIR [light|dark] [QTest options...]

#include "app/my_app.h"
#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/service_locator.h"
#include "journey_support.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "storage/scripted_file_picker.h"
#include "theme/loomkit_theme.h"
#include "tone_analysis.h"
#include "upload/upload_services.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

using namespace journey;

namespace {

// Set once by main() from the command line before the test object exists. Camera receives the
// folder in initTestCase(), and cleanupTestCase() prints it at the end.
QString outDir;
bool darkTheme = false;
// Points at the server that lives on main()'s stack, and stays null when that server did not
// start. initTestCase() reads null as "skip everything" and shows pulseProblem as the reason.
tc::test::PulseAudioServer* pulse = nullptr;
QString pulseProblem;

// These titles are also the file names, without the extension, that initTestCase() writes. The
// uploaded tracks are then expected under exactly these names.
const QString kMorning = QStringLiteral("Morning take");
const QString kEvening = QStringLiteral("Evening take");

// Gives the pitch a take must be heard at, matching the frequencies passed to makeTone() in
// initTestCase(). Any title other than kMorning counts as the 880 Hz take, so a third take would
// need its own case here.
int toneOf(const QString& title) {
    return title == kMorning ? 440 : 880;
}

} // namespace

// The journey is one long slot because each step starts from what the step before left behind. The
// helpers check with QVERIFY and QTRY macros, which on failure return only from the helper itself.
// A caller that must not carry on therefore asks QTest::currentTestFailed() right after the call.
class JourneyTest : public QObject {
    Q_OBJECT

    AppDriver m_app;
    // Holds the generated audio files and is deleted together with the test object. initTestCase()
    // checks that the folder could be created.
    QTemporaryDir m_files;
    // Created in initTestCase() after the skip checks, so it is still null when the test was
    // skipped.
    std::unique_ptr<Camera> m_camera;
    // Shared with the app's UploadServices during the upload step. The test keeps its own handle
    // so that it can script which paths the dialog gets.
    std::shared_ptr<tc::testing::ScriptedFilePicker> m_picker =
        std::make_shared<tc::testing::ScriptedFilePicker>();

    QString file(const QString& name) const { return m_files.filePath(name); }

    // The list is not emptied here, so one warning fails every later call too. A failure returns
    // only from this method: the journey goes on taking photographs, but the test still counts as
    // failed.
    void noQmlWarnings() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    // The photograph is taken before the warnings are checked, so a picture exists even for a step
    // that fails on a warning.
    void shoot(const QString& name) {
        m_camera->shoot(m_app, name);
        noQmlWarnings();
    }

    // "New Set", a name, "Create".
    void createSet(const QString& name) {
        m_app.click(QStringLiteral("newSetButton"));
        QVERIFY(m_app.waitForVisible(QStringLiteral("newSetWidget")));
        typeInto(m_app, m_app.find(QStringLiteral("newSetNameField")), name);
        m_app.click(QStringLiteral("newSetCreateButton"));
        // The dialog has to be gone before the sidebar is checked, so the next click cannot land
        // on a dialog that is still closing.
        QTRY_VERIFY(!m_app.find(QStringLiteral("newSetWidget")));
        QTRY_VERIFY(setEntry(m_app, name));
    }

    // The set's "+", a name, "Create".
    void createPlaylist(const QString& set, const QString& name) {
        QQuickItem* entry = setEntry(m_app, set);
        QVERIFY(entry);
        clickAt(m_app, child(entry, QStringLiteral("addPlaylistButton")));
        QVERIFY(m_app.waitForVisible(QStringLiteral("newPlaylistWidget")));
        typeInto(m_app, m_app.find(QStringLiteral("newPlaylistNameField")), name);
        m_app.click(QStringLiteral("newPlaylistCreateButton"));
        QTRY_VERIFY(!m_app.find(QStringLiteral("newPlaylistWidget")));
        // The set may be folded, and then its new playlist would have no row to find. It is opened
        // before the row is awaited.
        showPlaylistsOf(set);
        QTRY_VERIFY(playlistRow(m_app, name));
    }

    // Opens the set in the sidebar when its playlists are folded away.
    void showPlaylistsOf(const QString& set) {
        QTRY_VERIFY(setEntry(m_app, set));
        QQuickItem* entry = setEntry(m_app, set);
        // A setBody child is the sign that the set is open. The arrow is clicked only when there
        // is none, so calling this for an open set changes nothing.
        if (!child(entry, QStringLiteral("setBody")))
            clickAt(m_app, child(entry, QStringLiteral("expandArrow")));
        // The entry is looked up again on each try instead of reusing the pointer above, in case
        // the sidebar has rebuilt its rows meanwhile.
        QTRY_VERIFY(child(setEntry(m_app, set), QStringLiteral("setBody")));
    }

    // Waits for the row, lets it come to rest and then clicks, because a click aimed at a moving
    // row could hit its neighbour. The breadcrumb showing the name proves that the playlist really
    // opened.
    void openPlaylist(const QString& name) {
        QTRY_VERIFY(playlistRow(m_app, name));
        settle(playlistRow(m_app, name));
        clickAt(m_app, playlistRow(m_app, name));
        QTRY_COMPARE(textOf(m_app.find(QStringLiteral("breadcrumbPlaylistName"))), name);
    }

    // Waits until `item` stops moving (a list making room for a new row).
    static void settle(QQuickItem* item) {
        QPointF last(-1, -1);
        (void)QTest::qWaitFor(
            [&] {
                // Compares two positions taken 100 ms apart. std::exchange stores the new position
                // and hands back the previous one, so the result is true once both are equal. With
                // positions 40, 52, 52 the third sample ends the wait. After 3 seconds the wait
                // gives up without failing the test.
                const QPointF now = item->mapToScene(QPointF(0, 0));
                QTest::qWait(100);
                return std::exchange(last, now) == now;
            },
            3000);
    }

    // Gives null when no row has this title. The row is looked up on every call, so the QTRY loops
    // below always ask the current item and not one kept from before.
    QQuickItem* player(const QString& title) {
        QQuickItem* row = trackRow(m_app, title);
        return row ? visibleWithPrefix(row, QStringLiteral("audioPlayer_")).front() : nullptr;
    }

    // The tones the recording holds, in order.
    static std::vector<tc::test::ToneSegment> heard(const tc::test::MonitorRecorder& recorder) {
        // Only the two pitches made in initTestCase() are looked for, so the hertz of a segment
        // can be compared directly with toneOf().
        return tc::test::tonesOnly(tc::test::toneSegments(
            recorder.samples(), tc::test::MonitorRecorder::kRate, {440, 880}));
    }

    // The marker dots of a row, left to right.
    static std::vector<QQuickItem*> dots(QQuickItem* row) {
        auto found = visibleWithPrefix(row, QStringLiteral("markerDot_"));
        // Sorting by scene position makes front() the earliest marker and back() the latest,
        // whatever order the items are found in. The note checks rely on that.
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF(0, 0)).x() < b->mapToScene(QPointF(0, 0)).x();
        });
        return found;
    }

    // Gives an empty string both when no note field is open and when the open field is empty. A
    // caller that needs to tell them apart must also look for the field, as the check after the
    // second marker does.
    QString noteShown() {
        return m_app.find(QStringLiteral("markerNoteField"))
                   ? textOf(m_app.find(QStringLiteral("markerNoteField")))
                   : QString();
    }

    // The sign-in screen turns the app dark when it opens; the light tour
    // chooses light again once it is shown.
    static void applyTheme() {
        using tc::ui::LoomkitTheme;
        // Has to be called again each time the sign-in screen has opened, not just once per run.
        tc::ui::MyApp::instance().setThemeMode(darkTheme ? LoomkitTheme::ThemeMode::Dark
                                                         : LoomkitTheme::ThemeMode::Light);
    }

    // Uses the same address and password as the sign-up at the start of the journey, so it works
    // only after that account was made. The longer timeout covers the log-in and the loading of
    // the main screen.
    void signIn() {
        QVERIFY(m_app.waitForVisible(QStringLiteral("signInWidget")));
        typeInto(m_app,
                 m_app.find(QStringLiteral("signInEmailInput")),
                 QStringLiteral("ann@example.com"));
        typeInto(m_app,
                 m_app.find(QStringLiteral("signInPasswordInput")),
                 QStringLiteral("correct horse"));
        m_app.click(QStringLiteral("logInButton"));
        QVERIFY(m_app.waitForVisible(QStringLiteral("tunecrateWidget"), 10'000));
    }

private slots:
    void initTestCase() {
        // A QSKIP in initTestCase() skips the whole journey. A machine without an audio server or
        // sox therefore reports a skip and not a failure.
        if (!pulse)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        // Installed before the app is first started, so warnings from loading the first screen are
        // recorded too.
        installQmlWarningRecorder();
        m_camera = std::make_unique<Camera>(outDir);
        QVERIFY(m_files.isValid());
        // makeTone() reports a problem as text, so comparing with an empty string prints the
        // reason when it fails. The two takes differ in pitch so that the recording shows which
        // one was playing.
        QCOMPARE(tc::test::makeTone(file(kMorning + QStringLiteral(".wav")), 440, 5), QString());
        QCOMPARE(tc::test::makeTone(file(kEvening + QStringLiteral(".wav")), 880, 5), QString());
        // A file whose contents are gone: a link to nothing.
        QVERIFY(QFile::link(file(QStringLiteral("missing.mp3")), file(QStringLiteral("Lost.mp3"))));
    }

    void aNewcomerGetsRealWorkDone() {
        QVERIFY(m_app.startAndSettle());
        QVERIFY(m_app.waitForVisible(QStringLiteral("signInWidget")));
        applyTheme();
        shoot(QStringLiteral("01-sign-in"));

        // Sign up.
        m_app.signUpThroughScreens(QStringLiteral("Ann Example"),
                                   QStringLiteral("ann@example.com"),
                                   QStringLiteral("correct horse"));
        // The sign-up runs its checks inside the driver, where a failure returns only from that
        // function. Without this line the journey would go on against the wrong screen.
        QVERIFY(!QTest::currentTestFailed());
        applyTheme();
        shoot(QStringLiteral("02-empty-library"));

        // A set and its playlists.
        const QString set = QStringLiteral("Spring rehearsals");
        createSet(set);
        QVERIFY(!QTest::currentTestFailed());
        // Each playlist has a later part: "Takes" receives the upload, "Mixes" receives the moved
        // track, and "Scratch" is renamed and deleted.
        for (const QString& name :
             {QStringLiteral("Takes"), QStringLiteral("Mixes"), QStringLiteral("Scratch")}) {
            createPlaylist(set, name);
            QVERIFY(!QTest::currentTestFailed());
        }
        openPlaylist(QStringLiteral("Takes"));
        QVERIFY(!QTest::currentTestFailed());
        shoot(QStringLiteral("03-set-and-playlists"));

        // Three files through the upload dialog; one cannot be read.
        auto* services = tc::ServiceLocator::instance().find<tc::ui::UploadServices>();
        QVERIFY(services);
        // Replaced before the upload dialog is opened, so the click on the select button reaches
        // the scripted picker and no system dialog appears.
        services->picker = m_picker; // stands in for the system's file dialog
        m_app.click(QStringLiteral("uploadTracksButton"));
        QVERIFY(m_app.waitForVisible(QStringLiteral("uploadTracksWidget")));
        // The answer is set before the button is clicked. The broken file sits between the two
        // good ones, so the upload also has to carry on after a failure.
        m_picker->answerPaths({file(kMorning + QStringLiteral(".wav")),
                               file(QStringLiteral("Lost.mp3")),
                               file(kEvening + QStringLiteral(".wav"))});
        // Waits for the dialog to take the focus and for its button to stop moving, so that the
        // click hits the button where it finally rests.
        QTRY_VERIFY(m_app.find(QStringLiteral("uploadTracksWidget"))->hasActiveFocus());
        settle(m_app.find(QStringLiteral("selectFilesButton")));
        m_app.click(QStringLiteral("selectFilesButton"));
        // The two tones succeed and the dangling link fails, which makes 2 of 3 with 1 failed.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m_app.find(QStringLiteral("uploadCounter"))),
                                  QStringLiteral("Uploaded 2 of 3, 1 failed"),
                                  15'000);
        const QString error = textOf(m_app.find(QStringLiteral("uploadCardError")));
        QVERIFY2(error.startsWith(QStringLiteral("Failed: ")) &&
                     error.contains(QStringLiteral("Lost.mp3")),
                 qPrintable(error));
        shoot(QStringLiteral("04-upload-with-a-broken-file"));
        m_app.click(QStringLiteral("uploadDialogCloseButton"));
        QTRY_VERIFY(!m_app.find(QStringLiteral("uploadTracksWidget")));
        // The failed file must not leave a row behind, so exactly two titles are expected.
        QTRY_COMPARE(trackTitles(m_app).size(), 2);
        // The order of the two rows is not assumed. The journey takes first and second from what
        // is shown, and toneOf() then gives the pitch expected for each.
        QStringList titles = trackTitles(m_app);
        QVERIFY2(titles.contains(kMorning) && titles.contains(kEvening),
                 qPrintable(titles.join(QStringLiteral(", "))));

        // Play the first row and hear it.
        tc::test::MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
        // Recording starts before the play click so that the beginning of the first tone is not
        // lost.
        QVERIFY(recorder.start());
        const QString first = titles.at(0);
        const QString second = titles.at(1);
        clickAt(m_app, child(trackRow(m_app, first), QStringLiteral("playPauseButton")));
        // Two separate proofs: the player says it is playing, and sound then arrives at the
        // monitor. firstLoudSample() is negative as long as nothing loud was recorded.
        QTRY_VERIFY_WITH_TIMEOUT(player(first)->property("playing").toBool(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.firstLoudSample(0) >= 0, 10'000);
        shoot(QStringLiteral("05-playing"));

        // "Play Playlist Once" in the drawer: the playlist runs on.
        m_app.openDrawer();
        QVERIFY(!QTest::currentTestFailed());
        QQuickItem* options = m_app.find(QStringLiteral("autoplayOptions"));
        QVERIFY(options);
        // The mode is chosen while the first take has already been started. No further play button
        // is clicked, so the second player can start only because the playlist runs on.
        clickAt(m_app, child(options, QStringLiteral("option_1")));
        shoot(QStringLiteral("06-autoplay-mode"));
        m_app.click(QStringLiteral("closeDrawerButton"));
        QTRY_VERIFY(!m_app.find(QStringLiteral("drawerEmail")));
        QTRY_VERIFY_WITH_TIMEOUT(player(second)->property("playing").toBool(), 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(!player(second)->property("playing").toBool(), 15'000);
        // Leaves time for the last of the sound to reach the recorder before it stops.
        QTest::qWait(300);
        recorder.stop();
        // Exactly two segments in row order are expected. If "Morning take" is the first row, that
        // is 440 Hz and then 880 Hz. The first must last over 3500 ms of its five seconds, which
        // leaves room for a late start but fails a take that was cut off early.
        const auto tones = heard(recorder);
        QVERIFY2(tones.size() == 2 && tones[0].hertz == toneOf(first) &&
                     tones[1].hertz == toneOf(second) && tones[0].lengthMs > 3500,
                 qPrintable(tc::test::describe(tones)));

        // Two markers with a note each, switching between them quickly.
        QQuickItem* row = trackRow(m_app, first);
        // The markers go in at 0.3 and later at 0.8 along the slider, so the first one is the left
        // dot and the second the right one.
        clickAt(m_app, child(row, QStringLiteral("markerSlider")), 0.3);
        clickAt(m_app, child(row, QStringLiteral("addMarkerButton")));
        QTRY_VERIFY(m_app.find(QStringLiteral("markerNoteField")));
        const QString early = QStringLiteral("**Too fast** here");
        const QString late = QStringLiteral("Lovely ending");
        typeInto(m_app, m_app.find(QStringLiteral("markerNoteField")), early);
        // Moves on right after typing, with no wait for the first note to be saved. The later
        // clicks on the dots show whether that note survived the quick switch.
        clickAt(m_app, child(row, QStringLiteral("markerSlider")), 0.8);
        clickAt(m_app, child(row, QStringLiteral("addMarkerButton")));
        QTRY_COMPARE(dots(row).size(), size_t{2});
        // The new marker must open with an empty field. Looking for the field as well matters,
        // because noteShown() is also empty when there is no field at all.
        QTRY_VERIFY(m_app.find(QStringLiteral("markerNoteField")) && noteShown().isEmpty());
        typeInto(m_app, m_app.find(QStringLiteral("markerNoteField")), late);
        clickAt(m_app, dots(row).front());
        QTRY_COMPARE(noteShown(), early);
        clickAt(m_app, dots(row).back());
        QTRY_COMPARE(noteShown(), late);
        shoot(QStringLiteral("07-markers-and-notes"));

        // Reorder: the first row goes below the second.
        m_app.click(QStringLiteral("reorderTracksButton"));
        QVERIFY(m_app.waitForVisible(QStringLiteral("reorderTrackDragHandle_0")));
        QQuickItem* handle = m_app.find(QStringLiteral("reorderTrackDragHandle_0"));
        QQuickItem* below = m_app.find(QStringLiteral("reorderTrackItem_1"));
        QVERIFY(handle && below);
        // Drags straight down: x stays that of the handle, and y ends at the lower edge of the
        // second row, which puts the first row below it.
        drag(m_app,
             centre(handle),
             QPoint(centre(handle).x(),
                    below->mapToScene(QPointF(0, below->height())).toPoint().y()));
        QTRY_COMPARE(trackTitles(m_app), (QStringList{second, first}));
        shoot(QStringLiteral("08-reordered"));
        m_app.click(QStringLiteral("reorderTracksCloseButton"));
        QTRY_VERIFY(!m_app.find(QStringLiteral("reorderTracksWidget")));

        // The unmarked take goes to "Mixes" by a drop on the sidebar.
        QQuickItem* area = child(trackRow(m_app, second), QStringLiteral("trackPlayerArea"));
        QVERIFY(area);
        // Grabs the player area 20 pixels from its left edge at half its height and drops it on
        // the middle of the "Mixes" row.
        drag(m_app,
             area->mapToScene(QPointF(20, area->height() / 2)).toPoint(),
             centre(playlistRow(m_app, QStringLiteral("Mixes"))));
        QTRY_COMPARE(textOf(m_app.find(QStringLiteral("snackBarText"))),
                     QStringLiteral("Track is moved to Mixes"));
        // The track must also leave "Takes"; a copy left behind would show as a second title.
        QTRY_COMPARE(trackTitles(m_app), QStringList{first});
        shoot(QStringLiteral("09-moved-to-another-playlist"));

        // Three letters find the moved take; its hit opens it.
        typeInto(m_app, m_app.find(QStringLiteral("searchField")), second.left(3));
        QVERIFY(m_app.waitForVisible(QStringLiteral("searchHit_T0")));
        // The hit shows the name with the letters typed underlined.
        QCOMPARE(textOf(child(m_app.find(QStringLiteral("searchHit_T0")),
                              QStringLiteral("searchResultLabel")))
                     .remove(QRegularExpression(QStringLiteral("<[^>]*>"))),
                 second);
        shoot(QStringLiteral("10-search"));
        m_app.click(QStringLiteral("searchHit_T0"));
        QVERIFY(m_app.waitForVisible(QStringLiteral("editTrackWidget")));
        QTRY_COMPARE(textOf(m_app.find(QStringLiteral("editTrackNameField"))), second);
        shoot(QStringLiteral("11-search-hit-opened"));
        QTest::keyClick(m_app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_app.find(QStringLiteral("editTrackWidget")));
        // Closing the editor closes the search with it.
        QTRY_VERIFY(!m_app.find(QStringLiteral("searchResultsWidget")));

        // Rename "Scratch", then delete it.
        QTest::mouseDClick(m_app.window(),
                           Qt::LeftButton,
                           {},
                           centre(playlistRow(m_app, QStringLiteral("Scratch"))));
        QVERIFY(m_app.waitForVisible(QStringLiteral("editPlaylistWidget")));
        QQuickItem* name = m_app.find(QStringLiteral("editPlaylistNameField"));
        // Waits until the field is filled with the current name; text arriving later could
        // overwrite what is typed.
        QTRY_COMPARE(textOf(name), QStringLiteral("Scratch"));
        clickAt(m_app, name);
        // Key events go to the window and from there to the focused item, so typing before the
        // field has the focus would send the letters elsewhere.
        QTRY_VERIFY(name->hasActiveFocus());
        // Selects the old name so that typing replaces it. Otherwise the result would join both
        // names instead of being "Ideas".
        QTest::keyClick(m_app.window(), Qt::Key_A, Qt::ControlModifier);
        for (const char c : std::string_view("Ideas"))
            QTest::keyClick(m_app.window(), c);
        shoot(QStringLiteral("12-rename-playlist"));
        m_app.click(QStringLiteral("editPlaylistSaveButton"));
        QTRY_VERIFY(!m_app.find(QStringLiteral("editPlaylistWidget")));
        QTRY_VERIFY(playlistRow(m_app, QStringLiteral("Ideas")));
        QTest::mouseDClick(m_app.window(),
                           Qt::LeftButton,
                           {},
                           centre(playlistRow(m_app, QStringLiteral("Ideas"))));
        QVERIFY(m_app.waitForVisible(QStringLiteral("editPlaylistDeleteButton")));
        m_app.click(QStringLiteral("editPlaylistDeleteButton"));
        QVERIFY(m_app.waitForVisible(QStringLiteral("deleteAlertDeleteButton")));
        shoot(QStringLiteral("13-delete-playlist"));
        m_app.click(QStringLiteral("deleteAlertDeleteButton"));
        // Confirming the alert must close the editor behind it too, since its playlist no longer
        // exists.
        QTRY_VERIFY(!m_app.find(QStringLiteral("editPlaylistWidget")));
        QTRY_VERIFY(!playlistRow(m_app, QStringLiteral("Ideas")));

        // Log out.
        m_app.logOut();
        QVERIFY(m_app.waitForVisible(QStringLiteral("signInWidget")));
        applyTheme();
        shoot(QStringLiteral("14-logged-out"));

        // Restart, sign in: everything as left, notes included.
        m_app.stop();
        // The app starts again within the same process. The journey logged out before, so the
        // sign-in screen is expected and not the library.
        QVERIFY(m_app.startAndSettle());
        QVERIFY(m_app.waitForVisible(QStringLiteral("signInWidget")));
        applyTheme();
        signIn();
        QVERIFY(!QTest::currentTestFailed());
        applyTheme();
        showPlaylistsOf(set);
        QVERIFY(!QTest::currentTestFailed());
        // Checked only after the set has been opened, since a folded set would hide the row and
        // make this pass for the wrong reason.
        QVERIFY(!playlistRow(m_app, QStringLiteral("Ideas")));
        openPlaylist(QStringLiteral("Mixes"));
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE(trackTitles(m_app), QStringList{second});
        openPlaylist(QStringLiteral("Takes"));
        QVERIFY(!QTest::currentTestFailed());
        QTRY_COMPARE(trackTitles(m_app), QStringList{first});
        // Looked up again because the earlier pointer belonged to the window that was closed by
        // the restart.
        row = trackRow(m_app, first);
        QTRY_COMPARE(dots(row).size(), size_t{2});
        clickAt(m_app, dots(row).front());
        QTRY_COMPARE(noteShown(), early);
        clickAt(m_app, dots(row).back());
        QTRY_COMPARE(noteShown(), late);
        shoot(QStringLiteral("15-after-restart"));
    }

    void cleanupTestCase() {
        // Runs even when the journey failed or was skipped. Playback ends first, then the app, and
        // both while the audio server in main() is still alive.
        tc::ui::AudioPlayback::instance().shutDown();
        m_app.stop();
        noQmlWarnings();
        // Null when initTestCase() skipped before creating the camera.
        if (m_camera)
            std::printf("%lld photographs in %s\n",
                        static_cast<long long>(m_camera->shots().size()),
                        qPrintable(outDir));
    }
};

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR [light|dark] [QTest options]\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    // Counts the arguments that belong to this program: the folder, plus the theme word if there
    // is one. Any other second argument is left for QTest.
    int skip = 1;
    if (argc >= 3 && (qstrcmp(argv[2], "dark") == 0 || qstrcmp(argv[2], "light") == 0)) {
        darkTheme = qstrcmp(argv[2], "dark") == 0;
        skip = 2;
    }
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    // Declared before the application and the test, the server is destroyed after both. A failed
    // start is not an error here: pulse stays null and initTestCase() skips with the reason.
    if (server.start(&pulseProblem))
        pulse = &server;
    QGuiApplication application(argc, argv);
    // Qt Quick Controls needs its style before the first QML that uses the controls is loaded, and
    // the app is started only later, inside the test.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QStringList arguments = QCoreApplication::arguments();
    // Takes out this program's own arguments, since QTest would read the folder as the name of a
    // test function. For "test_journey out dark -v2" skip is 2, and "test_journey -v2" remains.
    arguments.remove(1, skip);
    JourneyTest test;
    return QTest::qExec(&test, arguments);
}

#include "tst_journey.moc"
