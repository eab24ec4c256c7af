// Finding what was said: the popup's "Notes" section in the real app on a
// fresh data folder. A note is listed by its matching line (as typed, the
// term underlined), its track and time and its writer; opening it shows the
// marker's note panel on its track's row at the marker's time; edits and
// deletions show at once, and only notes of tracks the user may read are
// found.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/search/search_index_writer.h"
#include "core/store/embedded_document_store.h"
#include "item_tree.h"
#include "library_seed.h"
#include "main/app_settings.h"
#include "main_screen_support.h"
#include "qml_warnings.h"
#include "search_popup_driver.h"
#include "search_test_support.h"
#include "tracks/track_on_playlist_model.h"

#include <QDir>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTextDocument>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>
#include <memory>

// Drives the real application window and compares what the popup lists with what was just written
// to the store. A typical test signs a user up with a seeded library, commits a marker, searches
// through notesFound(), and then reads labels by object name from the visible items. Commits made
// for the signed-in user go through the seed helpers, while writeAs() opens a second store on the
// same database file to act as somebody else. Application state and settings are process-wide
// singletons, so a test that changes the settings puts them back before it ends. The store must
// have accepted a write before the search that expects it, which is why commit results are checked
// first.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using namespace main_screen;
using namespace search_test;
using tc::DocumentReference;
using tc::LKAppState;
using tc::Value;
using namespace Qt::StringLiterals;

namespace {

const auto kSets = tc::CollectionReference(QStringLiteral("sets"));
const auto kPlaylists = tc::CollectionReference(QStringLiteral("playlists"));
const auto kTracks = tc::CollectionReference(QStringLiteral("tracks"));
// The track that holds the notes, last of a playlist long enough to scroll.
const DocumentReference kNoted = kTracks.document(QStringLiteral("take30"));

// Markers live in a subcollection below their track, so a marker id is only meaningful together
// with its track: "m1" on kNoted is tracks/take30/markers/m1.
DocumentReference markerRef(const DocumentReference& track, const QString& id) {
    return track.collection(QStringLiteral("markers")).document(id);
}

// The time is stored twice, as whole seconds and as the exact double. llround takes halves away
// from zero, so 75.5 is stored as 76 and as 75.5; tests that expect 01:15 or 75500 ms therefore
// depend on the exact field. There is no reader list here, because access to a note is decided by
// its track.
tc::ValueMap markerData(double seconds, const QString& note, const DocumentReference& by) {
    return {{QStringLiteral("timeline_location_in_seconds"),
             Value(static_cast<qint64>(std::llround(seconds)))},
            {QStringLiteral("timeline_location_in_seconds_as_double"), Value(seconds)},
            {QStringLiteral("note_as_markdown"), Value(note)},
            {QStringLiteral("is_deleted"), Value(false)},
            {QStringLiteral("owner_ref"), Value(by)},
            {QStringLiteral("created_by"), Value(by)},
            {QStringLiteral("updated_by"), Value(by)},
            {QStringLiteral("updated_at"), Value(tc::Timestamp::now())}};
}

// What a user reads in a rich-text label, and the parts shown underlined.
QString shownText(const QString& richText) {
    // Going through a document drops the tags and decodes the entities, so "&lt;b&gt;" comes back
    // as the three characters a user sees.
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}
QStringList underlined(const QString& richText) {
    QStringList out;
    // The lazy group ends at the nearest closing tag. A greedy one would turn "<u>BRIDGE</u> is
    // <u>Flat</u>" into a single match that runs from BRIDGE to Flat.
    static const QRegularExpression mark(QStringLiteral("<u>(.*?)</u>"));
    for (const auto& match : mark.globalMatch(richText))
        out << shownText(match.captured(1));
    return out;
}

} // namespace

// Functions above the "private slots" label are helpers that Qt Test does not run. A slot with a
// matching _data function runs once per row, and each test builds its own AppDriver, so no library
// carries over between rows.
class SearchNotesTest : public QObject {
    Q_OBJECT

