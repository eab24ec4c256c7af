// Photographs the search popup of the real app in a real window (run it on a
// virtual X display: scripts/on-virtual-display.sh): the popup with hits in
// all three sections and a row selected, the popup of a term that finds
// nothing, hits with hostile names (markup, images, markdown, entities) and a
// hit whose name is only a link, notes found by a word, in the light and the
// dark theme. Pictures go
// to the folder given as the first argument.
//
// A picture is evidence for a person to look at; the checks only catch a
// popup that is plainly wrong (not under the field, without its box, the
// wrong theme, no selection mark).

#include "app_driver.h"
#include "hostile_names.h"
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

#include <cstdio>
#include <cstdlib>

// Drives one running app through sign-up, a seeded library and two passes of the same popup steps,
// one pass per theme. The library is written once after the sign-up, and photographTheme then
// reads it through the search field, so both passes search the same documents. openPopup and
// closePopup bracket each picture: the first returns null after recording a failed check, and the
// caller then skips that picture. Checks add to the shared failure tally, which decides the exit
// status at the end.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::ui::LoomkitTheme;

using namespace screen_shots;

namespace {

void seedLibrary() {
    const auto sets = tc::CollectionReference(QStringLiteral("sets"));
    const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    tc::WriteBatch batch;
    const auto tour = sets.document(QStringLiteral("set0"));
    batch.set(tour, setData(QStringLiteral("Mix Engineering 2026")));
    batch.set(sets.document(QStringLiteral("set1")), setData(QStringLiteral("Demos")));
    const auto rough = playlists.document(QStringLiteral("pl0"));
    batch.set(rough, playlistData(tour, QStringLiteral("Rough mixes")));
    batch.set(playlists.document(QStringLiteral("pl1")),
              playlistData(tour, QStringLiteral("Final Mix candidates")));
    const QStringList trackNames{QStringLiteral("Intro Mix (take 3)"),
                                 QStringLiteral("Harbour Lights - remix"),
                                 QStringLiteral("Slow Burn\nmix B"),
                                 QStringLiteral("Northbound")};
    for (int t = 0; t < trackNames.size(); ++t) {
        batch.set(tracks.document(QStringLiteral("tr%1").arg(t)),
                  trackData(rough, trackNames[t], t, 95 + 37 * t));
    }
    // A track of the same name in another playlist: the lines under the hits
    // tell the two apart.
    batch.set(tracks.document(QStringLiteral("tr9")),
              trackData(playlists.document(QStringLiteral("pl1")),
                        QStringLiteral("Intro Mix (take 3)"),
                        9,
                        120));
    // Sets named as another account might name them (their images point at
    // the discard port, where nothing answers), and one named only a link.
    const auto hostileNames = hostile::names(QStringLiteral("127.0.0.1:9"));
    for (int n = 0; n < hostileNames.size(); ++n)
        batch.set(sets.document(QStringLiteral("hostile%1").arg(n)), setData(hostileNames[n].name));
    batch.set(sets.document(QStringLiteral("linkOnly")),
              setData(QStringLiteral("[x](https://example.com/x)")));
    // Notes on two takes: markdown shown as typed, the matching line of a
    // longer note, and a note that is markup.
    const QStringList notes{
        QStringLiteral("the **bridge** is flat, see [ref](https://example.com)"),
        QStringLiteral("intro ok\nbridge: vocals late by a beat"),
        QStringLiteral("<b>bridge</b> too loud")};
    for (int n = 0; n < notes.size(); ++n) {
        const double seconds = 12.5 + 41 * n;
        batch.set(tracks.document(QStringLiteral("tr%1").arg(n % 2))
                      .collection(QStringLiteral("markers"))
                      .document(QStringLiteral("note%1").arg(n)),
                  {{QStringLiteral("timeline_location_in_seconds"),
                    tc::Value(static_cast<qint64>(seconds))},
                   {QStringLiteral("timeline_location_in_seconds_as_double"), tc::Value(seconds)},
                   {QStringLiteral("note_as_markdown"), tc::Value(notes[n])},
                   {QStringLiteral("is_deleted"), tc::Value(false)},
                   {QStringLiteral("owner_ref"), tc::Value(me())},
                   {QStringLiteral("created_by"), tc::Value(me())},
                   {QStringLiteral("updated_by"), tc::Value(me())},
                   {QStringLiteral("updated_at"), tc::Value(tc::Timestamp::now())}});
    }
    if (!commit(std::move(batch)))
        check(false, QStringLiteral("the library is written"));
}

// Types `term` into the search field and waits for the popup's answers.
QQuickItem* openPopup(AppDriver& app, const QString& term) {
    QQuickItem* field = app.find(QStringLiteral("searchField"));
    if (!field) {
        check(false, QStringLiteral("the search field is on screen"));
        return nullptr;
    }
    field->forceActiveFocus();
    field->setProperty("text", term);
    if (!app.waitForVisible(QStringLiteral("searchResultsWidget"))) {
        check(false, QStringLiteral("the popup opens for ") + term);
        return nullptr;
    }
    QQuickItem* popup = app.find(QStringLiteral("searchResultsWidget"));
    QObject* results = popup->property("results").value<QObject*>();
    const bool answered = QTest::qWaitFor(
        [&] {
            return !results->property("isSearchingSets").toBool() &&
                   !results->property("isSearchingPlaylists").toBool() &&
                   !results->property("isSearchingTracks").toBool() &&
                   !results->property("isSearchingNotes").toBool();
        },
        5000);
    check(answered, QStringLiteral("every section answers for ") + term);
    const QPointF corner = field->mapToScene(QPointF(0, field->height()));
    check(popup->mapToScene(QPointF()) == corner,
          QStringLiteral("the popup hangs from the field's bottom-left corner"));
    return popup;
}

// Clicks at a fixed window position, so the window must reach past (900, 700) and the popup must
// not cover that point. The pause lets the popup go before the next search begins.
void closePopup(AppDriver& app) {
    QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(900, 700));
    QTest::qWait(300);
}

