// Photographs the edit-track dialog and the reorder dialog of the real app in
// a real window (run it on a virtual X display: scripts/on-virtual-display.sh)
// and checks colours at known places, in the light and the dark theme: the
// edit dialog, its refused empty name, the delete alert over it, the reorder
// dialog at rest and in the middle of a drag, a playlist without tracks, and
// a playlist whose name and tracks carry hostile names (shown as typed).
// Pictures go to the folder given as the first argument.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "dialog_test_support.h"
#include "hostile_names.h"
#include "item_tree.h"
#include "library_seed.h"
#include "screen_shots.h"
#include "snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "theme/theme_colors.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>

// Drives one signed-up app session through both themes with synthetic mouse and key input, and
// compares pixels, sizes and texts with expected values. main seeds the library once, then
// photographTheme picks the palette for each theme and hands it to photographEdit and
// photographReorder. Failed checks add up in the shared failures count while the run goes on, and
// main turns that count into the exit code. Both themes work on the same library, so a step must
// leave five tracks in "keepers" for the next one. photographFailedReorder has to come last,
// because it leaves one of those tracks read-only.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::ui::LoomkitTheme;

using namespace screen_shots;

namespace {

// Maps the item's box to scene coordinates, which serve below both for picking pixels and for
// aiming the mouse. A missing item costs a failed check and yields an empty rectangle at the
// origin, so a width check made on it fails as well.
QRectF rectOf(AppDriver& app, const QString& name) {
    QQuickItem* item = app.find(name);
    if (!item) {
        check(false, name + QStringLiteral(" is on screen"));
        return {};
    }
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

const QString kPlaylist = QStringLiteral("playlists/keepers");

void seedLibrary() {
    using namespace library_seed;
    tc::WriteBatch batch;
    const tc::DocumentReference set(QStringLiteral("sets/tour"));
    batch.set(set, setData(QStringLiteral("Autumn Tour 2026")));
    batch.set(tc::DocumentReference(kPlaylist), playlistData(set, QStringLiteral("Keepers")));
    batch.set(tc::DocumentReference(QStringLiteral("playlists/empty")),
              playlistData(set, QStringLiteral("Ideas")));
    const QStringList names{QStringLiteral("Intro (take 3)"),
                            QStringLiteral("Harbour Lights"),
                            QStringLiteral("Slow Burn - alt vocal"),
                            QStringLiteral("Northbound"),
                            QStringLiteral("Outro jam")};
    // The five tracks tr0 to tr4 get the numbers 0, 10, 20, 30, 40 and 95, 132, 169, 206, 243. The
    // reorder steps wait for row 4, the fifth, so a shorter list here would make them give up
    // early.
    for (int t = 0; t < names.size(); ++t)
        batch.set(tc::DocumentReference(QStringLiteral("tracks/tr%1").arg(t)),
                  trackData(tc::DocumentReference(kPlaylist), names[t], t * 10, 95 + 37 * t));
    // Names as another account might give them; their images point at the
    // discard port, where nothing answers.
    const auto hostileNames = hostile::names(QStringLiteral("127.0.0.1:9"));
    const tc::DocumentReference hostilePlaylist(QStringLiteral("playlists/hostile"));
    // The second hostile name doubles as the name of the playlist, so the list must hold at least
    // two entries.
    batch.set(hostilePlaylist, playlistData(set, hostileNames[1].name));
    for (int t = 0; t < hostileNames.size(); ++t)
        batch.set(tc::DocumentReference(QStringLiteral("tracks/hostile%1").arg(t)),
                  trackData(hostilePlaylist, hostileNames[t].name, t * 10, 60));
    if (!commit(std::move(batch)))
        check(false, QStringLiteral("the library is written"));
}

// Takes the bare document ID, such as "keepers", not the full path "playlists/keepers" that
// kPlaylist holds. The update() call follows the change, so the new ID is in place when it runs.
void select(const QString& playlistId) {
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(playlistId);
    tc::LKAppState::instance().update();
}

// Sends Escape three times, enough for a stack of up to three layers that each take one key press.
// With the pauses it takes at least 600 ms (3 x 100 + 300), and it does not check that anything
// closed.
void closeDialogs(AppDriver& app) {
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QTest::qWait(100);
    }
    QTest::qWait(300);
}

void openReorder(AppDriver& app) {
    QQuickItem* screen = app.find(QStringLiteral("tunecrateWidget"));
    if (!screen) {
        check(false, QStringLiteral("the main screen is shown"));
        return;
    }
    // The QML method is looked up by its name at run time, so renaming it there still compiles
    // here. The callers notice a failed call only because the row or text they wait for does not
    // appear.
    QMetaObject::invokeMethod(screen, "openReorderDialog");
}

void photographEdit(AppDriver& app, const tc::ui::ThemeColors& colours, const QString& suffix) {
    auto outcome =
        dialog_test::openDialog(app,
                                QStringLiteral("tracks/EditTrackWidget.qml"),
                                {{QStringLiteral("trackPath"), QStringLiteral("tracks/tr1")}},
                                {{QStringLiteral("dismissible"), true}});
    const bool shown = outcome && app.waitForVisible(QStringLiteral("editTrackNameField"));
    check(shown, QStringLiteral("the edit dialog shows the name field"));
    if (!shown)
        return;
    QImage image = shoot(app, QStringLiteral("edit-track-") + suffix);
    const QRectF field = rectOf(app, QStringLiteral("editTrackNameFieldBox"));
    // The point 5 above the field's box lies on the card itself, and the next one, 1 inside the
    // left edge at half height, lies on the border line. Changing the border width or the padding
    // in the QML can move these points onto another colour.
    colourAt(image,
             {field.center().x(), field.top() - 5},
             colours.primaryBackground,
             QStringLiteral("edit card"));
    colourAt(image,
             {field.left() + 1, field.center().y()},
             colours.alternate,
             QStringLiteral("name field border"));
    const QRectF save = rectOf(app, QStringLiteral("editTrackSaveButton"));
    // Sampled 100 to the left of the centre, away from the label, whose letters would give another
    // colour. The card is 300 wide, so a centred button still has 50 between this point and the
    // card's edge.
    colourAt(
        image, save.center() + QPointF(-100, 0), colours.tertiary, QStringLiteral("Save fill"));
    // The half-unit tolerance allows for fractional layout sizes; 299.6 passes and 299 does not.
    check(qAbs(rectOf(app, QStringLiteral("editTrackWidget")).width() - 300) < 0.5,
          QStringLiteral("the edit card is 300 wide"));

    // An empty name is refused: the field shows its error state.
    dialog_test::replaceText(app, QStringLiteral("editTrackNameField"), QString());
    app.click(QStringLiteral("editTrackSaveButton"));
    app.waitForVisible(QStringLiteral("editTrackNameFieldError"));
    shoot(app, QStringLiteral("edit-track-empty-") + suffix);

    // The alert opens over the edit dialog, which is still there after the refused save. It is
    // answered with Cancel, since deleting tr1 would leave four rows and the reorder steps need a
    // row 4.
    app.click(QStringLiteral("editTrackDeleteButton"));
    if (app.waitForVisible(QStringLiteral("deleteAlertDeleteButton"))) {
        image = shoot(app, QStringLiteral("edit-track-delete-alert-") + suffix);
        const QRectF button = rectOf(app, QStringLiteral("deleteAlertDeleteButton"));
        colourAt(image,
                 button.center() + QPointF(-100, 0),
                 colours.error,
                 QStringLiteral("alert Delete"));
        app.click(QStringLiteral("deleteAlertCancelButton"));
        QTest::qWait(300);
    } else {
        check(false, QStringLiteral("the delete alert opens"));
    }
    // Leaves through Cancel so that the emptied name is not kept; the Escapes in closeDialogs then
    // deal with anything still open.
    app.click(QStringLiteral("editTrackCancelButton"));
    QTest::qWait(300);
    closeDialogs(app);
}

void photographReorder(AppDriver& app, const tc::ui::ThemeColors& colours, const QString& suffix) {
    select(QStringLiteral("keepers"));
    openReorder(app);
    // Row names count from 0, so item 4 is the fifth and last track; once it shows, the rows used
    // below can be looked up.
    const bool shown = app.waitForVisible(QStringLiteral("reorderTrackItem_4"));
    check(shown, QStringLiteral("the reorder dialog lists the tracks"));
    if (!shown)
        return;
    QImage image = shoot(app, QStringLiteral("reorder-") + suffix);
    const QRectF widget = rectOf(app, QStringLiteral("reorderTracksWidget"));
    check(qAbs(widget.width() - 1024) < 0.5, QStringLiteral("the reorder card is 1024 wide"));
    colourAt(image,
             {widget.left() + 10, widget.center().y()},
             colours.primaryBackground,
             QStringLiteral("reorder card"));
    const QRectF first = rectOf(app, QStringLiteral("reorderTrackItem_0"));
    colourAt(image,
             {first.center().x(), first.center().y()},
             colours.primaryBackground,
             QStringLiteral("row inside"));

    // In the middle of a drag: the first row held over the third.
    const QRectF handle = rectOf(app, QStringLiteral("reorderTrackDragHandle_0"));
    const QRectF third = rectOf(app, QStringLiteral("reorderTrackItem_2"));
    const QPoint start = handle.center().toPoint();
    // Keeping x at the start makes the drag purely vertical. The 10 extra units carry the pointer
    // just beyond the middle of the third row.
    const QPoint end(start.x(), qRound(third.center().y() + 10));
    QTest::mousePress(app.window(), Qt::LeftButton, {}, start);
    for (int i = 1; i <= 20; ++i) {
        // Multiplying before dividing makes step 20 land exactly on end. For a distance of 110,
        // the first step is 110 / 20 = 5.5, rounded to 6; dividing first would repeat that
        // rounding and end at 120.
        const QPoint p = start + (end - start) * i / 20;
        QTest::mouseMove(app.window(), p);
        QTest::qWait(15);
    }
    // Taken while the button is still down, since the release that follows ends the drag. The 20
    // moves of 15 ms before it give the app at least 300 ms to follow the pointer.
    shoot(app, QStringLiteral("reorder-dragging-") + suffix);
    QTest::mouseRelease(app.window(), Qt::LeftButton, {}, end);
    QTest::qWait(500);
    shoot(app, QStringLiteral("reorder-dropped-") + suffix);

    // Held far below the card: the row waits at the last slot, inside it.
    {
        const QRectF last = rectOf(app, QStringLiteral("reorderTrackDragHandle_4"));
        const QPoint from = last.center().toPoint();
        QTest::mousePress(app.window(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 20; ++i) {
            // Moves 15 units a step, from 15 up to 300 below the handle.
            QTest::mouseMove(app.window(), from + QPoint(0, 300 * i / 20));
            QTest::qWait(15);
        }
        shoot(app, QStringLiteral("reorder-dragging-past-the-end-") + suffix);
        // The handle is looked up again because its row has moved since the press. Its parent item
        // stands for the dragged row; if the handle is gone, the box stays null, and contains()
        // returns false for a null rectangle, so the check fails.
        QQuickItem* held = app.find(QStringLiteral("reorderTrackDragHandle_4"));
        const QRectF box =
            held ? QRectF(held->parentItem()->mapToScene(QPointF(0, 0)), held->parentItem()->size())
                 : QRectF();
        check(rectOf(app, QStringLiteral("reorderTracksCard")).contains(box),
              QStringLiteral("the dragged row stays inside the card"));
        // Walks back from 285 to 0 below the start before letting go, so the release happens where
        // the press did and not past the end of the list.
        for (int i = 19; i >= 0; --i) {
            QTest::mouseMove(app.window(), from + QPoint(0, 300 * i / 20));
            QTest::qWait(10);
        }
        QTest::mouseRelease(app.window(), Qt::LeftButton, {}, from);
        QTest::qWait(500);
    }
    closeDialogs(app);

    select(QStringLiteral("hostile"));
    openReorder(app);
    // Must be the same argument as in seedLibrary, because row t is compared with entry t. The
    // seeded numbers rise with t, which puts the rows in the order of this list.
    const auto hostileNames = hostile::names(QStringLiteral("127.0.0.1:9"));
    const QString lastRow = QStringLiteral("reorderTrackItem_%1").arg(hostileNames.size() - 1);
    if (app.waitForVisible(lastRow)) {
        shoot(app, QStringLiteral("reorder-hostile-names-") + suffix);
        bool asTyped = true;
        for (int t = 0; t < hostileNames.size(); ++t) {
            QQuickItem* name = findItem(app.find(QStringLiteral("reorderTrackItem_%1").arg(t)),
                                        QStringLiteral("reorderTrackName"));
            // The text property reads the same whether or not markup in it is interpreted, so the
            // format is compared too: only plain text shows tags as characters. The test for a
            // null name comes before its properties are read.
            asTyped = asTyped && name &&
                      name->property("text").toString() == hostileNames[t].name &&
                      name->property("textFormat").toInt() == Qt::PlainText;
        }
        check(asTyped, QStringLiteral("every hostile name reads as typed"));
    } else {
        check(false, QStringLiteral("the hostile playlist is listed"));
    }
    closeDialogs(app);

    select(QStringLiteral("empty"));
    openReorder(app);
    check(app.waitForVisible(QStringLiteral("reorderTracksEmptyListText")),
          QStringLiteral("an empty playlist shows the placeholder"));
    shoot(app, QStringLiteral("reorder-empty-") + suffix);
    closeDialogs(app);
}

// A drop whose batch the store refuses (one track can no longer be
// written): the stored order shows again under the snack bar's reason.
void photographFailedReorder(AppDriver& app) {
    // The dark pass ran before this, so the theme is set back to match the "-light" in the
    // picture's name.
    LoomkitTheme::instance().setThemeMode(LoomkitTheme::ThemeMode::Light);
    std::printf("failed reorder\n");
    dialog_test::makeReadOnly(tc::DocumentReference(QStringLiteral("tracks/tr4")));
    select(QStringLiteral("keepers"));
    openReorder(app);
    if (!app.waitForVisible(QStringLiteral("reorderTrackItem_4"))) {
        check(false, QStringLiteral("the reorder dialog lists the tracks"));
        return;
    }
    const QRectF handle = rectOf(app, QStringLiteral("reorderTrackDragHandle_0"));
    const QRectF last = rectOf(app, QStringLiteral("reorderTrackItem_4"));
    const QPoint start = handle.center().toPoint();
    // Going from the first row to the last passes every other row, so the move involves tr4
    // wherever the earlier drags have left it.
    const QPoint end(start.x(), qRound(last.center().y()));
    QTest::mousePress(app.window(), Qt::LeftButton, {}, start);
    for (int i = 1; i <= 20; ++i) {
        QTest::mouseMove(app.window(), start + (end - start) * i / 20);
        QTest::qWait(15);
    }
    QTest::mouseRelease(app.window(), Qt::LeftButton, {}, end);
    QTest::qWait(300);
    // Only the fixed beginning is compared, as the reason after the colon comes from elsewhere.
    // The whole text goes into the check's label, so a failure shows what the bar really said.
    check(tc::ui::SnackBarController::instance().text().startsWith(
              QStringLiteral("The new order could not be saved: ")),
          QStringLiteral("the snack bar gives the reason: ") +
              tc::ui::SnackBarController::instance().text());
    shoot(app, QStringLiteral("reorder-failed-light"));
    closeDialogs(app);
}

void photographTheme(AppDriver& app, LoomkitTheme::ThemeMode mode, const QString& suffix) {
    LoomkitTheme::instance().setThemeMode(mode);
    // The palette must belong to the mode set just above, or the colour checks would compare
    // against the wrong theme.
    const auto& colours =
        mode == LoomkitTheme::ThemeMode::Dark ? tc::ui::kDarkModeTheme : tc::ui::kLightModeTheme;
    std::printf("%s theme\n", qPrintable(suffix));
    select(QStringLiteral("keepers"));
    app.waitForVisible(QStringLiteral("trackRow_tr4"));
    photographEdit(app, colours, suffix);
    photographReorder(app, colours, suffix);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Counted after QGuiApplication is built, which removes the options it knows, such as
    // -platform, from argc and argv. What remains at index 1 is then the folder.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    AppDriver app;
    if (!app.startAndSettle()) {
        std::fprintf(stderr, "the app did not start\n");
        return 1;
    }
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    // The main screen must be up before anything else: openReorder calls a method on this very
    // item.
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget"))) {
        std::fprintf(stderr, "the main screen did not show after the sign-up\n");
        return 1;
    }
    seedLibrary();
    photographTheme(app, LoomkitTheme::ThemeMode::Light, QStringLiteral("light"));
    // Starts with whatever track order the light pass has left, so the checks go by row position
    // and not by the name of the track in a row.
    photographTheme(app, LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark"));
    photographFailedReorder(app);

    if (failures > 0) {
        std::printf("%d check(s) failed; pictures in %s\n", failures, qPrintable(outDir));
        return 1;
    }
    std::printf("all checks passed; pictures in %s\n", qPrintable(outDir));
    return 0;
}
