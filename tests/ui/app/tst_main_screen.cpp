// The main screen as a user meets it: the real app on a fresh data folder,
// signed up through the screens, with a library written to the store.

#include "app/tunecrate_model.h"
#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/records/users_record.h"
#include "core/storage/uploaded_track.h"
#include "library_seed.h"
#include "main_screen_support.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"

#include <QQuickStyle>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cmath>
#include <limits>

// Runs the real main screen through AppDriver and checks what it shows, stores and signals. A
// typical test starts its own app, signs up, commits records in one batch, puts the playlist id
// into LKAppState and then polls for named items, because the screen follows the store and the
// state with a delay. LKAppState, LKRouter and SnackBarController are shared by the whole process,
// so a test has to set or reset what it depends on. The rows of the duration test share one app
// instead. QML warnings are gathered during each test and fail it at its end.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using namespace main_screen;
using tc::DocumentReference;
using tc::LKAppState;
using tc::Value;
using tc::ui::SnackBarController;

// QtTest runs the private slots in the order they are declared, with init() before and cleanup()
// after every test and every data row. An AppDriver local to a test is destroyed when the test
// function returns, so cleanup() runs after it has gone. m_app is the exception: the first
// duration row creates it and it lives until cleanupTestCase().
class MainScreenTest : public QObject {
    Q_OBJECT

    AppDriver* m_app = nullptr;

    // Looks the item up on every call instead of keeping it, since a test may stop and restart its
    // app and then has a new screen.
    QQuickItem* screen(AppDriver& app) { return app.find(QStringLiteral("tunecrateWidget")); }

    // Null when the screen is not there or its "tunecrate" property holds another type. The tests
    // use the result without checking it, so they must have the main screen up first.
    tc::ui::TunecrateModel* model(AppDriver& app) {
        QQuickItem* main = screen(app);
        return main ? qobject_cast<tc::ui::TunecrateModel*>(
                          main->property("tunecrate").value<QObject*>())
                    : nullptr;
    }