void photographTheme(AppDriver& app, LoomkitTheme::ThemeMode mode, const QString& suffix) {
    LoomkitTheme::instance().setThemeMode(mode);
    const auto& colours =
        mode == LoomkitTheme::ThemeMode::Dark ? tc::ui::kDarkModeTheme : tc::ui::kLightModeTheme;
    std::printf("%s theme\n", qPrintable(suffix));

    if (openPopup(app, QStringLiteral("mix"))) {
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(app.window(), Qt::Key_Down);
        check(QTest::qWaitFor(
                  [&] {
                      QQuickItem* place = app.find(QStringLiteral("searchResultPlace"));
                      return place && !place->property("text").toString().isEmpty();
                  },
                  5000),
              QStringLiteral("the hits say where they live"));
        const QImage image = shoot(app, QStringLiteral("search-popup-") + suffix);
        QQuickItem* box = app.find(QStringLiteral("searchResultsBox"));
        const QPointF inside = box->mapToScene(QPointF(box->width() - 8, 14));
        colourAt(image, inside, colours.secondaryBackground, QStringLiteral("popup box"));
        QQuickItem* selected = app.find(QStringLiteral("searchHit_P1"));
        check(selected != nullptr, QStringLiteral("the third hit (P1) is listed"));
        if (selected) {
            bool marked = false;
            const QPointF arrow = selected->mapToScene(QPointF(0, 0));
            for (int x = 0; x < 20 && !marked; ++x) {
                for (int y = 2; y < 22 && !marked; ++y)
                    marked = near(image.pixel((arrow + QPointF(x, y)).toPoint()), 0xFF6D5FED, 40);
            }
            check(marked, QStringLiteral("the selected row shows its arrow"));
        }
        closePopup(app);
    }
    if (openPopup(app, QStringLiteral("bridge"))) {
        QTest::keyClick(app.window(), Qt::Key_Down);
        check(QTest::qWaitFor(
                  [&] {
                      QQuickItem* author = app.find(QStringLiteral("searchNoteAuthor"));
                      return author && author->isVisible();
                  },
                  5000),
              QStringLiteral("the notes say who wrote them"));
        shoot(app, QStringLiteral("search-notes-") + suffix);
        closePopup(app);
    }
    if (openPopup(app, QStringLiteral("zzz"))) {
        shoot(app, QStringLiteral("search-empty-") + suffix);
        closePopup(app);
    }
    if (openPopup(app, QStringLiteral("take"))) {
        shoot(app, QStringLiteral("search-hostile-names-") + suffix);
        closePopup(app);
    }
    if (openPopup(app, QStringLiteral("example"))) {
        const QImage image = shoot(app, QStringLiteral("search-link-only-") + suffix);
        QQuickItem* label = app.find(QStringLiteral("searchResultLabel"));
        check(label != nullptr, QStringLiteral("the link-only hit is listed"));
        if (label) {
            // The link's own colour is the theme's, not the toolkit's blue.
            const QRgb link = label->property("linkColor").value<QColor>().rgb();
            const QRect box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()))
                                  .toAlignedRect();
            int inLinkColour = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x)
                    inLinkColour += near(image.pixel(x, y), link, 24) ? 1 : 0;
            }
            check(inLinkColour >= 4,
                  QStringLiteral("the link is drawn in %1 (%2 pixels)")
                      .arg(hex(link))
                      .arg(inLinkColour));
        }
        closePopup(app);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, hence
    // before the app starts.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // QGuiApplication has already removed the options it knows, such as -platform, from argc and
    // argv, so the folder is argv[1] even when those are given.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too, and succeeds if the folder already exists.
    QDir().mkpath(outDir);

    AppDriver app;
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
    seedLibrary();
    photographTheme(app, LoomkitTheme::ThemeMode::Light, QStringLiteral("light"));
    photographTheme(app, LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark"));

    if (failures > 0) {
        std::printf("%d check(s) failed; pictures in %s\n", failures, qPrintable(outDir));
        return 1;
    }
    std::printf("all checks passed; pictures in %s\n", qPrintable(outDir));
    return 0;
}
