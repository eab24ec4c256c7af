// The search popup as a user meets it: the real app on a fresh data folder,
// signed up through the screens, a small library written to the store (and
// so to the embedded search index), the popup opened by the search field.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/search/lk_algolia_manager.h"
#include "library_seed.h"
#include "main/app_settings.h"
#include "qml_warnings.h"
#include "search/search_result_text.h"
#include "search_popup_driver.h"
#include "search_test_support.h"
#include "theme/loomkit_theme.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTextDocument>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// Checks the popup at two levels: one test calls the function that turns a name into rich text
// directly, and the others run the whole application and act through keys and clicks. Those sign a
// user up, commit a small library, open the popup with a term and wait for its answers before they
// read rows by object name. Opening a hit is followed through the shared application state, where
// highlighted ids appear and then clear on a timer. To get slow, failing or unusual answers, a
// test puts a gated service in front of the app's own and a guard restores it. Theme, settings and
// search client are singletons, so each test that changes one sets it back.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace Qt::StringLiterals;

using namespace library_seed;
using main_screen::visibleItems;
using search_test::answeredResults;
using search_test::clickLink;
using search_test::GatedSearchService;
using search_test::hitLabel;
using search_test::openPopup;
using search_test::RecordingOpener;
using tc::DocumentReference;
using tc::LKAppState;

namespace {

// The text a user reads in a rich-text label.
QString shownText(const QString& richText) {
    QTextDocument document;
    document.setHtml(richText);
    // U+200B is a zero-width space. A reader cannot see it, so it is removed before the text is
    // compared with a plain name.
    return document.toPlainText().remove(QChar(0x200B));
}

const auto sets = tc::CollectionReference(QStringLiteral("sets"));
const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));

// Puts the search client back on the app's own service when a test that
// gated it ends (before the app, and its service, go).
struct GateGuard {
    // The current service is saved in the initialiser, before the body installs the gate; the
    // other way round the guard would restore the gate itself. Declare the gate first and the
    // guard second: locals are destroyed in reverse, so the client stops using the gate before the
    // gate goes.
    explicit GateGuard(GatedSearchService& gate)
        : inner(tc::LKAlgoliaManager::instance().searchService()) {
        tc::LKAlgoliaManager::instance().setSearchService(&gate);
    }
    ~GateGuard() { tc::LKAlgoliaManager::instance().setSearchService(inner); }
    // Borrowed, not owned: the service belongs to the app, which has to be declared before the
    // guard.
    tc::SearchService* inner;
};

} // namespace

// Each test that needs the app creates its own, so tests can run in any order. The helpers above
// the slots read the popup by object names; renaming an item in the QML breaks them.
class SearchPopupTest : public QObject {
    Q_OBJECT

    // A fresh app with Ann signed up and on the main screen, holding the sets
    // "Mix Set" (s1) and "Archive" (s2), the playlist "Warmup" (p1, in s1)
    // and its tracks "Intro Mix" (t1) and "Remix" (t2).
    bool signedUpWithLibrary(AppDriver& app) {
        if (!app.startAndSettle())
            return false;
        app.signUpThroughScreens(QStringLiteral("Ann Example"),
                                 QStringLiteral("ann@example.com"),
                                 QStringLiteral("correct horse"));
        // The sign-up helper's own checks only mark the test as failed and return from the helper,
        // so the failure has to be asked for here before going on.
        if (QTest::currentTestFailed() || !app.waitForVisible(QStringLiteral("tunecrateWidget")))
            return false;
        const DocumentReference s1 = sets.document(QStringLiteral("s1"));
        const DocumentReference p1 = playlists.document(QStringLiteral("p1"));
        tc::WriteBatch batch;
        batch.set(s1, setData(QStringLiteral("Mix Set")));
        batch.set(sets.document(QStringLiteral("s2")), setData(QStringLiteral("Archive")));
        batch.set(p1, playlistData(s1, QStringLiteral("Warmup")));
        batch.set(tracks.document(QStringLiteral("t1")),
                  trackData(p1, QStringLiteral("Intro Mix"), 1));
        // "Remix" has the searched letters in the middle of a word. With "mi" it must be found
        // next to "Mix Set" and "Intro Mix", while "Archive" and "Warmup" stay out.
        batch.set(tracks.document(QStringLiteral("t2")), trackData(p1, QStringLiteral("Remix"), 2));
        return commit(std::move(batch));
    }

    QQuickItem* section(AppDriver& app, const QString& name) {
        return app.find(QStringLiteral("searchSection_") + name);
    }

    // The names listed in a section, top to bottom.
    QStringList names(AppDriver& app, const QString& sectionName) {
        // Reads the label's "name" property, the raw name as stored, and not its rich text, so
        // results compare without any markup.
        QStringList shown;
        for (QQuickItem* label :
             visibleItems(section(app, sectionName), QStringLiteral("searchResultLabel")))
            shown << label->property("name").toString();
        return shown;
    }

