// The main screen's layout as a user meets it in the real app: a narrow
// window reaches the sidebar, the settings and "Log Out" through the narrow
// header's drawer, and an empty playlist says how to fill it.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "library_seed.h"
#include "qml_warnings.h"

#include <QQuickStyle>
#include <QWheelEvent>
#include <QtQml/QQmlExtensionPlugin>

// Measures where the main screen puts its parts at different window sizes and uses them by mouse,
// wheel and keyboard. Every test gets a new app with a signed-up user and the same small library
// from init(), then resizes the window or selects a playlist and polls until the layout has
// followed. Positions are compared in scene coordinates, and only after sliding or fading has
// ended. cleanup() ends the app first and then fails the test if QML warnings were recorded.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::DocumentReference;
using tc::LKAppState;

namespace {

// A missing item gives an empty rectangle at the origin, so a check such as "bottom() > 400" fails
// for it without a crash. The item's own size is used, which holds as long as nothing scales or
// rotates it.
QRectF sceneRect(QQuickItem* item) {
    return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
}

// The sidebar's left edge in the window (it slides in from -300).
qreal sidebarLeft(AppDriver& app) {
    // A missing sidebar gives a value far from any real position, so polling for 0 goes on until
    // the sidebar exists and has arrived.
    QQuickItem* sidebar = app.find(QStringLiteral("sidebar"));
    return sidebar ? sidebar->mapToScene(QPointF(0, 0)).x() : -1e9;
}

} // namespace

