// The sidebar as a user meets it: the real app on a fresh data folder, signed
// up through the screens, with sets and playlists written to the store. Sets
// and playlists listed by name, selecting, opening editors, the set header's
// toggle and "+", and dropping a track row on a playlist.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "item_tree.h"
#include "library_seed.h"
#include "main/set_and_playlist_sidebar_menu_model.h"
#include "main/track_drag.h"
#include "main_screen_support.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QStyleHints>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>

// Runs the app in process, fills its store directly and then clicks, types and drags as a user
// would. A test signs up on its own AppDriver, commits documents in one batch and waits for their
// rows before it sends input. Results are read back from the item tree, from the LKAppState and
// SnackBarController singletons, and from the stored documents. Expected changes are polled for,
// while things that must not happen are checked after a fixed wait. The singletons and the list of
// QML warnings outlive a test, so what one test leaves there can reach the next.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using namespace main_screen;
using tc::DocumentReference;
using tc::LKAppState;
using tc::Value;
using tc::ui::SnackBarController;

namespace {

// Built at namespace scope, before QTEST_MAIN has made the application object, so nothing that
// needs a running application may go in here.
const auto kSets = tc::CollectionReference(QStringLiteral("sets"));
const auto kPlaylists = tc::CollectionReference(QStringLiteral("playlists"));

// Asks the platform at run time, so the waits below follow its setting. It needs the application
// object, so call it from tests and not from a static initialiser.
int doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

} // namespace

// Qt Test runs the private slots in order, with init and cleanup around each test and each data
// row. The helpers above the slots are ordinary methods and are not run as tests.
class SidebarTest : public QObject {
    Q_OBJECT

    QQuickItem* screen(AppDriver& app) { return app.find(QStringLiteral("tunecrateWidget")); }

    // The set "Live" (s1) with the playlists "Encore" (p1) and "Soundcheck"
    // (p2), each holding one track, listed and laid out in the sidebar.
    bool seedLiveSet(AppDriver& app) {
        const DocumentReference s1 = kSets.document(QStringLiteral("s1"));
        tc::WriteBatch batch;
        batch.set(s1, setData(QStringLiteral("Live")));
        // The track ids and names derive from the playlist's: "p1" gives the track "t_p1" named
        // "Take of Encore", whose row is then found as "trackRow_t_p1".
        for (const auto& [id, name] : {std::pair{"p1", "Encore"}, std::pair{"p2", "Soundcheck"}}) {
            const DocumentReference playlist = kPlaylists.document(QString::fromLatin1(id));
            batch.set(playlist, playlistData(s1, QString::fromLatin1(name)));
            batch.set(
                tc::CollectionReference(QStringLiteral("tracks"))
                    .document(QStringLiteral("t_") + QString::fromLatin1(id)),
                trackData(playlist, QStringLiteral("Take of ") + QString::fromLatin1(name), 1));
        }
        // Stops at the first step that fails. The row waited for is the later of the two by name,
        // and the drawn frames matter because clicks are aimed at the items' positions.
        return commit(std::move(batch)) && app.waitForVisible(QStringLiteral("playlistRow_p2")) &&
               framesDrawn(app.window());
    }

    // Null while the set is not in the sidebar; expanded and collapsed both test for that.
    QQuickItem* setEntry(AppDriver& app, const QString& id) {
        return app.find(QStringLiteral("setEntry_") + id);
    }
    // Looks inside one set's entry, because names such as "setName" occur once per set and a
    // search of the whole window could find another set's item.
    QQuickItem* inSet(AppDriver& app, const QString& id, const QString& name) {
        return findItem(setEntry(app, id), name);
    }
    // Asks for both the entry's flag and a playlist row in the tree, so a flag without its effect
    // does not pass. The row is fixed to "p1", so this fits only the set made by seedLiveSet.
    bool expanded(AppDriver& app, const QString& id) {
        QQuickItem* entry = setEntry(app, id);
        return entry && entry->property("expanded").toBool() &&
               app.find(QStringLiteral("playlistRow_p1")) != nullptr;
    }
    // Not the negation of expanded: both are false when the entry is absent, or while flag and row
    // disagree halfway through a fold. Tests should therefore ask for the state they want.
    bool collapsed(AppDriver& app, const QString& id) {
        QQuickItem* entry = setEntry(app, id);
        return entry && !entry->property("expanded").toBool() &&
               app.find(QStringLiteral("playlistRow_p1")) == nullptr;
    }

private slots:
    // The style has to be chosen before any QML that uses the controls is loaded, so it is set
    // here, once, ahead of the first AppDriver.
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() {
        qmlWarnings.clear();
        SnackBarController::instance().clear();
    }
    // Runs after the test's own AppDriver has been destroyed, so a warning raised while the app
    // shuts down also fails the test.
    void cleanup() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    // "+" opens the new-playlist dialog and nothing else: the set stays open,
    // so the new playlist shows, selected, where it was made.
    void thePlusButtonOnlyOpensTheNewPlaylistDialog() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(seedLiveSet(app));
        app.click(inSet(app, QStringLiteral("s1"), QStringLiteral("addPlaylistButton")));
        QVERIFY(app.waitForVisible(QStringLiteral("newPlaylistNameField")));
        // A fold held back until a double click is ruled out would have happened by the end of
        // this wait.
        QTest::qWait(doubleClickInterval() + 100);
        QVERIFY(expanded(app, QStringLiteral("s1")));

