// Markers in and out, as a user does it in the real app: a WAV take
// uploaded through the "Upload Tracks" dialog, its markers exported from the
// track row's menu, the edit-track dialog and (as a DJ library) the playlist
// header, files imported into it, and the offer a WAV file with cue points
// makes on its upload card. The file dialogs are answered by a script, as
// the journey's picker is; everything else is the app's own.
#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/app/preference_keys.h"
#include "core/app/preferences_store.h"
#include "core/app/service_locator.h"
#include "core/markers/wav_markers.h"
#include "core/records/markers_record.h"
#include "core/records/query_collection.h"
#include "core/records/tracks_record.h"
#include "item_tree.h"
#include "library_seed.h"
#include "main_screen_support.h"
#include "markers/marker_transfer.h"
#include "markers/scripted_marker_file_picker.h"
#include "markers/system_marker_file_picker.h"
#include "markers/wav_bytes.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "upload_session.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QQuickStyle>
#include <QXmlStreamReader>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

// Links the statically built QML module into the program, so that the app's own screens can be
// loaded from it.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::DocumentReference;
using tc::Value;
using tc::ui::SnackBarController;

namespace {

constexpr int kRate = 22050; // the session's audio files

// A file that cannot be opened gives an empty array, which never equals the 32-byte hash of one
// that can.
QByteArray hashOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

// A missing file reads as empty, so an export that wrote nothing shows up as a difference in
// content.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The markers stored under a track that are not deleted: time and note, in
// time order.
std::vector<std::pair<double, QString>> storedMarkers(const DocumentReference& track) {
    // Stays empty until the query answers, which keeps "no answer yet" apart from "no markers". A
    // failed query and a wait of more than 5 seconds both end as an empty list, so callers compare
    // sizes or contents.
    std::optional<std::vector<std::pair<double, QString>>> found;
    QObject context;
    tc::queryCollectionOnce<tc::MarkersRecord>(
        auth().store(),
        tc::MarkersRecord::collection(track),
        &tc::MarkersRecord::fromSnapshot,
        [](tc::Query q) { return q.whereEqualTo(QStringLiteral("is_deleted"), Value(false)); },
        false,
        &context,
        [&](tc::Result<std::vector<tc::MarkersRecord>> result) {
            std::vector<std::pair<double, QString>> list;
            if (result) {
                for (const auto& marker : *result)
                    list.emplace_back(marker.timelineLocationInSecondsAsDouble(),
                                      marker.noteAsMarkdown());
            }
            // Pairs sort by time first and by note where times are equal, so the tests can address
            // markers by index.
            std::sort(list.begin(), list.end());
            found = std::move(list);
        });
    (void)QTest::qWaitFor([&] { return found.has_value(); }, 5000);
    return found.value_or(std::vector<std::pair<double, QString>>{});
}

} // namespace