    // Ann on the main screen with the set "Tour" (s1), its playlist "Night
    // one" (p1) of 30 tracks "Take 01" to "Take 30" (take01 ...), each 200 s
    // long, and the set "Studio" (s2) with the playlist "Other" (p2) selected.
    bool signedUpWithLibrary(AppDriver& app) {
        if (!signedUp(app))
            return false;
        const DocumentReference s1 = kSets.document(QStringLiteral("s1"));
        const DocumentReference s2 = kSets.document(QStringLiteral("s2"));
        const DocumentReference p1 = kPlaylists.document(QStringLiteral("p1"));
        // One batch carries both sets, both playlists and the 30 tracks, so a single commit result
        // tells whether the library is there.
        tc::WriteBatch batch;
        batch.set(s1, setData(QStringLiteral("Tour")));
        batch.set(s2, setData(QStringLiteral("Studio")));
        batch.set(p1, playlistData(s1, QStringLiteral("Night one")));
        batch.set(kPlaylists.document(QStringLiteral("p2")),
                  playlistData(s2, QStringLiteral("Other")));
        // Numbers are padded to two digits, so 7 gives take07 and "Take 07". The last pass, 30,
        // gives the id that kNoted points at; changing the count or the padding would leave the
        // notes on a track that does not exist.
        for (int n = 1; n <= 30; ++n)
            batch.set(
                kTracks.document(QStringLiteral("take%1").arg(n, 2, 10, QLatin1Char('0'))),
                trackData(p1, QStringLiteral("Take %1").arg(n, 2, 10, QLatin1Char('0')), n, 200));
        if (!commit(std::move(batch)))
            return false;
        // Starting on the other playlist matters: opening a note has to switch to p1, which a test
        // could not tell if p1 were selected already.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p2"));
        LKAppState::instance().update();
        return true;
    }

    // Writes a whole marker on kNoted in the signed-in user's name. The id chooses the document,
    // so notes that should exist side by side need different ids.
    bool addNote(const QString& id, double seconds, const QString& note) {
        tc::WriteBatch batch;
        batch.set(markerRef(kNoted, id), markerData(seconds, note, me()));
        return commit(std::move(batch));
    }

    // Writes as another user (`uid`) through a store of their own on the
    // app's database file, keeping the search index as a collaborator's app
    // would.
    tc::Status writeAs(AppDriver& app, const QString& uid, tc::WriteBatch batch) {
        tc::EmbeddedDocumentStore::Options options;
        // The observer has to be in the options before they are moved into open(); it is what lets
        // this store's commits reach the search index.
        options.commitObservers = {std::make_shared<tc::searchindex::SearchIndexWriter>()};
        // This opens the file the running app is using. The lambda supplies the identity for this
        // store alone, so the app itself stays signed in as before.
        auto other = tc::EmbeddedDocumentStore::open(
            QDir(app.dataDir()).filePath(QStringLiteral("data/tunecrate.db")),
            [uid] { return std::optional<QString>(uid); },
            std::move(options));
        if (!other)
            return other.error();
        // Empty means that no answer has come yet, which keeps a failed commit apart from a
        // missing one. The callback writes here by reference, so this variable must outlive the
        // context object; being declared first, it is destroyed after it.
        std::optional<tc::Status> done;
        QObject context;
        (*other)->commit(std::move(batch), &context, [&](tc::Status s) { done = std::move(s); });
        // Waiting runs the event loop, so an answer delivered through it can arrive. If none has
        // come after 5 s, the caller gets an Unknown error instead of hanging.
        if (!QTest::qWaitFor([&] { return done.has_value(); }, 5000))
            return tc::Error{tc::ErrorCode::Unknown, QStringLiteral("no answer")};
        return *done;
    }

    QQuickItem* notesSection(AppDriver& app) {
        return app.find(QStringLiteral("searchSection_notes"));
    }

    // The lines listed under "Notes", as the user reads them, top to bottom.
    QStringList noteLines(AppDriver& app) {
        // Markup is removed here so that tests can compare whole lines with the typed text; the
        // underlining is checked separately through underlined().
        QStringList shown;
        for (QQuickItem* line : visibleItems(notesSection(app), QStringLiteral("searchNoteLine")))
            shown << shownText(line->property("text").toString());
        return shown;
    }