        app.type(QStringLiteral("newPlaylistNameField"), QStringLiteral("B-sides"));
        app.click(QStringLiteral("newPlaylistCreateButton"));
        QTRY_VERIFY(!app.find(QStringLiteral("newPlaylistWidget")));
        // The app makes the new id itself, so the test learns it from the selection, which
        // creating a playlist must move. It is also what names the new row.
        const QString created = LKAppState::instance().CurrentSelectedPlaylistDocID();
        QVERIFY(!created.isEmpty() && created != QLatin1String("p1"));
        QVERIFY(app.waitForVisible(QStringLiteral("playlistRow_") + created));
        QVERIFY(expanded(app, QStringLiteral("s1")));
    }

    // One tap anywhere on the set's header (its name included) folds the set
    // or opens it, once.
    void aTapOnTheSetHeaderTogglesItOnce_data() {
        // The name of the item to tap inside the set's entry. "setHeader" also changes where on
        // the item the tap lands.
        QTest::addColumn<QString>("where");
        QTest::addRow("the name") << QStringLiteral("setName");
        QTest::addRow("the arrow") << QStringLiteral("expandArrow");
        QTest::addRow("the space between") << QStringLiteral("setHeader");
    }
    void aTapOnTheSetHeaderTogglesItOnce() {
        QFETCH(QString, where);
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(seedLiveSet(app));
        const auto tap = [&] {
            // Looked up again at each tap, so the second one does not depend on an item from
            // before the fold.
            QQuickItem* target = inSet(app, QStringLiteral("s1"), where);
            QVERIFY(target);
            // The header's free space lies left of "+" and the arrow.
            const QPointF at = where == u"setHeader"
                                   ? QPointF(target->width() - 60, target->height() / 2)
                                   : QPointF(target->width() / 2, target->height() / 2);
            // For a header 300 wide and 40 high the point is (240, 20) in the header's own
            // coordinates. It is mapped to the scene because the event goes to the window.
            QTest::mouseClick(app.window(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
        };
        tap();
        QTRY_VERIFY(collapsed(app, QStringLiteral("s1")));
        // This wait does two jobs: a second toggle would have opened the set again by now, and the
        // next tap comes too late to pair with the first as a double click.
        QTest::qWait(doubleClickInterval() + 100);
        QVERIFY(collapsed(app, QStringLiteral("s1")));
        tap();
        QTRY_VERIFY(expanded(app, QStringLiteral("s1")));
        QTest::qWait(doubleClickInterval() + 100);
        QVERIFY(expanded(app, QStringLiteral("s1")));
    }

    // A double click opens the editor and does nothing else: the selected
    // playlist, what the main screen shows, playback and the set's fold stay.
    void aDoubleClickOnlyOpensTheEditor_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("editor");
        QTest::addRow("another playlist")
            << QStringLiteral("playlistRow_p2") << QStringLiteral("editPlaylistWidget");
        QTest::addRow("the selected playlist")
            << QStringLiteral("playlistRow_p1") << QStringLiteral("editPlaylistWidget");
        QTest::addRow("a set's name")
            << QStringLiteral("setName") << QStringLiteral("editSetWidget");
    }
    void aDoubleClickOnlyOpensTheEditor() {
        QFETCH(QString, target);
        QFETCH(QString, editor);
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(seedLiveSet(app));
        app.click(QStringLiteral("playlistRow_p1"));
        QVERIFY(app.waitForVisible(QStringLiteral("trackRow_t_p1")));
        // Set after the click above, since selecting a playlist clears playback. The spy comes
        // later still, so it counts only what the double click causes.
        LKAppState::instance().setPlaybackStarted(true);
        QSignalSpy notified(&LKAppState::instance(), &LKAppState::changed);

        // "setName" is not unique in the window, so it is looked up inside the set s1; the
        // playlist rows carry their id in their name.
        doubleClick(app.window(),
                    target == u"setName" ? inSet(app, QStringLiteral("s1"), target)
                                         : app.find(target));
        QVERIFY(app.waitForVisible(editor));
        QTest::qWait(doubleClickInterval() + 100);
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        QVERIFY(LKAppState::instance().PlaybackStarted());
        // This is what catches a repeated selection of p1: the id would read the same afterwards,
        // but selecting notifies even when nothing changes.
        QCOMPARE(notified.count(), 0);
        QVERIFY(app.find(QStringLiteral("trackRow_t_p1")));
        QVERIFY(expanded(app, QStringLiteral("s1")));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTRY_VERIFY(!app.find(editor));
    }

    void setsAndPlaylistsAreListedInTheStoresNameOrder() {
        AppDriver app;
        QVERIFY(signedUp(app));
        const auto sets = tc::CollectionReference(QStringLiteral("sets"));
        const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
        const DocumentReference b = sets.document(QStringLiteral("setB"));
        const DocumentReference a = sets.document(QStringLiteral("setA"));
        tc::WriteBatch batch;
        batch.set(b, setData(QStringLiteral("beta")));
        batch.set(a, setData(QStringLiteral("Alpha")));
        // "Aardvark" sorts before "Alpha", so it would head the list below if deleted sets were
        // shown.
        batch.set(sets.document(QStringLiteral("gone")), setData(QStringLiteral("Aardvark"), true));
        batch.set(playlists.document(QStringLiteral("p2")),
                  playlistData(a, QStringLiteral("zeta")));
        batch.set(playlists.document(QStringLiteral("p1")), playlistData(a, QStringLiteral("Mix")));
        batch.set(playlists.document(QStringLiteral("p3")),
                  playlistData(b, QStringLiteral("b-side")));
        QVERIFY(commit(std::move(batch)));

        // "Alpha" < "beta" by the store's string order (upper case first).
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("setName")),
                     (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta")}));
        // Playlists are ordered within their set, and the sets come first: by name alone "b-side"
        // would stand between "Mix" and "zeta".
        QTRY_COMPARE(
            visibleTexts(screen(app), QStringLiteral("playlistName")),
            (QStringList{QStringLiteral("Mix"), QStringLiteral("zeta"), QStringLiteral("b-side")}));

        // A deleted set disappears with its playlists; their documents stay.
        tc::WriteBatch remove;
        remove.update(a, {{QStringLiteral("is_deleted"), Value(true)}});
        QVERIFY(commit(std::move(remove)));
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("setName")),
                     QStringList{QStringLiteral("beta")});
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("playlistName")),
                     QStringList{QStringLiteral("b-side")});
        // Read from the store rather than the screen: the playlist's own flag is still false, so
        // it is hidden through its set and not by a write to it.
        const auto p1 = read(playlists.document(QStringLiteral("p1")));
        QVERIFY(p1);
        QCOMPARE(p1->value(QStringLiteral("is_deleted")), Value(false));
    }

    void selectingAPlaylistPersistsItClearsPlaybackAndShowsItsHeader() {
        AppDriver app;
        QVERIFY(signedUp(app));
        const DocumentReference set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
        const DocumentReference playlist =
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("Live 2026")));
        batch.set(playlist, playlistData(set, QStringLiteral("Encore")));
        QVERIFY(commit(std::move(batch)));

        // Started beforehand so that the click has something to clear.
        LKAppState::instance().setPlaybackStarted(true);
        QVERIFY(app.waitForVisible(QStringLiteral("playlistRow_p1")));
        QSignalSpy notified(&LKAppState::instance(), &LKAppState::changed);
        app.click(QStringLiteral("playlistRow_p1"));
        QTRY_COMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        // Checked without a further wait, as are the notification and the stored preference: all
        // of them must be done by the time the new id can be read.
        QVERIFY(!LKAppState::instance().PlaybackStarted());
        QVERIFY(notified.count() >= 1);
        QCOMPARE(storedPreferences(app)
                     .value(QStringLiteral("lk_CurrentSelectedPlaylistDocID"))
                     .toString(),
                 QStringLiteral("p1"));

        QVERIFY(app.waitForVisible(QStringLiteral("breadcrumbPlaylistName")));
        QTRY_COMPARE(
            app.find(QStringLiteral("breadcrumbPlaylistName"))->property("text").toString(),
            QStringLiteral("Encore"));
        QCOMPARE(app.find(QStringLiteral("breadcrumbSetName"))->property("text").toString(),
                 QStringLiteral("Live 2026"));
        QVERIFY(app.find(QStringLiteral("reorderTracksButton")));
        QVERIFY(app.find(QStringLiteral("uploadTracksButton")));
        QVERIFY(!app.find(QStringLiteral("playlistUnselectedWidget")));

        // Selecting it again still writes, clears and notifies.
        LKAppState::instance().setPlaybackStarted(true);
        // The id stays "p1" this time, so it gives nothing to wait for; a rise in the count shows
        // that the click was handled.
        const auto before = notified.count();
        app.click(QStringLiteral("playlistRow_p1"));
        QTRY_VERIFY(notified.count() > before);
        QVERIFY(!LKAppState::instance().PlaybackStarted());
    }

    void aDroppedTrackMovesWithExactlyTwoFieldsAndAnOutsideDragIsRefused() {
        AppDriver app;
        QVERIFY(signedUp(app));
        const DocumentReference set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
        const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
        const DocumentReference from = playlists.document(QStringLiteral("from"));
        const DocumentReference to = playlists.document(QStringLiteral("to"));
        const DocumentReference track =
            tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t1"));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("S")));
        batch.set(from, playlistData(set, QStringLiteral("A from")));
        batch.set(to, playlistData(set, QStringLiteral("B to")));
        batch.set(track, trackData(from, QStringLiteral("Take"), 1));
        QVERIFY(commit(std::move(batch)));
        // Kept to compare with the document after the move, which shows what the drop left alone.
        const auto before = read(track);
        QVERIFY(before);
        // Selected through the state and not by a click, so no earlier press can pair with the one
        // that starts the drag.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("from"));
        LKAppState::instance().update();
        QVERIFY(app.waitForVisible(QStringLiteral("trackRow_t1")));
        QVERIFY(app.waitForVisible(QStringLiteral("playlistRow_to")));

        // Text and files dragged in from outside: no drag-over look, no write.
        QQuickItem* target = app.find(QStringLiteral("playlistRow_to"));
        const QPoint at =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QMimeData outside;
        outside.setText(QStringLiteral("tracks/t1"));
        // Carries even the app's own drag type with a real track path, so knowing the type must
        // not be enough for a drop to be accepted.
        outside.setData(tc::ui::TrackDrag::mimeType(), "tracks/t1");
        outside.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))});
        // Both events hold only a pointer to the mime data, which must outlive them. No drag was
        // started in this process, so they have no source object, as with a drag from another
        // program.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &outside, Qt::LeftButton, {});
        QCoreApplication::sendEvent(app.window(), &enter);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &outside, Qt::LeftButton, {});
        QCoreApplication::sendEvent(app.window(), &drop);
        // The screen exposes the model as a plain QObject; the cast gives null if the property is
        // missing or of another type, and the next check stops the test there.
        auto* sidebar = qobject_cast<tc::ui::SetAndPlaylistSidebarMenuModel*>(
            screen(app)->property("sidebarMenuModel").value<QObject*>());
        QVERIFY(sidebar);
        QCOMPARE(sidebar->dragOverPlaylistRef(), QString());
        // A write could arrive after the drop event returns, so the store is given time before the
        // playlist is checked.
        QTest::qWait(200);
        QCOMPARE(read(track)->value(QStringLiteral("playlist_ref")), Value(from));

        // A track row dragged onto the other playlist.
        const double now =
            std::round(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        dragItemTo(app.window(), app.find(QStringLiteral("trackRow_t1")), target);
        QTRY_COMPARE(read(track)->value(QStringLiteral("playlist_ref")), Value(to));
        const auto after = read(track);
        // The drop sets the order to the current time in seconds. The margin covers the drag and
        // the write: begun at 1000 and written at 1003, the difference is 3. The order of 1 given
        // at the start would be far outside it.
        QVERIFY(std::abs(after->value(QStringLiteral("order")).toDouble() - now) <= 5);
        QVERIFY(after->value(QStringLiteral("order")).is(Value::Type::Double));
        QCOMPARE(after->value(QStringLiteral("updated_at")),
                 before->value(QStringLiteral("updated_at")));
        // With the same number of fields as before, the move has replaced values and not added a
        // field of its own.
        QCOMPARE(after->size(), before->size());
        QTRY_COMPARE(SnackBarController::instance().text(),
                     QStringLiteral("Track is moved to B to"));
        QCOMPARE(SnackBarController::instance().durationMs(), 4000);
        // The highlight must be gone after an accepted drop too, not only after a refused one.
        QCOMPARE(sidebar->dragOverPlaylistRef(), QString());
        // The live list of the old playlist lets it go.
        QTRY_VERIFY(!app.find(QStringLiteral("trackRow_t1")));
    }
};

// The class is declared in this .cpp, so its moc code has to be included below, after the class;
// without it the test does not link.
QTEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