    // A playlist with long names and twelve tracks, shown.
    bool showLongPlaylist(AppDriver& app) {
        // The helper returns false at the first step that fails and the caller wraps it in
        // QVERIFY; QVERIFY itself does a plain return, which does not fit a function that returns
        // bool.
        if (!signedUp(app))
            return false;
        const DocumentReference set(QStringLiteral("sets/s1"));
        const DocumentReference playlist(QStringLiteral("playlists/p1"));
        tc::WriteBatch batch;
        // The names come to 135 and 81 characters (45 and 27, three times each), enough to
        // overflow the breadcrumb; longNamesEndBeforeTheHeaderButtons checks that they do.
        batch.set(
            set,
            setData(QStringLiteral("Studio sessions at the old harbour warehouse ").repeated(3)));
        batch.set(playlist,
                  playlistData(set, QStringLiteral("Day one with the full band ").repeated(3)));
        // One number serves as id, title and order, so t7 is "Take 7" in seventh place, and a
        // failure message that names a take also names its record.
        for (int n = 1; n <= 12; ++n)
            batch.set(DocumentReference(QStringLiteral("tracks/t%1").arg(n)),
                      trackData(playlist, QStringLiteral("Take %1").arg(n), n));
        if (!commit(std::move(batch)))
            return false;
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        // The callers measure positions straight away, so the row and the breadcrumb must be there
        // and the window must have drawn with them.
        return app.waitForVisible(QStringLiteral("trackRow_t1")) &&
               app.waitForVisible(QStringLiteral("breadcrumb")) && framesDrawn(app.window());
    }
    // Scene coordinates make items with different parents comparable. The result is the item's
    // full rectangle, with no clipping by a parent taken into account, and the item must not be
    // null.
    static QRectF sceneRect(QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

private slots:
    void initTestCase() {
        // Qt Quick Controls fixes its style when the first control is loaded, so this has to come
        // before any test starts an app.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() {
        // Both lists outlive a single app: without this, a warning or message left by one test
        // would be carried into the next.
        qmlWarnings.clear();
        SnackBarController::instance().clear();
    }
    void cleanup() {
        // A failure here counts against the test that has just run, and the message has one
        // warning to a line.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    // With nothing selected the header buttons do not exist at all; with a deleted playlist
    // selected they exist but are disabled, as the next test checks.
    void withoutAPlaylistThePlaceholderShowsAndNoHeaderButtons() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(app.waitForVisible(QStringLiteral("playlistUnselectedWidget")));
        QVERIFY(!app.find(QStringLiteral("reorderTracksButton")));
        QVERIFY(!app.find(QStringLiteral("uploadTracksButton")));
        QVERIFY(app.find(QStringLiteral("sidebar")));
        QVERIFY(app.find(QStringLiteral("newSetButton")));
    }

    // A selected playlist that was deleted, or whose set was, stays selected
    // but shows a placeholder for its tracks, with the header's buttons off
    // (and their shortcuts), also after a restart.
    void aDeletedSelectedPlaylistShowsItsPlaceholder_data() {
        // "deleted" is the path of the record that gets marked, "text" the placeholder expected
        // for it. The rest of the library is the same in both rows.
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("text");
        QTest::addRow("the playlist")
            << QStringLiteral("playlists/p1") << QStringLiteral("This playlist was deleted.");
        QTest::addRow("its set") << QStringLiteral("sets/s1")
                                 << QStringLiteral("This playlist's set was deleted.");
    }
    // The playlist is shown alive first, so the placeholder has to appear through a change in the
    // store while the screen is open, and then once more on a screen built after a restart.
    void aDeletedSelectedPlaylistShowsItsPlaceholder() {
        QFETCH(QString, deleted);
        QFETCH(QString, text);
        AppDriver app;
        QVERIFY(signedUp(app));
        const DocumentReference set(QStringLiteral("sets/s1"));
        const DocumentReference playlist(QStringLiteral("playlists/p1"));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("Live")));
        batch.set(playlist, playlistData(set, QStringLiteral("Encore")));
        batch.set(DocumentReference(QStringLiteral("tracks/t1")),
                  trackData(playlist, QStringLiteral("Take"), 1));
        QVERIFY(commit(std::move(batch)));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        QVERIFY(app.waitForVisible(QStringLiteral("trackRow_t1")));
        // Proves that the placeholder seen later comes from the deletion and was not there from
        // the start.
        QVERIFY(!app.find(QStringLiteral("deletedPlaylistWidget")));

        tc::WriteBatch remove;
        // Deleting is an update of one flag. The record keeps its other fields, which is why the
        // breadcrumb can still be expected to read "Encore".
        remove.update(DocumentReference(deleted), {{QStringLiteral("is_deleted"), Value(true)}});
        QVERIFY(commit(std::move(remove)));

