// Photographs the main screen of the real app in a real window (run it on a
// virtual X display: scripts/on-virtual-display.sh) and checks colours at
// known places: the empty screen, a library with a selected playlist, an
// empty playlist's hint, the settings drawer, each set and playlist dialog
// (one with a refused empty name) over the theme's barrier, the key list,
// and a narrow window with its sidebar drawer, in the light and the dark
// theme. Pictures go to the folder given as the first argument.
//
// A picture is evidence for a person to look at; the checks only catch a
// screen that is plainly wrong (a missing sidebar, a dialog without its card,
// the wrong theme).

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "library_seed.h"
#include "screen_shots.h"
#include "theme/loomkit_theme.h"
#include "theme/theme_colors.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// The run goes one way: start the app, sign up, photograph the library while it is empty, seed it
// with one batch, then walk the same views once per theme. Each view is brought up through
// AppDriver or tc::LKAppState, awaited, photographed with shoot() and sampled with colourAt() at a
// point that is either fixed or an offset from an item's centre. The fixed points assume a window
// of 1200x800, so a step that resizes the window has to put that size back. Both theme passes
// share one library and one app, so a step that renames, deletes or reselects something undoes it
// before the next. A failed check is counted and the run goes on; main turns the count into the
// exit code.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::Value;
using tc::ui::LoomkitTheme;

using namespace screen_shots;

namespace {

// Writes three sets with three playlists each, and tracks for one playlist only. The ids are built
// from loop indexes and later steps spell them out, so the order of the name lists matters: "pl21"
// is set 2, playlist 1, which is "Keepers" in "Studio Sessions".
void seedLibrary() {
    const auto sets = tc::CollectionReference(QStringLiteral("sets"));
    const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    // Everything goes into a single batch, so sets, playlists, tracks and markers are committed
    // together and one result covers them.
    tc::WriteBatch batch;
    const QStringList setNames{QStringLiteral("Autumn Tour 2026"),
                               QStringLiteral("Demos"),
                               QStringLiteral("Studio Sessions")};
    const QStringList playlistNames{
        QStringLiteral("Day 1 takes"), QStringLiteral("Keepers"), QStringLiteral("Rough mixes")};
    for (int s = 0; s < setNames.size(); ++s) {
        const auto set = sets.document(QStringLiteral("set%1").arg(s));
        batch.set(set, setData(setNames[s]));
        for (int p = 0; p < playlistNames.size(); ++p) {
            batch.set(playlists.document(QStringLiteral("pl%1%2").arg(s).arg(p)),
                      playlistData(set, playlistNames[p]));
        }
    }
    const QStringList trackNames{QStringLiteral("Intro (take 3)"),
                                 QStringLiteral("Harbour Lights"),
                                 QStringLiteral("Slow Burn - alt vocal"),
                                 QStringLiteral("Northbound"),
                                 QStringLiteral("Outro jam")};
    // Only this playlist gets tracks. The other eight stay empty, and the empty-playlist step
    // relies on that for "pl20".
    const auto selected = playlists.document(QStringLiteral("pl21"));
    // The index goes in as the third argument, and the last one grows by 37 per track: 95, 132,
    // 169, 206, 243. The last id is "tr4", the row that later steps wait for.
    for (int t = 0; t < trackNames.size(); ++t) {
        batch.set(tracks.document(QStringLiteral("tr%1").arg(t)),
                  trackData(selected, trackNames[t], t, 95 + 37 * t));
    }
    // Markers with notes on the first track.
    const auto markers =
        tracks.document(QStringLiteral("tr0")).collection(QStringLiteral("markers"));
    const struct {
        const char* id;
        double seconds;
        const char* note;
    } pins[] = {{"mk0", 12.5, "Count-in is a beat early"},
                {"mk1", 41.25, "Chorus: the **harmony** drifts flat here"},
                {"mk2", 80, "Nice ending, keep this one"}};
    // Each location is stored twice, as a whole number and as a double. llround rounds halves away
    // from zero, so 12.5 is stored as 13 beside 12.5, and 41.25 as 41 beside 41.25.
    for (const auto& pin : pins) {
        batch.set(markers.document(QString::fromLatin1(pin.id)),
                  {{QStringLiteral("timeline_location_in_seconds"),
                    Value(static_cast<qint64>(std::llround(pin.seconds)))},
                   {QStringLiteral("timeline_location_in_seconds_as_double"), Value(pin.seconds)},
                   {QStringLiteral("note_as_markdown"), Value(QString::fromUtf8(pin.note))},
                   {QStringLiteral("is_deleted"), Value(false)},
                   {QStringLiteral("owner_ref"), Value(me())},
                   {QStringLiteral("created_by"), Value(me())},
                   {QStringLiteral("updated_by"), Value(me())},
                   {QStringLiteral("created_at"), Value(tc::Timestamp::now())},
                   {QStringLiteral("updated_at"), Value(tc::Timestamp::now())}});
    }
    if (!commit(std::move(batch)))
        check(false, QStringLiteral("the library is written"));
}

// Calls a function of the main screen's QML item by name. QML functions take their parameters as
// QVariant, hence the Q_ARG type. A default-constructed QVariant is invalid and stands for "no
// argument", so the call is then made without one. The result of invokeMethod is not looked at;
// callers find out whether it worked by waiting for what the function should show.
void invoke(AppDriver& app, const char* function, const QVariant& argument = {}) {
    QQuickItem* screen = app.find(QStringLiteral("tunecrateWidget"));
    if (!screen) {
        check(false, QStringLiteral("the main screen is shown"));
        return;
    }
    if (argument.isValid())
        QMetaObject::invokeMethod(screen, function, Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(screen, function);
}

// Sends Escape three times, so that layers stacked on each other can go one by one, with a pause
// after each. The click that follows lands in the bottom left corner of a window 800 high, outside
// a centred card; at another height the point (5, 795) would have to move.
void closeDialogs(AppDriver& app) {
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTest::qWait(100);
    }
    QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(5, 795));
    QTest::qWait(300);
}