// Each test function, and each data row, runs in an upload session of its own with a fresh
// scripted file dialog. A test queues the dialog's answer, clicks in the real window, then
// compares the snack bar, the written file and the stored markers.
class MarkersInAppTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UploadSession> m_session;
    // Shared with the services registered in init(), so the app's export and import ask this
    // object. An answer is queued before the click that opens the dialog; requests() afterwards
    // shows what the app asked for.
    std::shared_ptr<tc::testing::ScriptedMarkerFilePicker> m_dialogs;
    // One folder for the whole run, so the tests export under different names.
    QTemporaryDir m_out;

    UploadSession& s() { return *m_session; }
    AppDriver& app() { return m_session->app(); }
    QString out(const QString& name) const { return m_out.filePath(name); }

    // Uploads `file` (`seconds` long) through the dialog and waits for its
    // row and, unless `seconds` is 0 (the player cannot read it), for the
    // length its probe stores; answers the new track's reference. The dialog
    // stays open.
    std::optional<DocumentReference>
    upload(const QString& file, const QString& name, double seconds) {
        if (!s().dialog() && !s().openDialog())
            return std::nullopt;
        // Taken before the click, so that the wait below can recognise the new upload by the count
        // having grown by one.
        const int before = s().dialogModel()->uploadedFilesCount();
        // The answer has to be in place before the button is pressed, since the press is what asks
        // the picker.
        s().picker().answerPaths({file});
        app().click(QStringLiteral("selectFilesButton"));
        if (!QTest::qWaitFor(
                [&] {
                    // The finished upload and its row arrive separately. Both are needed, as the
                    // track's reference is read from the row.
                    return s().dialogModel()->uploadedFilesCount() == before + 1 &&
                           s().trackNames().contains(name);
                },
                15000))
            return std::nullopt;
        const auto track = trackNamed(name);
        if (!track)
            return std::nullopt;
        // The row's probe reads the take's real length and stores it.
        const auto storedLength = [&] {
            // A missing document or field counts as length 0, so the wait simply goes on until the
            // probe has written the value.
            const auto data = read(*track);
            const Value* length =
                data ? data->find(QStringLiteral("timeline_duration_in_seconds_as_double"))
                     : nullptr;
            return length ? length->toDouble() : 0.0;
        };
        // Tests that import markers need the stored length, since the app refuses markers past the
        // end of the track. A difference of up to 0.05 s is accepted.
        if (seconds > 0 &&
            !QTest::qWaitFor([&] { return std::abs(storedLength() - seconds) < 0.05; }, 10000))
            return std::nullopt;
        return track;
    }
    // The row is recognised by its displayed name, and its "path" property gives the reference.
    // The walk goes depth first and ends at the first match, so a test needs distinct track names.
    std::optional<DocumentReference> trackNamed(const QString& name) {
        std::optional<DocumentReference> found;
        // A std::function, because a lambda held by auto could not call itself.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item || found)
                return;
            if (item->objectName().startsWith(QLatin1String("trackRow_")) &&
                item->property("name").toString() == name)
                found = DocumentReference::tryParse(item->property("path").toString());
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(app().window()->contentItem());
        return found;
    }
    // Looked up again at each call, as the list may have rebuilt its rows since the last one.
    QQuickItem* row(const DocumentReference& track) {
        return app().find(QStringLiteral("trackRow_") + track.id());
    }
    // The marker dots the track's row shows.
    int dotsOn(const DocumentReference& track) {
        int dots = 0;
        // A hidden item ends the walk for its whole subtree, so dots inside it are not counted. A
        // row that is not there gives 0.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item || !item->isVisible())
                return;
            if (item->objectName().startsWith(QLatin1String("markerDot_")))
                ++dots;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(row(track));
        return dots;
    }
    void closeDialog() {
        if (s().dialog()) {
            // Escape closes the dialog as a user would; the wait makes sure it no longer covers
            // the rows before the test clicks on one.
            QTest::keyClick(app().window(), Qt::Key_Escape);
            QTRY_VERIFY(!s().dialog());
        }
    }
    // Opens the row's markers menu and picks the entry.
    void chooseInRowMenu(const DocumentReference& track, const QString& entry) {
        // The search is confined to this row, because other rows have a button of the same name.
        // In a helper like this a failing QVERIFY records the failure and leaves the helper, not
        // the test function that called it.
        QQuickItem* button = findItem(row(track), QStringLiteral("trackMenuButton"));
        QVERIFY(button);
        app().click(button);
        QVERIFY(app().waitForVisible(entry));
        // The menu has to be drawn in its place before the click, whose position is taken from the
        // entry.
        QVERIFY(main_screen::framesDrawn(app().window()));
        app().click(entry);
    }
    // Waits for the action to end with this message in the snack bar.
    void expectMessage(const QString& message) {
        // An export or import runs on after the click. Waiting for it to finish first means the
        // files and markers are complete when the test goes on to read them.
        QTRY_VERIFY_WITH_TIMEOUT(!tc::ui::MarkerTransfer::instance().busy(), 15000);
        QTRY_COMPARE(SnackBarController::instance().text(), message);
    }
    void seedMarkers(const DocumentReference& track,
                     const std::vector<std::pair<double, QString>>& markers) {
        // Writes the markers straight to the store, without the app's interface. One batch makes
        // them appear together.
        tc::WriteBatch batch;
        for (const auto& [seconds, note] : markers) {
            // Two time fields are written: the exact one and one in whole seconds. A marker at 1.5
            // s is stored as 1.5 and, rounded, as 2.
            batch.set(
                tc::MarkersRecord::createDoc(track),
                tc::createMarkersRecordData({.timelineLocationInSeconds = std::llround(seconds),
                                             .noteAsMarkdown = note,
                                             .updatedAt = tc::Timestamp::now(),
                                             .ownerRef = me(),
                                             .isDeleted = false,
                                             .timelineLocationInSecondsAsDouble = seconds,
                                             .createdBy = me(),
                                             .updatedBy = me()}));
        }
        QVERIFY(commit(std::move(batch)));
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
        QVERIFY(m_out.isValid());
    }
    // Brings back a known state before each test: no recorded warnings, no message on show, a
    // picker with no answers queued.
    void init() {
        qmlWarnings.clear();
        SnackBarController::instance().clear();
        m_dialogs = std::make_shared<tc::testing::ScriptedMarkerFilePicker>();
        // The old registration goes before the new one is added, and the services are in place
        // before the session starts the app that uses them.
        tc::ServiceLocator::instance().remove<tc::ui::MarkerTransferServices>();
        tc::ServiceLocator::instance().add(std::make_shared<tc::ui::MarkerTransferServices>(
            tc::ui::MarkerTransferServices{m_dialogs}));
        m_session = std::make_unique<UploadSession>();
        QVERIFY(s().start());
    }
    void cleanup() {
        // A transfer still running works with the session's store and window, so it must end
        // before the session is destroyed.
        QTRY_VERIFY(!tc::ui::MarkerTransfer::instance().busy());
        m_session.reset();
        tc::ServiceLocator::instance().remove<tc::ui::MarkerTransferServices>();
        // Checked after the session is gone, so warnings from taking down the app's screens count
        // too.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void theRowMenuExportsEveryFormatAndImportsFiles() {
        const QString take = s().audioFile(QStringLiteral("Take 1.wav"), 3);
        const auto track = upload(take, QStringLiteral("Take 1"), 3);
        QVERIFY(track);
        closeDialog();
        // Three seconds at 22050 are frames 0 to 66149. The last one is at 66149 / 22050 s, which
        // the label file writes as 2.999955.
        const double last = (3.0 * kRate - 1) / kRate;
        // The middle note holds a tab, a line break and double quotes, which have a meaning of
        // their own in the text formats; the exports below show how each format deals with them.
        seedMarkers(*track,
                    {{0.0, QStringLiteral("Count-in")},
                     {1.5, QStringLiteral("**Chorus**\tlouder\nsecond line, \"quoted\"")},
                     {last, QStringLiteral("Last sample")}});
        // Compared again after the WAV export, which must write a new file and leave the uploaded
        // one as it was.
        const QByteArray original = hashOf(take);

        // Labels: one line per marker, in time order.
        m_dialogs->answer(out(QStringLiteral("take")));
        // The dialog answered "take" without a suffix; the message and the file show that the app
        // added ".txt".
        chooseInRowMenu(*track, QStringLiteral("exportLabelsItem"));
        expectMessage(QStringLiteral("Exported 3 markers to take.txt."));
        QCOMPARE(m_dialogs->requests().back().suggestedName, QStringLiteral("Take 1.txt"));
        // A label holds the start and end of a region; a marker is a point, so both are the same.
        // Only the note's first line is written, its tab turned into a space, as a tab would start
        // another field.
        QCOMPARE(contentOf(out(QStringLiteral("take.txt"))),
                 QByteArray("0.000000\t0.000000\tCount-in\n"
                            "1.500000\t1.500000\t**Chorus** louder\n") +
                     QStringLiteral("%1\t%1\tLast sample\n").arg(last, 0, 'f', 6).toUtf8());

        // CUE sheet and CSV.
        m_dialogs->answer(out(QStringLiteral("take.cue")));
        chooseInRowMenu(*track, QStringLiteral("exportCueSheetItem"));
        expectMessage(QStringLiteral("Exported 3 markers to take.cue."));
        const QString cue = QString::fromUtf8(contentOf(out(QStringLiteral("take.cue"))));
        QVERIFY2(cue.contains(QStringLiteral("FILE \"Take 1.wav\" WAVE\r\n")), qPrintable(cue));
        // CUE sheets count 75 frames to the second. 1.5 s is one second and 37.5 frames, rounded
        // up to 38, which gives 00:01:38.
        QVERIFY(
            cue.contains(QStringLiteral("  TRACK 02 AUDIO\r\n    TITLE \"**Chorus** louder\"\r\n"
                                        "    INDEX 01 00:01:38\r\n")));
        m_dialogs->answer(out(QStringLiteral("take.csv")));
        chooseInRowMenu(*track, QStringLiteral("exportCsvItem"));
        expectMessage(QStringLiteral("Exported 3 markers to take.csv."));
        // The Name column has the shortened first line, while Note keeps the full text. That field
        // is quoted because it contains a line break and quotes, and the quotes inside it are
        // doubled.
        QVERIFY(
            contentOf(out(QStringLiteral("take.csv")))
                .contains("2,**Chorus** louder,0:01.500,0:01.500,0:00.000,\"**Chorus**\tlouder\n"
                          "second line, \"\"quoted\"\"\"\r\n"));

        // The WAV copy: the markers as cue points on their samples; the
        // uploaded file is untouched.
        m_dialogs->answer(out(QStringLiteral("take with markers.wav")));
        chooseInRowMenu(*track, QStringLiteral("exportWavItem"));
        expectMessage(QStringLiteral("Exported 3 markers to take with markers.wav."));
        QCOMPARE(hashOf(take), original);
        QFile copy(out(QStringLiteral("take with markers.wav")));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Read back with the app's own WAV reader, which gives seconds; multiplied by the rate and
        // rounded they are frames again.
        const auto cues = tc::markers::readWavMarkers(copy);
        QVERIFY(cues.ok());
        QList<qint64> frames;
        for (const auto& marker : cues->markers)
            frames << std::llround(marker.seconds * kRate);
        // 0 s, 1.5 s and the last sample are frames 0, 33075 and 66149.
        QCOMPARE(frames, (QList<qint64>{0, kRate * 3 / 2, 3 * kRate - 1}));
        // Unlike the label file, the WAV copy keeps the tab and the second line.
        QCOMPARE(cues->markers[1].note,
                 QStringLiteral("**Chorus**\tlouder\nsecond line, \"quoted\""));

        // Importing a CSV file adds its markers as dots on the row.
        const QString csv =
            s().textFile(QStringLiteral("from the DAW.csv"),
                         "#,Name,Start,End,Length,Note\r\n"
                         "1,Bridge,0:02.250,0:02.750,0:00.500,\"Bridge, softer\"\r\n"
                         "2,Outro,0:02.900,0:02.900,0:00.000,\r\n");
        // The first row has a note as well as a name, and a length; the second has a name alone.
        m_dialogs->answer(csv);
        chooseInRowMenu(*track, QStringLiteral("importMarkersItem"));
        expectMessage(QStringLiteral("Added 2 markers from from the DAW.csv."));
        // The import asked for a file to open, not for one to save.
        QVERIFY(!m_dialogs->requests().back().save);
        auto stored = storedMarkers(*track);
        QCOMPARE(stored.size(), 5u);
        // By time the two new markers come third and fourth, before the seeded one on the last
        // sample. The note is preferred to the name, the name stands in where the note is empty,
        // and a region becomes a marker at its start.
        QCOMPARE(stored[2], (std::pair<double, QString>{2.25, QStringLiteral("Bridge, softer")}));
        QCOMPARE(stored[3], (std::pair<double, QString>{2.9, QStringLiteral("Outro")}));
        QTRY_COMPARE(dotsOn(*track), 5);

        // A file in another encoding is refused, in the error colour, and
        // adds nothing; a cancelled dialog ends without a word.
        const QString latin1 =
            s().textFile(QStringLiteral("old labels.txt"), "1.0\t1.0\tCaf\xe9\n");
        // In Latin-1 the byte E9 is an accented e. In UTF-8 it opens a three-byte sequence, which
        // the line break after it cannot continue, so the text is invalid.
        m_dialogs->answer(latin1);
        chooseInRowMenu(*track, QStringLiteral("importMarkersItem"));
        expectMessage(QStringLiteral("Nothing was imported from old labels.txt: The file is not "
                                     "UTF-8 text: line 1 holds bytes of another encoding. Save it "
                                     "as UTF-8 and try again."));
        QCOMPARE(SnackBarController::instance().backgroundColor(),
                 tc::ui::LoomkitTheme::instance().error());
        const QString pastTheEnd =
            s().textFile(QStringLiteral("late.txt"), "2.0\t2.0\tok\n9.0\t9.0\tlate\n");
        // The first line is a valid marker and the second lies past the 3 s of the track. The
        // import is all or nothing: the count checked below is still 5.
        m_dialogs->answer(pastTheEnd);
        chooseInRowMenu(*track, QStringLiteral("importMarkersItem"));
        expectMessage(QStringLiteral("Nothing was imported from late.txt: The marker on line 2 is "
                                     "at 0:09.000, past the end of the track (0:03.000)."));
        // The serial number tells whether anything was shown since, which the text could not if
        // the same message came up twice.
        const int shown = SnackBarController::instance().serial();
        m_dialogs->answerCancel();
        chooseInRowMenu(*track, QStringLiteral("importMarkersItem"));
        QTRY_VERIFY(!tc::ui::MarkerTransfer::instance().busy());
        // The absence of a message cannot be waited for, so a late one gets 100 ms to appear.
        QTest::qWait(100);
        QCOMPARE(SnackBarController::instance().serial(), shown);
        // Three seeded and two imported markers: the two refused files and the cancelled dialog
        // left nothing behind.
        QCOMPARE(storedMarkers(*track).size(), 5u);

        // A right click on the row opens the same menu, where it was made.
        QQuickItem* area = findItem(row(*track), QStringLiteral("trackPlayerArea"));
        QVERIFY(area);
        // Mouse events go to the window, so a point inside the row's player area is converted to
        // scene coordinates first.
        const QPoint at = area->mapToScene(QPointF(200, 30)).toPoint();
        QTest::mouseClick(app().window(), Qt::RightButton, {}, at);
        QVERIFY(app().waitForVisible(QStringLiteral("exportCueSheetItem")));
        QQuickItem* first = app().find(QStringLiteral("exportLabelsItem"));
        // The menu's left edge lies within 20 pixels of the click, so it opened at the pointer.
        QVERIFY(std::abs(first->mapToScene(QPointF()).x() - at.x()) < 20);
        QTest::keyClick(app().window(), Qt::Key_Escape);
        QTRY_VERIFY(!app().find(QStringLiteral("exportCueSheetItem")));
    }

    void theEditTrackDialogExportsAndImports() {
        const auto track =
            upload(s().audioFile(QStringLiteral("Take 2.wav"), 2), QStringLiteral("Take 2"), 2);
        QVERIFY(track);
        closeDialog();
        seedMarkers(*track, {{0.75, QStringLiteral("Snare too loud")}});
        // A double click on the row's player area is what opens the edit-track dialog.
        main_screen::doubleClick(app().window(),
                                 findItem(row(*track), QStringLiteral("trackPlayerArea")));
        QVERIFY(app().waitForVisible(QStringLiteral("editTrackExportMarkersButton")));
        QVERIFY(main_screen::framesDrawn(app().window()));

        m_dialogs->answer(out(QStringLiteral("take 2.csv")));
        app().click(QStringLiteral("editTrackExportMarkersButton"));
        QVERIFY(app().waitForVisible(QStringLiteral("exportCsvItem")));
        // The menu behind this button holds the export formats alone, since the dialog has a
        // separate button for importing.
        QVERIFY(!app().find(QStringLiteral("importMarkersItem")));
        QVERIFY(app().find(QStringLiteral("exportWavItem")));
        QVERIFY(main_screen::framesDrawn(app().window()));
        app().click(QStringLiteral("exportCsvItem"));
        expectMessage(QStringLiteral("Exported 1 marker to take 2.csv."));
        // A note of one plain line is both name and note, and needs no quotes.
        QCOMPARE(contentOf(out(QStringLiteral("take 2.csv"))),
                 QByteArray("#,Name,Start,End,Length,Note\r\n"
                            "1,Snare too loud,0:00.750,0:00.750,0:00.000,Snare too loud\r\n"));

        m_dialogs->answer(s().textFile(QStringLiteral("edits.txt"), "1.250000\t1.750000\tFill\n"));
        // The label is a region from 1.25 to 1.75 s and its start becomes the marker's time. Being
        // later than the seeded one at 0.75 s, it is the last of the sorted list.
        app().click(QStringLiteral("editTrackImportMarkersButton"));
        expectMessage(QStringLiteral("Added 1 marker from edits.txt."));
        QCOMPARE(storedMarkers(*track).back(),
                 (std::pair<double, QString>{1.25, QStringLiteral("Fill")}));
        // The dialog is still there to rename or close.
        QVERIFY(app().find(QStringLiteral("editTrackWidget")));
    }

    void thePlaylistHeaderExportsItAsADjLibrary() {
        // The space and the "#" in the file name have to be escaped in the exported location; a
        // bare "#" would begin the fragment of a URL.
        const QString take = s().audioFile(QStringLiteral("My Take #1.wav"), 2);
        const auto track = upload(take, QStringLiteral("My Take #1"), 2);
        QVERIFY(track);
        closeDialog();
        // The first note contains characters that XML must escape, the second marker has no note.
        // Both must come back unchanged from the parser.
        seedMarkers(*track, {{0.5, QStringLiteral("Drop <here> & \"now\"")}, {1.0, QString()}});

        m_dialogs->answer(out(QStringLiteral("Takes.xml")));
        app().click(QStringLiteral("exportPlaylistButton"));
        // The playlist also holds the track "Old", which has no markers: two tracks, but the
        // markers of one.
        expectMessage(QStringLiteral("Exported 2 tracks with 2 markers to Takes.xml."));
        QCOMPARE(m_dialogs->requests().back().suggestedName, QStringLiteral("Takes.xml"));

        QXmlStreamReader xml(contentOf(out(QStringLiteral("Takes.xml"))));
        QStringList tracks;
        QStringList locations;
        QStringList marks;
        QString playlist;
        while (!xml.atEnd()) {
            // Names and positions are stored in attributes, so looking at the start elements is
            // enough.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = xml.attributes();
            // A TRACK element without a TrackID is passed over, so the two lists gather just the
            // elements that describe a track.
            if (xml.name() == QLatin1String("TRACK") && a.hasAttribute(QStringLiteral("TrackID"))) {
                tracks << a.value(QStringLiteral("Name")).toString();
                locations << a.value(QStringLiteral("Location")).toString();
            } else if (xml.name() == QLatin1String("POSITION_MARK")) {
                marks << a.value(QStringLiteral("Name")).toString() + u'@' +
                             a.value(QStringLiteral("Start")).toString();
            } else if (xml.name() == QLatin1String("NODE") &&
                       a.value(QStringLiteral("Type")) == QLatin1String("1")) {
                playlist = a.value(QStringLiteral("Name")).toString();
            }
        }
        // atEnd() is also true after a parse error, so the loop alone would accept a broken file;
        // the error has to be asked for afterwards.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(playlist, QStringLiteral("Takes"));
        QCOMPARE(tracks, (QStringList{QStringLiteral("My Take #1"), QStringLiteral("Old")}));
        // The upload's own file is on this machine; "Old"'s is not.
        QCOMPARE(locations,
                 (QStringList{QStringLiteral("file://localhost") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(take, "/")),
                              QString()}));
        // The expected value above is computed with Qt's encoder; this compares with a literal, so
        // the escaping does not rest on that function alone.
        QVERIFY(locations[0].endsWith(QLatin1String("/My%20Take%20%231.wav")));
        // Each entry is the marker's name, "@" and its start with three decimals. The marker
        // without a note keeps its place under an empty name.
        QCOMPARE(
            marks,
            (QStringList{QStringLiteral("Drop <here> & \"now\"@0.500"), QStringLiteral("@1.000")}));
    }

    // The app's own marker file dialog (the toolkit's, here, as on a desktop
    // without one): it offers the track's name, and saves under the name
    // typed into it.
    void theSystemSaveDialogSavesUnderTheTypedName() {
        const auto track =
            upload(s().audioFile(QStringLiteral("Take 3.wav"), 1), QStringLiteral("Take 3"), 1);
        QVERIFY(track);
        closeDialog();
        seedMarkers(*track, {{0.5, QStringLiteral("Half")}});
        auto system = std::make_shared<tc::ui::SystemMarkerFilePicker>();
        // The dialog opens in the last folder used, which is set to the output folder here. The
        // name typed later has no folder in it and so lands there.
        if (tc::PreferencesStore* prefs = tc::LKAppState::instance().preferences())
            QVERIFY(prefs->setString(tc::prefkeys::kLastMarkerFolder, m_out.path()));
        // Replaces the scripted picker from init() in the services already registered; cleanup()
        // removes them, so the next test starts with a scripted one again.
        tc::ServiceLocator::instance().find<tc::ui::MarkerTransferServices>()->picker = system;
        chooseInRowMenu(*track, QStringLiteral("exportLabelsItem"));
        QTRY_VERIFY(system->openDialog());
        QVERIFY(app().waitForVisible(QStringLiteral("fileNameTextField")));
        QQuickItem* name = app().find(QStringLiteral("fileNameTextField"));
        // The suggestion is the track's name with the suffix of the chosen format.
        QCOMPARE(name->property("text").toString(), QStringLiteral("Take 3.txt"));
        QVERIFY(main_screen::framesDrawn(app().window()));
        // The keys below are sent to the window, which passes them to the item with focus; without
        // focus in the field the name would go elsewhere.
        name->forceActiveFocus();
        QTRY_VERIFY(name->hasActiveFocus());
        // Selects the suggested name, so that the first typed character replaces it.
        QTest::keyClick(app().window(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : QStringLiteral("typed.txt"))
            QTest::keyClick(app().window(), c.toLatin1());
        // Its "Save" button.
        QQuickItem* save = nullptr;
        // The toolkit builds this button, so it is found by its type and caption, not by an object
        // name. Hidden branches are left out and the walk stops at the first match.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item || !item->isVisible() || save)
                return;
            if (item->inherits("QQuickAbstractButton") &&
                item->property("text").toString() == QStringLiteral("Save"))
                save = item;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(app().window()->contentItem());
        QVERIFY(save);
        app().click(save);
        expectMessage(QStringLiteral("Exported 1 marker to typed.txt."));
        QCOMPARE(contentOf(out(QStringLiteral("typed.txt"))),
                 QByteArray("0.500000\t0.500000\tHalf\n"));
        // The next dialog opens where this one saved.
        QCOMPARE(system->startFolder(), m_out.path());
    }

    void anUploadedWavOffersItsOwnMarkers_data() {
        // The empty strings steer the test. An empty offer means that nothing may be offered; an
        // offer with an empty press is a notice without an add button; a press with an empty
        // outcome makes the offer disappear.
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("playable"); // the player reads the file
        using namespace tc::testing;
        QByteArray labels;
        std::vector<CuePoint> points;
        // Twelve points an eighth of a second apart. 22050 / 8 is an integer division giving 2756,
        // so they sit on frames 0, 2756 and so on up to 30316, well inside the two seconds of
        // audio. Ids count from 1 and tie each label to its point.
        for (quint32 i = 1; i <= 12; ++i) {
            points.push_back({i, (i - 1) * (kRate / 8)});
            labels += adtlEntry("labl", i, QStringLiteral("Cue %1").arg(i).toUtf8());
        }
        // The third point has a label and a note; the test expects the note as the marker's text.
        labels += adtlEntry("note", 3, "Cue 3\nwith a note");
        const QByteArray cues = cueChunk(points) + adtlList(labels);
        QTest::addRow("accepted") << cues << QStringLiteral("Add the file's 12 markers?")
                                  << QStringLiteral("markerImportOfferAddButton")
                                  << QStringLiteral("Added the file's 12 markers.") << 12 << true;
        QTest::addRow("put away") << cues << QStringLiteral("Add the file's 12 markers?")
                                  << QStringLiteral("markerImportOfferDismissButton") << QString()
                                  << 0 << true;
        // The chunk claims two points, 4 + 2 * 24 = 52 bytes, but the file ends after the count
        // and one point, 4 + 24 = 28. The player cannot read such a file either, so no length is
        // waited for.
        QTest::addRow("a cue chunk cut short")
            << chunk("cue ", le32(2) + QByteArray(24, '\0'), 4 + 48)
            << QStringLiteral("The file's markers cannot be read: The file's \"cue\" chunk is cut "
                              "short: it claims 52 bytes, the file holds 28 of them.")
            << QString() << QString() << 0 << false;
        QTest::addRow("no cue points")
            << QByteArray() << QString() << QString() << QString() << 0 << true;
    }

    void anUploadedWavOffersItsOwnMarkers() {
        QFETCH(QByteArray, extra);
        QFETCH(QString, offer);
        QFETCH(QString, press);
        QFETCH(QString, outcome);
        QFETCH(int, added);
        QFETCH(bool, playable);
        // Two seconds of mono silence with the row's chunks added. The session's file helper
        // writes bytes as given, so it serves for a WAV file as well.
        const QString file = s().textFile(QStringLiteral("Live take.wav"),
                                          tc::testing::silentWav(kRate, 1, 2 * kRate, extra));
        const auto track = upload(file, QStringLiteral("Live take"), playable ? 2 : 0);
        QVERIFY(track);
        if (offer.isEmpty()) {
            // That no offer is made cannot be waited for, so one that comes late gets 300 ms to
            // show itself.
            QTest::qWait(300);
            QVERIFY(!app().find(QStringLiteral("markerImportOfferText")));
            return;
        }
        QTRY_COMPARE(s().textOf(QStringLiteral("markerImportOfferText")), offer);
        // The add button has to be there exactly when the row has something to press; the notice
        // about an unreadable chunk comes without it.
        QCOMPARE(app().find(QStringLiteral("markerImportOfferAddButton")) != nullptr,
                 !press.isEmpty());
        if (!press.isEmpty()) {
            app().click(press);
            if (outcome.isEmpty())
                QTRY_VERIFY(!app().find(QStringLiteral("markerImportOffer")));
            else
                QTRY_COMPARE(s().textOf(QStringLiteral("markerImportOfferText")), outcome);
        }
        const auto stored = storedMarkers(*track);
        // Showing the offer stores nothing: the row that dismisses it and the one with the damaged
        // chunk both end with no markers.
        QCOMPARE(static_cast<int>(stored.size()), added);
        if (added > 0) {
            QCOMPARE(stored[0], (std::pair<double, QString>{0.0, QStringLiteral("Cue 1")}));
            QCOMPARE(stored[2].second, QStringLiteral("Cue 3\nwith a note"));
            // The twelfth point is on frame 11 * 2756 = 30316, which is 1.374875 s. The
            // parentheses matter: they keep the integer division with which the points were made,
            // where plain eighths would give 1.375 s.
            QCOMPARE(stored[11].first, 11.0 * (kRate / 8) / kRate);
            closeDialog();
            // The upload dialog is closed first, so that the track's row can be looked at; the
            // dots follow the stored markers with a delay, hence the wait.
            QTRY_COMPARE(dotsOn(*track), 12);
        }
    }
};

int main(int argc, char** argv) {
    // The audio server comes before any audio client of this process: the
    // rows' players read the takes' lengths through it.
    tc::test::PulseAudioServer server;
    QString noServer;
    // The session reads this flag, so it is set before the first one is created.
    UploadSession::s_hasAudioServer = server.start(&noServer);
    // A missing server is reported and the tests run all the same; the line in the log helps to
    // explain a later wait for a take's length that fails.
    if (!UploadSession::s_hasAudioServer)
        qWarning().noquote() << "no audio server:" << noServer;
    QGuiApplication application(argc, argv);
    MarkersInAppTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_markers_in_app.moc"
