// The "Upload Tracks" dialog and the inline uploader in the real app: files
// come from a scripted picker or are dropped from the file manager, are
// copied into the app's object storage (or the hosted storage on the
// loopback server) and become tracks of the selected playlist.

#include "core/app/service_locator.h"
#include "hosted/storage/hosted_object_storage.h"
#include "library_seed.h"
#include "nav/lk_router.h"
#include "pulse_audio_server.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"
#include "support/fixed_token_source.h"
#include "support/loopback_storage_server.h"
#include "theme/loomkit_theme.h"
#include "upload/upload_services.h"
#include "upload/upload_tracks_inline_model.h"
#include "upload_session.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

// Registers the statically linked QML module; without this reference the linker may leave the
// plugin out, and importing the module fails when the app loads its QML. The macro declares a
// function by name, so it stays at global scope, outside the namespace below.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::ui::LoomkitTheme;
using tc::ui::SnackBarController;

namespace {

// main() hands its address to the audio server's start(), before any test exists. It is read in
// one place, the skip message of the test that needs sound, so a skipped run says why.
QString pulseProblem;

// The files in the app's object storage (the uploaded copies).
QStringList storedObjects(UploadSession& session) {
    QStringList names;
    // Walks the tree recursively and lists plain files, so the folders between a user and an
    // object do not count. A tree that does not exist yet yields an empty list, not an error. The
    // paths come in no fixed order, which is why the tests look at the number of them and not at
    // their sequence.
    QDirIterator it(QDir(session.app().dataDir()).filePath(QStringLiteral("data/storage/users")),
                    QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    return names;
}

// For checks where the set of names matters and their order does not. The list is taken by value,
// so the caller's copy keeps its order. The expected list has to be written in sorted order too,
// since only one side passes through here.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// A folder of takes for the app's own file dialog: a sub-folder, four audio
// files and a text file (not listed).
QString takesFolder(UploadSession& s) {
    // Created out of alphabetical order on purpose of the listing check: Bridge, Chorus, Intro,
    // Verse in the dialog cannot simply mirror the order of creation. The second argument is the
    // length in seconds, kept short as nothing here depends on it.
    for (const char* name : {"Verse.wav", "Bridge.wav", "Chorus.wav", "Intro.wav"})
        s.audioFile(QStringLiteral("takes/") + QLatin1String(name), 0.5);
    s.textFile(QStringLiteral("takes/notes.txt"));
    // Brings the sub-folder "old" into being. It must show up as a row but never as a chosen file,
    // which the Ctrl+A case relies on.
    s.audioFile(QStringLiteral("takes/old/Older.wav"), 0.5);
    return s.folder(QStringLiteral("takes"));
}

// One gesture in the file dialog: "click NAME", "ctrl NAME", "shift NAME",
// "ctrl+shift NAME", or "key ctrl+a", "key shift+down", "key down".
void perform(UploadSession& s, const QString& gesture) {
    // Splits at the first space only: the first word is the action and the rest, spaces included,
    // is the target. "ctrl+shift Intro.wav" gives how = "ctrl+shift" and what = "Intro.wav"; "key
    // shift+down" gives "key" and "shift+down".
    const QString how = gesture.section(QLatin1Char(' '), 0, 0);
    const QString what = gesture.section(QLatin1Char(' '), 1);
    if (how == QStringLiteral("key")) {
        Qt::KeyboardModifiers modifiers;
        // A key gesture takes one modifier at most, because both prefixes are tested at the start
        // of the text.
        if (what.startsWith(QStringLiteral("ctrl+")))
            modifiers |= Qt::ControlModifier;
        if (what.startsWith(QStringLiteral("shift+")))
            modifiers |= Qt::ShiftModifier;
        // The part after the last plus sign: "shift+down" gives "down", and a plain "down" without
        // a plus comes back whole.
        const QString key = what.section(QLatin1Char('+'), -1);
        // Up is the fall-through: a name other than "a" or "down" sends the Up key without
        // complaint, so a new key name needs its own branch here.
        const Qt::Key code = key == QStringLiteral("a")      ? Qt::Key_A
                             : key == QStringLiteral("down") ? Qt::Key_Down
                                                             : Qt::Key_Up;
        // The key goes to the window, which passes it to whichever item holds the focus. The
        // gesture lists therefore begin with a click on a row, which also sets the row that a
        // range starts from.
        QTest::keyClick(s.app().window(), code, modifiers);
        return;
    }
    Qt::KeyboardModifiers modifiers;
    // A substring test, so that "ctrl+shift" sets both modifiers, while "click" contains neither
    // word and leaves a plain click.
    if (how.contains(QStringLiteral("ctrl")))
        modifiers |= Qt::ControlModifier;
    if (how.contains(QStringLiteral("shift")))
        modifiers |= Qt::ShiftModifier;
    s.clickFileDialogRow(what, modifiers);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in "_data"
// supplies the rows for the slot of the same name. Each test builds its own UploadSession as a
// local, so the app and its files start fresh; what outlives a test is the process-wide state that
// init() resets.
class UploadDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The style has to be set before the first QML that imports Qt Quick Controls is loaded,
        // so it happens once here and not in the tests, where a session may already have loaded
        // its controls.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }
    // Runs before every test and every data row. The recorder and the snack bar are shared by the
    // whole process: the row that ends with "Not audio files: notes.txt" on show is followed by
    // one that requires no snack bar at all, and would fail it without this reset.
    void init() {
        qmlWarnings.clear();
        SnackBarController::instance().clear();
    }
    // A QML warning fails a test even when its own checks passed. By now the test's local session
    // has been destroyed, so warnings raised while the app shuts down count as well.
    void cleanup() {
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void threeFilesCountUpAndBecomeTheFirstTracks() {
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        QCOMPARE(s.textOf(QStringLiteral("uploadDialogTitle")), QStringLiteral("Upload Tracks"));
        QCOMPARE(s.textOf(QStringLiteral("uploadListEmptyText")),
                 QStringLiteral("Please select files for upload"));
        QCOMPARE(s.textOf(QStringLiteral("uploadDropHint")),
                 QStringLiteral("Drag & drop or upload audio files."));
        // Looks for absence: the counter and the clear button are not in the dialog until
        // something has been selected, whereas the close button is there from the start.
        QVERIFY(!s.app().find(QStringLiteral("uploadCounter")));
        QVERIFY(!s.app().find(QStringLiteral("clearUploadHistoryButton")));
        QVERIFY(s.app().find(QStringLiteral("uploadDialogCloseButton")));

        // The picker's answer is scripted before the click, because the click is what asks for it.
        // "Intro.Take2.wav" has two dots to pin down the naming rule: its card shows the full file
        // name, while its track is called "Intro", cut at the first dot.
        s.picker().answerPaths({s.audioFile(QStringLiteral("Intro.Take2.wav")),
                                s.audioFile(QStringLiteral("Verse.wav")),
                                s.audioFile(QStringLiteral("Outro.wav"))});
        s.app().click(QStringLiteral("selectFilesButton"));
        // Polls while the event loop runs. The counter reaching its total is the point the next
        // checks hang on: they do not wait, so the close button must be back and the progress bars
        // gone by the same moment.
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 3 of 3"));
        // One entry in the list means the picker was asked once; the entry holds the extensions it
        // was asked to filter by, in this order.
        QCOMPARE(s.picker().requests(),
                 (QList<QStringList>{
                     {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac")}}));
        QVERIFY(s.app().find(QStringLiteral("uploadDialogCloseButton")));
        QVERIFY(!s.app().find(QStringLiteral("uploadListEmptyText")));
        QVERIFY(!s.app().find(QStringLiteral("uploadCardProgress")));
        // Latest first: the last file of the selection started last.
        QCOMPARE(s.texts(QStringLiteral("uploadCardName")),
                 (QStringList{QStringLiteral("Outro.wav"),
                              QStringLiteral("Verse.wav"),
                              QStringLiteral("Intro.Take2.wav")}));
        // Tracks are waited for separately from the counter. Four is the three uploads plus "Old",
        // the track the playlist starts with. New tracks go above it, and the first three are
        // compared sorted so that their order among themselves does not matter here.
        QTRY_COMPARE(s.trackNames().size(), 4);
        QCOMPARE(sorted(s.trackNames().mid(0, 3)),
                 (QStringList{
                     QStringLiteral("Intro"), QStringLiteral("Outro"), QStringLiteral("Verse")}));
        QCOMPARE(s.trackNames().last(), QStringLiteral("Old"));
        QCOMPARE(storedObjects(s).size(), 3);
    }

    // A file whose audio is already in a track says where, on its card; the
    // selection asks once for its matches, and the answer is for all of
    // them.
    void duplicatesAreAskedAboutOnce_data() {
        QTest::addColumn<bool>("uploadAnyway");
        QTest::newRow("skip") << false;
        QTest::newRow("upload anyway") << true;
    }
    void duplicatesAreAskedAboutOnce() {
        QFETCH(bool, uploadAnyway);
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        const QString take = s.audioFile(QStringLiteral("Take.wav"));
        s.picker().answerPaths({take});
        s.app().click(QStringLiteral("selectFilesButton"));
        // The first take must be a track before its copies are offered, since the match is made
        // against existing tracks. Two tracks are "Old" and "Take".
        QTRY_COMPARE(s.trackNames().size(), 2);
        QVERIFY(s.texts(QStringLiteral("uploadDuplicateText")).isEmpty());

        // A renamed copy twice, and a recording of its own.
        const QString copy = QFileInfo(take).dir().filePath(QStringLiteral("Take copy.wav"));
        const QString again = QFileInfo(take).dir().filePath(QStringLiteral("Take again.wav"));
        // A byte-for-byte copy under another name, so a match can only come from the content.
        // QFile::copy() refuses to overwrite and returns false, hence the check.
        QVERIFY(QFile::copy(take, copy));
        QVERIFY(QFile::copy(take, again));
        // The file without a match sits between the two copies, so the shared question has to skip
        // over it and still cover both.
        s.picker().answerPaths({copy, s.audioFile(QStringLiteral("Bridge.wav")), again});
        s.app().click(QStringLiteral("selectFilesButton"));
        // Both cards are expected to name the existing track "Take"; the second copy is not
        // reported as a duplicate of the first.
        const QString where = QStringLiteral("Already in Session › Takes as Take");
        QTRY_COMPARE(s.texts(QStringLiteral("uploadDuplicateText")), (QStringList{where, where}));
        // Two matches, yet one pair of buttons: the question is put on a single card and carries
        // the count for both.
        QCOMPARE(s.texts(QStringLiteral("uploadDuplicateSkip")).size(), 1);
        QCOMPARE(s.texts(QStringLiteral("uploadDuplicateUploadAnyway")).size(), 1);
        QCOMPARE(s.textOf(QStringLiteral("uploadDuplicateCount")),
                 QStringLiteral("For all 2 files"));
        // The other file goes on without waiting.
        QTRY_COMPARE(s.trackNames().size(), 3);
        // The three tracks are "Old", "Take" and "Bridge". The two copies are still waiting for an
        // answer at this point.
        QVERIFY(s.trackNames().contains(QStringLiteral("Bridge")));

        s.app().click(uploadAnyway ? QStringLiteral("uploadDuplicateUploadAnyway")
                                   : QStringLiteral("uploadDuplicateSkip"));
        QTRY_VERIFY(!s.app().find(QStringLiteral("uploadDuplicateSkip")));
        if (uploadAnyway) {
            // Five tracks are "Old", "Take", "Bridge" and the two copies. The counter says 4 of 4
            // because it leaves out "Old" and adds up both selections made in this dialog, 1 + 3.
            QTRY_COMPARE(s.trackNames().size(), 5);
            QVERIFY(s.texts(QStringLiteral("uploadDuplicateSkipped")).isEmpty());
            QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")),
                         QStringLiteral("Uploaded 4 of 4"));
        } else {
            QTRY_COMPARE(s.texts(QStringLiteral("uploadDuplicateSkipped")).size(), 2);
            // Waits for the batch to end before counting tracks; a count taken earlier could miss
            // a track that was still on its way.
            QTRY_VERIFY(!s.dialogModel()->isUploading());
            // Still "Old", "Take" and "Bridge". The two stored objects expected below are those of
            // "Take" and "Bridge"; the wait is needed as removing the skipped copies may finish
            // after the batch.
            QCOMPARE(s.trackNames().size(), 3);
            // Nothing of theirs is kept: the skipped copies went again.
            QTRY_COMPARE(storedObjects(s).size(), 2);
        }
    }

    // Cards added under the drop area leave the select button where it was:
    // the card hangs from the top margin and grows downwards.
    void theSelectButtonKeepsItsPlaceWhileCardsAreAdded() {
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        QQuickItem* button = s.app().find(QStringLiteral("selectFilesButton"));
        QVERIFY(button);
        // The top left corner in window coordinates, so a shift of any parent item would show up
        // as well. The pointer is used again after every batch, which requires the button item to
        // live on and not be created anew.
        const QPointF before = button->mapToScene(QPointF());
        QQuickItem* frame = s.app().find(QStringLiteral("uploadDialogCard"));
        QVERIFY(frame);
        // The card's rectangle while the list is empty, kept as the measure for the growth checks
        // at the end. Its top is to lie 50 below the window's edge and its centre on the window's
        // middle line.
        const QRectF opened(frame->mapToScene(QPointF()), frame->size());
        QCOMPARE(opened.top(), 50.0);
        QCOMPARE(opened.center().x(), s.app().window()->width() / 2.0);
        // Two batches of four under distinct names, "Take 0-0.wav" to "Take 1-3.wav". The counter
        // keeps adding up, so it is to read 4 of 4 after the first and 8 of 8 after the second;
        // arg() replaces both places marked %1.
        for (int batch = 0; batch < 2; ++batch) {
            QStringList paths;
            for (int i = 0; i < 4; ++i)
                paths << s.audioFile(QStringLiteral("Take %1-%2.wav").arg(batch).arg(i), 0.2);
            s.picker().answerPaths(paths);
            s.app().click(QStringLiteral("selectFilesButton"));
            QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")),
                         QStringLiteral("Uploaded %1 of %1").arg(4 * (batch + 1)));
            // The cards are waited for on their own, so that the button's position is compared
            // with the full number of cards in the list.
            QTRY_COMPARE(s.texts(QStringLiteral("uploadCardName")).size(), 4 * (batch + 1));
            QCOMPARE(button->mapToScene(QPointF()), before);
        }
        // Grown downwards, within the window's margin.
        QVERIFY(frame->height() > opened.height());
        QCOMPARE(frame->mapToScene(QPointF()).y(), opened.top());
        // The lower edge keeps the same margin of 50 as the top. The extra 0.5 allows for
        // fractions of a pixel: in a window 800 high, the card may end at 750.5 at most.
        QVERIFY(frame->mapToScene(QPointF(0, frame->height())).y() <=
                s.app().window()->height() - 50 + 0.5);
    }

    void aSecondSelectionDuringABatchRaisesTheTotal() {
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.gateUploads());
        QVERIFY(s.openDialog());
        // Closed before the click. The gate holds the uploads back, which keeps "Uploaded 0 of 3"
        // on the screen; with it open the batch might be over before the busy state could be
        // looked at.
        s.gate().close();
        s.picker().answerPaths({s.audioFile(QStringLiteral("A.wav"), 3),
                                s.audioFile(QStringLiteral("B.wav"), 3),
                                s.audioFile(QStringLiteral("C.wav"), 3)});
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 0 of 3"));
        QCOMPARE(s.textOf(QStringLiteral("uploadDropHint")), QStringLiteral("Uploading..."));
        QVERIFY(s.app().find(QStringLiteral("uploadSpinner")));
        QVERIFY(!s.app().find(QStringLiteral("selectFilesIcon")));
        QVERIFY(!s.app().find(QStringLiteral("uploadDialogCloseButton")));
        QCOMPARE(s.texts(QStringLiteral("uploadCardProgress")).size(), 3);
        // During a batch the clear button is present but disabled, and the model refuses the call
        // too by returning false. Both are checked because disabling the button alone would not
        // stop a direct call.
        QQuickItem* clear = s.app().find(QStringLiteral("clearUploadHistoryButton"));
        QVERIFY(clear);
        QVERIFY(!clear->isEnabled());
        QVERIFY(!s.dialogModel()->clearUploadHistory());

        s.picker().answerPaths(
            {s.audioFile(QStringLiteral("D.wav"), 3), s.audioFile(QStringLiteral("E.wav"), 3)});
        s.app().click(QStringLiteral("selectFilesButton"));
        // The second selection joins the running batch: 3 + 2 = 5, with nothing completed yet. The
        // uploads of the first selection are still held by the gate.
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 0 of 5"));

        s.gate().open();
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 5 of 5"));
        // The close button is back with the last completion.
        QVERIFY(s.app().find(QStringLiteral("uploadDialogCloseButton")));
        QVERIFY(s.app().find(QStringLiteral("clearUploadHistoryButton"))->isEnabled());
        // Five uploads and "Old". The names come from both selections, so neither pushed the other
        // out.
        QTRY_COMPARE(s.trackNames().size(), 6);
        QCOMPARE(sorted(s.trackNames().mid(0, 5)),
                 (QStringList{QStringLiteral("A"),
                              QStringLiteral("B"),
                              QStringLiteral("C"),
                              QStringLiteral("D"),
                              QStringLiteral("E")}));

        // The close button closes the dialog.
        s.app().click(QStringLiteral("uploadDialogCloseButton"));
        QTRY_VERIFY(!s.dialog());
    }

    void clearingResetsTheCounters() {
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        s.picker().answerPaths(
            {s.audioFile(QStringLiteral("One.wav")), s.audioFile(QStringLiteral("Two.wav"))});
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 2 of 2"));

        s.app().click(QStringLiteral("clearUploadHistoryButton"));
        QTRY_VERIFY(!s.app().find(QStringLiteral("uploadCounter")));
        QVERIFY(!s.app().find(QStringLiteral("clearUploadHistoryButton")));
        QVERIFY(s.app().find(QStringLiteral("uploadListEmptyText")));
        // The counters are read from the model as well as from the screen, because a hidden
        // counter alone would not prove that they went back to zero. The batch's upload index has
        // to restart with them.
        tc::ui::UploadTracksModel* model = s.dialogModel();
        QCOMPARE(model->uploadedFilesCount(), 0);
        QCOMPARE(model->filesToUploadCount(), 0);
        QCOMPARE(model->batch()->nextUploadIndex(), 0);

        // The next upload counts from zero again.
        s.picker().answerPaths({s.audioFile(QStringLiteral("Three.wav"))});
        s.app().click(QStringLiteral("selectFilesButton"));
        // Had the old counts survived the clearing, this would read 3 of 3. The list, too, is to
        // hold just the new card.
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 1 of 1"));
        QCOMPARE(s.texts(QStringLiteral("uploadCardName")),
                 QStringList{QStringLiteral("Three.wav")});
    }

    void anUnreadableFileFailsWhileTheOthersBecomeTracks() {
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        // A folder named like an audio file cannot be read as one.
        s.picker().answerPaths({s.audioFile(QStringLiteral("Good1.wav")),
                                s.folder(QStringLiteral("Broken.wav")),
                                s.audioFile(QStringLiteral("Good2.wav"))});
        s.app().click(QStringLiteral("selectFilesButton"));
        // A failed file stays in the total but not among the uploaded ones: three selected, two
        // uploaded, one failed. The batch goes on past the failure, which is the second of the
        // three files.
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")),
                     QStringLiteral("Uploaded 2 of 3, 1 failed"));
        QVERIFY(s.app().find(QStringLiteral("uploadDialogCloseButton")));

        // The message must name the file it is about, after the fixed "Failed: " prefix; the text
        // in between is left open. Taking the colour from the theme keeps the check valid if the
        // theme's error colour changes.
        const QStringList errors = s.texts(QStringLiteral("uploadCardError"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed: ")), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(QStringLiteral("Broken.wav")), qPrintable(errors.first()));
        QCOMPARE(s.app().find(QStringLiteral("uploadCardError"))->property("color").value<QColor>(),
                 LoomkitTheme::instance().error());
        // Only the failed card keeps its progress bar.
        QCOMPARE(s.texts(QStringLiteral("uploadCardProgress")).size(), 1);

        // Three tracks are the two good files and "Old". Two stored objects show that the failed
        // file left nothing behind.
        QTRY_COMPARE(s.trackNames().size(), 3);
        QCOMPARE(sorted(s.trackNames().mid(0, 2)),
                 (QStringList{QStringLiteral("Good1"), QStringLiteral("Good2")}));
        QCOMPARE(storedObjects(s).size(), 2);
    }

    // An empty file and one with a broken header among good ones: all four
    // are kept and become tracks, the two say why they cannot be played, and
    // the counter counts them as such from the moment it reaches the total.
    void filesThatCannotBePlayedAreKeptAndSaySo() {
        // Skipped, not failed, where main() could not start an audio server. The session is
        // created after this check, so a skipped run does not start the app.
        if (!UploadSession::s_hasAudioServer)
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + pulseProblem));
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        const QString corrupt = s.audioFile(QStringLiteral("Corrupt.wav"));
        {
            // Opening for reading and writing keeps the content, so the 44 bytes replace just the
            // WAV header and the sound data stays behind it: a file with a normal size but no
            // recognisable format. The inner block closes the file, which flushes the bytes before
            // the upload reads them.
            QFile file(corrupt);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(44, 'x'));
        }
        // The empty byte array makes a file of zero length whose name still ends in ".wav", so it
        // passes the check of the extension and is found out by its content.
        s.picker().answerPaths({s.audioFile(QStringLiteral("Good1.wav")),
                                s.textFile(QStringLiteral("Empty.wav"), QByteArray()),
                                corrupt,
                                s.audioFile(QStringLiteral("Good2.wav"))});
        s.app().click(QStringLiteral("selectFilesButton"));
        // Waits for the beginning of the text only, which would also match a counter without the
        // remark about playing. The comparison that follows does not wait, so the remark has to be
        // there as soon as the total is reached. The limit is 20 seconds in place of the usual
        // five.
        QTRY_VERIFY_WITH_TIMEOUT(
            s.textOf(QStringLiteral("uploadCounter")).startsWith(QStringLiteral("Uploaded 4 of 4")),
            20000);
        QCOMPARE(s.textOf(QStringLiteral("uploadCounter")),
                 QStringLiteral("Uploaded 4 of 4 \u00B7 2 cannot be played"));
        QCOMPARE(s.app().find(QStringLiteral("uploadCounter"))->property("color").value<QColor>(),
                 LoomkitTheme::instance().error());
        QVERIFY(s.app().find(QStringLiteral("uploadDialogCloseButton")));
        // Being unplayable is not a failure: these cards carry their own text, and no error text
        // appears.
        QVERIFY(s.texts(QStringLiteral("uploadCardError")).isEmpty());
        // Latest first: Good2, Corrupt, Empty, Good1.
        QCOMPARE(s.texts(QStringLiteral("uploadCardName")),
                 (QStringList{QStringLiteral("Good2.wav"),
                              QStringLiteral("Corrupt.wav"),
                              QStringLiteral("Empty.wav"),
                              QStringLiteral("Good1.wav")}));
        // Cards run from the latest to the first, so the corrupt file's reason precedes that of
        // the empty one, although the empty file was selected earlier.
        QCOMPARE(
            s.texts(QStringLiteral("uploadCardCannotPlay")),
            (QStringList{QStringLiteral("Uploaded, but it cannot be played: unsupported format"),
                         QStringLiteral("Uploaded, but it cannot be played: the file is empty")}));
        QTRY_COMPARE(s.trackNames().size(), 5);
        // Compared unsorted: tracks follow the order of the selection, the reverse of the cards,
        // and sit above "Old".
        QCOMPARE(s.trackNames(),
                 (QStringList{QStringLiteral("Good1"),
                              QStringLiteral("Empty"),
                              QStringLiteral("Corrupt"),
                              QStringLiteral("Good2"),
                              QStringLiteral("Old")}));
        QCOMPARE(storedObjects(s).size(), 4);
    }

    // The app's own file dialog (this platform offers no desktop dialog):
    // several files with Ctrl, Shift and Ctrl+A, in listing order; "Open"
    // uploads them, and their tracks list in that order.
    void theFileDialogChoosesSeveralFiles_data() {
        // The gestures are written in the small language that perform() reads. The chosen names
        // are track names, without extension, in the order the tracks must have afterwards.
        QTest::addColumn<QStringList>("gestures");
        QTest::addColumn<QStringList>("chosen");
        // Bridge is the start of the range and Intro its end, so Chorus between them is chosen
        // without being clicked.
        QTest::addRow("a click, then Shift+click")
            << QStringList{QStringLiteral("click Bridge.wav"), QStringLiteral("shift Intro.wav")}
            << QStringList{
                   QStringLiteral("Bridge"), QStringLiteral("Chorus"), QStringLiteral("Intro")};
        // Step by step the choice is Bridge; Bridge and Verse; Bridge, Intro and Verse; then the
        // second click on Bridge takes it out again and leaves Intro and Verse.
        QTest::addRow("Ctrl+click adds and removes")
            << QStringList{QStringLiteral("click Bridge.wav"),
                           QStringLiteral("ctrl Verse.wav"),
                           QStringLiteral("ctrl Intro.wav"),
                           QStringLiteral("ctrl Bridge.wav")}
            << QStringList{QStringLiteral("Intro"), QStringLiteral("Verse")};
        // The range starts at Verse, the row last clicked with Ctrl, and runs back to Intro.
        // Bridge stays from before. Chorus is missing from the result; it would be there if the
        // range still began at Bridge.
        QTest::addRow("Ctrl+Shift+click adds a range")
            << QStringList{QStringLiteral("click Bridge.wav"),
                           QStringLiteral("ctrl Verse.wav"),
                           QStringLiteral("ctrl+shift Intro.wav")}
            << QStringList{
                   QStringLiteral("Bridge"), QStringLiteral("Intro"), QStringLiteral("Verse")};
        // The listing has five rows but four names are expected: the folder "old" is left out.
        QTest::addRow("Ctrl+A chooses every file, no folder")
            << QStringList{QStringLiteral("click Intro.wav"), QStringLiteral("key ctrl+a")}
            << QStringList{QStringLiteral("Bridge"),
                           QStringLiteral("Chorus"),
                           QStringLiteral("Intro"),
                           QStringLiteral("Verse")};
        // Each Shift+Down moves the end of the range by one row while Bridge stays its start:
        // first Chorus is added, then Intro.
        QTest::addRow("Shift+Down stretches from a click")
            << QStringList{QStringLiteral("click Bridge.wav"),
                           QStringLiteral("key shift+down"),
                           QStringLiteral("key shift+down")}
            << QStringList{
                   QStringLiteral("Bridge"), QStringLiteral("Chorus"), QStringLiteral("Intro")};
    }
    void theFileDialogChoosesSeveralFiles() {
        QFETCH(QStringList, gestures);
        QFETCH(QStringList, chosen);
        UploadSession s;
        QVERIFY(s.start());
        // Replaces the scripted picker by the app's own file dialog, opening in the given folder.
        // This happens before the upload dialog is opened and asks for a file.
        s.useSystemPicker(takesFolder(s));
        QVERIFY(s.openDialog());
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_VERIFY(s.fileDialog());
        QCOMPARE(s.textOf(QStringLiteral("fileChooserFolder")),
                 QDir(s.folder(QStringLiteral("takes"))).absolutePath());
        // Gestures address rows by name, so the listing must be complete first. It shows the
        // folder ahead of the files, the files by name, and no "notes.txt".
        QTRY_COMPARE(s.fileDialogNames(),
                     (QStringList{QStringLiteral("old"),
                                  QStringLiteral("Bridge.wav"),
                                  QStringLiteral("Chorus.wav"),
                                  QStringLiteral("Intro.wav"),
                                  QStringLiteral("Verse.wav")}));
        for (const QString& gesture : std::as_const(gestures))
            perform(s, gesture);
        // Every row of the data chooses two files or more, so the plural form fits throughout; a
        // single file reads "1 file chosen".
        QCOMPARE(s.textOf(QStringLiteral("fileChooserHint")),
                 QStringLiteral("%1 files chosen").arg(chosen.size()));

        s.app().click(QStringLiteral("fileChooserOpenButton"));
        QTRY_VERIFY(!s.fileDialog());
        const QString done = QStringLiteral("Uploaded %1 of %1").arg(chosen.size());
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), done);
        QTRY_COMPARE(s.trackNames().size(), chosen.size() + 1);
        // Compared without sorting, as the order is the point: the Ctrl+click case picks Verse
        // before Intro and still expects Intro first. "Old" comes last, below the new tracks.
        QCOMPARE(s.trackNames(), chosen + QStringList{QStringLiteral("Old")});
    }