// What `background` looks like under the theme's barrier.
QRgb dimmed(QRgb background, QRgb barrier) {
    // The barrier's alpha decides how much of the background remains. With a black barrier of
    // alpha 102, keep is 1 - 102/255 = 0.6, and a channel of 250 becomes 250 * 0.6 + 0 * 0.4 =
    // 150. Alpha 0 gives the background back unchanged and alpha 255 gives the barrier's own
    // colour.
    const double keep = 1.0 - qAlpha(barrier) / 255.0;
    const auto part = [&](int channel, int over) {
        return static_cast<int>(std::lround(channel * keep + over * (1.0 - keep)));
    };
    return qRgb(part(qRed(background), qRed(barrier)),
                part(qGreen(background), qGreen(barrier)),
                part(qBlue(background), qBlue(barrier)));
}

// The narrow window: the header with its menu button, the sidebar drawer
// it opens, and the settings opened from there.
void photographNarrow(AppDriver& app, const tc::ui::ThemeColors& colours, const QString& suffix) {
    // Only the width changes, from 1200 to 700; the height stays 800, so sample points near the
    // bottom remain inside the picture.
    app.window()->resize(700, 800);
    check(app.waitForVisible(QStringLiteral("sidebarDrawerButton")),
          QStringLiteral("a narrow window has the sidebar button"));
    QImage image = shoot(app, QStringLiteral("main-narrow-") + suffix);
    colourAt(image, {350, 40}, colours.primaryBackground, QStringLiteral("narrow header"));
    app.click(QStringLiteral("sidebarDrawerButton"));
    check(app.waitForVisible(QStringLiteral("newSetButton")),
          QStringLiteral("the sidebar drawer holds \"New Set\""));
    image = shoot(app, QStringLiteral("main-narrow-sidebar-") + suffix);
    // The two samples share a height and differ in x: 150 lies on the open drawer, 680 lies to its
    // right, near the window's edge of 700, where the main content shows through the barrier.
    colourAt(image, {150, 700}, colours.primaryBackground, QStringLiteral("sidebar drawer"));
    colourAt(image,
             {680, 700},
             dimmed(colours.secondaryBackground, colours.barrierColorDefault),
             QStringLiteral("the barrier beside the sidebar drawer"));
    // The settings button is clicked while the sidebar drawer is still open, because in the narrow
    // window that is where the button is reached.
    app.click(QStringLiteral("settingsButton"));
    check(app.waitForVisible(QStringLiteral("logOutAction")),
          QStringLiteral("the settings open from the sidebar drawer"));
    image = shoot(app, QStringLiteral("main-narrow-settings-") + suffix);
    app.click(QStringLiteral("closeDrawerButton"));
    // Gives the drawer time to slide out before the window is resized.
    QTest::qWait(500);
    // The dialogs photographed after this function are sampled at points meant for 1200x800, so
    // the full size has to be back, and laid out, before it returns.
    app.window()->resize(1200, 800);
    QTest::qWait(300);
}