    // The codes of the rows whose arrow shows.
    QStringList markedRows(AppDriver& app) {
        QStringList marked;
        for (QQuickItem* arrow : visibleItems(app.find(QStringLiteral("searchResultsWidget")),
                                              QStringLiteral("searchResultArrow"))) {
            // An unselected row's arrow is found as a visible item too, only fully transparent, so
            // the alpha value decides. The code is the row's object name without its prefix:
            // "searchHit_S0" gives "S0".
            if (arrow->property("color").value<QColor>().alpha() > 0)
                marked << arrow->parentItem()->objectName().mid(
                    QStringLiteral("searchHit_").size());
        }
        return marked;
    }

    void key(AppDriver& app, Qt::Key k) { QTest::keyClick(app.window(), k); }

    // Presses Escape on the open editor and answers when that was.
    QElapsedTimer closeEditor(AppDriver& app) {
        QElapsedTimer closed;
        // The clock starts just before the key press, so time the app spends on handling Escape is
        // counted as well.
        closed.start();
        key(app, Qt::Key_Escape);
        return closed;
    }

    // `highlighted` still holds 2.5 s after `since`, and is gone by about 3 s.
    void expectClearedAboutThreeSecondsAfter(const QElapsedTimer& since,
                                             const std::function<bool()>& highlighted) {
        // Waits only for what is left of the 2.5 s: 400 ms after the close it waits 2100 ms. Once
        // the time has passed, max() keeps the wait at 0 instead of a negative number.
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 2500 - since.elapsed())));
        // A failed check here leaves only this helper. The test is marked as failed, but the
        // caller goes on with its next line.
        QVERIFY2(highlighted(), "the highlight ended before its 3 s");
        QTRY_VERIFY_WITH_TIMEOUT(!highlighted(), 2000);
        // Polling may go on to about 4.5 s, so this sets the real limits: up to 100 ms early and
        // up to 1 s late around 3 s.
        QVERIFY2(since.elapsed() >= 2900 && since.elapsed() <= 4000,
                 qPrintable(QString::number(since.elapsed())));
    }

    // Reads the file on disk and not the state in memory, so a test can tell that a value was
    // really saved. A file that cannot be opened gives an empty map.
    QVariantMap storedPreferences(const AppDriver& app) {
        QFile file(QDir(app.dataDir()).filePath(QStringLiteral("config/preferences.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
    }

private slots:
    void initTestCase() {
        // Has to come before the first app loads its QML, since the controls style cannot be
        // changed afterwards.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() { qmlWarnings.clear(); }
    void cleanup() {
        // The list is emptied before each row and checked after it, so a QML warning fails even a
        // row whose own checks all passed.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void aNamesMarkdownBecomesSafeRichText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("term");
        // "shown" is the text left once the markup is gone; "mustContain" lists pieces of the HTML
        // itself. Both are needed, as a missing underline would not change the shown text.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("mustContain");

        QTest::addRow("the match underlined, not bold, in the name's case")
            << "Intro Mix"
            << "mix"
            << "Intro Mix" << QStringList{u"<u>Mix</u>"_s};
        QTest::addRow("every match")
            << "mix a MIX"
            << "mix"
            << "mix a MIX" << QStringList{u"<u>mix</u>"_s, u"<u>MIX</u>"_s};
        // The empty term marks nothing. The newline has to become a break tag, which reads back as
        // a newline.
        QTest::addRow("line breaks stay") << "a\nb"
                                          << ""
                                          << "a\nb" << QStringList{u"<br>"_s};
        // The term "zz" occurs nowhere in the name, so this row tests only how the name itself is
        // converted.
        QTest::addRow("html shows as text")
            << "<b>x</b> <img src=\"file:///etc/passwd\">"
            << "zz"
            << "<b>x</b> <img src=\"file:///etc/passwd\">" << QStringList{u"&lt;b&gt;"_s};
        // Only the alternative text is left, so the label has no image address to load.
        QTest::addRow("an image is only its text") << "![cover](https://example.com/c.png)"
                                                   << "zz"
                                                   << "cover" << QStringList{};
        // The quotes in the address have to become &quot;, or the first of them would end the href
        // attribute early.
        QTest::addRow("a link keeps its escaped address")
            << "[site](https://example.com/?a=1&b=\"2\")"
            << "zz"
            << "site"
            << QStringList{u"<a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\">"_s};
        // A bracket has a meaning in regular expressions: "a[" used unescaped as a pattern would
        // be invalid and mark nothing.
        QTest::addRow("bracket and parenthesis terms match themselves")
            << "a[1] (live)"
            << "a["
            << "a[1] (live)" << QStringList{u"<u>a[</u>"_s};
        QTest::addRow("right to left") << "موسيقى حية"
                                       << "حية"
                                       << "موسيقى حية" << QStringList{u"<u>حية</u>"_s};
        // The word also occurs in the address. A tag inserted there would break the link, so only
        // the label may be underlined.
        QTest::addRow("a term never lands in a link's address")
            << "[example](https://example.com)"
            << "example"
            << "example" << QStringList{u"<a href=\"https://example.com\"><u>example</u></a>"_s};
        // The term is trimmed before matching, so the space stays in front of the underline tag.
        QTest::addRow("white space around a match is not marked")
            << "Intro Mix"
            << " mix"
            << "Intro Mix" << QStringList{u"Intro <u>Mix</u>"_s};
        // The rich text marks a star even though a search for a star alone lists nothing; marking
        // and finding follow separate rules.
        QTest::addRow("a star term matches the star") << "5 * 3"
                                                      << "*"
                                                      << "5 * 3" << QStringList{u"<u>*</u>"_s};
        // The emoji takes two UTF-16 units, which have to stay together inside the tag.
        QTest::addRow("emoji") << "🎵 Night"
                               << "🎵"
                               << "🎵 Night" << QStringList{u"<u>🎵</u>"_s};
        // Name and term are equal here, so the result must be one underlined run of 10,000 letters
        // with nothing inserted in between.
        const QString longName(10000, QLatin1Char('a'));
        QTest::addRow("10,000 characters")
            << longName << longName << longName << QStringList{u"<u>"_s + longName + u"</u>"_s};
    }
    void aNamesMarkdownBecomesSafeRichText() {
        QFETCH(QString, name);
        QFETCH(QString, term);
        QFETCH(QString, shown);
        QFETCH(QStringList, mustContain);
        const QString html = tc::ui::searchResultRichText(name, term);
        QCOMPARE(shownText(html), shown);
        // Only the first 300 characters go into the failure message, because of the row with the
        // very long name.
        for (const QString& part : mustContain)
            QVERIFY2(html.contains(part), qPrintable(html.left(300)));
        // Only the few tags the label needs, never bold, images or raw HTML.
        static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z]+)"));
        // Walks over opening and closing tags alike. Escaped text is no concern, since its "<" is
        // "&lt;" by now and does not match, so whatever is found here is real markup.
        for (auto it = tag.globalMatch(html); it.hasNext();) {
            const QString tagName = it.next().captured(2);
            QVERIFY2(
                QStringList({u"u"_s, u"i"_s, u"s"_s, u"code"_s, u"a"_s, u"br"_s}).contains(tagName),
                qPrintable(tagName));
        }
    }

    void theTermMiWalksSetsThenTracksAndWraps() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QQuickItem* popup = openPopup(app, QStringLiteral("mi"));
        QObject* results = answeredResults(popup);
        QVERIFY(results);

        QCOMPARE(names(app, QStringLiteral("sets")), QStringList{QStringLiteral("Mix Set")});
        QCOMPARE(names(app, QStringLiteral("playlists")), QStringList{});
        // "Warmup" does not contain the term, so this section has to say that nothing was found
        // and not merely stay blank.
        QVERIFY(!visibleItems(section(app, QStringLiteral("playlists")),
                              QStringLiteral("emptySearchResults"))
                     .isEmpty());
        QCOMPARE(names(app, QStringLiteral("tracks")),
                 (QStringList{QStringLiteral("Intro Mix"), QStringLiteral("Remix")}));
        // Nothing is selected until a key is pressed, which is why the first Down below lands on
        // S0 and not on the second hit.
        QCOMPARE(markedRows(app), QStringList{});

        // The walk goes through the sections in order, passes over those without hits, and after
        // the last track returns to the first set.
        for (const char* expected : {"S0", "T0", "T1", "S0"}) {
            key(app, Qt::Key_Down);
            QCOMPARE(results->property("selectedResultCode").toString(), QLatin1String(expected));
            QCOMPARE(markedRows(app), QStringList{QLatin1String(expected)});
        }

        // A new popup: Up first selects the last track.
        key(app, Qt::Key_Escape);
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
        // The trailing space makes the field's text differ from the last search but leaves the
        // hits the same, so T1 is again the last one.
        popup = openPopup(app, QStringLiteral("mi "));
        // The earlier results object belonged to the popup that has closed, so it has to be
        // fetched anew.
        results = answeredResults(popup);
        QVERIFY(results);
        key(app, Qt::Key_Up);
        QCOMPARE(results->property("selectedResultCode").toString(), QStringLiteral("T1"));
    }

    void threeLettersFillAllThreeSectionsUnderTheField() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        tc::WriteBatch batch;
        // The standard library has no playlist with "mix" in its name; this one gives the third
        // section a hit.
        batch.set(playlists.document(QStringLiteral("p2")),
                  playlistData(sets.document(QStringLiteral("s2")), QStringLiteral("Mixtape")));
        QVERIFY(commit(std::move(batch)));

        QQuickItem* popup = openPopup(app, QStringLiteral("mix"));
        QVERIFY(answeredResults(popup));
        QCOMPARE(names(app, QStringLiteral("sets")), QStringList{QStringLiteral("Mix Set")});
        QCOMPARE(names(app, QStringLiteral("playlists")), QStringList{QStringLiteral("Mixtape")});
        QCOMPARE(names(app, QStringLiteral("tracks")),
                 (QStringList{QStringLiteral("Intro Mix"), QStringLiteral("Remix")}));
        // Once the search is answered, no section may still show its searching label.
        QVERIFY(visibleItems(popup, QStringLiteral("searchSearching")).isEmpty());

        // Its top-left corner is the field's bottom-left corner; 250 wide.
        QQuickItem* field = app.find(QStringLiteral("searchField"));
        // Both corners are compared in scene coordinates because the popup and the field have
        // different parents. It polls, as the popup may still be moving into place.
        QTRY_COMPARE(popup->mapToScene(QPointF()), field->mapToScene(QPointF(0, field->height())));
        QCOMPARE(popup->width(), 250.0);
    }

    void theBoxGrowsToAtMost600AndScrolls() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        tc::WriteBatch batch;
        const DocumentReference p1 = playlists.document(QStringLiteral("p1"));
        // Ten hits in each of three sections make 30 rows, enough to exceed the height limit.
        for (int i = 0; i < 10; ++i) {
            const QString n = QString::number(i);
            batch.set(sets.document(u"many"_s + n), setData(u"Many set "_s + n));
            batch.set(playlists.document(u"many"_s + n),
                      playlistData(sets.document(QStringLiteral("s1")), u"Many playlist "_s + n));
            batch.set(tracks.document(u"many"_s + n), trackData(p1, u"Many track "_s + n, 10 + i));
        }
        QVERIFY(commit(std::move(batch)));
        QQuickItem* popup = openPopup(app, QStringLiteral("many"));
        QVERIFY(answeredResults(popup));
        QCOMPARE(names(app, QStringLiteral("tracks")).size(), 10);
        QQuickItem* box = app.find(QStringLiteral("searchResultsBox"));
        QVERIFY(box);
        // The height is polled because it can still be growing when the answers are in. It must
        // stop at exactly 600.
        QTRY_COMPARE(box->height(), 600.0);
        QQuickItem* scroll = app.find(QStringLiteral("searchResultsScroll"));
        // The content is taller than the box, so the remaining rows are reached by scrolling and
        // are not dropped.
        QVERIFY(scroll->property("contentHeight").toDouble() > 600);
    }

    void enterOpensTheSelectionAndThePopupClosesAfterTheEditor() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("mi"))));
        // One Down selects S0, which for this term is "Mix Set", document s1.
        key(app, Qt::Key_Down);
        key(app, Qt::Key_Return);
        QVERIFY(app.waitForVisible(QStringLiteral("editSetWidget")));
        QCOMPARE(LKAppState::instance().HighlightedSetDocID(), QStringLiteral("s1"));
        // The popup waits under the editor.
        QTest::qWait(300);
        QVERIFY(app.find(QStringLiteral("searchResultsWidget")));

        // The highlight's time is measured from the closing of the editor, not from its opening,
        // so the clock starts here.
        const QElapsedTimer closed = closeEditor(app);
        QTRY_VERIFY(!app.find(QStringLiteral("editSetWidget")));
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
        // The lambda asks the shared state again on each call, because the helper needs the value
        // at several moments.
        expectClearedAboutThreeSecondsAfter(
            closed, [] { return !LKAppState::instance().HighlightedSetDocID().isEmpty(); });
    }

    void aTappedHitHighlightsAndOpensItsEditor_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("id");
        // Tells the test which of the two highlight ids to read, as sets and playlists are kept in
        // separate properties.
        QTest::addColumn<bool>("isSet");
        QTest::addRow("set") << "mix"
                             << "S0"
                             << "editSetWidget"
                             << "s1" << true;
        QTest::addRow("playlist") << "warm"
                                  << "P0"
                                  << "editPlaylistWidget"
                                  << "p1" << false;
    }
    void aTappedHitHighlightsAndOpensItsEditor() {
        QFETCH(QString, term);
        QFETCH(QString, code);
        QFETCH(QString, editor);
        QFETCH(QString, id);
        QFETCH(bool, isSet);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(answeredResults(openPopup(app, term)));
        app.click(hitLabel(app, code));
        QVERIFY(app.waitForVisible(editor));
        // Reads the id afresh on each call; the same lambda serves for the check right after the
        // tap and for the later wait until it clears.
        const auto highlighted = [isSet] {
            return isSet ? LKAppState::instance().HighlightedSetDocID()
                         : LKAppState::instance().HighlightedPlaylistDocID();
        };
        QCOMPARE(highlighted(), id);
        // Neither kind of hit changes the selected playlist.
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QString());

        const QElapsedTimer closed = closeEditor(app);
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
        expectClearedAboutThreeSecondsAfter(closed, [&] { return !highlighted().isEmpty(); });
    }

    void aTrackHitSelectsItsPlaylistAndShowsTheRowUntilTheHighlightEnds() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        // "remix" matches only the second track, so T0 is t2 here, although t2 is T1 when the term
        // is "mi".
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("remix"))));
        app.click(hitLabel(app, QStringLiteral("T0")));
        QElapsedTimer closed;
        closed.start();
        // Whether the track editor exists is asked of the application's resources. With it, the
        // clock restarts when the editor closes; without it, the time counts from the tap.
        if (QFile::exists(QStringLiteral(":/Tunecrate/qml/tracks/EditTrackWidget.qml"))) {
            QVERIFY(app.waitForVisible(QStringLiteral("editTrackWidget")));
            closed = closeEditor(app);
        }
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
        QCOMPARE(LKAppState::instance().HighlightedTrackDocID(), QStringLiteral("t2"));
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        // The selection also has to be in the preferences file by now, not only in memory.
        QCOMPARE(storedPreferences(app).value(QStringLiteral("lk_CurrentSelectedPlaylistDocID")),
                 QVariant(QStringLiteral("p1")));

        // The row is on screen, inside the track list.
        QVERIFY(app.waitForVisible(QStringLiteral("trackRow_t2")));
        QQuickItem* list = app.find(QStringLiteral("trackList"));
        QQuickItem* row = app.find(QStringLiteral("trackRow_t2"));
        // The position is taken relative to the list, so both conditions together mean that the
        // whole row, top and bottom, lies inside the list's visible height.
        const QPointF top = row->mapToItem(list, QPointF(0, 0));
        QVERIFY(top.y() >= 0 && top.y() + row->height() <= list->height());

        expectClearedAboutThreeSecondsAfter(
            closed, [] { return !LKAppState::instance().HighlightedTrackDocID().isEmpty(); });
        // When the highlight ends, the remembered row position goes back to -1 along with the id.
        QCOMPARE(LKAppState::instance().HighlightedTrackPositionY(), -1.0);
        // The selection stays.
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
    }

    void aTrackInNoPlaylistStopsAfterItsHighlightAndThePopupStays() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        // The gate wraps the app's own service, so real hits still come through and only what the
        // test sets on it differs.
        GatedSearchService gate(tc::LKAlgoliaManager::instance().searchService());
        GateGuard guard(gate);
        // The added hit has a name but no playlist reference, and no document with its id was
        // written to the store.
        gate.extra.insert(QStringLiteral("tracks"),
                          {tc::SearchHit{QStringLiteral("loose"),
                                         {{QStringLiteral("track_name"), QStringLiteral("Loose")},
                                          {QStringLiteral("is_deleted"), false}}}});
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("remix"))));
        // Added hits come after the real ones, which makes the loose track T1.
        QCOMPARE(names(app, QStringLiteral("tracks")),
                 (QStringList{QStringLiteral("Remix"), QStringLiteral("Loose")}));
        app.click(hitLabel(app, QStringLiteral("T1")));
        QTRY_COMPARE(LKAppState::instance().HighlightedTrackDocID(), QStringLiteral("loose"));
        // The popup must not close, and that cannot be polled for, so the test waits a moment
        // before looking.
        QTest::qWait(300);
        QVERIFY(app.find(QStringLiteral("searchResultsWidget")));
        // No playlist was selected at the start, and a track without one must leave it that way.
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QString());
    }

    void aNamelessTrackIsListedAndOpens() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        GatedSearchService gate(tc::LKAlgoliaManager::instance().searchService());
        GateGuard guard(gate);
        // This hit has no name field at all, but it does name its playlist, which is what opening
        // it needs.
        gate.extra.insert(
            QStringLiteral("tracks"),
            {tc::SearchHit{QStringLiteral("t2"),
                           {{QStringLiteral("playlist_ref"), QStringLiteral("playlists/p1")}}}});
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("intro"))));
        // The nameless row appears as an empty string: it is listed and takes its place in the
        // order.
        QCOMPARE(names(app, QStringLiteral("tracks")),
                 (QStringList{QStringLiteral("Intro Mix"), QString()}));
        // Up from no selection goes to the last hit, the nameless one, so Return opens that and
        // not "Intro Mix".
        key(app, Qt::Key_Up);
        key(app, Qt::Key_Return);
        QTRY_COMPARE(LKAppState::instance().HighlightedTrackDocID(), QStringLiteral("t2"));
        QTRY_COMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
    }

    void aSlowSectionKeepsSearchingWhileTheOthersShowHits() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        GatedSearchService gate(tc::LKAlgoliaManager::instance().searchService());
        GateGuard guard(gate);
        // The answer for the sets is kept back until release(). The test therefore polls for the
        // tracks and does not use answeredResults(), which is for a popup whose sections have all
        // answered.
        gate.held.insert(QStringLiteral("sets"));
        QQuickItem* popup = openPopup(app, QStringLiteral("mi"));
        QVERIFY(popup);
        QTRY_COMPARE(names(app, QStringLiteral("tracks")),
                     (QStringList{QStringLiteral("Intro Mix"), QStringLiteral("Remix")}));
        // After a pause the sets must still be shown as searching, with neither hits nor a "not
        // found" label.
        QTest::qWait(200);
        QVERIFY(
            !visibleItems(section(app, QStringLiteral("sets")), QStringLiteral("searchSearching"))
                 .isEmpty());
        QCOMPARE(names(app, QStringLiteral("sets")), QStringList{});
        // Keys move over the hits that are there.
        key(app, Qt::Key_Down);
        // The set that would be first has not arrived, so the first Down goes to T0.
        QCOMPARE(markedRows(app), QStringList{QStringLiteral("T0")});

        gate.release();
        // Releasing the answer fills the section in the popup that is already open; no new search
        // is typed.
        QTRY_COMPARE(names(app, QStringLiteral("sets")), QStringList{QStringLiteral("Mix Set")});
        QVERIFY(visibleItems(popup, QStringLiteral("searchSearching")).isEmpty());
    }

    void aFailedSearchSaysSoAndAnEmptyOneSaysNotFound() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        GatedSearchService gate(tc::LKAlgoliaManager::instance().searchService());
        GateGuard guard(gate);
        // Only the tracks fail; the other sections still get their answers from the app's service.
        gate.failing.insert(QStringLiteral("tracks"));
        QQuickItem* popup = openPopup(app, QStringLiteral("mi"));
        // A failure counts as an answer, so this wait ends even though one section has no result.
        QVERIFY(answeredResults(popup));
        const auto failed =
            visibleItems(section(app, QStringLiteral("tracks")), QStringLiteral("searchFailed"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first()->property("color").value<QColor>(),
                 tc::ui::LoomkitTheme::instance().error());
        // The two labels exclude each other: a failed section must not also claim that nothing was
        // found.
        QVERIFY(visibleItems(section(app, QStringLiteral("tracks")),
                             QStringLiteral("emptySearchResults"))
                    .isEmpty());
        // The playlists answered, with nothing: that is not a failure.
        QCOMPARE(visibleItems(section(app, QStringLiteral("playlists")),
                              QStringLiteral("emptySearchResults"))
                     .size(),
                 1);
        QVERIFY(
            visibleItems(section(app, QStringLiteral("playlists")), QStringLiteral("searchFailed"))
                .isEmpty());
        // One section's failure leaves the hits of the others in place.
        QCOMPARE(names(app, QStringLiteral("sets")), QStringList{QStringLiteral("Mix Set")});
    }

    void withNoHitsTheKeysChangeNothingAndATapOutsideCloses() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QQuickItem* popup = openPopup(app, QStringLiteral("zzz"));
        QObject* results = answeredResults(popup);
        QVERIFY(results);
        // One label for each of the four sections: sets, playlists, tracks and notes.
        QCOMPARE(visibleItems(popup, QStringLiteral("emptySearchResults")).size(), 4);
        for (const auto k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return})
            key(app, k);
        // With no hits there is nothing to move to, so the code stays empty and Return has nothing
        // to open.
        QCOMPARE(results->property("selectedResultCode").toString(), QString());
        QTest::qWait(200);
        QVERIFY(app.find(QStringLiteral("searchResultsWidget")));
        QCOMPARE(LKAppState::instance().HighlightedSetDocID(), QString());

        // The point lies outside the popup, so the click closes it without choosing anything.
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(800, 600));
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
    }

    void overlappingHitsEachEndOnlyTheirOwnHighlight() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("mix"))));
        app.click(hitLabel(app, QStringLiteral("S0")));
        QVERIFY(app.waitForVisible(QStringLiteral("editSetWidget")));
        const QElapsedTimer firstClosed = closeEditor(app);
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));

        // A second hit, opened before the first one's 3 s are over.
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("warm"))));
        app.click(hitLabel(app, QStringLiteral("P0")));
        QVERIFY(app.waitForVisible(QStringLiteral("editPlaylistWidget")));
        const QElapsedTimer secondClosed = closeEditor(app);
        // Secures the premise: the first highlight must still be running now. On a very slow run
        // the test fails here and not later with a misleading message.
        QVERIFY(firstClosed.elapsed() < 2500);

        // If the second editor closes 1.5 s after the first, the set clears at about 3 s and the
        // playlist at about 4.5 s. A single shared timer would end both together or keep the set
        // lit too long.
        QTRY_VERIFY_WITH_TIMEOUT(LKAppState::instance().HighlightedSetDocID().isEmpty(), 4000);
        QCOMPARE(LKAppState::instance().HighlightedPlaylistDocID(), QStringLiteral("p1"));
        expectClearedAboutThreeSecondsAfter(secondClosed, [] {
            return !LKAppState::instance().HighlightedPlaylistDocID().isEmpty();
        });
    }

    void hostileTermsRenderLiterallyAndOpenNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("term");
        // Whether the name is a hit (a term of punctuation only finds nothing).
        QTest::addColumn<bool>("listed");
        QTest::addRow("parenthesis") << "Take (live)"
                                     << "(" << false;
        // Unlike the lone parenthesis above, this term has a letter in it, so it can find the
        // name.
        QTest::addRow("open bracket") << "Take a[1]"
                                      << "a[" << true;
        QTest::addRow("star") << "Take 5 * 3"
                              << "*" << false;
        // The longest name the store keeps, and a term ten times as long.
        QTest::addRow("1,000 characters")
            << QString(1000, QLatin1Char('q')) << QString(1000, QLatin1Char('q')) << true;
        // The name holds a single "q", so a term of 10,000 of them is no part of it.
        QTest::addRow("10,000-character term")
            << "Take q" << QString(10000, QLatin1Char('q')) << false;
        QTest::addRow("emoji") << "Take 🎵"
                               << "🎵" << true;
        QTest::addRow("right to left") << "موسيقى حية"
                                       << "موسيقى" << true;
        QTest::addRow("markdown") << "**Take** [x](javascript:alert(1))"
                                  << "take" << true;
        QTest::addRow("html") << "<img src=x onerror=alert(1)> take"
                              << "<img" << true;
    }
    void hostileTermsRenderLiterallyAndOpenNothing() {
        QFETCH(QString, name);
        QFETCH(QString, term);
        QFETCH(bool, listed);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        // Stands in for the system's link opener and records the addresses, so that an attempt can
        // be seen and nothing is really opened.
        auto opener = std::make_shared<RecordingOpener>();
        tc::ui::AppSettings::instance().setOpener(opener);
        tc::WriteBatch batch;
        batch.set(sets.document(QStringLiteral("hostile")), setData(name));
        QVERIFY(commit(std::move(batch)));

        QQuickItem* popup = openPopup(app, term);
        QVERIFY(answeredResults(popup));
        // The raw name is compared, so a name full of markup still has to match character for
        // character.
        QCOMPARE(names(app, QStringLiteral("sets")).contains(name), listed);
        if (!listed)
            QCOMPARE(visibleItems(popup, QStringLiteral("emptySearchResults")).size(), 4);
        for (QQuickItem* shown : visibleItems(popup, QStringLiteral("searchResultLabel"))) {
            const QString html = shown->property("text").toString();
            QVERIFY(!html.contains(QLatin1String("<img")));
            QVERIFY(!html.contains(QLatin1String("<b>")));
            // The name that starts with asterisks is left out, because its label shows the
            // rendered markdown and not the source.
            if (shown->property("name").toString() == name && !name.startsWith(QLatin1String("**")))
                QCOMPARE(shownText(html), name);
        }
        // Enter without a selection opens nothing.
        key(app, Qt::Key_Return);
        QTest::qWait(200);
        // The pause above gives a late opening time to be recorded before the list is expected to
        // be empty.
        QVERIFY(opener->opened.isEmpty());
        QVERIFY(!app.find(QStringLiteral("editSetWidget")));
        tc::ui::AppSettings::instance().setOpener(nullptr);
        key(app, Qt::Key_Escape);
    }

    void aLinkInANameOpensOnlyForWebAndMailAddresses() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        auto opener = std::make_shared<RecordingOpener>();
        tc::ui::AppSettings::instance().setOpener(opener);
        // Three addresses that should open and two that should not, all shown the same way, so
        // only the scheme makes the difference.
        const QStringList targets{QStringLiteral("https://example.com/a"),
                                  QStringLiteral("http://example.com/b"),
                                  QStringLiteral("mailto:ann@example.com"),
                                  QStringLiteral("file:///etc/passwd"),
                                  QStringLiteral("javascript:alert(1)")};
        tc::WriteBatch batch;
        for (int i = 0; i < targets.size(); ++i)
            batch.set(sets.document(u"link"_s + QString::number(i)),
                      setData(QStringLiteral("Linked [go](%1)").arg(targets[i])));
        QVERIFY(commit(std::move(batch)));
        QVERIFY(answeredResults(openPopup(app, QStringLiteral("linked"))));
        const auto labels =
            visibleItems(section(app, QStringLiteral("sets")), QStringLiteral("searchResultLabel"));
        // All five names are listed, including those whose links must not open.
        QCOMPARE(labels.size(), targets.size());
        for (QQuickItem* shown : labels) {
            // Takes everything after the first parenthesis and cuts the closing one. For "Linked
            // [go](javascript:alert(1))" that leaves "javascript:alert(1)", since section() keeps
            // the later parenthesis inside the text.
            const QString href = shown->property("name").toString().section(u'(', 1, -1).chopped(1);
            QVERIFY2(clickLink(app, shown, href), qPrintable(href));
            // Clicks close together in time and place would make a double click.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        }
        QTest::qWait(200);
        QStringList opened = opener->opened;
        // The order of the rows is not what is tested here, so the addresses are sorted before the
        // comparison.
        opened.sort();
        QCOMPARE(opened,
                 (QStringList{QStringLiteral("http://example.com/b"),
                              QStringLiteral("https://example.com/a"),
                              QStringLiteral("mailto:ann@example.com")}));
        // A link is not a hit: nothing was opened as one.
        QVERIFY(app.find(QStringLiteral("searchResultsWidget")));
        // A click on a link goes to the opener alone: the row around it must not open its set or
        // highlight it.
        QCOMPARE(LKAppState::instance().HighlightedSetDocID(), QString());
        tc::ui::AppSettings::instance().setOpener(nullptr);
    }

    // A name that is only a link shows it in the theme's own link colour,
    // readable on the popup's box (WCAG's 4.5:1 for text), in both themes.
    void aLinkReadsInTheThemesColourOnBothBoxes_data() {
        QTest::addColumn<tc::ui::LoomkitTheme::ThemeMode>("mode");
        QTest::addRow("light") << tc::ui::LoomkitTheme::ThemeMode::Light;
        QTest::addRow("dark") << tc::ui::LoomkitTheme::ThemeMode::Dark;
    }
    void aLinkReadsInTheThemesColourOnBothBoxes() {
        QFETCH(tc::ui::LoomkitTheme::ThemeMode, mode);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        tc::ui::LoomkitTheme& theme = tc::ui::LoomkitTheme::instance();
        // Puts the theme back from its destructor, so it also happens when a failing check returns
        // early. The old mode is stored at construction and must therefore be read before
        // setThemeMode() below.
        struct ModeBack {
            tc::ui::LoomkitTheme& theme;
            tc::ui::LoomkitTheme::ThemeMode mode;
            ~ModeBack() { theme.setThemeMode(mode); }
        } modeBack{theme, theme.themeMode()};
        theme.setThemeMode(mode);
        tc::WriteBatch batch;
        batch.set(sets.document(QStringLiteral("linkOnly")),
                  setData(QStringLiteral("[x](https://example.com/x)")));
        QVERIFY(commit(std::move(batch)));
        // The term occurs only in the address, not in the visible "x", so the set is found by its
        // raw name.
        QQuickItem* popup = openPopup(app, QStringLiteral("example"));
        QVERIFY(answeredResults(popup));
        // Faded in.
        QTRY_COMPARE(popup->parentItem()->opacity(), 1.0);
        const auto labels =
            visibleItems(section(app, QStringLiteral("sets")), QStringLiteral("searchResultLabel"));
        QCOMPARE(labels.size(), 1);
        QQuickItem* label = labels.first();

        const QColor link = label->property("linkColor").value<QColor>();
        // Relative luminance as WCAG defines it: each channel is made linear and then weighted.
        // The weights add up to 1, so white gives 1 and black gives 0.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        const double a = luminance(link);
        const double b = luminance(theme.secondaryBackground());
        // The lighter colour is divided by the darker one, so the order does not matter and one
        // formula serves both themes. Black on white gives 1.05 / 0.05, which is 21.
        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));

        // What is drawn: the link's underline, at least, in that colour.
        QVERIFY(main_screen::framesDrawn(app.window()));
        const QImage image = app.window()->grabWindow();
        // The rectangle is rounded outwards, so pixels that the label covers only in part are
        // looked at as well.
        const QRect box =
            label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).toAlignedRect();
        int drawn = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Each channel may differ by up to 24, because smoothed edges rarely have the
                // exact colour.
                drawn += std::abs(pixel.red() - link.red()) <= 24 &&
                                 std::abs(pixel.green() - link.green()) <= 24 &&
                                 std::abs(pixel.blue() - link.blue()) <= 24
                             ? 1
                             : 0;
            }
        }
        // A few pixels are enough to show that the colour reaches the screen and is not only set
        // as a property.
        QVERIFY2(drawn >= 4, qPrintable(QString::number(drawn)));
    }
};

// Generates main(), which runs the private slots one after another. The moc output included below
// is needed because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(SearchPopupTest)
#include "tst_search_popup.moc"
