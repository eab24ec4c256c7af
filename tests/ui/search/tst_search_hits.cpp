// Opening search hits as a user does, in the real app on a fresh data folder:
// a track hit anywhere in a long playlist is scrolled into view and stays
// there, playback stays started, and hits with the same name tell where they
// live (set › playlist).

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "library_seed.h"
#include "main_screen_support.h"
#include "qml_warnings.h"
#include "search_popup_driver.h"

#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using namespace main_screen;
using namespace search_test;
using tc::DocumentReference;
using tc::LKAppState;

namespace {

const auto kSets = tc::CollectionReference(QStringLiteral("sets"));
const auto kPlaylists = tc::CollectionReference(QStringLiteral("playlists"));
const auto kTracks = tc::CollectionReference(QStringLiteral("tracks"));

// Where a hit's row lands: its top this far below the window's top.
constexpr double kLandingY = 200;

QString takeId(int n) {
    return QStringLiteral("take%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

class SearchHitsTest : public QObject {
    Q_OBJECT

    // Ann on the main screen with the set "Tour" (s1) and its playlist
    // "Night one" (p1) of 40 tracks "Take 01" to "Take 40" (take01 ...) and
    // an "Encore" at the end, the set "Studio" (s2) whose playlist is also
    // called "Night one" (p2) and holds another "Encore", the set
    // "<b>Loud</b>" (s3) with the playlist "Hostile hall" (p3), and the
    // track "Lone take" in a playlist that does not exist.
    bool signedUpWithLibrary(AppDriver& app) {
        if (!signedUp(app))
            return false;
        const DocumentReference s1 = kSets.document(QStringLiteral("s1"));
        const DocumentReference s2 = kSets.document(QStringLiteral("s2"));
        const DocumentReference p1 = kPlaylists.document(QStringLiteral("p1"));
        const DocumentReference p2 = kPlaylists.document(QStringLiteral("p2"));
        tc::WriteBatch batch;
        batch.set(s1, setData(QStringLiteral("Tour")));
        batch.set(s2, setData(QStringLiteral("Studio")));
        batch.set(p1, playlistData(s1, QStringLiteral("Night one")));
        batch.set(p2, playlistData(s2, QStringLiteral("Night one")));
        for (int n = 1; n <= 40; ++n)
            batch.set(kTracks.document(takeId(n)),
                      trackData(p1, QStringLiteral("Take %1").arg(n, 2, 10, QLatin1Char('0')), n));
        batch.set(kTracks.document(QStringLiteral("encore1")),
                  trackData(p1, QStringLiteral("Encore"), 41));
        batch.set(kTracks.document(QStringLiteral("encore2")),
                  trackData(p2, QStringLiteral("Encore"), 1));
        // A set named like markup, and a track whose playlist is not there.
        const DocumentReference s3 = kSets.document(QStringLiteral("s3"));
        batch.set(s3, setData(QStringLiteral("<b>Loud</b>")));
        batch.set(kPlaylists.document(QStringLiteral("p3")),
                  playlistData(s3, QStringLiteral("Hostile hall")));
        // The rules make a track only in a playlist its maker may write: the
        // playlist is there at first, then its owner takes everyone off it.
        const DocumentReference gone = kPlaylists.document(QStringLiteral("gone"));
        batch.set(gone, playlistData(s3, QStringLiteral("Gone hall")));
        batch.set(kTracks.document(QStringLiteral("lone")),
                  trackData(gone, QStringLiteral("Lone take"), 1));
        if (!commit(std::move(batch)))
            return false;
        tc::WriteBatch hide;
        hide.update(gone,
                    withEditors({{QStringLiteral("read_allowed"), tc::Value(tc::ValueList{})},
                                 {QStringLiteral("write_allowed"), tc::Value(tc::ValueList{})}}));
        return commit(std::move(hide));
    }

    // Opens the track hit for `term` (its first track hit) and waits for its
    // editor.
    bool openTrackHit(AppDriver& app, const QString& term) {
        if (!answeredResults(openPopup(app, term)))
            return false;
        QQuickItem* hit = hitLabel(app, QStringLiteral("T0"));
        if (!hit)
            return false;
        app.click(hit);
        return app.waitForVisible(QStringLiteral("editTrackWidget"));
    }

    // Closes the open edit-track dialog with its "Cancel" button (or
    // Escape) and waits until the popup under it has closed too.
    void closeEditor(AppDriver& app, bool escape = false) {
        if (escape) {
            QTest::keyClick(app.window(), Qt::Key_Escape);
        } else {
            QVERIFY(app.waitForVisible(QStringLiteral("editTrackCancelButton")));
            app.click(QStringLiteral("editTrackCancelButton"));
        }
        QTRY_VERIFY(!app.find(QStringLiteral("editTrackWidget")));
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
    }

    // The top of the track row `id` in window coordinates, once its scroll
    // has ended; -1 while the row is not on screen.
    double rowTop(AppDriver& app, const QString& id) {
        QQuickItem* row = app.find(QStringLiteral("trackRow_") + id);
        QQuickItem* list = app.find(QStringLiteral("trackList"));
        if (!row || !list)
            return -1;
        const QPointF inList = row->mapToItem(list, QPointF());
        if (inList.y() + row->height() <= 0 || inList.y() >= list->height())
            return -1;
        return row->mapToScene(QPointF()).y();
    }
    bool landed(AppDriver& app, const QString& id) {
        QQuickItem* list = app.find(QStringLiteral("trackList"));
        return list && !list->property("moving").toBool() &&
               !list->property("scrolling").toBool() && std::abs(rowTop(app, id) - kLandingY) <= 2;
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

    // The hit's row lands about 200 px below the window's top, however far
    // down its playlist it is, and stays there when the editor closes.
    void aTrackHitFarDownItsPlaylistIsScrolledIntoView_data() {
        QTest::addColumn<QString>("close");
        QTest::addRow("closed with Escape") << QStringLiteral("escape");
        QTest::addRow("closed with Cancel") << QStringLiteral("cancel");
    }
    void aTrackHitFarDownItsPlaylistIsScrolledIntoView() {
        QFETCH(QString, close);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(openTrackHit(app, QStringLiteral("take 35")));
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        QTRY_VERIFY2(landed(app, takeId(35)), qPrintable(QString::number(rowTop(app, takeId(35)))));
        QVERIFY(app.find(QStringLiteral("trackRow_take35"))->property("highlighted").toBool());

        closeEditor(app, close == u"escape");
        QTest::qWait(500);
        QVERIFY2(landed(app, takeId(35)), qPrintable(QString::number(rowTop(app, takeId(35)))));
    }

    // A second hit opened while the first one's highlight lasts is scrolled
    // to by its own row, wherever the first one was.
    void aSecondHitWithinThreeSecondsScrollsToItsOwnRow() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(openTrackHit(app, QStringLiteral("take 35")));
        QTRY_VERIFY(landed(app, takeId(35)));
        // Long enough for the first row to have measured where it was.
        QTest::qWait(1200);
        closeEditor(app);

        QVERIFY(openTrackHit(app, QStringLiteral("take 12")));
        QTRY_VERIFY(landed(app, takeId(12)));
        closeEditor(app);
        QTest::qWait(500);
        QVERIFY2(landed(app, takeId(12)), qPrintable(QString::number(rowTop(app, takeId(12)))));
        QCOMPARE(LKAppState::instance().HighlightedTrackDocID(), takeId(12));
    }

    // Opening a track shows its playlist without stopping what the user
    // started: playback stays started, as choosing in the sidebar would not.
    void aTrackHitKeepsPlaybackStarted() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p2"));
        LKAppState::instance().update();
        QVERIFY(app.waitForVisible(QStringLiteral("trackRow_encore2")));
        LKAppState::instance().setPlaybackStarted(true);

        QVERIFY(openTrackHit(app, QStringLiteral("take 07")));
        QTRY_COMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        QVERIFY(LKAppState::instance().PlaybackStarted());
        QCOMPARE(storedPreferences(app).value(QStringLiteral("lk_CurrentSelectedPlaylistDocID")),
                 QVariant(QStringLiteral("p1")));
        closeEditor(app);
        QVERIFY(LKAppState::instance().PlaybackStarted());
    }

    // Hits of the same name say where each lives: a track its set and
    // playlist, a playlist its set; a set needs nothing more.
    void sameNamedHitsShowWhereTheyLive_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("places");
        QTest::addRow("tracks") << QStringLiteral("encore") << QStringLiteral("tracks")
                                << QStringList{QStringLiteral("Studio › Night one"),
                                               QStringLiteral("Tour › Night one")};
        QTest::addRow("playlists") << QStringLiteral("night") << QStringLiteral("playlists")
                                   << QStringList{QStringLiteral("Studio"), QStringLiteral("Tour")};
        QTest::addRow("sets") << QStringLiteral("tour") << QStringLiteral("sets") << QStringList{};
        QTest::addRow("a name that looks like markup reads as typed")
            << QStringLiteral("hostile") << QStringLiteral("playlists")
            << QStringList{QStringLiteral("<b>Loud</b>")};
        QTest::addRow("a playlist that cannot be read: no place")
            << QStringLiteral("lone") << QStringLiteral("tracks") << QStringList{};
    }
    void sameNamedHitsShowWhereTheyLive() {
        QFETCH(QString, term);
        QFETCH(QString, section);
        QFETCH(QStringList, places);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QQuickItem* popup = openPopup(app, term);
        QVERIFY(answeredResults(popup));
        QQuickItem* list = app.find(QStringLiteral("searchSection_") + section);
        QVERIFY(list);
        QTRY_VERIFY(!visibleItems(list, QStringLiteral("searchResultLabel")).isEmpty());
        QStringList shown;
        const auto read = [&] {
            shown = visibleTexts(list, QStringLiteral("searchResultPlace"));
            shown.sort();
            return shown == places;
        };
        QVERIFY2(QTest::qWaitFor(read, 5000), qPrintable(shown.join(QStringLiteral(" | "))));
        // And it stays so (a place that cannot be read does not come later).
        QTest::qWait(200);
        QVERIFY2(read(), qPrintable(shown.join(QStringLiteral(" | "))));
        // Each place sits under its own hit's name, as plain text.
        for (QQuickItem* place : visibleItems(list, QStringLiteral("searchResultPlace"))) {
            QCOMPARE(place->property("textFormat").toInt(), int(Qt::PlainText));
            const auto labels =
                visibleItems(place->parentItem(), QStringLiteral("searchResultLabel"));
            QCOMPARE(labels.size(), 1);
            QVERIFY(place->mapToScene(QPointF()).y() >=
                    labels.first()->mapToScene(QPointF(0, labels.first()->height())).y() - 1);
        }
        QTest::keyClick(app.window(), Qt::Key_Escape);
    }

    // The line under a hit is part of it: a click there opens the hit.
    void aClickOnWhereAHitLivesOpensIt() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("encore"))));
        QQuickItem* studio = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QQuickItem* place :
                     visibleItems(app.find(QStringLiteral("searchSection_tracks")),
                                  QStringLiteral("searchResultPlace")))
                    if (place->property("text").toString().startsWith(QLatin1String("Studio")))
                        studio = place;
                return studio != nullptr;
            },
            5000));
        app.click(studio);
        QVERIFY(app.waitForVisible(QStringLiteral("editTrackWidget")));
        QCOMPARE(LKAppState::instance().HighlightedTrackDocID(), QStringLiteral("encore2"));
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p2"));
        closeEditor(app);
    }
};

QTEST_MAIN(SearchHitsTest)
#include "tst_search_hits.moc"