// Takes all pictures of one theme. The steps depend on their order: the library part selects
// "pl21", and the steps after it need that playlist, its track rows and its markers on screen. The
// suffix ends up in every picture's name, which keeps the second pass from overwriting the first.
void photographTheme(AppDriver& app, LoomkitTheme::ThemeMode mode, const QString& suffix) {
    LoomkitTheme::instance().setThemeMode(mode);
    // The expected colours come from the theme tables and not from the running app, so an app that
    // failed to switch theme differs from them. Any mode other than Dark is compared with the
    // light table.
    const auto& colours =
        mode == LoomkitTheme::ThemeMode::Dark ? tc::ui::kDarkModeTheme : tc::ui::kLightModeTheme;
    std::printf("%s theme\n", qPrintable(suffix));

    // The empty screen: no playlist selected.
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QString());
    // Each change of the selected playlist in this function is followed by update(); keep the two
    // calls together when adding another selection.
    tc::LKAppState::instance().update();
    QImage image = shoot(app, QStringLiteral("main-empty-") + suffix);
    colourAt(image, {150, 700}, colours.primaryBackground, QStringLiteral("sidebar"));
    colourAt(image, {900, 780}, colours.secondaryBackground, QStringLiteral("main content"));
    const QPointF placeholder = centreOf(app, QStringLiteral("playlistUnselectedWidget"));
    // The centre is compared with x = 300 because the sidebar takes up the left part of the wide
    // window; a placeholder laid out there would have a smaller x.
    check(placeholder.x() > 300, QStringLiteral("the placeholder is in the main content"));

    // A library with a selected playlist.
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("pl21"));
    tc::LKAppState::instance().update();
    // The last seeded track is awaited, so that the picture is not taken while the list is still
    // filling. The result is not checked here.
    app.waitForVisible(QStringLiteral("trackRow_tr4"));
    image = shoot(app, QStringLiteral("main-library-") + suffix);
    // Samples are taken beside an item's centre, since the centre may hold text or an icon. Here
    // the point is 110 to the left, on the button's fill; for the track row below it is 20 under
    // the centre.
    const QPointF newSet = centreOf(app, QStringLiteral("newSetButton"));
    colourAt(
        image, newSet + QPointF(-110, 0), colours.alternate, QStringLiteral("\"New Set\" fill"));
    const QPointF row = centreOf(app, QStringLiteral("trackRow_tr0"));
    colourAt(image, row + QPointF(0, 20), colours.primaryBackground, QStringLiteral("track row"));

    // Long names in the breadcrumb, a title in a right-to-left script, and
    // the list scrolled so that rows pass below the window's title strip.
    {
        const auto playlist =
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("pl21"));
        const auto set =
            tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("set2"));
        const auto track =
            tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("tr1"));
        // Renames the set, the playlist and the track in one batch. It is called twice: first with
        // the long names, then with the seeded ones, so that the dark pass starts from the same
        // library as the light one.
        const auto rename =
            [&](const QString& setName, const QString& playlistName, const QString& trackName) {
                tc::WriteBatch batch;
                batch.update(set, {{QStringLiteral("set_name"), Value(setName)}});
                batch.update(playlist, {{QStringLiteral("playlist_name"), Value(playlistName)}});
                batch.update(track, {{QStringLiteral("track_name"), Value(trackName)}});
                if (!commit(std::move(batch)))
                    check(false, QStringLiteral("the names are written"));
            };
        rename(
            QStringLiteral(
                "Studio Sessions recorded at the old harbour warehouse in the late autumn of 2026"),
            QStringLiteral(
                "Day 1 takes with the full band, the string section, the brass and the choir"),
            QStringLiteral("موسيقى حية من المرفأ"));
        QTest::qWait(300);
        image = shoot(app, QStringLiteral("main-long-names-") + suffix);
        QQuickItem* crumbs = app.find(QStringLiteral("breadcrumb"));
        QQuickItem* reorder = app.find(QStringLiteral("reorderTracksButton"));
        // Both edges are mapped to scene coordinates, because the two items need not share a
        // parent. The breadcrumb's right edge may touch the button's left edge but not pass it.
        // The null tests come first, so a missing item fails the check instead of being
        // dereferenced.
        check(crumbs && reorder &&
                  crumbs->mapRectToScene(QRectF(0, 0, crumbs->width(), crumbs->height())).right() <=
                      reorder->mapToScene(QPointF()).x(),
              QStringLiteral("the breadcrumb ends before the header's buttons"));
        QQuickItem* list = app.find(QStringLiteral("trackList"));
        if (list) {
            // The offset is added to the current contentY, as a list's content does not have to
            // begin at 0.
            list->setProperty("contentY", list->property("contentY").toDouble() + 170);
            image = shoot(app, QStringLiteral("main-scrolled-") + suffix);
            QQuickItem* close = app.find(QStringLiteral("closeButton"));
            // Compares the list's top edge with the close button's bottom edge in scene
            // coordinates; the list may start exactly where the button ends.
            check(close && list->mapToScene(QPointF()).y() >=
                               close->mapToScene(QPointF(0, close->height())).y(),
                  QStringLiteral("scrolled rows pass out of sight below the title strip"));
            // Puts the list back at its start, because the steps below click a marker on the first
            // track and press on the second track's row.
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        }
        // These must equal the names in seedLibrary for "set2", "pl21" and "tr1".
        rename(QStringLiteral("Studio Sessions"),
               QStringLiteral("Keepers"),
               QStringLiteral("Harbour Lights"));
        QTest::qWait(300);
    }

    // A row with its markers and the note panel of one of them.
    app.click(QStringLiteral("markerDot_mk1"));
    check(app.waitForVisible(QStringLiteral("markerNotePanel")),
          QStringLiteral("a tapped dot opens its note"));
    QTest::qWait(300);
    image = shoot(app, QStringLiteral("main-row-note-") + suffix);
    app.click(QStringLiteral("markerDot_mk1"));
    QTest::qWait(300);

    // A track dragged towards the sidebar: its name follows the pointer.
    {
        // The press lands 200 left of and 25 above the centre of the second track's row.
        const QPoint start =
            (centreOf(app, QStringLiteral("trackRow_tr1")) + QPointF(-200, -25)).toPoint();
        const QPoint end(620, 420);
        QTest::mousePress(app.window(), Qt::LeftButton, {}, start);
        for (int i = 1; i <= 15; ++i) {
            // Multiplying before dividing keeps the rounding from adding up. Over a distance of
            // 100, a step of 100 / 15 would round to 7 and end at 105, while 100 * 15 / 15 ends
            // exactly at 100. The last move therefore falls on `end`, where the button is
            // released.
            const QPoint p = start + (end - start) * i / 15;
            // A move event has no button of its own, so the first button value is NoButton; the
            // held left button goes into the second one. Without it the items would see a hover
            // and not a drag.
            QMouseEvent move(QEvent::MouseMove,
                             p,
                             app.window()->mapToGlobal(p),
                             Qt::NoButton,
                             Qt::LeftButton,
                             {});
            QCoreApplication::sendEvent(app.window(), &move);
            // Lets the event loop run between moves, so the drag is seen as a series of steps and
            // not as one jump.
            QTest::qWait(15);
        }
        QTest::qWait(700);
        image = shoot(app, QStringLiteral("main-drag-feedback-") + suffix);
        // Has to run before the release below, while the drag is still going on.
        check(app.find(QStringLiteral("trackDragGhost")) &&
                  app.find(QStringLiteral("trackDragGhost"))->isVisible(),
              QStringLiteral("the drag feedback follows the pointer"));
        QTest::mouseRelease(app.window(), Qt::LeftButton, {}, end);
        QTest::qWait(300);
    }

    // The selected playlist deleted: its placeholder, the buttons off.
    {
        const auto playlist =
            tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("pl21"));
        // Sets only the is_deleted flag through an update, so the playlist's name and its tracks
        // stay as they are and writing false brings it all back.
        const auto markDeleted = [&](bool deleted) {
            tc::WriteBatch batch;
            batch.update(playlist, {{QStringLiteral("is_deleted"), Value(deleted)}});
            if (!commit(std::move(batch)))
                check(false, QStringLiteral("the playlist's deletion is written"));
        };
        markDeleted(true);
        check(app.waitForVisible(QStringLiteral("deletedPlaylistText")),
              QStringLiteral("a deleted selected playlist shows its placeholder"));
        image = shoot(app, QStringLiteral("main-deleted-playlist-") + suffix);
        QQuickItem* upload = app.find(QStringLiteral("uploadTracksButton"));
        // The button is looked at while the playlist is still marked deleted; restoring it first
        // would make this check meaningless.
        check(upload && !upload->isEnabled(), QStringLiteral("its upload button is off"));
        markDeleted(false);
        // Waits for the rows to return, since the following steps expect the restored playlist
        // behind the drawer and the barrier.
        app.waitForVisible(QStringLiteral("trackRow_tr4"));
    }

    // The settings drawer, with the theme choice, over the barrier.
    app.openDrawer();
    check(app.find(QStringLiteral("themeModeOptions")) != nullptr,
          QStringLiteral("the drawer offers Light, Dark and System"));
    image = shoot(app, QStringLiteral("main-drawer-") + suffix);
    colourAt(image, {290, 780}, colours.alternate, QStringLiteral("drawer"));
    // This is the point that showed the plain main content in the empty screen's check, so the
    // same background is expected here, dimmed by the barrier.
    colourAt(image,
             {900, 780},
             dimmed(colours.secondaryBackground, colours.barrierColorDefault),
             QStringLiteral("the barrier beside the drawer"));
    app.click(QStringLiteral("closeDrawerButton"));
    // Without the pause the closing drawer could still cover the screen when the key is sent.
    QTest::qWait(500);

    // The key list over the barrier.
    app.find(QStringLiteral("tunecrateWidget"))->forceActiveFocus();
    // "?" is sent with Shift held, as it is typed on many keyboard layouts.
    QTest::keyClick(app.window(), Qt::Key_Question, Qt::ShiftModifier);
    if (app.waitForVisible(QStringLiteral("shortcutsTitle"))) {
        image = shoot(app, QStringLiteral("main-key-list-") + suffix);
        // At x = 150 the sidebar lies under the barrier, so the primary background is the colour
        // to dim, unlike the samples at x = 900.
        colourAt(image,
                 {150, 780},
                 dimmed(colours.primaryBackground, colours.barrierColorDefault),
                 QStringLiteral("the barrier behind the key list"));
    } else {
        check(false, QStringLiteral("\"?\" lists the keys"));
    }
    // Runs whether or not the list appeared, so a failure here does not leave something open over
    // the next step.
    closeDialogs(app);

    // An empty playlist: the hint with the upload button and its shortcut.
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("pl20"));
    tc::LKAppState::instance().update();
    check(app.waitForVisible(QStringLiteral("emptyPlaylistUploadButton")),
          QStringLiteral("an empty playlist offers the upload button"));
    image = shoot(app, QStringLiteral("main-empty-playlist-") + suffix);
    const QPointF upload = centreOf(app, QStringLiteral("emptyPlaylistUploadButton"));
    colourAt(image, upload + QPointF(-100, 0), colours.tertiary, QStringLiteral("upload button"));
    // Selects the playlist with tracks again, so that the narrow window and the dialogs are
    // photographed over a filled list.
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("pl21"));
    tc::LKAppState::instance().update();
    app.waitForVisible(QStringLiteral("trackRow_tr4"));

    photographNarrow(app, colours, suffix);

    // One row per dialog: the main screen's function that opens it, that function's argument, the
    // name used for the picture and the check messages, and the object name of the text field
    // whose appearance proves that the dialog is open.
    struct Dialog {
        const char* function;
        QVariant argument;
        const char* name;
        const char* field;
    };
    // The arguments are document paths such as "sets/set1", while the selection calls above take a
    // bare id such as "pl21". An empty {} makes an invalid QVariant, so invoke() calls
    // openNewSetDialog without an argument.
    const Dialog dialogs[] = {
        {"openNewSetDialog", {}, "dialog-new-set", "newSetNameField"},
        {"openNewPlaylistDialog",
         QStringLiteral("sets/set1"),
         "dialog-new-playlist",
         "newPlaylistNameField"},
        {"openEditSetDialog", QStringLiteral("sets/set1"), "dialog-edit-set", "editSetNameField"},
        {"openEditPlaylistDialog",
         QStringLiteral("playlists/pl21"),
         "dialog-edit-playlist",
         "editPlaylistNameField"},
    };
    for (const Dialog& dialog : dialogs) {
        invoke(app, dialog.function, dialog.argument);
        const bool shown = app.waitForVisible(QString::fromLatin1(dialog.field));
        check(shown,
              QStringLiteral("%1 shows its name field").arg(QString::fromLatin1(dialog.name)));
        // Taken even when the field did not appear, so that a person can see what was on screen
        // instead. The colour samples need the field's position and are skipped in that case.
        image = shoot(app, QString::fromLatin1(dialog.name) + QLatin1Char('-') + suffix);
        if (shown) {
            const QPointF field = centreOf(app, QString::fromLatin1(dialog.field));
            // The point 140 left of the field's centre is expected to show the card's own
            // background.
            colourAt(image,
                     field + QPointF(-140, 0),
                     colours.primaryBackground,
                     QStringLiteral("%1 card").arg(QString::fromLatin1(dialog.name)));
            colourAt(image,
                     {150, 780},
                     dimmed(colours.primaryBackground, colours.barrierColorDefault),
                     QStringLiteral("%1 barrier").arg(QString::fromLatin1(dialog.name)));
        }
        if (QString::fromLatin1(dialog.name) == QLatin1String("dialog-new-set") && shown) {
            // "Create" with no name: the reason under the field; "New Set"
            // behind the barrier keeps its icon.
            app.click(QStringLiteral("newSetCreateButton"));
            check(app.waitForVisible(QStringLiteral("newSetNameFieldError")),
                  QStringLiteral("an empty name says why"));
            image = shoot(app, QStringLiteral("dialog-new-set-empty-name-") + suffix);
        }
        if (QString::fromLatin1(dialog.name) == QLatin1String("dialog-edit-set") && shown) {
            app.click(QStringLiteral("editSetDeleteButton"));
            if (app.waitForVisible(QStringLiteral("deleteAlertDeleteButton"))) {
                image = shoot(app, QStringLiteral("dialog-delete-alert-") + suffix);
                const QPointF button = centreOf(app, QStringLiteral("deleteAlertDeleteButton"));
                colourAt(image,
                         button + QPointF(-100, 0),
                         colours.error,
                         QStringLiteral("\"Delete\" button"));
                // The alert is cancelled, not confirmed: "set1" has to survive, because the
                // edit-set and new-playlist dialogs open on it again in the dark pass.
                app.click(QStringLiteral("deleteAlertCancelButton"));
                QTest::qWait(300);
            } else {
                check(false, QStringLiteral("the delete alert opens"));
            }
        }
        // Closes whatever this round left open, including the new-set dialog after its refused
        // name, before the next dialog is opened.
        closeDialogs(app);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // Created before argv is read, because QGuiApplication removes the options Qt itself
    // understands from argc and argv; what is left at index 1 is the output folder.
    QGuiApplication application(argc, argv);
    // The Qt Quick Controls style has to be chosen before any QML that uses the controls is
    // loaded, so this comes before the app starts.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts a folder that already exists.
    QDir().mkpath(outDir);

    AppDriver app;
    // Without a running app or a main screen no later step can work, so these two failures end the
    // run at once, unlike a failed check.
    if (!app.startAndSettle()) {
        std::fprintf(stderr, "the app did not start\n");
        return 1;
    }
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget"))) {
        std::fprintf(stderr, "the main screen did not show after the sign-up\n");
        return 1;
    }
    // Everything sampled at a fixed point depends on this size; if this check fails, expect later
    // colour checks to fail with it.
    check(app.window()->width() == 1200 && app.window()->height() == 800,
          QStringLiteral("the window is 1200x800"));
    // A library without any set offers the demo library.
    check(app.waitForVisible(QStringLiteral("loadDemoLibraryButton")),
          QStringLiteral("an empty library offers the demo library"));
    shoot(app, QStringLiteral("main-empty-library"));
    seedLibrary();
    photographTheme(app, LoomkitTheme::ThemeMode::Light, QStringLiteral("light"));
    photographTheme(app, LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark"));

    // Exit code 1 stands for failed checks or an app that did not get going, 2 for a missing
    // argument.
    if (failures > 0) {
        std::printf("%d check(s) failed; pictures in %s\n", failures, qPrintable(outDir));
        return 1;
    }
    std::printf("all checks passed; pictures in %s\n", qPrintable(outDir));
    return 0;
}
