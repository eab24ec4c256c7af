// A track row as a user meets it on the main screen: marker dots along the
// timeline, the slider and the add button, the note panel whose text saves
// itself, and the delete confirmation. The real app on a fresh data folder,
// signed up through the screens, with the library written to the store.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/store/document_store.h"
#include "core/util/playback/duration_text.h"
#include "core/store/embedded_document_store.h"
#include "core/util/tracks/track_row_numbers.h"
#include "item_tree.h"
#include "library_seed.h"
#include "main_screen_support.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "tracks/track_on_playlist_model.h"

#include <QPointer>
#include <QDir>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include <functional>

// The macro refers to the plugin class by name, so a statically linked QML module stays in the
// program and is registered. Without it the linker can drop the plugin, and importing the module
// fails at run time.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using main_screen::framesDrawn;
using tc::DocumentReference;
using tc::LKAppState;
using tc::Value;

namespace {

// Takes the result of an item lookup as it is: for null the loop does not run and the last line
// returns false. An absent item and a hidden one therefore give the same answer, so a test that
// needs the item gone from the tree checks `!inRow(...)` instead.
bool shown(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return item != nullptr;
}

// The ids of these documents also appear in object names the tests look up: the row is
// "trackRow_t1" and its player "audioPlayer_t1". Changing an id here means changing those names
// and the playlist id given to the app state too.
const DocumentReference kSet =
    tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
const DocumentReference kPlaylist =
    tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
const DocumentReference kTrack =
    tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t1"));

// Markers are in a collection below the track's own document, so the same id under another track
// would be another marker. Seeding, reading back and the collaborator's edit all build their
// reference here.
DocumentReference markerRef(const QString& id) {
    return kTrack.collection(QStringLiteral("markers")).document(id);
}

// A marker to seed: its id, time and note.
struct SeedMarker {
    QString id;
    // Counted from the start of the track. It may lie past the end, which the dot placement test
    // uses.
    double seconds = 0;
    QString note;
};

// The time goes in twice, as rounded whole seconds and as the exact value. The two can disagree in
// ways a test depends on: 10.2 s is stored as 10 and as 10.2, and only the second tells that the
// marker is past the end of a 10 s track.
tc::ValueMap markerData(double seconds, const QString& note = QString()) {
    return {{QStringLiteral("timeline_location_in_seconds"),
             Value(static_cast<qint64>(std::llround(seconds)))},
            {QStringLiteral("timeline_location_in_seconds_as_double"), Value(seconds)},
            {QStringLiteral("note_as_markdown"), Value(note)},
            {QStringLiteral("is_deleted"), Value(false)},
            {QStringLiteral("owner_ref"), Value(me())},
            {QStringLiteral("created_by"), Value(me())},
            {QStringLiteral("updated_by"), Value(me())},
            {QStringLiteral("updated_at"), Value(tc::Timestamp::now())}};
}

// Reads the document, not the screen. A missing document and a missing or non-text note each give
// a text of their own, so neither can pass for an empty note when a test compares with QString().
QString storedNote(const QString& markerId) {
    const auto data = read(markerRef(markerId));
    if (!data)
        return QStringLiteral("<missing>");
    const Value* note = data->find(QStringLiteral("note_as_markdown"));
    return note && note->getIf<QString>() ? *note->getIf<QString>() : QStringLiteral("<none>");
}

} // namespace

// Each test builds its own app through `openRow`, acts through the small helpers, and has the app
// taken down in `cleanup`. The helpers look items up by object name on every call and keep no
// pointers, because the list can destroy a row and make a new one during a test.
class TrackRowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> m_app;

    // Valid only between `openRow` and `cleanup`; outside that span the pointer is null.
    AppDriver& app() { return *m_app; }

    // Ann on the main screen with playlist p1 selected; it holds the track t1
    // (10 s unless told) with the given markers.
    bool openRow(double trackSeconds = 10,
                 const std::vector<SeedMarker>& markers = {},
                 const QString& fileUrl = QString()) {
        m_app = std::make_unique<AppDriver>();
        // False from here on means the screen never got as far as the row. Callers wrap the call
        // in QVERIFY, so the test stops there and not at a later lookup on a missing item.
        if (!app().startAndSettle())
            return false;
        app().signUpThroughScreens(QStringLiteral("Ann Example"),
                                   QStringLiteral("ann@example.com"),
                                   QStringLiteral("correct horse"));
        // A failed check inside a helper only returns from that helper, so the test's failure flag
        // is asked here before going on. Sign-up has to come before the seeding, since the seeded
        // markers name the signed-in user as their owner.
        if (QTest::currentTestFailed() || !app().waitForVisible(QStringLiteral("tunecrateWidget")))
            return false;
        // The set, the playlist, the track and the markers go in one batch, committed before the
        // playlist is selected. When the row first appears, its data is already in the store.
        tc::WriteBatch batch;
        batch.set(kSet, setData(QStringLiteral("S")));
        batch.set(kPlaylist, playlistData(kSet, QStringLiteral("P")));
        tc::ValueMap track = trackData(kPlaylist, QStringLiteral("Take 1"), 1, 0, fileUrl);
        // The length is stored in the same two forms as a marker's time. A length of 0 is allowed
        // and stands for a track whose length is not known to the row.
        track.insert(QStringLiteral("timeline_duration_in_seconds"),
                     Value(static_cast<qint64>(std::llround(trackSeconds))));
        track.insert(QStringLiteral("timeline_duration_in_seconds_as_double"), Value(trackSeconds));
        batch.set(kTrack, track);
        for (const SeedMarker& marker : markers)
            batch.set(markerRef(marker.id), markerData(marker.seconds, marker.note));
        if (!commit(std::move(batch)))
            return false;
        // A change of the app state is a setter, or several, followed by one `update()`. The tests
        // below keep to the same pattern whenever they change the selected playlist or the
        // highlighted track.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        return app().waitForVisible(QStringLiteral("trackRow_t1"));
    }
    // Looked up afresh each time, so after a scroll it gives the row that exists now, or null if
    // there is none. A pointer kept across a scroll may dangle.
    QQuickItem* row() { return app().find(QStringLiteral("trackRow_t1")); }
    // The search starts at this row. Names such as "markerSlider" carry no track id, so a search
    // from the window could find the same control in another row once the list holds more than one
    // track.
    QQuickItem* inRow(const QString& name) { return findItem(row(), name); }
    // Null when there is no row or its "model" property holds another type. Tests use the model to
    // set the slider's time exactly, which a click rounded to a whole pixel cannot do, and to read
    // which marker is selected.
    tc::ui::TrackOnPlaylistModel* rowModel() {
        return row() ? qobject_cast<tc::ui::TrackOnPlaylistModel*>(
                           row()->property("model").value<QObject*>())
                     : nullptr;
    }
    // Null while the note panel is closed, as the field belongs to the panel.
    QQuickItem* noteField() { return inRow(QStringLiteral("markerNoteField")); }
    // Gives an empty text when there is no field, so a QTRY_COMPARE with a non-empty text also
    // waits for the panel to open. Comparing with an empty text would prove nothing about the
    // panel.
    QString fieldText() {
        return noteField() ? noteField()->property("text").toString() : QString();
    }
    // What the tap does depends on the selection: on another dot it selects that marker, on the
    // selected dot it closes the panel. Callers first wait until the dots are shown.
    void tapDot(const QString& id) { app().click(inRow(QStringLiteral("markerDot_") + id)); }
    // A tap on a marker slider at `fraction` of its travel.
    void tapSlider(QQuickItem* slider, double fraction) {
        QVERIFY(slider);
        // The travel begins after the left padding and is as long as the available width. With a
        // padding of 10 and a width of 200, a fraction of 0.4 lands at 10 + 80 = 90. The point is
        // then rounded to a pixel, so the resulting time is only near the exact one.
        const double left = slider->property("leftPadding").toDouble();
        const double travel = slider->property("availableWidth").toDouble();
        const QPointF at(left + fraction * travel, slider->height() / 2);
        QTest::mouseClick(app().window(), Qt::LeftButton, {}, slider->mapToScene(at).toPoint());
    }
    void typeInNote(const QString& text) {
        QVERIFY(noteField());
        // Keys are sent to the window, which passes them to the item with the focus. Typing before
        // the field has it would lose the first letters. Text goes in at the cursor, which the
        // tests expect at the end of the note.
        QTRY_VERIFY(noteField()->hasActiveFocus());
        // The conversion limits this helper to Latin-1 text.
        for (const QChar c : text)
            QTest::keyClick(app().window(), c.toLatin1());
    }