    // Searches `term` in a new popup and answers the notes it lists.
    QStringList notesFound(AppDriver& app, const QString& term) {
        // A popup left by an earlier search is closed first, so its rows cannot be taken for the
        // new answer. Failures come back as a one-element list with a marker text, never as an
        // empty list, because several tests expect an empty list and would otherwise pass when the
        // search did not answer at all.
        if (app.find(QStringLiteral("searchResultsWidget"))) {
            QTest::keyClick(app.window(), Qt::Key_Escape);
            if (!QTest::qWaitFor([&] { return !app.find(QStringLiteral("searchResultsWidget")); }))
                return {QStringLiteral("<popup stays>")};
        }
        // A new term each time: the field starts a search only on a change.
        app.find(QStringLiteral("searchField"))->setProperty("text", QString());
        QQuickItem* popup = openPopup(app, term);
        if (!answeredResults(popup))
            return {QStringLiteral("<no answer>")};
        return noteLines(app);
    }

    QString textOf(QQuickItem* within, const QString& name) {
        const auto items = visibleItems(within, name);
        return items.isEmpty() ? QStringLiteral("<none>")
                               : items.first()->property("text").toString();
    }

private slots:
    void initTestCase() {
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, so it
        // is set once, ahead of the first AppDriver.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    // Runs before each data row, so a warning is charged to the row that caused it.
    void init() { qmlWarnings.clear(); }
    // By the time this runs the test function has returned and its local AppDriver is gone, so
    // warnings raised while the app shuts down also fail the row.
    void cleanup() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void aNoteIsListedByItsMatchingLineTrackTimeAndWriter_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("line");       // the line shown
        QTest::addColumn<QStringList>("marked"); // its underlined parts
        // Only the middle line holds the term: the lines around it are left out and its outer
        // spaces are trimmed.
        QTest::addRow("the line that matches") << "chorus ok\n  the bridge is flat  \nend"
                                               << "bridge"
                                               << "the bridge is flat" << QStringList{u"bridge"_s};
        // Two words in the term give two underlined parts, each in the note's own capitals and not
        // the term's.
        QTest::addRow("case folds both ways")
            << "The BRIDGE is Flat"
            << "bridge flat"
            << "The BRIDGE is Flat" << QStringList{u"BRIDGE"_s, u"Flat"_s};
        // The asterisks and the link's source have to stay visible, since the list shows what was
        // typed and not the rendered note.
        QTest::addRow("markdown reads as typed")
            << "the **bridge** is [flat](https://example.com/x)"
            << "flat"
            << "the **bridge** is [flat](https://example.com/x)" << QStringList{u"flat"_s};
        // Only the typed five letters are underlined, not the whole word "bridges".
        QTest::addRow("a word's start") << "bridges burn"
                                        << "bridg"
                                        << "bridges burn" << QStringList{u"bridg"_s};
    }
    void aNoteIsListedByItsMatchingLineTrackTimeAndWriter() {
        QFETCH(QString, note);
        QFETCH(QString, term);
        QFETCH(QString, line);
        QFETCH(QStringList, marked);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(addNote(QStringLiteral("m1"), 75.5, note));
        QCOMPARE(notesFound(app, term), QStringList{line});
        // Hits are addressed by section letter and position, so N0 is the first row under "Notes".
        QQuickItem* hit = hitRow(app, QStringLiteral("N0"));
        QVERIFY(hit);
        QCOMPARE(underlined(textOf(hit, QStringLiteral("searchNoteLine"))), marked);
        // The track's name can arrive after the hit itself, so this polls; the same goes for the
        // author below.
        QTRY_COMPARE(textOf(hit, QStringLiteral("searchNoteTrack")), QStringLiteral("Take 30"));
        // 75.5 s is one minute and 15.5 s. The fraction is cut, not rounded, so 01:16 would be
        // wrong. The leading separator is part of the label's text.
        QCOMPARE(textOf(hit, QStringLiteral("searchNoteTime")), QStringLiteral(" \u00B7 01:15"));
        QTRY_COMPARE(textOf(hit, QStringLiteral("searchNoteAuthor")),
                     QStringLiteral("by Ann Example"));
    }