// The app is held by a pointer so that init() can build a new one and cleanup() can end it at a
// chosen moment. app() may be used only between the two.
class MainScreenLayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> m_app;
    AppDriver& app() { return *m_app; }

    // A set "Crate" with the playlists "Mix" (one track) and "Empty".
    void seedLibrary() {
        // The playlist "empty" gets no track, which is what its hint depends on. The tests find
        // rows by the ids given here, such as playlistRow_mix and trackRow_t1.
        const DocumentReference set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("crate"));
        const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
        tc::WriteBatch batch;
        batch.set(set, setData(QStringLiteral("Crate")));
        batch.set(playlists.document(QStringLiteral("mix")),
                  playlistData(set, QStringLiteral("Mix")));
        batch.set(playlists.document(QStringLiteral("empty")),
                  playlistData(set, QStringLiteral("Empty")));
        batch.set(tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t1")),
                  trackData(playlists.document(QStringLiteral("mix")), QStringLiteral("Take"), 0));
        QVERIFY(commit(std::move(batch)));
    }

    void select(const QString& playlistId) {
        LKAppState::instance().setCurrentSelectedPlaylistDocID(playlistId);
        LKAppState::instance().update();
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() {
        qmlWarnings.clear();
        m_app = std::make_unique<AppDriver>();
        QVERIFY(app().startAndSettle());
        app().signUpThroughScreens(QStringLiteral("Ann Example"),
                                   QStringLiteral("ann@example.com"),
                                   QStringLiteral("correct horse"));
        // A failed check inside signUpThroughScreens() ends only that function; this line keeps
        // the library from being written without a user.
        QVERIFY(!QTest::currentTestFailed());
        seedLibrary();
    }
    void cleanup() {
        // The app ends before the warnings are checked, so those raised while it shuts down count
        // too.
        m_app.reset();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    // The settings drawer's close button closes it; in a window too short
    // for the drawer, the drawer scrolls and "Log Out" is reached.
    void theSettingsDrawerClosesAndScrollsToLogOutInAShortWindow() {
        app().openDrawer();
        QVERIFY(!QTest::currentTestFailed());
        app().click(QStringLiteral("closeDrawerButton"));
        QTRY_VERIFY(!app().find(QStringLiteral("logOutAction")));

        app().window()->resize(1200, 400);
        // The window system may apply the new size later, and the drawer has to open in the short
        // window for the test to mean anything.
        QTRY_COMPARE(app().window()->height(), 400);
        app().openDrawer();
        QVERIFY(!QTest::currentTestFailed());
        QQuickItem* logOut = app().find(QStringLiteral("logOutAction"));
        // "Log Out" has to start below the window's edge, or the loop would not scroll at all.
        QVERIFY(sceneRect(logOut).bottom() > 400);
        const QPoint over(150, 200);
        // Stops as soon as the item's bottom is at 400 or above, and after 20 steps at the latest,
        // so a drawer that does not scroll fails below and does not hang the test.
        for (int i = 0; i < 20 && sceneRect(logOut).bottom() > 400; ++i) {
            // An angle of -120 is one notch of an ordinary wheel towards the end of the content.
            // The position lies over the drawer, so that the drawer receives the event.
            QWheelEvent wheel(over,
                              app().window()->mapToGlobal(over),
                              QPoint(),
                              QPoint(0, -120),
                              Qt::NoButton,
                              Qt::NoModifier,
                              Qt::NoScrollPhase,
                              false);
            // Apart in time, as a hand's are: Flickable takes wheel events
            // of one timestamp as one gesture and stops short of the end.
            wheel.setTimestamp(static_cast<quint64>(1'000 + 100 * i));
            QCoreApplication::sendEvent(app().window(), &wheel);
            QTest::qWait(50);
        }
        // The last step may still be moving the content when the loop ends.
        QTRY_VERIFY(sceneRect(logOut).bottom() <= 400);
        app().click(logOut);
        QVERIFY(app().waitForVisible(QStringLiteral("signInWidget")));
    }

    // --- A narrow window ----------------------------------------------------

    void aNarrowWindowReachesTheSidebarTheSettingsAndLogOut() {
        app().window()->resize(700, 800);
        QTRY_VERIFY(app().find(QStringLiteral("sidebarDrawerButton")));
        QVERIFY(!app().find(QStringLiteral("sidebar")));
        // The button keeps clear of the window's title strip.
        QVERIFY(sceneRect(app().find(QStringLiteral("sidebarDrawerButton"))).top() >= 32);

        // The sidebar slides in with everything it holds.
        app().click(QStringLiteral("sidebarDrawerButton"));
        // Sizes are read only once the drawer has stopped at the window's edge; while it slides,
        // its rectangle and those of its items keep changing.
        QTRY_COMPARE(sidebarLeft(app()), 0.0);
        const QRectF sidebar = sceneRect(app().find(QStringLiteral("sidebar")));
        QCOMPARE(sidebar.left(), 0.0);
        QCOMPARE(sidebar.width(), 300.0);
        for (const char* name : {"searchField", "newSetButton", "settingsButton"}) {
            QQuickItem* item = app().find(QString::fromLatin1(name));
            // Each item has to lie wholly inside the sidebar, so one that is cut off fails, and
            // the message gives its name.
            QVERIFY2(item && sidebar.contains(sceneRect(item)), name);
        }
        // Choosing a playlist shows it and puts the drawer away.
        QVERIFY(app().waitForVisible(QStringLiteral("playlistRow_mix")));
        app().click(QStringLiteral("playlistRow_mix"));
        QTRY_COMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("mix"));
        QTRY_VERIFY(!app().find(QStringLiteral("sidebar")));
        QVERIFY(app().waitForVisible(QStringLiteral("trackRow_t1")));
        // The first row must not begin under the narrow header: its top may touch the header's
        // lower edge but not pass it.
        QVERIFY(sceneRect(app().find(QStringLiteral("trackRow_t1"))).top() >=
                sceneRect(app().find(QStringLiteral("narrowHeader"))).bottom());

        // The settings open from the sidebar's settings icon, and log out.
        app().click(QStringLiteral("sidebarDrawerButton"));
        QTRY_COMPARE(sidebarLeft(app()), 0.0);
        app().click(QStringLiteral("settingsButton"));
        QVERIFY(app().waitForVisible(QStringLiteral("logOutAction")));
        QTRY_VERIFY(!app().find(QStringLiteral("sidebar")));
        // The item is visible while its drawer is still sliding in. Waiting for its final place
        // keeps the click from aiming at a moving target.
        QTRY_VERIFY(sceneRect(app().find(QStringLiteral("logOutAction"))).left() >= 25);
        app().click(QStringLiteral("logOutAction"));
        QVERIFY(app().waitForVisible(QStringLiteral("signInWidget")));
    }

    // From 767 pixels the sidebar has its column again and the drawer goes.
    void wideningPutsTheSidebarBackInItsColumn() {
        app().window()->resize(766, 800);
        QTRY_VERIFY(app().find(QStringLiteral("sidebarDrawerButton")));
        app().click(QStringLiteral("sidebarDrawerButton"));
        QVERIFY(app().waitForVisible(QStringLiteral("sidebar")));

        // The drawer is still open when the window grows by this one pixel, so the sidebar has to
        // change from drawer to column while it is in use.
        app().window()->resize(767, 800);
        QTRY_VERIFY(!app().find(QStringLiteral("narrowHeader")));
        QTRY_VERIFY(!app().find(QStringLiteral("sidebarDrawerButton")));
        // The whole rectangle is compared: 300 wide, at the left edge and as high as the window.
        QTRY_COMPARE(sceneRect(app().find(QStringLiteral("sidebar"))), QRectF(0, 0, 300, 800));
        // Nothing is left over the screen: a click in the main content lands.
        select(QStringLiteral("mix"));
        QVERIFY(app().waitForVisible(QStringLiteral("uploadTracksButton")));
        app().click(QStringLiteral("uploadTracksButton"));
        // The dialog is the proof that the click got through and was not caught by something left
        // behind by the closed drawer.
        QVERIFY(app().waitForVisible(QStringLiteral("uploadTracksWidget")));
    }

    // --- The marker note's tooltip -------------------------------------------

    // Hovering a dot shows its note's first line beside it, inside the row's
    // card and below the title, wherever the dot is (at the start it would
    // otherwise spill over the sidebar).
    void theNoteTooltipStaysInsideTheRowBelowTheTitle_data() {
        // The rows name the markers written below: m0 at 0, m1 at 50 and m2 at 100 seconds.
        QTest::addColumn<QString>("marker");
        QTest::addRow("at the start") << QStringLiteral("m0");
        QTest::addRow("in the middle") << QStringLiteral("m1");
        QTest::addRow("at the end") << QStringLiteral("m2");
    }
    void theNoteTooltipStaysInsideTheRowBelowTheTitle() {
        QFETCH(QString, marker);
        const auto markers = tc::CollectionReference(QStringLiteral("tracks"))
                                 .document(QStringLiteral("t1"))
                                 .collection(QStringLiteral("markers"));
        tc::WriteBatch batch;
        // A length of 100 seconds makes the marker times percentages of the track, so the dots
        // stand at its start, middle and end.
        batch.update(
            tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t1")),
            {{QStringLiteral("timeline_duration_in_seconds"), tc::Value(qint64{100})},
             {QStringLiteral("timeline_duration_in_seconds_as_double"), tc::Value(100.0)}});
        // The line break matters: the tooltip is expected to show only what stands before it.
        const QString note = QStringLiteral("A long note about what happens here, ") +
                             QStringLiteral("and then some more words about it\nsecond line");
        const double at[] = {0, 50, 100};
        for (int i = 0; i < 3; ++i) {
            batch.set(markers.document(QStringLiteral("m%1").arg(i)),
                      {{QStringLiteral("timeline_location_in_seconds"),
                        tc::Value(static_cast<qint64>(at[i]))},
                       {QStringLiteral("timeline_location_in_seconds_as_double"), tc::Value(at[i])},
                       {QStringLiteral("note_as_markdown"), tc::Value(note)},
                       {QStringLiteral("is_deleted"), tc::Value(false)},
                       {QStringLiteral("owner_ref"), tc::Value(me())},
                       {QStringLiteral("updated_by"), tc::Value(me())},
                       {QStringLiteral("updated_at"), tc::Value(tc::Timestamp::now())}});
        }
        QVERIFY(commit(std::move(batch)));
        // Wider than the limit of 767, so the sidebar has its column and a tooltip at the start of
        // the track could reach over it.
        app().window()->resize(900, 800);
        select(QStringLiteral("mix"));
        const QString dotName = QStringLiteral("markerDot_") + marker;
        QVERIFY(app().waitForVisible(dotName));
        QQuickItem* dot = app().find(dotName);
        const QPoint centre = dot->mapToScene(QPointF(10, 10)).toPoint();
        // The pointer first stops 30 pixels above the dot, so that the second move is a real entry
        // into it and starts the hover.
        QTest::mouseMove(app().window(), centre - QPoint(0, 30));
        QTest::mouseMove(app().window(), centre);
        QVERIFY(app().waitForVisible(QStringLiteral("markerTooltipText")));
        QQuickItem* text = app().find(QStringLiteral("markerTooltipText"));
        // The text's parent is the box that gets measured. It is ready once it is fully opaque;
        // before that it may still be fading in.
        QTRY_VERIFY(text->parentItem() && text->parentItem()->opacity() == 1);
        const QRectF tip = sceneRect(text->parentItem());
        const QRectF card = sceneRect(app().find(QStringLiteral("trackFrame")));
        const QRectF title = sceneRect(app().find(QStringLiteral("playerTitle")));
        const auto show = [](const QRectF& r) {
            return QStringLiteral("(%1,%2 %3x%4)")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        QVERIFY2(card.contains(tip), qPrintable(show(tip) + QStringLiteral(" in ") + show(card)));
        QVERIFY2(tip.top() >= title.bottom(),
                 qPrintable(show(tip) + QStringLiteral(" under ") + show(title)));
        QCOMPARE(text->property("text").toString(),
                 QStringLiteral(
                     "A long note about what happens here, and then some more words about it"));
    }

    // --- An empty playlist --------------------------------------------------

    void anEmptyPlaylistOffersTheUploadButtonAndItsShortcut() {
        select(QStringLiteral("empty"));
        QVERIFY(app().waitForVisible(QStringLiteral("emptyPlaylistUploadButton")));
        QCOMPARE(app().find(QStringLiteral("emptyPlaylistShortcut"))->property("text").toString(),
                 QStringLiteral("or press Ctrl + U"));
        // Under the header, inside the main content.
        const QRectF hint = sceneRect(app().find(QStringLiteral("emptyPlaylistBox")));
        QVERIFY(hint.top() > sceneRect(app().find(QStringLiteral("uploadTracksButton"))).bottom());
        // The sidebar's column is 300 pixels wide, so the hint must not begin before that.
        QVERIFY(hint.left() >= 300);

        app().click(QStringLiteral("emptyPlaylistUploadButton"));
        QVERIFY(app().waitForVisible(QStringLiteral("uploadTracksWidget")));
        QTest::keyClick(app().window(), Qt::Key_Escape);
        QTRY_VERIFY(!app().find(QStringLiteral("uploadTracksWidget")));

        // A playlist with a track has no hint; nor has this one once it gets one.
        select(QStringLiteral("mix"));
        QVERIFY(app().waitForVisible(QStringLiteral("trackRow_t1")));
        // The row has been waited for first, so the tracks are loaded and a missing hint is no
        // accident of timing.
        QVERIFY(!app().find(QStringLiteral("emptyPlaylistWidget")));
        select(QStringLiteral("empty"));
        QVERIFY(app().waitForVisible(QStringLiteral("emptyPlaylistWidget")));
        // The playlist is on screen when its first track is written, so the row has to appear and
        // the hint to go without selecting it again.
        tc::WriteBatch batch;
        batch.set(tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t2")),
                  trackData(tc::CollectionReference(QStringLiteral("playlists"))
                                .document(QStringLiteral("empty")),
                            QStringLiteral("First"),
                            0));
        QVERIFY(commit(std::move(batch)));
        QVERIFY(app().waitForVisible(QStringLiteral("trackRow_t2")));
        QTRY_VERIFY(!app().find(QStringLiteral("emptyPlaylistWidget")));
    }
};

QTEST_MAIN(MainScreenLayoutTest)
#include "tst_main_screen_layout.moc"