        // Called before and after the restart. The items and spies are fetched inside, because
        // those of the first run belong to a screen that no longer exists in the second.
        const auto showsThePlaceholder = [&] {
            QVERIFY(app.waitForVisible(QStringLiteral("deletedPlaylistText")));
            QCOMPARE(app.find(QStringLiteral("deletedPlaylistText"))->property("text").toString(),
                     text);
            // The placeholder may appear before the old row has been removed, so the row's absence
            // is polled for.
            QTRY_VERIFY(!app.find(QStringLiteral("trackRow_t1")));
            QVERIFY(!app.find(QStringLiteral("trackListSpinner")));
            QTRY_COMPARE(
                app.find(QStringLiteral("breadcrumbPlaylistName"))->property("text").toString(),
                QStringLiteral("Encore"));
            // The signals belong to the QML item and are unknown to the C++ type QQuickItem, so
            // the spies take them by name through SIGNAL().
            QSignalSpy reorder(screen(app), SIGNAL(reorderDialogRequested()));
            QSignalSpy upload(screen(app), SIGNAL(uploadDialogRequested()));
            for (const char* name : {"reorderTracksButton", "uploadTracksButton"}) {
                QQuickItem* button = app.find(QString::fromLatin1(name));
                QVERIFY(button);
                QVERIFY(!button->isEnabled());
                app.click(button);
            }
            QTest::keyClick(app.window(), Qt::Key_O, Qt::ControlModifier);
            QTest::keyClick(app.window(), Qt::Key_U, Qt::ControlModifier);
            // That nothing happens cannot be polled for: a QTRY_COMPARE with 0 would pass at once.
            // The fixed wait gives a late signal or dialog time to show up.
            QTest::qWait(200);
            // Counts are never negative, so a sum of 0 means that neither signal came.
            QCOMPARE(reorder.count() + upload.count(), 0);
            QVERIFY(!app.find(QStringLiteral("uploadTracksWidget")));
            QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        };
        showsThePlaceholder();
        // The same driver is started again, so the second pass needs the selection and the library
        // to have survived the stop.
        app.stop();
        QVERIFY(app.startAndSettle());
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        showsThePlaceholder();
        QCOMPARE(storedPreferences(app)
                     .value(QStringLiteral("lk_CurrentSelectedPlaylistDocID"))
                     .toString(),
                 QStringLiteral("p1"));
    }

    // Long names stay in the breadcrumb's own space, 10 px clear of the
    // header's buttons.
    void longNamesEndBeforeTheHeaderButtons() {
        AppDriver app;
        QVERIFY(showLongPlaylist(app));
        QQuickItem* crumbs = app.find(QStringLiteral("breadcrumb"));
        // Makes sure the names really are too long for their space. With names that fit, the check
        // below could pass without testing anything.
        QVERIFY(crumbs->property("contentWidth").toDouble() > crumbs->width());
        const double buttonsStart =
            sceneRect(app.find(QStringLiteral("reorderTracksButton"))).left();
        // With the buttons starting at x = 900, a breadcrumb ending at 890 passes and one ending
        // at 891 fails with both numbers in the message.
        QVERIFY2(sceneRect(crumbs).right() <= buttonsStart - 10,
                 qPrintable(
                     QStringLiteral("%1 vs %2").arg(sceneRect(crumbs).right()).arg(buttonsStart)));
    }

    // Rows scrolled up pass out of sight below the window's title strip,
    // not under its minimise, maximise and close buttons.
    void scrolledRowsPassBelowTheWindowButtons() {
        AppDriver app;
        QVERIFY(showLongPlaylist(app));
        QQuickItem* list = app.find(QStringLiteral("trackList"));
        // Moves the rows 170 pixels up without a flick animation. The step is added to the current
        // contentY because a list does not have to start at 0.
        list->setProperty("contentY", list->property("contentY").toDouble() + 170);
        QVERIFY(framesDrawn(app.window()));
        const QRectF shownPart = sceneRect(list);
        for (const char* name : {"minimizeButton", "maximizeButton", "closeButton"}) {
            QQuickItem* button = app.find(QString::fromLatin1(name));
            QVERIFY(button);
            for (int n = 1; n <= 12; ++n) {
                QQuickItem* row = app.find(QStringLiteral("trackRow_t%1").arg(n));
                // A list view need not keep items for rows outside its view, so a row that is not
                // found has nothing to draw and is skipped.
                if (!row)
                    continue;
                // Only the part of a row inside the list counts, as its full rectangle may reach
                // up behind the buttons. A row scrolled right out leaves an empty rectangle, which
                // intersects nothing.
                QVERIFY2(
                    !sceneRect(row).intersected(shownPart).intersects(sceneRect(button)),
                    qPrintable(QStringLiteral("Take %1 under %2").arg(n).arg(QLatin1String(name))));
            }
        }
    }

    // "Second" is written to the batch before "First", so showing them in the order of writing
    // would fail the first comparison.
    void tracksAreListedByOrderAndANewUploadComesFirst() {
        AppDriver app;
        QVERIFY(signedUp(app));
        const DocumentReference set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
        const DocumentReference playlist =
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
        const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("S")));
        batch.set(playlist, playlistData(set, QStringLiteral("P")));
        batch.set(tracks.document(QStringLiteral("t2")),
                  trackData(playlist, QStringLiteral("Second"), 2));
        batch.set(tracks.document(QStringLiteral("t1")),
                  trackData(playlist, QStringLiteral("First"), 1));
        QVERIFY(commit(std::move(batch)));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();

        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("playerTitle")),
                     (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));

        // The title expected below is the file's name without its extension: "/music/Take 3.wav"
        // becomes "Take 3".
        tc::UploadedFileStruct uploaded(
            {.filePath = QStringLiteral("/music/Take 3.wav"),
             .storageDownloadUrl = QStringLiteral("file:///x/Take%203.wav"),
             .isUploadFinished = true});
        QObject context;
        bool created = false;
        // The result may arrive after the call has returned, so the callback sets a flag that is
        // polled. The flag and the context object must stay alive until then.
        tc::createTrackForUploadedFile(auth().store(),
                                       uploaded,
                                       {tc::UploadOwner{me()}, QStringLiteral("p1")},
                                       &context,
                                       [&](tc::Result<DocumentReference> r) { created = r.ok(); });
        QTRY_VERIFY(created);
        // The existing tracks hold the orders 1 and 2, and the new one still has to come before
        // both, with their own sequence unchanged.
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("playerTitle")),
                     (QStringList{QStringLiteral("Take 3"),
                                  QStringLiteral("First"),
                                  QStringLiteral("Second")}));
    }

    void theAutoplayChoicePersistsAndTheDrawerOpensWithTheStoredMode() {
        AppDriver app;
        // Has to be written before signedUp(), which starts the app: the start is when the stored
        // mode is read.
        QVERIFY(app.writePreferences(
            R"({"lk_CurrentPlaylistAutoplayMode":"AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST"})"));
        QVERIFY(signedUp(app));
        QTRY_COMPARE(model(app)->autoplayModeLabel(), QStringLiteral("Play Playlist Once"));
        // The radio buttons' controller does not exist until the drawer has been opened, so the
        // stored mode has to reach it at that moment, which the comparison after openDrawer()
        // checks.
        QVERIFY(!model(app)->radioButtonValueController());
        app.openDrawer();
        QCOMPARE(model(app)->radioButtonValue().toString(), QStringLiteral("Play Playlist Once"));

        // Counts the state's change signals from here on; the last check expects the choice to be
        // stored without a single one.
        QSignalSpy notified(&LKAppState::instance(), &LKAppState::changed);
        QQuickItem* options = app.find(QStringLiteral("autoplayOptions"));
        QVERIFY(options);
        // select() is a function of the QML item, so it is called by name and its argument is
        // passed as a QVariant.
        QMetaObject::invokeMethod(
            options, "select", Q_ARG(QVariant, QStringLiteral("Loop Playlist")));
        QCOMPARE(*LKAppState::instance().CurrentPlaylistAutoplayMode(),
                 tc::PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
        QCOMPARE(storedPreferences(app)
                     .value(QStringLiteral("lk_CurrentPlaylistAutoplayMode"))
                     .toString(),
                 QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST"));
        QCOMPARE(notified.count(), 0);
    }

    // The desktop's media controls or a late signal can set the mode after
    // the app has ended: it is kept for this run and not written anywhere.
    void theAutoplayModeCanBeSetAfterTheAppHasEnded() {
        AppDriver app;
        QVERIFY(signedUp(app));
        // This mode is set while the app runs and so reaches the preferences. It is the value that
        // both checks after the stop expect to find.
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            tc::PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
        app.stop();
        // Once the app has stopped there are no preferences to write to, and the two setters below
        // have to cope with that.
        QCOMPARE(LKAppState::instance().preferences(), nullptr);
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            tc::PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p9"));
        QCOMPARE(storedPreferences(app)
                     .value(QStringLiteral("lk_CurrentPlaylistAutoplayMode"))
                     .toString(),
                 QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST"));
        // The new start takes the mode from the preferences, so the stored loop mode replaces the
        // one that was set in between.
        QVERIFY(app.startAndSettle());
        QCOMPARE(*LKAppState::instance().CurrentPlaylistAutoplayMode(),
                 tc::PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
    }

    // Escape starts the drawer's closing; asked to open at once, it finishes
    // closing and opens again, settled, with its content.
    void theDrawerOpensAgainWhileItIsStillClosing() {
        AppDriver app;
        QVERIFY(signedUp(app));
        app.openDrawer();
        QTest::keyClick(app.window(), Qt::Key_Escape);
        // Visible but no longer opened is the state of a popup whose exit transition is running.
        // Nothing may wait between the key and these lines, or the drawer could finish closing and
        // the case would be missed.
        QVERIFY(app.settingsDrawer()->property("visible").toBool());
        QVERIFY(!app.settingsDrawer()->property("opened").toBool());
        app.openDrawer();
        // A check that fails inside a helper ends only the helper, so the test has to ask before
        // it goes on.
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(app.settingsDrawer()->property("opened").toBool());
        QQuickItem* logOut = app.find(QStringLiteral("logOutAction"));
        QVERIFY(logOut);
        // While the drawer is still partly outside the window its content can lie at a negative x;
        // 0 or more shows that it has slid in.
        QVERIFY(logOut->mapToScene(QPointF(0, 0)).x() >= 0);
        app.logOut();
        QTRY_COMPARE(app.topPageName(), QStringLiteral("SignIn"));
    }

    void theShortcutsOpenReorderAndUploadWithMetaOrCtrl() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QSignalSpy reorder(screen(app), SIGNAL(reorderDialogRequested()));
        QSignalSpy upload(screen(app), SIGNAL(uploadDialogRequested()));
        // Nothing to reorder or upload into without a playlist.
        QTest::keyClick(app.window(), Qt::Key_O, Qt::ControlModifier);
        // QTest::keyClick delivers the key before it returns, so the count can be compared without
        // waiting.
        QCOMPARE(reorder.count(), 0);

        // No record is written for p1 in this test: a selected id is enough to turn the shortcuts
        // on.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        // Each opens the reorder dialog; Escape closes it and the focus
        // returns to the screen.
        QTest::keyClick(app.window(), Qt::Key_O, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        // The shortcuts need the screen to hold the keyboard focus, so the next key has to wait
        // until the closed dialog has given it back.
        QTRY_VERIFY(screen(app)->hasActiveFocus());
        QTest::keyClick(app.window(), Qt::Key_O, Qt::MetaModifier);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(screen(app)->hasActiveFocus());
        // Each opens the upload dialog; Escape closes it and the shortcuts
        // have their focus back.
        for (const auto modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
            QTest::keyClick(app.window(), Qt::Key_U, modifier);
            QTRY_VERIFY(app.find(QStringLiteral("uploadTracksWidget")));
            // The dialog takes the keyboard once its opening has run.
            QTRY_VERIFY(app.find(QStringLiteral("uploadTracksWidget"))->hasActiveFocus());
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!app.find(QStringLiteral("uploadTracksWidget")));
        }
        // One signal for Ctrl and one for Meta. The first Ctrl + O, pressed without a playlist, is
        // not among them.
        QCOMPARE(reorder.count(), 2);
        QCOMPARE(upload.count(), 2);

        // Typing in the search field opens the search popup, which holds the
        // keyboard: the shortcuts stay quiet. Escape closes it, and a tap on
        // empty space gives the focus back to the shortcuts.
        app.type(QStringLiteral("searchField"), QStringLiteral("x"));
        QTRY_VERIFY(app.find(QStringLiteral("searchResultsWidget")));
        QTRY_VERIFY(app.find(QStringLiteral("searchResultsWidget"))->hasActiveFocus());
        QTest::keyClick(app.window(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(upload.count(), 2);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(700, 700));
        QTRY_VERIFY(screen(app)->hasActiveFocus());
        QTest::keyClick(app.window(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(upload.count(), 3);
        QTRY_VERIFY(app.find(QStringLiteral("uploadTracksWidget")));
    }

    void theSidebarShowsFrom767PixelsWide() {
        AppDriver app;
        QVERIFY(signedUp(app));
        // The two widths lie on either side of the limit, so moving it by one pixel either way
        // fails the test. The layout follows a resize with a delay, hence the polling.
        app.window()->resize(766, 800);
        QTRY_VERIFY(!app.find(QStringLiteral("sidebar")));
        app.window()->resize(767, 800);
        QTRY_VERIFY(app.find(QStringLiteral("sidebar")));
    }

    // The second typing starts the wait anew. At about 500 ms after "m", only 300 ms have passed
    // since "ix", so there is no search yet; it comes about 200 ms later, once, with the whole
    // text "mix".
    void theSearchWaitsForHalfASecondOfQuiet() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QSignalSpy searches(screen(app), SIGNAL(searchRequested(QString)));
        app.type(QStringLiteral("searchField"), QStringLiteral("m"));
        QTest::qWait(200);
        app.type(QStringLiteral("searchField"), QStringLiteral("ix"));
        QTest::qWait(300);
        QCOMPARE(searches.count(), 0);
        QTRY_COMPARE(searches.count(), 1);
        QCOMPARE(searches.at(0).at(0).toString(), QStringLiteral("mix"));
        // Longer than the half second, so a second search for the same text would have been
        // counted by now.
        QTest::qWait(700);
        QCOMPARE(searches.count(), 1);

        // Clearing the field opens nothing.
        QQuickItem* field = app.find(QStringLiteral("searchField"));
        field->setProperty("text", QString());
        QTest::qWait(700);
        QCOMPARE(searches.count(), 1);
    }

    void theStartUpActionGivesTheSortingTypeItsFirstValueOnly() {
        AppDriver app;
        QVERIFY(signedUp(app));
        // The first start fills the empty field. The stored word is spelled exactly like this, and
        // the comparison has to match it letter for letter.
        QTRY_COMPARE(read(me())->value(QStringLiteral("current_track_sorting_type")),
                     Value(QStringLiteral("ALPHABETICALY")));
        QCOMPARE(LKAppState::instance().AppVersion(), model(app)->appVersion());
        QVERIFY(!model(app)->appVersion().isEmpty());

        tc::WriteBatch batch;
        batch.update(me(),
                     {{QStringLiteral("current_track_sorting_type"),
                       Value(QStringLiteral("NEWEST_FIRST"))}});
        QVERIFY(commit(std::move(batch)));
        app.stop();
        QVERIFY(app.startAndSettle());
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        // A spy counts only what is emitted after it was made, so it has to be in place before the
        // start-up action ends. The record is read after that signal, when an overwrite would
        // already show.
        QSignalSpy finished(model(app), &tc::ui::TunecrateModel::startupActionFinished);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(read(me())->value(QStringLiteral("current_track_sorting_type")),
                 Value(QStringLiteral("NEWEST_FIRST")));
    }

    // "stored" is the length in the record, "reported" the detected one, "written" the expected
    // return value and "wholeSeconds" the record's length afterwards. A stored 1 counts as not yet
    // known: 183.4 turns it into 183 and 183.5 into 184. For 1.2 the rounded value is 1 again, so
    // such a track is still open to a later write. A stored 183 is kept. The qint64 casts are
    // needed because QtTest demands the column's exact type.
    void theDurationWriteBackTakesOnlyARealFirstLength_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<double>("reported");
        QTest::addColumn<bool>("written");
        QTest::addColumn<qint64>("wholeSeconds");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addRow("placeholder replaced") << qint64(1) << 183.4 << true << qint64(183);
        QTest::addRow("rounds to nearest") << qint64(1) << 183.5 << true << qint64(184);
        QTest::addRow("short audio written again") << qint64(1) << 1.2 << true << qint64(1);
        QTest::addRow("known length kept") << qint64(183) << 183.4 << false << qint64(183);
        QTest::addRow("NaN ignored") << qint64(1) << nan << false << qint64(1);
        QTest::addRow("infinity ignored") << qint64(1) << inf << false << qint64(1);
        QTest::addRow("zero ignored") << qint64(1) << 0.0 << false << qint64(1);
        QTest::addRow("negative ignored") << qint64(1) << -3.0 << false << qint64(1);
    }
    void theDurationWriteBackTakesOnlyARealFirstLength() {
        QFETCH(qint64, stored);
        QFETCH(double, reported);
        QFETCH(bool, written);
        QFETCH(qint64, wholeSeconds);
        // Whichever row runs first starts the app and later rows reuse it, so a single row can
        // also be run alone.
        if (!m_app) {
            m_app = new AppDriver;
            QVERIFY(signedUp(*m_app));
        }
        // The rows write to one shared store, so each takes a track id from its own tag and does
        // not start from a length another row left behind.
        const DocumentReference track =
            tc::CollectionReference(QStringLiteral("tracks"))
                .document(QStringLiteral("t") + QString::number(qHash(QTest::currentDataTag())));
        QVERIFY(library_seed::ensurePlaylist(
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p"))));
        tc::WriteBatch batch;
        batch.set(
            track,
            trackData(
                tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p")),
                QStringLiteral("T"),
                1,
                stored));
        QVERIFY(commit(std::move(batch)));
        QCOMPARE(model(*m_app)->onDurationDetected(track.path(), stored, reported), written);
        // Gives the write time to land, and in the rows that expect none, gives an unwanted one
        // time to show.
        QTest::qWait(100);
        const auto data = read(track);
        QCOMPARE(data->value(QStringLiteral("timeline_duration_in_seconds")), Value(wholeSeconds));
        if (written) {
            // The exact length is kept beside the rounded one: the 1.2 row ends with 1 in whole
            // seconds and 1.2 here.
            QCOMPARE(data->value(QStringLiteral("timeline_duration_in_seconds_as_double")),
                     Value(reported));
            QCOMPARE(data->value(QStringLiteral("updated_by")), Value(me()));
        }
    }

    // "finished" is the index, from 0, in the list a, b, c. Index 2 is the last track: playing
    // once stays on "c", looping goes back to "a". Playing a single track stays on "b" at index 1,
    // although "c" would follow.
    void theEndOfATrackAnnouncesTheNextByTheAutoplayMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("finished");
        QTest::addColumn<QString>("next");
        QTest::addRow("single track stays") << "PLAY_TRACK_THEN_STOP" << 1 << "b";
        QTest::addRow("once: next")
            << "AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST" << 0 << "b";
        QTest::addRow("once: last stays")
            << "AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST" << 2 << "c";
        QTest::addRow("loop: back to first")
            << "AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST" << 2 << "a";
        QTest::addRow("no mode: unchanged") << "" << 0 << "before";
    }
    void theEndOfATrackAnnouncesTheNextByTheAutoplayMode() {
        QFETCH(QString, mode);
        QFETCH(int, finished);
        QFETCH(QString, next);
        // No app is started here: the model is called directly and the result is read from the
        // controller's field.
        tc::ui::TunecrateModel tunecrate;
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            tc::deserializeEnum<tc::PlaylistAutoplayMode>(mode));
        auto& playing = tc::TunecrateController::createAndRegister().currentlyPlayingTrackId;
        // "before" is not one of the track ids, so a field left alone can be told from one set to
        // a track.
        playing.set(QStringLiteral("before"));
        tunecrate.onAudioFinished(finished,
                                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        QCOMPARE(playing.value(), next);
        // The state outlives this test, so the row's mode is replaced and does not leak into the
        // next one.
        LKAppState::instance().setCurrentPlaylistAutoplayMode(
            tc::PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP);
    }

    // The path "/" has no fixed screen: signed out it shows the sign-in page, signed in the main
    // screen. Both are tried, and signing in or out from there has to end on the proper path and
    // not stay on "/".
    void signingInAndOutFromTheInitialPageLandsWhereTheScreenMeans() {
        AppDriver app;
        QVERIFY(signedUp(app));
        app.logOut();
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
        tc::ui::LKRouter::instance().go(QStringLiteral("/"));
        QVERIFY(app.waitForVisible(QStringLiteral("signInWidget")));
        app.type(QStringLiteral("signInEmailInput"), QStringLiteral("ann@example.com"));
        app.type(QStringLiteral("signInPasswordInput"), QStringLiteral("correct horse"));
        app.click(QStringLiteral("logInButton"));
        QTRY_COMPARE(tc::ui::LKRouter::instance().location(), QStringLiteral("/tunecrate"));

        tc::ui::LKRouter::instance().go(QStringLiteral("/"));
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        app.logOut();
        QTRY_COMPARE(tc::ui::LKRouter::instance().location(), QStringLiteral("/signin"));
        const auto& pages = tc::ui::LKRouter::instance().pages()->pages();
        // The last page is the one just reached by logging out, and it has to come in with a 300
        // ms transition.
        QVERIFY(pages.back().transition.hasTransition);
        QCOMPARE(pages.back().transition.durationMs, 300);
    }

    void cleanupTestCase() {
        // If no duration row has run, m_app is still null and the delete does nothing. Otherwise
        // the app ends here, while Qt's application object still exists.
        delete m_app;
        m_app = nullptr;
    }
};

// Supplies main() with the application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(MainScreenTest)
#include "tst_main_screen.moc"