    void openingANoteShowsItsPanelOnTheRowAtItsTime_data() {
        QTest::addColumn<bool>("byKeys"); // Down and Enter, else a tap
        QTest::addRow("keys") << true;
        QTest::addRow("tap") << false;
    }
    void openingANoteShowsItsPanelOnTheRowAtItsTime() {
        QFETCH(bool, byKeys);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        // This second marker does not contain the searched word. Without it, a panel opened on
        // just any marker of the track would pass.
        QVERIFY(addNote(QStringLiteral("m1"), 12, QStringLiteral("intro drags")));
        QVERIFY(addNote(QStringLiteral("m2"), 75.5, QStringLiteral("the **bridge** is flat")));
        QCOMPARE(notesFound(app, QStringLiteral("bridge")),
                 QStringList{QStringLiteral("the **bridge** is flat")});
        QObject* results =
            app.find(QStringLiteral("searchResultsWidget"))->property("results").value<QObject*>();
        // Its track's name is read before it is opened.
        QTRY_COMPARE(textOf(hitRow(app, QStringLiteral("N0")), QStringLiteral("searchNoteTrack")),
                     QStringLiteral("Take 30"));
        if (byKeys) {
            // No set, playlist or track name in the library contains "bridge", so the note is the
            // first hit and one Down reaches it.
            QTest::keyClick(app.window(), Qt::Key_Down);
            QCOMPARE(results->property("selectedResultCode").toString(), QStringLiteral("N0"));
            QTest::keyClick(app.window(), Qt::Key_Return);
        } else {
            app.click(
                visibleItems(hitRow(app, QStringLiteral("N0")), QStringLiteral("searchNoteLine"))
                    .first());
        }
        QTRY_VERIFY(!app.find(QStringLiteral("searchResultsWidget")));
        // The library started on p2, so this shows that opening the note changed the selection.
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), QStringLiteral("p1"));
        QQuickItem* row = nullptr;
        // The lookup is repeated inside the condition because the row may only come to exist after
        // the playlist has been switched and scrolled.
        QTRY_VERIFY((row = app.find(QStringLiteral("trackRow_take30"))) && row->isVisible());
        QTRY_VERIFY(findItem(row, QStringLiteral("markerNotePanel")));
        auto* rowModel =
            qobject_cast<tc::ui::TrackOnPlaylistModel*>(row->property("model").value<QObject*>());
        QVERIFY(rowModel);
        QCOMPARE(rowModel->selectedMarkerId(), QStringLiteral("m2"));
        // The panel's field holds the markdown source, asterisks included, not the rendered text.
        QTRY_COMPARE(findItem(row, QStringLiteral("markerNoteField"))->property("text").toString(),
                     QStringLiteral("the **bridge** is flat"));
        // The row is in the window, and the player stands at the marker.
        const QPointF top = row->mapToScene(QPointF(0, 0));
        // At least the top 60 pixels of the row have to lie inside the window.
        QVERIFY2(top.y() >= 0 && top.y() + 60 <= app.window()->height(),
                 qPrintable(QString::number(top.y())));
        QObject* player = findItem(row, QStringLiteral("audioPlayer_take30"))
                              ->property("model")
                              .value<QObject*>();
        // The position is in milliseconds, so 75.5 s is 75500. The 100 ms tolerance is narrow
        // enough to notice the rounded field being used, as 76 s would be 500 ms off.
        QTRY_VERIFY2(std::abs(player->property("position").toDouble() - 75500) < 100,
                     qPrintable(player->property("position").toString()));
    }

    void aChangedNoteIsFoundAsItNowReads_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("oldWord"); // notes found by "bridge"
        QTest::addColumn<QStringList>("newWord"); // notes found by "chorus"
        // An edit must do both: drop the old word from the index and add the new one.
        QTest::addRow("note edited")
            << "edit" << QStringList{} << QStringList{QStringLiteral("the chorus is flat")};
        QTest::addRow("marker deleted") << "delete marker" << QStringList{} << QStringList{};
        // Here the marker document stays unchanged and undeleted, so its note can only disappear
        // by way of its track.
        QTest::addRow("track deleted") << "delete track" << QStringList{} << QStringList{};
    }
    void aChangedNoteIsFoundAsItNowReads() {
        QFETCH(QString, change);
        QFETCH(QStringList, oldWord);
        QFETCH(QStringList, newWord);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        QVERIFY(addNote(QStringLiteral("m1"), 75.5, QStringLiteral("the bridge is flat")));
        // The note has to be found before the change, or the empty lists expected later would
        // prove nothing.
        QCOMPARE(notesFound(app, QStringLiteral("bridge")),
                 QStringList{QStringLiteral("the bridge is flat")});
        tc::WriteBatch batch;
        const DocumentReference marker = markerRef(kNoted, QStringLiteral("m1"));
        if (change == QLatin1String("edit"))
            batch.update(marker,
                         {{QStringLiteral("note_as_markdown"),
                           Value(QStringLiteral("the chorus is flat"))}});
        else if (change == QLatin1String("delete marker"))
            batch.update(marker,
                         {{QStringLiteral("is_deleted"), Value(true)},
                          {QStringLiteral("deleted_by"), Value(me())}});
        else
            batch.update(kNoted, {{QStringLiteral("is_deleted"), Value(true)}});
        QVERIFY(commit(std::move(batch)));
        QCOMPARE(notesFound(app, QStringLiteral("bridge")), oldWord);
        QCOMPARE(notesFound(app, QStringLiteral("chorus")), newWord);
    }

    void anotherUsersNoteIsFoundOnlyOnceTheirTrackIsShared() {
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        const QString bob = QStringLiteral("bob");
        const DocumentReference bobRef(QStringLiteral("users/bob"));
        const DocumentReference set = kSets.document(QStringLiteral("bobs"));
        const DocumentReference playlist = kPlaylists.document(QStringLiteral("bobp"));
        const DocumentReference track = kTracks.document(QStringLiteral("bobt"));
        // Takes the seed data by value and replaces the ownership and access fields in it, so that
        // Bob alone owns, reads and writes the document.
        const auto own = [&](tc::ValueMap data) {
            for (const char* key : {"owner_ref", "created_by", "updated_by", "deleted_by"})
                data.insert(QLatin1String(key), Value(bobRef));
            data.insert(QStringLiteral("read_allowed"), readers(bob));
            data.insert(QStringLiteral("write_allowed"), readers(bob));
            return data;
        };
        tc::WriteBatch batch;
        batch.set(tc::DocumentReference(QStringLiteral("profiles/bob")),
                  {{QStringLiteral("display_name"), Value(QStringLiteral("Bob Builder"))}});
        batch.set(set, own(setData(QStringLiteral("Bob's"))));
        batch.set(playlist, own(playlistData(set, QStringLiteral("Bob's takes"))));
        batch.set(track, own(trackData(playlist, QStringLiteral("Secret take"), 1, 200)));
        // The marker carries no reader list, so Ann's access to it follows from the track's list.
        batch.set(markerRef(track, QStringLiteral("bm")),
                  markerData(30, QStringLiteral("private bridge idea"), bobRef));
        const tc::Status written = writeAs(app, bob, std::move(batch));
        // The error is read only when the write failed, as a successful status holds none.
        QVERIFY2(written, written ? "" : qPrintable(written.error().message));
        // Ann's own note shares the word "bridge", so the next search has something to find while
        // Bob's note must stay out of it.
        QVERIFY(addNote(QStringLiteral("m1"), 75.5, QStringLiteral("my bridge")));

        QCOMPARE(notesFound(app, QStringLiteral("bridge")),
                 QStringList{QStringLiteral("my bridge")});
        QCOMPARE(notesFound(app, QStringLiteral("private")), QStringList{});

        // Bob lets Ann read the track (not its playlist).
        tc::WriteBatch share;
        // Only the track is written. The marker is not touched, so the search has to follow the
        // track's new reader list to find the note.
        share.update(
            track,
            {{QStringLiteral("read_allowed"), Value(tc::ValueList{Value(bob), Value(me().id())})}});
        const tc::Status shared = writeAs(app, bob, std::move(share));
        QVERIFY2(shared, shared ? "" : qPrintable(shared.error().message));
        QCOMPARE(notesFound(app, QStringLiteral("private")),
                 QStringList{QStringLiteral("private bridge idea")});
        QQuickItem* hit = hitRow(app, QStringLiteral("N0"));
        QTRY_COMPARE(textOf(hit, QStringLiteral("searchNoteAuthor")),
                     QStringLiteral("by Bob Builder"));
        QTRY_COMPARE(textOf(hit, QStringLiteral("searchNoteTrack")), QStringLiteral("Secret take"));

        // And takes it back.
        tc::WriteBatch unshare;
        unshare.update(track, {{QStringLiteral("read_allowed"), readers(bob)}});
        QVERIFY(writeAs(app, bob, std::move(unshare)));
        // The same term found the note a moment ago, so an empty answer shows that withdrawing
        // access works on a note already listed once.
        QCOMPARE(notesFound(app, QStringLiteral("private")), QStringList{});
    }

    void hostileNotesAndTermsReadAsTypedAndOpenNothing_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("listed"); // whether the note is a hit
        QTest::addRow("html") << "<img src=x onerror=alert(1)> take <b>loud</b>"
                              << "take" << true;
        QTest::addRow("markdown link") << "**take** [x](javascript:alert(1)) ![i](http://x/i.png)"
                                       << "take" << true;
        // Text that already looks escaped has to be escaped once more, or the user would read
        // "<b>" where "&lt;b&gt;" was typed.
        QTest::addRow("entity") << "take &lt;b&gt; &amp;"
                                << "take" << true;
        QTest::addRow("term of markup") << "<img src=x> take"
                                        << "<img" << true;
        // The note does contain the parenthesis, but a term made only of punctuation finds
        // nothing.
        QTest::addRow("parenthesis") << "take (live)"
                                     << "(" << false;
        QTest::addRow("star") << "take 5 * 3"
                              << "*" << false;
        QTest::addRow("quote") << "take \"one\""
                               << "\"" << false;
        QTest::addRow("10,000-character term")
            << "take q" << QString(10000, QLatin1Char('q')) << false;
        QTest::addRow("right to left") << "موسيقى حية"
                                       << "موسيقى" << true;
    }
    void hostileNotesAndTermsReadAsTypedAndOpenNothing() {
        QFETCH(QString, note);
        QFETCH(QString, term);
        QFETCH(bool, listed);
        AppDriver app;
        QVERIFY(signedUpWithLibrary(app));
        auto opener = std::make_shared<RecordingOpener>();
        // The recorder is set before any tap, so an attempt to open a link ends up in its list.
        // The test keeps its own shared pointer to read that list later.
        tc::ui::AppSettings::instance().setOpener(opener);
        QVERIFY(addNote(QStringLiteral("m1"), 5, note));
        const QStringList found = notesFound(app, term);
        // Each of these notes is a single line, so the listed line equals the whole note.
        QCOMPARE(found, listed ? QStringList{note} : QStringList{});
        for (QQuickItem* line : visibleItems(notesSection(app), QStringLiteral("searchNoteLine"))) {
            const QString html = line->property("text").toString();
            // The underline tag is missing from this list because the label uses it to mark the
            // term.
            for (const char* tag : {"<img", "<b>", "<a ", "<strong"})
                QVERIFY2(!html.contains(QLatin1String(tag)), qPrintable(html));
            app.click(line);
        }
        // A tap on the line opens the note, never a link in it.
        QTest::qWait(200);
        // Something that must not happen cannot be polled for, so the wait above gives a late call
        // time to show up first.
        QVERIFY(opener->opened.isEmpty());
        // The settings object outlives this test, so the recorder is taken out again.
        tc::ui::AppSettings::instance().setOpener(nullptr);
    }
};

// Supplies main() and the application object for the test class. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SearchNotesTest)
#include "tst_search_notes.moc"