    // A file chosen in the dialog that vanishes before "Open": the dialog
    // answers that file (which then fails on its card), never another one.
    void aChosenFileThatVanishesBeforeOpenIsTheOneThatFails() {
        UploadSession s;
        QVERIFY(s.start());
        const QString folder = takesFolder(s);
        s.useSystemPicker(folder);
        QVERIFY(s.openDialog());
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_VERIFY(s.fileDialogRow(QStringLiteral("Chorus.wav")));
        s.clickFileDialogRow(QStringLiteral("Chorus.wav"));
        // Removed from the disk while it is chosen. The wait that follows makes sure the dialog
        // has noticed and dropped the row; the hint must still count one file, so the choice is
        // not tied to the row.
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("Chorus.wav"))));
        QTRY_VERIFY(!s.fileDialogRow(QStringLiteral("Chorus.wav")));
        QCOMPARE(s.textOf(QStringLiteral("fileChooserHint")), QStringLiteral("1 file chosen"));

        s.app().click(QStringLiteral("fileChooserOpenButton"));
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")),
                     QStringLiteral("Uploaded 0 of 1, 1 failed"));
        // After the removal another file has moved up into the vacated place in the list. The
        // card's name shows that the path was answered and not whatever now stands at that
        // position.
        QCOMPARE(s.texts(QStringLiteral("uploadCardName")),
                 QStringList{QStringLiteral("Chorus.wav")});
        const QStringList errors = s.texts(QStringLiteral("uploadCardError"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed: ")) &&
                     errors.first().contains(QStringLiteral("Chorus.wav")),
                 qPrintable(errors.first()));
        // That no track appears cannot be polled for, so a short fixed wait gives a wrong one time
        // to turn up before the list is compared.
        QTest::qWait(100);
        QCOMPARE(s.trackNames(), QStringList{QStringLiteral("Old")});
        QVERIFY(storedObjects(s).isEmpty());
    }

    // The folder of the last pick is kept with the preferences: after a
    // restart the dialog opens there again. Cancelling keeps it as it was.
    void theFileDialogOpensInTheLastFolderAfterARestart() {
        UploadSession s;
        QVERIFY(s.start());
        const QString folder = takesFolder(s);
        // Starts in the parent of "takes", so the pick happens in another folder than the one set
        // here. Only then does finding "takes" after the restart prove that the folder was
        // remembered.
        s.useSystemPicker(QFileInfo(folder).path());
        QVERIFY(s.openDialog());
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_VERIFY(s.fileDialogRow(QStringLiteral("takes")));
        // A double click enters the folder. The point lies 20 to the right of and 18 below the
        // row's top left corner, turned into window coordinates and whole pixels, as QTest expects
        // them.
        QTest::mouseDClick(
            s.app().window(),
            Qt::LeftButton,
            {},
            s.fileDialogRow(QStringLiteral("takes"))->mapToScene(QPointF(20, 18)).toPoint());
        QTRY_VERIFY(s.fileDialogRow(QStringLiteral("Verse.wav")));
        s.clickFileDialogRow(QStringLiteral("Verse.wav"));
        s.app().click(QStringLiteral("fileChooserOpenButton"));
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 1 of 1"));

        QVERIFY(s.restart());
        QVERIFY(s.openDialog());
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_VERIFY(s.fileDialog());
        // Checked before any navigation: the dialog is in "takes" although the session was set up
        // with its parent folder.
        QCOMPARE(s.textOf(QStringLiteral("fileChooserFolder")), QDir(folder).absolutePath());
        QTRY_VERIFY(s.fileDialogRow(QStringLiteral("Verse.wav")));
        // Backspace goes up; a cancelled pick remembers nothing.
        QTest::keyClick(s.app().window(), Qt::Key_Backspace);
        QTRY_COMPARE(s.textOf(QStringLiteral("fileChooserFolder")),
                     QFileInfo(folder).absolutePath());
        s.app().click(QStringLiteral("fileChooserCancelButton"));
        QTRY_VERIFY(!s.fileDialog());
        // Opened a second time to see what the cancelled pick left behind. The dialog was last
        // showing the parent folder, yet has to come up in "takes", the folder of the last
        // completed pick.
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_VERIFY(s.fileDialog());
        QCOMPARE(s.textOf(QStringLiteral("fileChooserFolder")), QDir(folder).absolutePath());
        // The first Escape may close the file dialog only; the upload dialog beneath has to stay
        // open, and without a counter, since nothing has been selected since the restart.
        QTest::keyClick(s.app().window(), Qt::Key_Escape);
        QTRY_VERIFY(!s.fileDialog());
        QVERIFY(s.dialog());
        QVERIFY(!s.app().find(QStringLiteral("uploadCounter")));
        // The keyboard is the upload dialog's again: Escape closes it.
        QTest::keyClick(s.app().window(), Qt::Key_Escape);
        QTRY_VERIFY(!s.dialog());
    }

    // The hosted storage (on the loopback server) refuses the second file
    // of a batch for a used-up quota: the others of that batch stop with
    // the reason on their cards, the track uploaded before stays.
    void aUsedUpQuotaStopsTheBatchWithItsReasonOnEveryCard() {
        // The server and the configuration below must use the same bucket name. Locals are
        // destroyed in reverse order, so the server and the network manager, which the storage
        // receives as a pointer, are declared ahead of the session that uploads through them.
        tc::testing::LoopbackStorageServer server(QStringLiteral("demo-test.appspot.com"));
        QVERIFY(server.listen());
        tc::testing::FixedTokenSource tokens;
        QNetworkAccessManager network;
        tc::hosted::HostedConfig config;
        config.storageBucket = QStringLiteral("demo-test.appspot.com");
        config.storageBaseUrl = server.baseUrl();
        tc::hosted::HostedStorageOptions options;
        // 256 << 10 is 262,144 bytes. The test sounds take about 44,100 bytes a second, so 30
        // seconds come to some 1,323,000 bytes, or 5.05 chunks, rounded up to six. A file thus
        // needs several requests and can be stopped partway.
        options.chunkSize = 256 << 10; // a 30 s take is six chunks
        auto storage =
            std::make_shared<tc::hosted::HostedObjectStorage>(config, tokens, &network, options);
        UploadSession s;
        QVERIFY(s.start());
        // Swapped in once the app is running and before the dialog is opened, so that the uploads
        // of this test go to the loopback server and not into the local object storage.
        tc::ServiceLocator::instance().get<tc::ui::UploadServices>().storage = storage;
        QVERIFY(s.openDialog());
        // Completed before the refusal is set up, so that there is an earlier upload which the
        // failing batch must leave alone.
        s.picker().answerPaths({s.audioFile(QStringLiteral("First.wav"))});
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 1 of 1"));

        // Counted from the requests already made: if the first file took n of them, request n + 2
        // is answered with status 402, the second request of the coming batch. A fixed number
        // would depend on how many requests the first file needed.
        server.failUploadRequest(server.uploadRequests() + 2, 402);
        s.picker().answerPaths({s.audioFile(QStringLiteral("A.wav"), 30),
                                s.audioFile(QStringLiteral("B.wav"), 30),
                                s.audioFile(QStringLiteral("C.wav"), 30)});
        s.app().click(QStringLiteral("selectFilesButton"));
        // The total of four spans both selections. The single refusal brings down the whole batch
        // of three, not just the file it hit.
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")),
                     QStringLiteral("Uploaded 1 of 4, 3 failed"));
        QStringList errors = s.texts(QStringLiteral("uploadCardError"));
        QCOMPARE(errors.size(), 3);
        // Two of the three cards say they were stopped, while the file that was refused reports
        // its own failure. The loop below then checks that the quota reason reaches all three, the
        // stopped ones included.
        const QStringList stopped = errors.filter(QStringLiteral("Failed: Stopped after "));
        QCOMPARE(stopped.size(), 2);
        for (const QString& text : std::as_const(errors)) {
            QVERIFY2(text.startsWith(QStringLiteral("Failed: ")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("(quota-exceeded)")), qPrintable(text));
        }
        QTRY_COMPARE(s.trackNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Old")}));
        // Stopped uploads must not leave their sessions open on the server. Closing them takes
        // further requests, hence the wait. The one object is the first file's.
        QTRY_COMPARE(server.openSessions(), 0);
        QCOMPARE(server.objectCount(), 1);
    }

    void escapeDuringABatchStillCreatesTheTracks() {
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.gateUploads());
        QVERIFY(s.openDialog());
        s.gate().close();
        s.picker().answerPaths({s.audioFile(QStringLiteral("Late1.wav"), 3),
                                s.audioFile(QStringLiteral("Late2.wav"), 3)});
        s.app().click(QStringLiteral("selectFilesButton"));
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), QStringLiteral("Uploaded 0 of 2"));

        // The gate is still closed, so the dialog goes away with both files unfinished. Escape
        // works here even though the close button is hidden during a batch.
        QTest::keyClick(s.app().window(), Qt::Key_Escape);
        QTRY_VERIFY(!s.dialog());
        s.gate().open();
        // Two late tracks and "Old": the uploads and the creation of tracks must not depend on the
        // dialog being alive.
        QTRY_COMPARE(s.trackNames().size(), 3);
        QCOMPARE(sorted(s.trackNames().mid(0, 2)),
                 (QStringList{QStringLiteral("Late1"), QStringLiteral("Late2")}));

        // The closed dialog's list went with it.
        QVERIFY(s.openDialog());
        QVERIFY(s.app().find(QStringLiteral("uploadListEmptyText")));
        QVERIFY(!s.app().find(QStringLiteral("uploadCounter")));
    }

    void escapeClosesAfterAClickInTheDialog_data() {
        // Each row names the item to click; what they share is that the click may move the
        // keyboard focus, after which Escape still has to reach the dialog.
        QTest::addColumn<QString>("clicked");
        QTest::addRow("the title") << QStringLiteral("uploadDialogTitle");
        QTest::addRow("the empty list") << QStringLiteral("uploadListEmptyText");
        QTest::addRow("the select button, then a cancelled picker")
            << QStringLiteral("selectFilesButton");
    }
    void escapeClosesAfterAClickInTheDialog() {
        QFETCH(QString, clicked);
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());
        // Scripted for every row, though just the one that clicks the select button gets as far as
        // the picker.
        s.picker().answerCancel();
        s.app().click(clicked);
        // A cancelled or empty selection leaves the dialog as it was.
        QTest::qWait(50);
        QVERIFY(s.app().find(QStringLiteral("uploadListEmptyText")));
        QVERIFY(!s.app().find(QStringLiteral("uploadCounter")));
        QTest::keyClick(s.app().window(), Qt::Key_Escape);
        QTRY_VERIFY(!s.dialog());
    }

    void filesFromTheFileManagerOrThePicker_data() {
        // How the columns work together: "dropOn" is unused when "picked" is true, an offered name
        // ending in a slash stands for a folder, "tracks" must be in sorted order, and an empty
        // "refusal" means that no message may appear.
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QString>("dropOn");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<QString>("refusal");

        // "Snare.MP3" has its extension in capitals and must be accepted all the same. The text
        // file is refused by name without holding up the other two.
        QTest::addRow("two audio files and a text file, dropped on the drop area")
            << false << QStringLiteral("uploadDropZone")
            << QStringList{QStringLiteral("Kick.wav"),
                           QStringLiteral("notes.txt"),
                           QStringLiteral("Snare.MP3")}
            << QStringList{QStringLiteral("Kick"), QStringLiteral("Snare")}
            << QStringLiteral("Not audio files: notes.txt");
        // Dropping on the title shows that files are accepted outside the marked drop area too.
        // The picture inside the folder is passed over silently, whereas a file of that kind
        // dropped by itself is reported.
        QTest::addRow("a folder, dropped on the dialog's title")
            << false << QStringLiteral("uploadDialogTitle") << QStringList{QStringLiteral("takes/")}
            << QStringList{QStringLiteral("Room"), QStringLiteral("Vocal")} << QString();
        QTest::addRow("other files only")
            << false << QStringLiteral("uploadDropZone")
            << QStringList{QStringLiteral("cover.jpg"), QStringLiteral("notes.txt")}
            << QStringList{} << QStringLiteral("Not audio files: cover.jpg, notes.txt");
        // A picker may return a name its filter should have excluded, so picked files go through
        // the same check as dropped ones.
        QTest::addRow("a picked name outside the filter")
            << true << QString()
            << QStringList{QStringLiteral("Bass.aac"), QStringLiteral("mix.flac")}
            << QStringList{QStringLiteral("Bass")} << QStringLiteral("Not audio files: mix.flac");
    }
    void filesFromTheFileManagerOrThePicker() {
        QFETCH(bool, picked);
        QFETCH(QString, dropOn);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, tracks);
        QFETCH(QString, refusal);
        UploadSession s;
        QVERIFY(s.start());
        QVERIFY(s.openDialog());

        QStringList paths;
        for (const QString& name : offered) {
            if (name.endsWith(QLatin1Char('/'))) {
                // Audio directly inside is taken; the rest of the folder is not.
                s.audioFile(name + QStringLiteral("Vocal.wav"));
                s.audioFile(name + QStringLiteral("Room.aac"));
                s.textFile(name + QStringLiteral("cover.jpg"));
                s.audioFile(name + QStringLiteral("old/Deeper.wav"));
                // Only the folder's own path is handed over; finding the sound files inside it is
                // left to the app. "Vocal.wav" and "Room.aac" are to be found, "Deeper.wav" one
                // level further down is not.
                paths << s.folder(name);
            } else if (name.endsWith(QLatin1String(".txt")) ||
                       name.endsWith(QLatin1String(".jpg")) ||
                       name.endsWith(QLatin1String(".flac"))) {
                // These are refused by their extension, so plain text will do as content, even for
                // the file named ".flac".
                paths << s.textFile(name);
            } else {
                paths << s.audioFile(name);
            }
        }
        if (picked) {
            s.picker().answerPaths(paths);
            s.app().click(QStringLiteral("selectFilesButton"));
        } else {
            QQuickItem* target = s.app().find(dropOn);
            QVERIFY(target);
            // Drops onto the middle of the item, given in window coordinates.
            s.drop(paths, target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
        }

        if (!tracks.isEmpty()) {
            const QString done = QStringLiteral("Uploaded %1 of %1").arg(tracks.size());
            QTRY_COMPARE(s.textOf(QStringLiteral("uploadCounter")), done);
            QTRY_COMPARE(s.trackNames().size(), tracks.size() + 1);
            QCOMPARE(sorted(s.trackNames().mid(0, static_cast<int>(tracks.size()))), tracks);
        } else {
            // With nothing accepted there is no counter to wait for, so the message serves as the
            // signal that the drop has been dealt with. Only after it does the absence of a
            // counter and of new tracks mean anything.
            QTRY_VERIFY(SnackBarController::instance().isShowing());
            QVERIFY(!s.app().find(QStringLiteral("uploadCounter")));
            QCOMPARE(s.trackNames(), QStringList{QStringLiteral("Old")});
        }
        // Reached after the uploads have finished, so a message about refused files would have had
        // time to show up.
        if (refusal.isEmpty()) {
            QVERIFY(!SnackBarController::instance().isShowing());
        } else {
            QTRY_COMPARE(SnackBarController::instance().text(), refusal);
        }
    }

    void theInlineUploaderSaysNothingWasSelectedAndShowsSizes() {
        UploadSession s;
        QVERIFY(s.start());
        tc::ui::LKRouter::instance().goNamed(QStringLiteral("TunecrateSnapshot20240725"));
        QVERIFY(s.app().waitForVisible(QStringLiteral("uploadTracksInlineWidget")));
        QCOMPARE(s.textOf(QStringLiteral("uploadInlineHint")),
                 QStringLiteral("Select or Drag & Drop audio files."));
        QVERIFY(!s.app().find(QStringLiteral("clearUploadHistoryLogsButton")));

        s.picker().answerCancel();
        // Laid out: the drop area and the box around it.
        QQuickItem* inlineWidget = s.app().find(QStringLiteral("uploadTracksInlineWidget"));
        // A click is aimed at the item's place on the screen, so the layout has to settle first; a
        // height above 256 shows that the contents have been given their size.
        QTRY_VERIFY(inlineWidget->height() > 256);
        s.app().click(QStringLiteral("selectFilesInlineButton"));
        // One request proves that the picker was really asked, so the message that follows comes
        // from the cancelled pick.
        QTRY_COMPARE(s.picker().requests().size(), 1);
        QTRY_COMPARE(SnackBarController::instance().text(),
                     QStringLiteral("Audio Files not selected"));
        QCOMPARE(SnackBarController::instance().durationMs(), 4000);
        QCOMPARE(SnackBarController::instance().backgroundColor(), QColor(0xE7, 0x48, 0x52));

        // 3.25 MiB of sound: 3.25 × 1024 × 1024 bytes with the 44-byte header.
        const QString take = s.audioFile(QStringLiteral("Long Take.wav"), 77.2789);
        s.picker().answerPaths({take, s.audioFile(QStringLiteral("Short.wav"), 0.5)});
        s.app().click(QStringLiteral("selectFilesInlineButton"));
        QTRY_COMPARE(s.texts(QStringLiteral("uploadInlineName")).size(), 2);
        QTRY_COMPARE(s.texts(QStringLiteral("uploadInlineSize")).size(), 2);
        // The label is worked out from the real size on disk: 3,407,872 bytes divided twice by
        // 1024 make 3.25, printed with two decimals. The comparison with the literal text further
        // down also guards the test file itself, whose length was picked to give that figure.
        const qint64 bytes = QFileInfo(take).size();
        const QString expected =
            QStringLiteral("[%1MB]").arg(static_cast<double>(bytes) / 1024.0 / 1024.0, 0, 'f', 2);
        QVERIFY(s.texts(QStringLiteral("uploadInlineSize")).contains(expected));
        QCOMPARE(expected, QStringLiteral("[3.25MB]"));
        QVERIFY(!s.app().find(QStringLiteral("uploadInlineProgress")));
        QTRY_VERIFY(s.app().find(QStringLiteral("clearUploadHistoryLogsButton")));
        // The button clears nothing while the files are still being checked
        // ("Uploading...."); the hint comes back when they are done.
        QTRY_COMPARE(s.textOf(QStringLiteral("uploadInlineHint")),
                     QStringLiteral("Select or Drag & Drop audio files."));

        // Clicked only after the hint is back, since a click during the checking of the files
        // would clear nothing and the next wait would run out.
        s.app().click(QStringLiteral("clearUploadHistoryLogsButton"));
        QTRY_VERIFY(s.texts(QStringLiteral("uploadInlineName")).isEmpty());
        QVERIFY(!s.app().find(QStringLiteral("clearUploadHistoryLogsButton")));

        // The page needs a signed-in user, like the main screen.
        QObject context;
        bool signedOut = false;
        // The answer may come at once or later through the event loop; waiting on the flag covers
        // both. The flag is a local captured by reference, so the test must not move on before the
        // callback has run.
        library_seed::auth().signOut(&context, [&](auto) { signedOut = true; });
        QTRY_VERIFY(signedOut);
        QTRY_COMPARE(s.app().topPageName(), QStringLiteral("SignIn"));
        // Asks for the page again while signed out. The router has to keep the sign-in page on
        // top, and the uploader must not be created behind it.
        tc::ui::LKRouter::instance().goNamed(QStringLiteral("TunecrateSnapshot20240725"));
        QTRY_COMPARE(s.app().topPageName(), QStringLiteral("SignIn"));
        QVERIFY(!s.app().find(QStringLiteral("uploadTracksInlineWidget")));
    }
};

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    // A failed start does not end the run: it is noted in the flag and the reason kept, and the
    // tests that need no sound still run.
    UploadSession::s_hasAudioServer = server.start(&pulseProblem);
    QGuiApplication application(argc, argv);
    UploadDialogTest test;
    // Passing the arguments on lets a single test or data row be chosen on the command line. The
    // result becomes the exit code, which is zero when no test failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_upload_dialog.moc"