private slots:
    void initTestCase() {
        // The style has to be chosen before any QML that imports the controls is loaded, so it is
        // set once here, ahead of the first app.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    void init() {
        // Warnings and snack bar messages are kept outside the app object and would outlast it.
        // Both are emptied so that a test answers only for what happens during its own run.
        qmlWarnings.clear();
        tc::ui::SnackBarController::instance().clear();
    }
    void cleanup() {
        // The app goes first, so warnings raised while its QML is being torn down still count
        // against the test in the check below.
        m_app.reset();
        // The theme is shared by the whole process. A test that turned it dark would otherwise
        // leave the following ones dark too.
        tc::ui::LoomkitTheme::instance().setThemeMode(tc::ui::LoomkitTheme::ThemeMode::Light);
        // Any recorded QML warning fails the test that caused it, even when all its own checks
        // passed.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void markerDotsArePlacedByTheirTime_data() {
        QTest::addColumn<double>("trackSeconds");
        QTest::addColumn<double>("markerSeconds");
        QTest::addColumn<bool>("drawn");
        // Runs from -1 at the start edge through 0 at the centre to 1 at the end edge. It is not
        // looked at when the dot is not drawn.
        QTest::addColumn<double>("alignment");
        QTest::addRow("at 0 s: the start edge") << 10.0 << 0.0 << true << -1.0;
        QTest::addRow("half way: the centre") << 10.0 << 5.0 << true << 0.0;
        QTest::addRow("at the end: the end edge") << 10.0 << 10.0 << true << 1.0;
        // A marker slightly past the end is held at the end edge. This row and the next put the
        // limit somewhere between 0.05 s and 0.2 s past the end.
        QTest::addRow("0.05 s past the end: the end edge") << 10.0 << 10.05 << true << 1.0;
        QTest::addRow("0.2 s past the end: not drawn") << 10.0 << 10.2 << false << 0.0;
        // With a length of 0 there is no fraction of the timeline to place the dot at, so even a
        // marker at 0 s is not drawn.
        QTest::addRow("a track without a length: not drawn") << 0.0 << 0.0 << false << 0.0;
    }
    void markerDotsArePlacedByTheirTime() {
        QFETCH(double, trackSeconds);
        QFETCH(double, markerSeconds);
        QFETCH(bool, drawn);
        QFETCH(double, alignment);
        QVERIFY(openRow(trackSeconds, {{QStringLiteral("m1"), markerSeconds, QString()}}));
        // Waits for the dot to exist, not to be visible: in the "not drawn" cases the item is
        // there but hidden, and the next check tells the two apart.
        QTRY_VERIFY(inRow(QStringLiteral("markerDot_m1")));
        QQuickItem* dot = inRow(QStringLiteral("markerDot_m1"));
        QCOMPARE(dot->isVisible(), drawn);
        if (drawn) {
            const QQuickItem* strip = dot->parentItem();
            const double centre = dot->x() + dot->width() / 2;
            // The dots' centres run from 10 px inside the strip's left edge to 10 px inside its
            // right edge. On a strip 220 px wide, alignment -1 gives 10, 0 gives 10 + 200 / 2 =
            // 110, and 1 gives 210.
            const double expected = 10 + (strip->width() - 20) * (alignment + 1) / 2;
            QVERIFY2(std::abs(centre - expected) < 0.5,
                     qPrintable(QStringLiteral("%1 vs %2").arg(centre).arg(expected)));
        }
        // The slider's range follows the track's length.
        QCOMPARE(inRow(QStringLiteral("markerSlider"))->property("to").toDouble(), trackSeconds);
    }

    void addingAMarkerStoresItAtTheSliderAndOpensItsNote_data() {
        QTest::addColumn<double>("slider");
        QTest::addColumn<qint64>("wholeSeconds");
        QTest::addColumn<double>("seconds");
        // The -1 is no time but tells the test to leave the slider alone; the marker is then
        // expected at 0 s.
        QTest::addRow("slider untouched: 0 s") << -1.0 << qint64(0) << 0.0;
        // The exact time is stored with two decimals, so 12.3456 becomes 12.35, while the whole
        // seconds become 12.
        QTest::addRow("12.3456: 12 and 12.35") << 12.3456 << qint64(12) << 12.35;
        // Rounding half to even would give 2 here; the expected 3 pins the rule for the whole
        // seconds.
        QTest::addRow("2.5 rounds half away from zero") << 2.5 << qint64(3) << 2.5;
    }
    void addingAMarkerStoresItAtTheSliderAndOpensItsNote() {
        QFETCH(double, slider);
        QFETCH(qint64, wholeSeconds);
        QFETCH(double, seconds);
        QVERIFY(openRow(20));
        if (slider >= 0)
            rowModel()->setMarkerPosition(slider);
        app().click(inRow(QStringLiteral("addMarkerButton")));
        // The open panel is the sign that the marker has been added and selected. Only then does
        // the model's path name the new marker, whose id the test cannot know beforehand.
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerNotePanel"))));
        const QString path = rowModel()->selectedMarkerPath();
        const auto data = read(*DocumentReference::tryParse(path));
        QVERIFY(data);
        QCOMPARE(data->value(QStringLiteral("timeline_location_in_seconds")), Value(wholeSeconds));
        QCOMPARE(data->value(QStringLiteral("timeline_location_in_seconds_as_double")),
                 Value(seconds));
        // The note is stored as an empty text, not left out, whereas the two deletion fields
        // checked below must be absent altogether.
        QCOMPARE(data->value(QStringLiteral("note_as_markdown")), Value(QString()));
        QCOMPARE(data->value(QStringLiteral("is_deleted")), Value(false));
        for (const char* key : {"owner_ref", "created_by", "updated_by"})
            QCOMPARE(data->value(QString::fromLatin1(key)), Value(me()));
        QVERIFY(!data->contains(QStringLiteral("deleted_at")));
        QVERIFY(!data->contains(QStringLiteral("deleted_by")));
        // The new dot is the selected one, and the empty note has the focus.
        const QString id = DocumentReference::tryParse(path)->id();
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_") + id)));
        QTRY_VERIFY(noteField()->hasActiveFocus());
        // The expected label is the marker's time, a slash and the track's length. For 12.35 s the
        // milliseconds are about 12350, which read as 00:12, so the whole label is 00:12/00:20.
        QCOMPARE(inRow(QStringLiteral("markerTimeLabel"))->property("text").toString(),
                 tc::durationToString(static_cast<qint64>(seconds * 1000)) +
                     QStringLiteral("/00:20"));
    }

    // A marker's note and the player after a jump to the marker read the
    // same time (whole seconds, cut off), with hours past an hour.
    void theNoteAndThePlayerShowOneTimeForOnePosition_data() {
        QTest::addColumn<double>("trackSeconds");
        QTest::addColumn<double>("markerSeconds");
        QTest::addColumn<QString>("expected");
        // Cutting off gives 00:23. The marker's stored whole seconds would be 24, so a label made
        // from that field would fail here.
        QTest::addRow("23.6 s of 3 min") << 180.0 << 23.6 << QStringLiteral("00:23/03:00");
        // Each side picks its format by its own value: 3000.5 s is 50 minutes and needs no hour,
        // while 6000 s is 1 hour 40 minutes and shows one.
        QTest::addRow("half way through 100 min")
            << 6000.0 << 3000.5 << QStringLiteral("50:00/1:40:00");
        // 3725.4 s is 3600 + 120 + 5.4, so 1:02:05: the hour has one digit, the minutes and
        // seconds two.
        QTest::addRow("past the first hour")
            << 6000.0 << 3725.4 << QStringLiteral("1:02:05/1:40:00");
    }
    void theNoteAndThePlayerShowOneTimeForOnePosition() {
        QFETCH(double, trackSeconds);
        QFETCH(double, markerSeconds);
        QFETCH(QString, expected);
        QVERIFY(openRow(trackSeconds, {{QStringLiteral("m"), markerSeconds, QString()}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_m"))));
        tapDot(QStringLiteral("m"));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerTimeLabel"))));
        QCOMPARE(inRow(QStringLiteral("markerTimeLabel"))->property("text").toString(), expected);
        QObject* player =
            inRow(QStringLiteral("audioPlayer_t1"))->property("model").value<QObject*>();
        // The player counts in milliseconds, so 23.6 s goes in as 23600. It is reached by method
        // name through the meta-object, so a renamed `seekTo` breaks this at run time and not when
        // compiling.
        QMetaObject::invokeMethod(player, "seekTo", Q_ARG(double, markerSeconds * 1000));
        QTRY_COMPARE(player->property("stateText").toString(), expected);
    }

    void tappingDotsSelectsReselectsAndCloses() {
        QVERIFY(openRow(10,
                        {{QStringLiteral("a"), 2, QStringLiteral("first note")},
                         {QStringLiteral("b"), 6, QStringLiteral("second note")}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        // 4 s lies between the two markers at 2 s and 6 s, so a slider that jumped to either one
        // would show in the check further down.
        rowModel()->setMarkerPosition(4);
        tapDot(QStringLiteral("a"));
        QTRY_COMPARE(fieldText(), QStringLiteral("first note"));
        QTRY_VERIFY(noteField()->hasActiveFocus());
        QCOMPARE(inRow(QStringLiteral("markerTimeLabel"))->property("text").toString(),
                 QStringLiteral("00:02/00:10"));
        // Tapping another dot goes straight over to that marker; the panel need not be closed in
        // between.
        tapDot(QStringLiteral("b"));
        QTRY_COMPARE(fieldText(), QStringLiteral("second note"));
        QCOMPARE(rowModel()->selectedMarkerId(), QStringLiteral("b"));
        // Selecting does not move the slider.
        QCOMPARE(rowModel()->markerPosition(), 4.0);
        tapDot(QStringLiteral("b"));
        // A closed panel is removed from the row and not just hidden, which is why the lookup
        // itself must come back empty.
        QTRY_VERIFY(!inRow(QStringLiteral("markerNotePanel")));
        QCOMPARE(rowModel()->selectedMarkerPath(), QString());
        // Nothing was typed: nothing was written.
        QCOMPARE(storedNote(QStringLiteral("a")), QStringLiteral("first note"));
        QCOMPARE(storedNote(QStringLiteral("b")), QStringLiteral("second note"));
    }

    // Writes as another user (`uid`) through a store of their own on the
    // app's database file, as a collaborator's app would.
    tc::Status writeAs(const QString& uid, tc::WriteBatch batch) {
        // The second store has the same database file open while the app is running. The function
        // passed in answers who the user is, so its writes are made as `uid` and not as Ann.
        auto other = tc::EmbeddedDocumentStore::open(
            QDir(app().dataDir()).filePath(QStringLiteral("data/tunecrate.db")),
            [uid] { return std::optional<QString>(uid); });
        if (!other)
            return other.error();
        std::optional<tc::Status> done;
        QObject context;
        (*other)->commit(std::move(batch), &context, [&](tc::Status s) { done = std::move(s); });
        // The answer comes through the callback, so the event loop is kept running for up to five
        // seconds. Without an answer the caller gets an error status to report instead of a test
        // that hangs.
        if (!QTest::qWaitFor([&] { return done.has_value(); }, 5000))
            return tc::Error{tc::ErrorCode::Unknown, QStringLiteral("no answer")};
        return *done;
    }

    void theNoteSaysWhoLastEditedItByTheirProfile_data() {
        // Empty means nobody else edits: the marker stays as seeded, with Ann as the last to
        // update it.
        QTest::addColumn<QString>("editor");  // who last edited the note
        QTest::addColumn<QString>("profile"); // their profile's name, or none
        QTest::addColumn<QString>("name");    // the name after "by "
        QTest::addRow("oneself") << QString() << QString() << QStringLiteral("Ann Example");
        QTest::addRow("a collaborator") << QStringLiteral("bob") << QStringLiteral("Bob Builder")
                                        << QStringLiteral("Bob Builder");
        // With no profile there is no name to show, so the text must end right after " by ". The
        // name in the collaborator's user document must not appear in its place.
        QTest::addRow("a collaborator without a profile")
            << QStringLiteral("carol") << QString() << QString();
    }
    void theNoteSaysWhoLastEditedItByTheirProfile() {
        QFETCH(QString, editor);
        QFETCH(QString, profile);
        QFETCH(QString, name);
        QVERIFY(openRow(10, {{QStringLiteral("a"), 2, QStringLiteral("first note")}}));
        if (!editor.isEmpty()) {
            // Ann shares the track; the collaborator edits the note in their
            // own name (their user document they alone may read).
            tc::WriteBatch sharing;
            // Ann's own id stays in the list beside the collaborator's. The update replaces both
            // lists whole, so leaving her out would take her off her own track.
            const tc::Value both(tc::ValueList{tc::Value(me().id()), tc::Value(editor)});
            sharing.update(
                kTrack,
                {{QStringLiteral("read_allowed"), both}, {QStringLiteral("write_allowed"), both}});
            // The sharing is committed before the collaborator writes, since the edit below is
            // made under their id and changes a marker of Ann's track.
            QVERIFY(commit(std::move(sharing)));
            const tc::Value them(tc::DocumentReference(QStringLiteral("users/") + editor));
            tc::WriteBatch edit;
            // This name differs from the profile's on purpose of the check: a label built from the
            // user document would read "Private name" and fail the comparison at the end.
            edit.set(tc::DocumentReference(QStringLiteral("users/") + editor),
                     {{QStringLiteral("display_name"), tc::Value(QStringLiteral("Private name"))}});
            if (!profile.isEmpty())
                edit.set(tc::DocumentReference(QStringLiteral("profiles/") + editor),
                         {{QStringLiteral("display_name"), tc::Value(profile)}});
            // Only these three fields change. The marker keeps its time and owner, and
            // `updated_by` now points to the person whose name the label has to find.
            edit.update(
                markerRef(QStringLiteral("a")),
                {{QStringLiteral("note_as_markdown"), tc::Value(QStringLiteral("their note"))},
                 {QStringLiteral("updated_by"), them},
                 {QStringLiteral("updated_at"), tc::Value(tc::Timestamp::now())}});
            const tc::Status edited = writeAs(editor, std::move(edit));
            QVERIFY2(edited, edited ? "" : qPrintable(edited.error().message));
            // The edit came through another store, so the test waits until it can be read here
            // before opening the note.
            QTRY_COMPARE(storedNote(QStringLiteral("a")), QStringLiteral("their note"));
        }
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        tapDot(QStringLiteral("a"));
        QQuickItem* lastEdit = nullptr;
        // The lookup is repeated on each try, as the label comes into being only after the panel
        // opens. The pointer kept is the one from the try that succeeded.
        QTRY_VERIFY((lastEdit = inRow(QStringLiteral("markerLastEdit"))) && lastEdit->isVisible());
        // Retried because the name comes from a separate profile document and may arrive after the
        // label is already visible.
        QTRY_VERIFY2(lastEdit->property("text").toString().endsWith(QStringLiteral(" by ") + name),
                     qPrintable(lastEdit->property("text").toString()));
        QVERIFY(lastEdit->property("text").toString().startsWith(QStringLiteral("Last edit on ")));
    }

    void quickTypingSavesOnceAfterTheLastKeystroke() {
        QVERIFY(openRow(10, {{QStringLiteral("a"), 2, QString()}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        int writes = 0;
        QObject context;
        // Every successful snapshot counts as one. The first brings the document as it is and each
        // later one a change, so the number of saves is the count minus one.
        tc::Subscription watch = auth().store().watchDocument(
            markerRef(QStringLiteral("a")), &context, [&](tc::Result<tc::DocumentSnapshot> r) {
                if (r)
                    ++writes;
            });
        // The first snapshot has to be in before typing starts; otherwise it could not be told
        // apart from one caused by a save.
        QTRY_COMPARE(writes, 1);
        tapDot(QStringLiteral("a"));
        typeInNote(QStringLiteral("chorus is **late**"));
        // Straight after the last key nothing may be stored yet. A save on every keystroke would
        // already have put part of the text there.
        QCOMPARE(storedNote(QStringLiteral("a")), QString());
        QTRY_COMPARE(storedNote(QStringLiteral("a")), QStringLiteral("chorus is **late**"));
        // Leaves time for a second save to show itself. The count must then still be 2: the
        // opening snapshot and one save for all the keystrokes.
        QTest::qWait(700);
        QCOMPARE(writes, 2);
        const auto data = read(markerRef(QStringLiteral("a")));
        QCOMPARE(data->value(QStringLiteral("updated_by")), Value(me()));
    }

    void aNoteTypedJustBeforeLeavingItsMarkerStaysWithIt_data() {
        // Names the way of leaving and picks the branch in the test; any value other than "switch"
        // or "close" takes the delete branch.
        QTest::addColumn<QString>("leave");
        QTest::addRow("another marker selected") << QStringLiteral("switch");
        QTest::addRow("the panel closed") << QStringLiteral("close");
        QTest::addRow("the marker deleted") << QStringLiteral("delete");
    }
    void aNoteTypedJustBeforeLeavingItsMarkerStaysWithIt() {
        QFETCH(QString, leave);
        QVERIFY(openRow(10,
                        {{QStringLiteral("a"), 2, QStringLiteral("A:")},
                         {QStringLiteral("b"), 6, QStringLiteral("B:")}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_b"))));
        tapDot(QStringLiteral("a"));
        QTRY_COMPARE(fieldText(), QStringLiteral("A:"));
        typeInNote(QStringLiteral(" one"));
        // The pause is short so that it is leaving the marker, and not the usual delay after
        // typing, that has to write the note.
        QTest::qWait(50);
        if (leave == u"switch") {
            tapDot(QStringLiteral("b"));
            QTRY_COMPARE(fieldText(), QStringLiteral("B:"));
            typeInNote(QStringLiteral(" two"));
            QTest::qWait(50);
            // Going back to the first marker leaves the second in turn, so its text has to be
            // written as well, and the first must open with what was typed and not with what was
            // seeded.
            tapDot(QStringLiteral("a"));
            QTRY_COMPARE(fieldText(), QStringLiteral("A: one"));
            QCOMPARE(storedNote(QStringLiteral("b")), QStringLiteral("B: two"));
        } else if (leave == u"close") {
            tapDot(QStringLiteral("a"));
            QTRY_VERIFY(!inRow(QStringLiteral("markerNotePanel")));
        } else {
            // A deleted marker keeps its document, so the last words typed must still reach it,
            // although its panel is about to go.
            app().click(inRow(QStringLiteral("markerDeleteButton")));
            QVERIFY(app().waitForVisible(QStringLiteral("deleteAlertDeleteButton")));
            app().click(QStringLiteral("deleteAlertDeleteButton"));
            QTRY_VERIFY(!inRow(QStringLiteral("markerNotePanel")));
        }
        // Written at once, to the marker it was typed for.
        QCOMPARE(storedNote(QStringLiteral("a")), QStringLiteral("A: one"));
        // A save still waiting from before could fire now and put another marker's text, or an
        // older one, over the note. The same check after the wait would catch that.
        QTest::qWait(600);
        QCOMPARE(storedNote(QStringLiteral("a")), QStringLiteral("A: one"));
        // The switch branch typed into the second marker and checked it there. In the other two
        // that marker was never opened, so its note must be as seeded.
        if (leave != u"switch")
            QCOMPARE(storedNote(QStringLiteral("b")), QStringLiteral("B:"));
    }

    // The list of markers may still hold the note as it was before a save
    // reached it (a hosted store's round trip): reopening the marker then
    // shows what was typed, and the next keystroke builds on it.
    void aNoteReopenedBeforeTheListHasItShowsWhatWasTyped() {
        QVERIFY(openRow(10, {{QStringLiteral("a"), 2, QStringLiteral("A:")}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        tapDot(QStringLiteral("a"));
        QTRY_COMPARE(fieldText(), QStringLiteral("A:"));
        typeInNote(QStringLiteral(" one"));
        tapDot(QStringLiteral("a")); // closed: the note is written
        QTRY_VERIFY(!inRow(QStringLiteral("markerNotePanel")));
        // Reopened with the list's copy from before the save.
        rowModel()->tapMarker(markerRef(QStringLiteral("a")).path(), QStringLiteral("A:"));
        QTRY_VERIFY(inRow(QStringLiteral("markerNotePanel")));
        QTRY_COMPARE(fieldText(), QStringLiteral("A: one"));
        // Six is the length of "A: one", so the cursor is at the end. Typing before it gets there
        // would put the next words in the middle of the note.
        QTRY_COMPARE(noteField()->property("cursorPosition").toInt(), 6);
        typeInNote(QStringLiteral(" two"));
        QTRY_COMPARE(storedNote(QStringLiteral("a")), QStringLiteral("A: one two"));
    }

    void aNoteTypedJustBeforeTheAppClosesIsThereAfterARestart() {
        QVERIFY(openRow(10, {{QStringLiteral("a"), 2, QString()}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        tapDot(QStringLiteral("a"));
        typeInNote(QStringLiteral("keep me"));
        // Stopped with no wait after the last key, so closing the app has to write the text that
        // is still pending.
        app().stop();
        // The same driver starts again, so the data folder is the same. There is no new sign-up
        // and no new selection: the row appears only if both are still in place.
        QVERIFY(app().start());
        QVERIFY(app().waitForVisible(QStringLiteral("trackRow_t1")));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        QCOMPARE(storedNote(QStringLiteral("a")), QStringLiteral("keep me"));
    }

    void deletingAMarkerGoesThroughTheConfirmation() {
        QVERIFY(openRow(10, {{QStringLiteral("a"), 2, QStringLiteral("n")}}));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));
        tapDot(QStringLiteral("a"));
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDeleteButton"))));

        // Dismissed (Escape) and cancelled: nothing changes.
        app().click(inRow(QStringLiteral("markerDeleteButton")));
        QVERIFY(app().waitForVisible(QStringLiteral("deleteAlertWidget")));
        QTest::keyClick(app().window(), Qt::Key_Escape);
        // Waits for the dialog to be gone from the tree before the next click, which it could
        // otherwise intercept.
        QTRY_VERIFY(!app().find(QStringLiteral("deleteAlertWidget")));
        app().click(inRow(QStringLiteral("markerDeleteButton")));
        QVERIFY(app().waitForVisible(QStringLiteral("deleteAlertCancelButton")));
        app().click(QStringLiteral("deleteAlertCancelButton"));
        QTRY_VERIFY(!app().find(QStringLiteral("deleteAlertWidget")));
        // The value is a QVariant, so this tells an explicit "no" from a variant that holds
        // nothing.
        QCOMPARE(rowModel()->deleteConfirmed(), QVariant(false));
        QVERIFY(shown(inRow(QStringLiteral("markerNotePanel"))));
        QCOMPARE(read(markerRef(QStringLiteral("a")))->value(QStringLiteral("is_deleted")),
                 Value(false));

        // Confirmed: a soft delete of exactly two fields; the dot goes away.
        const auto before = *read(markerRef(QStringLiteral("a")));
        app().click(inRow(QStringLiteral("markerDeleteButton")));
        QVERIFY(app().waitForVisible(QStringLiteral("deleteAlertDeleteButton")));
        app().click(QStringLiteral("deleteAlertDeleteButton"));
        QTRY_VERIFY(!inRow(QStringLiteral("markerNotePanel")));
        QTRY_VERIFY(!inRow(QStringLiteral("markerDot_a")));
        auto after = *read(markerRef(QStringLiteral("a")));
        QCOMPARE(after.value(QStringLiteral("is_deleted")), Value(true));
        QCOMPARE(after.value(QStringLiteral("deleted_by")), Value(me()));
        QVERIFY(!after.contains(QStringLiteral("deleted_at")));
        // The two expected changes are undone on the copy. If it then equals the earlier document,
        // no other field was touched, `updated_at` and `updated_by` included.
        after.insert(QStringLiteral("is_deleted"), Value(false));
        after.remove(QStringLiteral("deleted_by"));
        QCOMPARE(after, before);
    }

    // The marker slider picks a time; a tap on it also seeks the player
    // there, a drag of the triangle (however short) never does. A drag along
    // the strip loops the stretch dragged over, which moves playback to its
    // start. Points are fractions of the slider's travel; the triangle
    // starts at 0.
    void aTapOnTheMarkerSliderSeeksAndADragDoesNot_data() {
        QTest::addColumn<double>("pressAt");
        QTest::addColumn<QList<double>>("movesTo");
        QTest::addColumn<double>("releaseAt");
        QTest::addColumn<double>("expectedSeekSeconds"); // -1: no seek
        // The middle of a 10 s track is 5 s. Pressed and released at one point with no move
        // between, this is a tap.
        QTest::addRow("a tap on the strip") << 0.5 << QList<double>{} << 0.5 << 5.0;
        // The triangle is moved by a single pixel and let go there: even so small a move makes it
        // a drag, so no seek follows.
        QTest::addRow("a one-pixel drag of the triangle")
            << 0.0 << QList<double>{-1} << -1.0 << -1.0;
        // The release comes 3 px from the press with no move event in between, so only the release
        // position tells that this was no tap.
        QTest::addRow("a short drag let go without a move")
            << 0.0 << QList<double>{} << -3.0 << -1.0;
        QTest::addRow("a quick drag to the end") << 0.0 << QList<double>{1.0} << 1.0 << -1.0;
        // Pressed at 0.2, away from the triangle: the loop runs from 2 s to 5 s and playback goes
        // to its start at 2 s.
        QTest::addRow("a drag along the strip")
            << 0.2 << QList<double>{0.3, 0.4, 0.5} << 0.5 << 2.0;
    }
    void aTapOnTheMarkerSliderSeeksAndADragDoesNot() {
        QFETCH(double, pressAt);
        QFETCH(QList<double>, movesTo);
        QFETCH(double, releaseAt);
        QFETCH(double, expectedSeekSeconds);
        QVERIFY(openRow(10));
        QQuickItem* slider = inRow(QStringLiteral("markerSlider"));
        QObject* player =
            inRow(QStringLiteral("audioPlayer_t1"))->property("model").value<QObject*>();
        QVERIFY(slider && player);
        // 7 s is none of the times the gestures could lead to, so a player still at 7 s afterwards
        // shows that nothing moved it.
        QMetaObject::invokeMethod(player, "seekTo", Q_ARG(double, 7000));
        // A negative fraction is that many pixels right of the start.
        const auto at = [slider](double fraction) {
            const double left = slider->property("leftPadding").toDouble();
            const double travel = slider->property("availableWidth").toDouble();
            // Subtracting a negative fraction moves right: -3 gives the left padding plus 3 px,
            // whatever the slider's width.
            const double x = fraction < 0 ? left - fraction : left + fraction * travel;
            return slider->mapToScene(QPointF(x, slider->height() / 2)).toPoint();
        };
        QTest::mousePress(app().window(), Qt::LeftButton, {}, at(pressAt));
        for (const double fraction : movesTo) {
            const QPoint p = at(fraction);
            // The event reports the left button as held down, which makes the move part of a drag
            // and not a mere hover. It is sent directly, so each point is handled before the next
            // one.
            QMouseEvent move(QEvent::MouseMove,
                             p,
                             app().window()->mapToGlobal(p),
                             Qt::NoButton,
                             Qt::LeftButton,
                             {});
            QCoreApplication::sendEvent(app().window(), &move);
        }
        QTest::mouseRelease(app().window(), Qt::LeftButton, {}, at(releaseAt));
        QTest::qWait(100);
        const double position = player->property("position").toDouble() / 1000;
        // Without a seek the position must be exactly what was set. After one, the click's
        // rounding to a whole pixel shifts the time a little, hence the tolerance of 0.1 s.
        if (expectedSeekSeconds < 0)
            QCOMPARE(position, 7.0);
        else
            QVERIFY2(std::abs(position - expectedSeekSeconds) < 0.1,
                     qPrintable(QString::number(position)));
    }

    // The marker slider's triangle sits on the player's seek bar: it must
    // stand out from the played part (the accent colour) as from the rest.
    void theMarkerTriangleShowsOverThePlayedAndUnplayedSeekBar_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("overPlayed");
        QTest::addRow("light, over the played part") << false << true;
        QTest::addRow("light, over the unplayed part") << false << false;
        QTest::addRow("dark, over the played part") << true << true;
        QTest::addRow("dark, over the unplayed part") << true << false;
    }
    void theMarkerTriangleShowsOverThePlayedAndUnplayedSeekBar() {
        QFETCH(bool, dark);
        QFETCH(bool, overPlayed);
        // Set before the app is made, so the first frame already has the right colours.
        tc::ui::LoomkitTheme::instance().setThemeMode(
            dark ? tc::ui::LoomkitTheme::ThemeMode::Dark : tc::ui::LoomkitTheme::ThemeMode::Light);
        QVERIFY(openRow(10));
        QObject* player =
            inRow(QStringLiteral("audioPlayer_t1"))->property("model").value<QObject*>();
        QMetaObject::invokeMethod(player, "seekTo", Q_ARG(double, 6000)); // played up to 60 %
        // With the bar played up to 6 s of 10, a triangle at 3 s lies on the played part and one
        // at 8 s on the rest.
        rowModel()->setMarkerPosition(overPlayed ? 3 : 8);
        QQuickItem* bar =
            inRow(overPlayed ? QStringLiteral("playedPart") : QStringLiteral("unplayedPart"));
        QQuickItem* thumb = inRow(QStringLiteral("markerSliderThumb"));
        QVERIFY(bar && thumb);
        QTest::qWait(300); // the seek bar's colours settle
        const QColor barColour = bar->property("color").value<QColor>();
        // Both boxes are turned into scene coordinates, in which they can be intersected and in
        // which the picture of the window is read.
        const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        // The triangle's box: 12 by 6, 7 to 13 px above the thumb's centre.
        const QPointF centre(thumb->width() / 2, thumb->height() / 2);
        const QRectF thumbRect =
            thumb->mapRectToScene(QRectF(centre.x() - 7, centre.y() - 13, 12, 6));
        const QRect overlap = barRect.intersected(thumbRect).toRect();
        // Guards the count below: if the triangle missed the bar, the pixels compared would say
        // nothing about how the two look together.
        QVERIFY2(overlap.width() >= 8 && overlap.height() >= 3, "the triangle lies on the bar");
        const QImage image = app().window()->grabWindow();
        const qreal ratio = app().window()->devicePixelRatio();
        int standingOut = 0;
        // The right and bottom of a QRect are its last pixels and not one past them, so both loops
        // include them.
        for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
            for (int x = overlap.left(); x <= overlap.right(); ++x) {
                // The picture is in device pixels, the box in logical ones. At a ratio of 2 the
                // point 100,20 is read at 200,40.
                const QColor c = image.pixelColor(QPoint(x, y) * ratio);
                // The differences of red, green and blue are added up, and the pixel counts when
                // the sum is over 60. Differences of 30, 20 and 10 make exactly 60 and do not
                // count.
                standingOut += std::abs(c.red() - barColour.red()) +
                                           std::abs(c.green() - barColour.green()) +
                                           std::abs(c.blue() - barColour.blue()) >
                                       60
                                   ? 1
                                   : 0;
            }
        }
        // The triangle fills only part of its box, so a share of the pixels is enough. On failure
        // the message gives the number found.
        QVERIFY2(standingOut >= 10, qPrintable(QString::number(standingOut)));
    }

    void aTrackWithoutAFileHasNoPlayerButKeepsItsMarkerControls() {
        QVERIFY(openRow(10, {}, QStringLiteral("")));
        // Passes whether the player is hidden or was never made; the test does not depend on
        // which.
        QVERIFY(!shown(inRow(QStringLiteral("audioPlayer_t1"))));
        QVERIFY(shown(inRow(QStringLiteral("addMarkerButton"))));
        QVERIFY(shown(inRow(QStringLiteral("markerSlider"))));
        QVERIFY(shown(inRow(QStringLiteral("markerTimeline"))));
    }

    void aDoubleClickOnThePlayerOpensTheTrackEditor() {
        QVERIFY(openRow(10));
        QQuickItem* area = inRow(QStringLiteral("trackPlayerArea"));
        QVERIFY(area);
        // Half way across and 30 px below the top of the player's area, turned into window
        // coordinates for the click.
        const QPoint point = area->mapToScene(QPointF(area->width() / 2, 30)).toPoint();
        QTest::mouseDClick(app().window(), Qt::LeftButton, {}, point);
        QVERIFY(app().waitForVisible(QStringLiteral("editTrackCancelButton")));
        app().click(QStringLiteral("editTrackCancelButton"));
        // Waiting for the editor to close also shows that Cancel leads back to the row.
        QTRY_VERIFY(!app().find(QStringLiteral("editTrackWidget")));
    }

    void theDragFeedbackNamesTheTrackOrSaysNA() {
        QVERIFY(openRow(10));
        QQuickItem* text = inRow(QStringLiteral("draggableTrackFeedbackText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Take 1"));
        tc::WriteBatch rename;
        // The name is emptied in the store while the row is on screen, so the text has to follow
        // the change without the row being opened again.
        rename.update(kTrack, {{QStringLiteral("track_name"), Value(QString())}});
        QVERIFY(commit(std::move(rename)));
        QTRY_COMPARE(text->property("text").toString(), QStringLiteral("N/A"));
        QQuickItem* feedback = inRow(QStringLiteral("trackDragGhost"));
        QVERIFY(feedback);
        QCOMPARE(feedback->opacity(), 0.5);
    }

    // What a user left open in a row survives the row scrolling out of view
    // (where it is no longer made) and back: the open note with its text as
    // typed, and the slider's time. It is kept while the playlist is shown.
    void aRowKeepsItsStateWhenScrolledOutAndBack() {
        QVERIFY(openRow(10, {{QStringLiteral("a"), 2, QStringLiteral("first")}}));
        // Forty tracks before it, shown afresh: the row is the last one.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("other"));
        LKAppState::instance().update();
        tc::WriteBatch more;
        // The order numbers run from 1 - 41 = -40 up to 40 - 41 = -1, all below the 1 that
        // `openRow` gave its track. That puts the row under test at the end of the 41.
        for (int n = 1; n <= 40; ++n)
            more.set(tc::CollectionReference(QStringLiteral("tracks"))
                         .document(QStringLiteral("before%1").arg(n)),
                     trackData(kPlaylist, QStringLiteral("Take %1").arg(n), n - 41));
        QVERIFY(commit(std::move(more)));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        QQuickItem* list = app().find(QStringLiteral("trackList"));
        QTRY_COMPARE(list->property("count").toInt(), 41);
        const auto scrollTo = [&](const char* where) {
            QMetaObject::invokeMethod(list, where);
            // The list makes and drops rows as it is laid out for drawing, so the test waits for
            // frames before it looks at them. A failure here returns only from the lambda.
            QVERIFY(framesDrawn(app().window()));
        };
        const auto scrollToEnd = [&] { scrollTo("positionViewAtEnd"); };
        scrollToEnd();
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerDot_a"))));

        // The slider tapped at 40 % of its travel, a dot tapped, a note typed.
        tapSlider(inRow(QStringLiteral("markerSlider")), 0.4);
        QTRY_VERIFY(std::abs(rowModel()->markerPosition() - 4.0) < 0.1);
        // The exact time the tap produced is kept, since after the round trip it must come back
        // unchanged and not merely close to 4 s.
        const double position = rowModel()->markerPosition();
        tapDot(QStringLiteral("a"));
        QTRY_COMPARE(fieldText(), QStringLiteral("first"));
        typeInNote(QStringLiteral(" more"));

        // The pointer turns null by itself when the item is destroyed. That proves the row was
        // really dropped, and that what comes back below is a new one with its state restored.
        const QPointer<QQuickItem> before = row();
        scrollTo("positionViewAtBeginning");
        QTRY_VERIFY(before.isNull());
        scrollToEnd();
        QTRY_VERIFY(row());
        QTRY_VERIFY(shown(inRow(QStringLiteral("markerNotePanel"))));
        QTRY_COMPARE(fieldText(), QStringLiteral("first more"));
        QCOMPARE(rowModel()->selectedMarkerId(), QStringLiteral("a"));
        QCOMPARE(rowModel()->markerPosition(), position);
        // The model may have the time while the new slider still stands at 0, so the control
        // itself is checked as well.
        QCOMPARE(inRow(QStringLiteral("markerSlider"))->property("value").toDouble(), position);
        // Coming back into view does not take the keyboard; the note that
        // waited when the row went is stored.
        QVERIFY(!noteField()->hasActiveFocus());
        QTRY_COMPARE(storedNote(QStringLiteral("a")), QStringLiteral("first more"));

        // Another playlist shown, then this one again: the rows start afresh.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("other"));
        LKAppState::instance().update();
        // Waits until the row is gone, so that the one found later cannot be the old row with its
        // old state.
        QTRY_VERIFY(!row());
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
        LKAppState::instance().update();
        QTRY_COMPARE(list->property("count").toInt(), 41);
        scrollToEnd();
        QVERIFY(app().waitForVisible(QStringLiteral("trackRow_t1")));
        QVERIFY(!inRow(QStringLiteral("markerNotePanel")));
        QCOMPARE(rowModel()->markerPosition(), 0.0);
    }

    // A title never runs under the row's "+" (add marker) button: not a long
    // one, and not one in a right-to-left script, which starts where every
    // title starts.
    void aTitleStaysClearOfTheAddMarkerButton_data() {
        QTest::addColumn<QString>("title");
        QTest::addRow("right to left") << QStringLiteral("موسيقى حية");
        QTest::addRow("right to left, long") << QStringLiteral("تسجيل حي ").repeated(12);
        QTest::addRow("long") << QStringLiteral("Take with a very long name ").repeated(6);
    }
    void aTitleStaysClearOfTheAddMarkerButton() {
        QFETCH(QString, title);
        QVERIFY(openRow(10));
        tc::WriteBatch rename;
        rename.update(kTrack, {{QStringLiteral("track_name"), Value(title)}});
        QVERIFY(commit(std::move(rename)));
        QQuickItem* text = inRow(QStringLiteral("playerTitle"));
        // The title reaches the row through the store; the frames after it give the text time to
        // be laid out before it is measured.
        QTRY_COMPARE(text->property("text").toString(), title);
        QVERIFY(framesDrawn(app().window()));
        // The part of the title's box that holds its drawn text.
        const double drawn = std::min(text->property("contentWidth").toDouble(), text->width());
        const int alignment = text->property("effectiveHorizontalAlignment").toInt();
        // Where the text begins depends on its alignment. In a box of 200 with 80 drawn, right
        // alignment starts at 120, centred at 60, and left at 0.
        const double start = alignment == Qt::AlignRight     ? text->width() - drawn
                             : alignment == Qt::AlignHCenter ? (text->width() - drawn) / 2
                                                             : 0;
        const QRectF shownText = text->mapRectToScene(
            QRectF(start, 0, drawn, text->property("contentHeight").toDouble()));
        QQuickItem* plus = inRow(QStringLiteral("addMarkerButton"));
        const QRectF button = plus->mapRectToScene(QRectF(0, 0, plus->width(), plus->height()));
        QVERIFY2(!shownText.intersects(button),
                 qPrintable(QStringLiteral("title %1,%2 %3x%4, button %5,%6 %7x%8")
                                .arg(shownText.x())
                                .arg(shownText.y())
                                .arg(shownText.width())
                                .arg(shownText.height())
                                .arg(button.x())
                                .arg(button.y())
                                .arg(button.width())
                                .arg(button.height())));
        // Every title starts at the card's start.
        QCOMPARE(shownText.left(), text->mapToScene(QPointF()).x());
    }

    void theHighlightedRowReportsItsPlaceInTheWindow() {
        QVERIFY(openRow(10));
        // The height is set to an impossible value first, so a later value of 0 or more must have
        // been reported by the row.
        LKAppState::instance().setHighlightedTrackPositionY(-1);
        LKAppState::instance().setHighlightedTrackDocID(QStringLiteral("t1"));
        LKAppState::instance().update();
        QTRY_VERIFY(inRow(QStringLiteral("trackPositionProbe")));
        QQuickItem* probe = inRow(QStringLiteral("trackPositionProbe"));
        QTRY_VERIFY_WITH_TIMEOUT(LKAppState::instance().HighlightedTrackPositionY() >= 0, 3000);
        QCOMPARE(LKAppState::instance().HighlightedTrackPositionY(),
                 probe->mapToScene(QPointF()).y());
        // The app state outlives this test's app, so the highlight is taken back and cannot carry
        // over into another test.
        LKAppState::instance().setHighlightedTrackDocID(QString());
        LKAppState::instance().update();
    }
};

// Creates the application object and then runs the private slots as tests. The include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TrackRowTest)
#include "tst_track_row.moc"
