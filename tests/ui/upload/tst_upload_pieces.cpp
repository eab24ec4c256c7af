// The upload views' C++ pieces without a window: the cards' texts and order,
// the files a view takes from a drop or a pick, and the dialog's counter.

#include "storage/scripted_file_picker.h"
#include "upload/audio_file_filter.h"
#include "upload/file_chooser_model.h"
#include "upload/system_file_picker.h"
#include "upload/upload_card_list.h"
#include "upload/upload_tracks_model.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using tc::Error;
using tc::ErrorCode;
using tc::Timestamp;
using tc::UploadedFileStruct;
using tc::ui::UploadCardList;

// Data columns store their cells by metatype, so the std::optional types used by addColumn and
// QFETCH are declared here. The macro has to stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

// What the file picker reads of a desktop file dialog.
class FakeFileDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QUrl> selectedFiles MEMBER m_files NOTIFY selectedFilesChanged)
    Q_PROPERTY(QUrl selectedFile READ selectedFile NOTIFY selectedFilesChanged)

public:
    // The empty check matters because first() must not be called on an empty list, and one row
    // below reports exactly that.
    QUrl selectedFile() const { return m_files.isEmpty() ? QUrl() : m_files.first(); }
    // The list is stored before the signal goes out, so a slot that reads the properties sees the
    // new selection. It also emits when the list is unchanged, as in the cancelled row, which
    // reports the same file twice.
    void report(const QList<QUrl>& files) {
        m_files = files;
        emit selectedFilesChanged();
    }

signals:
    // These signals are connected by their text through SIGNAL(), so renaming one breaks the
    // connection at run time, not at compile time.
    void selectedFilesChanged();
    void accepted();
    void rejected();

private:
    QList<QUrl> m_files;
};

namespace {

constexpr qint64 kSecond = 1'000'000; // microseconds

Timestamp at(qint64 micros) {
    return Timestamp::fromMicroseconds(micros);
}

// Sets only the path and the start time. Progress, finish time and download URL stay as
// constructed, so each test adds just the field it is about.
UploadedFileStruct started(const QString& path, qint64 startMicros) {
    UploadedFileStruct record;
    record.setFilePath(path);
    record.setUploadStartedAt(at(startMicros));
    return record;
}

QStringList namesOf(const UploadCardList& list) {
    QStringList names;
    for (const auto& card : list.cards())
        names << card.fileName;
    return names;
}

// The parent folders come first because QFile::open does not create them. A failing QVERIFY here
// records the failure but returns only from this helper, so the calling test runs on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// Each private slot is a test, except those ending in _data: they fill the table for the test of
// the same name, which then runs once per row.
class UploadPiecesTest : public QObject {
    Q_OBJECT

private slots:
    void sizeText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero and negative sizes give no text at all, while a single byte already gives a
        // bracketed size, even though it rounds to 0.00.
        QTest::addRow("none") << qint64{0} << QString();
        QTest::addRow("negative") << qint64{-5} << QString();
        QTest::addRow("one byte") << qint64{1} << QStringLiteral("[0.00MB]");
        // The unit is 1024 * 1024 bytes: 3407872 / 1048576 = 3.25.
        QTest::addRow("3.25 MiB") << qint64{3407872} << QStringLiteral("[3.25MB]");
        // Half a hundredth of 1048576 bytes is 5242.88, so 5243 extra bytes is the first whole
        // count above it: 1.0050001 shows as 1.01, whereas 5242 would still show as 1.00.
        QTest::addRow("rounds half a hundredth up")
            << qint64{1024 * 1024 + 5243} << QStringLiteral("[1.01MB]");
        QTest::addRow("ten MiB") << qint64{10 * 1024 * 1024} << QStringLiteral("[10.00MB]");
    }
    void sizeText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(UploadCardList::sizeText(bytes), text);
    }

    void cardTexts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // Percent sequences are decoded only for file URLs. Decoding a plain path as well would
        // turn this name into "100 mix.wav", which is not what the file is called.
        QTest::addRow("a plain path keeps a percent sign")
            << QStringLiteral("/music/100%20mix.wav") << QStringLiteral("100%20mix.wav");
        QTest::addRow("a file URL is decoded")
            << QStringLiteral("file:///music/Take%201.wav") << QStringLiteral("Take 1.wav");
        // The trailing slash leaves nothing after the last separator, so the name part is empty
        // although a path is set.
        QTest::addRow("an empty name shows N/A")
            << QStringLiteral("/music/") << QStringLiteral("N/A");
        QTest::addRow("no path shows N/A") << QString() << QStringLiteral("N/A");
    }
    void cardTexts() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        UploadedFileStruct record;
        // A null string stands for a record whose path was never set, so the setter is skipped and
        // the unset field itself is tested.
        if (!path.isNull())
            record.setFilePath(path);
        QCOMPARE(UploadCardList::cardOf(0, record, std::nullopt, at(0)).fileName, name);
    }

    // Half opacity once finished more than 9 whole seconds before the redraw.
    void fadedAfterNineSeconds_data() {
        QTest::addColumn<std::optional<qint64>>("finishedAgo");
        QTest::addColumn<bool>("faded");
        QTest::addRow("not finished") << std::optional<qint64>() << false;
        QTest::addRow("just now") << std::optional<qint64>(0) << false;
        // 9,900,000 microseconds count as 9 whole seconds, and 9 is not more than 9, so the card
        // stays opaque. The next row reaches 10 and fades.
        QTest::addRow("9.9 s ago") << std::optional<qint64>(9 * kSecond + 900'000) << false;
        QTest::addRow("10 s ago") << std::optional<qint64>(10 * kSecond) << true;
    }
    void fadedAfterNineSeconds() {
        QFETCH(std::optional<qint64>, finishedAgo);
        QFETCH(bool, faded);
        // Far enough from zero that subtracting the largest age still gives a positive time: 1000
        // s - 10 s = 990 s.
        const qint64 now = 1'000 * kSecond;
        UploadedFileStruct record = started(QStringLiteral("/a.wav"), 0);
        // This tests whether a value is present, not whether it is non-zero. The "just now" row
        // holds 0 and so does get a finish time, equal to now.
        if (finishedAgo)
            record.setUploadFinishedAt(at(now - *finishedAgo));
        QCOMPARE(UploadCardList::cardOf(0, record, std::nullopt, at(now)).faded, faded);
    }

    void aFailureAndAFinishShowOnTheCard() {
        UploadedFileStruct record = started(QStringLiteral("/a.wav"), 0);
        record.setUploadProgress(0.4);
        // The error is passed beside the record, not stored in it. The card puts "Failed: " before
        // its message and keeps the progress reached, 0.4, and the batch index it was given.
        const auto failed = UploadCardList::cardOf(
            2, record, Error{ErrorCode::NotFound, QStringLiteral("No file /a.wav")}, at(0));
        QVERIFY(failed.failed);
        QVERIFY(!failed.finished);
        QCOMPARE(failed.errorText, QStringLiteral("Failed: No file /a.wav"));
        QCOMPARE(failed.progress, 0.4);
        QCOMPARE(failed.batchIndex, 2);

        // The download URL is what makes the card finished: no finish time is set yet, and the
        // progress is still 0.4.
        record.setStorageDownloadUrl(QStringLiteral("file:///s/a.wav"));
        const auto done = UploadCardList::cardOf(2, record, std::nullopt, at(0));
        QVERIFY(done.finished);
        QVERIFY(!done.failed);
        QCOMPARE(done.errorText, QString());
        QCOMPARE(done.cannotPlayText, QString());

        // Kept, but it does not play: it says why and stays legible.
        record.setUploadFinishedAt(at(0));
        // The last argument is the reason the file does not play. At 60 s after the finish the
        // card is well past the fading limit, so only that reason can keep it at full opacity.
        const auto unplayable = UploadCardList::cardOf(
            2, record, std::nullopt, at(60 * kSecond), QStringLiteral("unsupported format"));
        QVERIFY(unplayable.finished);
        QVERIFY(!unplayable.failed);
        QCOMPARE(unplayable.cannotPlayText,
                 QStringLiteral("Uploaded, but it cannot be played: unsupported format"));
        QVERIFY(!unplayable.faded);
        // The same record at the same time, without the reason, does fade. This shows that the
        // check above did not pass merely because of the times.
        QVERIFY(UploadCardList::cardOf(2, record, std::nullopt, at(60 * kSecond)).faded);
    }

    // New uploads are inserted on top, so the cards already shown keep their
    // delegates; a cleared list resets.
    void cardsListTheLatestFirstAndGrowOnTop() {
        UploadCardList list;
        QList<UploadedFileStruct> records{started(QStringLiteral("/a.wav"), 10),
                                          started(QStringLiteral("/b.wav"), 20)};
        // The second list holds one entry per record, in the same order, so both must grow
        // together. The records come oldest first and the cards are expected newest first: start
        // 20 is above start 10.
        list.sync(records, {std::nullopt, std::nullopt}, at(0));
        QCOMPARE(namesOf(list), (QStringList{QStringLiteral("b.wav"), QStringLiteral("a.wav")}));

        // The spies are created after the first sync, so the counts below cover only the later
        // changes.
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        // Both new records start at 30, later than the two already shown, so they belong above
        // them. Their equal times also test the tie.
        records << started(QStringLiteral("/c.wav"), 30) << started(QStringLiteral("/d.wav"), 30);
        // Record 0 is a.wav, the oldest, so its change has to show up on the last card and not on
        // the first.
        records[0].setUploadProgress(0.5);
        list.sync(records, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, at(0));
        // Same start time: list order kept among the two.
        QCOMPARE(namesOf(list),
                 (QStringList{QStringLiteral("c.wav"),
                              QStringLiteral("d.wav"),
                              QStringLiteral("b.wav"),
                              QStringLiteral("a.wav")}));
        // Two new cards must arrive as one insertion. The signal's arguments are parent, first row
        // and last row, so rows 0 to 1 are expected.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 1);
        QCOMPARE(reset.count(), 0);
        // Only a.wav changed. It was at row 1 and two rows went in above it, so the change is
        // reported at row 3, its position after the insertion.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(list.data(list.index(3), UploadCardList::ProgressRole).toDouble(), 0.5);

        // Clearing is the one step here that may reset the model. The count of 1 below is this
        // reset, since it was still 0 after the insertion.
        list.sync({}, {}, at(0));
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(reset.count(), 1);
    }

    // The names carry markers that the test reads: a trailing slash makes a folder with fixed
    // contents, a leading "https:" is used as a URL unchanged, and anything else becomes a real
    // file.
    void droppedFiles_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QStringList>("refused");
        QTest::addRow("audio by extension, any case") << QStringList{QStringLiteral("a.wav"),
                                                                     QStringLiteral("B.MP3"),
                                                                     QStringLiteral("c.Aac")}
                                                      << QStringList{QStringLiteral("a.wav"),
                                                                     QStringLiteral("B.MP3"),
                                                                     QStringLiteral("c.Aac")}
                                                      << QStringList{};
        QTest::addRow("others named in drop order") << QStringList{QStringLiteral("notes.txt"),
                                                                   QStringLiteral("a.wav"),
                                                                   QStringLiteral("cover.jpg"),
                                                                   QStringLiteral("README")}
                                                    << QStringList{QStringLiteral("a.wav")}
                                                    << QStringList{QStringLiteral("notes.txt"),
                                                                   QStringLiteral("cover.jpg"),
                                                                   QStringLiteral("README")};
        // The folder also holds notes.txt and deeper/c.wav. Neither is accepted, and neither is
        // listed as refused: only items dropped directly are named there.
        QTest::addRow("a folder gives the audio directly inside it, by name")
            << QStringList{QStringLiteral("takes/")}
            << QStringList{QStringLiteral("a.wav"), QStringLiteral("b.aac")} << QStringList{};
        // The extension would be allowed, so the refusal comes from the address not being a local
        // file. Only the last part of the address is reported.
        QTest::addRow("a web address is refused")
            << QStringList{QStringLiteral("https://example.com/song.mp3")} << QStringList{}
            << QStringList{QStringLiteral("song.mp3")};
    }
    void droppedFiles() {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, accepted);
        QFETCH(QStringList, refused);
        QTemporaryDir dir;
        QList<QUrl> urls;
        for (const QString& name : dropped) {
            if (name.startsWith(QLatin1String("https:"))) {
                urls << QUrl(name);
            } else if (name.endsWith(QLatin1Char('/'))) {
                // Written out of name order, so the expected a.wav, b.aac does not simply repeat
                // the order of creation.
                for (const char* inside : {"b.aac", "a.wav", "notes.txt", "deeper/c.wav"})
                    touch(dir.filePath(name + QLatin1String(inside)));
                urls << QUrl::fromLocalFile(dir.filePath(name));
            } else {
                touch(dir.filePath(name));
                urls << QUrl::fromLocalFile(dir.filePath(name));
            }
        }
        // The extensions are given in lower case, yet B.MP3 and c.Aac have to match them.
        const auto sorted = tc::ui::sortDroppedUrls(
            urls, {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac")});
        QStringList names;
        for (const auto& file : sorted.accepted) {
            names << file.name;
            // Comparing names alone would miss a wrong folder in the path, so each accepted path
            // must also lead to an existing file.
            QVERIFY(QFileInfo(file.path).isFile());
        }
        QCOMPARE(names, accepted);
        QCOMPARE(sorted.refused, refused);
    }

    void thePickerPassesOnAudioAndNamesTheRest() {
        auto inner = std::make_shared<tc::testing::ScriptedFilePicker>();
        // The scripted answers are used up in order: the first pick gets two paths, the second is
        // cancelled. The .ogg file is not in the allowed list, so the inner picker's answer needs
        // checking again.
        inner->answerPaths({QStringLiteral("/m/a.wav"), QStringLiteral("/m/typed.ogg")});
        inner->answerCancel();
        QList<QStringList> refusals;
        tc::ui::CheckedFilePicker picker(inner,
                                         [&](const QStringList& names) { refusals << names; });
        QObject context;
        const QStringList allowed{QStringLiteral("wav")};
        // The outer optional tells whether the callback has run, the inner one whether the pick
        // was answered or cancelled. One optional alone could not tell "still waiting" from
        // "cancelled".
        std::optional<std::optional<std::vector<tc::PickedFile>>> got;
        picker.pickFiles(allowed, &context, [&](auto files) { got = std::move(files); });
        // Waits while processing events, so the test holds whether the answer comes during the
        // call or later.
        QTRY_VERIFY(got.has_value());
        QVERIFY(got->has_value());
        QCOMPARE((*got)->size(), std::size_t{1});
        QCOMPARE((*got)->front().path, QStringLiteral("/m/a.wav"));
        // The refusal callback gets the bare file name, without its folder, and gets it once for
        // the whole pick.
        QCOMPARE(refusals, QList<QStringList>{{QStringLiteral("typed.ogg")}});

        // Without this reset the wait below would succeed at once on the first pick's answer.
        got.reset();
        picker.pickFiles(allowed, &context, [&](auto files) { got = std::move(files); });
        QTRY_VERIFY(got.has_value());
        QVERIFY(!got->has_value());
        // Still 1 from the first pick: a cancelled pick reports no refusals.
        QCOMPARE(refusals.size(), 1);
    }

    // The app's own dialog's folder: folders first, then audio files in any
    // letter case; a chosen file that vanishes stays chosen in its place, and
    // entering another folder clears the choice.
    void theChooserKeepsAChosenFileThatVanishes() {
        QTemporaryDir dir;
        // notes.txt has the wrong extension and .hidden.wav is a hidden file. The listing must
        // leave out both.
        for (const char* name : {"b.WAV", "A.mp3", "c.aac", "notes.txt", ".hidden.wav"})
            touch(dir.filePath(QLatin1String(name)));
        // Creates Sub and its subfolder in one call. The inner folder is what the listing shows
        // later, once Sub has been entered.
        QDir(dir.path()).mkpath(QStringLiteral("Sub/inner"));
        QDir(dir.path()).mkpath(QStringLiteral(".git"));
        tc::ui::FileChooserModel chooser;
        chooser.setExtensions(
            {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac")});
        chooser.setFolder(dir.path());
        // Reads the rows afresh at each call, so the waiting comparison below can poll it until
        // the model has caught up with the disk.
        const auto names = [&chooser] {
            QStringList out;
            for (int row = 0; row < chooser.rowCount(); ++row)
                out << chooser.data(chooser.index(row), tc::ui::FileChooserModel::NameRole)
                           .toString();
            return out;
        };
        // Sub comes first although its name sorts after the files. The hidden .git folder is left
        // out.
        QCOMPARE(names(),
                 (QStringList{QStringLiteral("Sub"),
                              QStringLiteral("A.mp3"),
                              QStringLiteral("b.WAV"),
                              QStringLiteral("c.aac")}));

        // Rows are looked up by name before each click, because the numbers shift when a file
        // disappears or the folder changes.
        chooser.click(chooser.rowOf(QStringLiteral("Sub")), Qt::NoModifier);
        QCOMPARE(chooser.chosenCount(), 0); // a folder is never chosen
        chooser.click(chooser.rowOf(QStringLiteral("c.aac")), Qt::NoModifier);
        // Control adds to the choice, where a plain click would start a new one. The files were
        // clicked c.aac first, but the chosen list comes back in name order.
        chooser.click(chooser.rowOf(QStringLiteral("A.mp3")), Qt::ControlModifier);
        QCOMPARE(chooser.chosenFiles(),
                 (QStringList{dir.filePath(QStringLiteral("A.mp3")),
                              dir.filePath(QStringLiteral("c.aac"))}));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("A.mp3"))));
        // The model has to notice the removal by itself, which takes some time, hence a comparison
        // that retries.
        QTRY_COMPARE(
            names(),
            (QStringList{QStringLiteral("Sub"), QStringLiteral("b.WAV"), QStringLiteral("c.aac")}));
        // A.mp3 no longer has a row but is still chosen, so the choice cannot be derived from the
        // visible rows or kept as row numbers.
        QCOMPARE(chooser.chosenFiles(),
                 (QStringList{dir.filePath(QStringLiteral("A.mp3")),
                              dir.filePath(QStringLiteral("c.aac"))}));
        // Adding a file must not drop the vanished one, and it sorts in between: b.WAV lands after
        // A.mp3, which is gone from the disk, and before c.aac.
        chooser.click(chooser.rowOf(QStringLiteral("b.WAV")), Qt::ControlModifier);
        QCOMPARE(chooser.chosenFiles(),
                 (QStringList{dir.filePath(QStringLiteral("A.mp3")),
                              dir.filePath(QStringLiteral("b.WAV")),
                              dir.filePath(QStringLiteral("c.aac"))}));

        // Activating a folder enters it and returns false. Entering also empties the choice,
        // including the vanished file.
        QVERIFY(!chooser.activate(chooser.rowOf(QStringLiteral("Sub"))));
        QCOMPARE(chooser.folder(), dir.filePath(QStringLiteral("Sub")));
        QCOMPARE(chooser.chosenCount(), 0);
        QCOMPARE(names(), QStringList{QStringLiteral("inner")});
        chooser.goUp();
        QCOMPARE(chooser.folder(), QDir(dir.path()).absolutePath());
        // Going up leaves the current row on the folder just left, not on the first row by
        // default.
        QCOMPARE(chooser.currentIndex(), chooser.rowOf(QStringLiteral("Sub")));
    }

    // Where the dialog opens for the remembered folder.
    void theChooserStartsInTheRememberedFolderOrItsNearestParent() {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("takes"));
        const QString takes = QDir(dir.filePath(QStringLiteral("takes"))).absolutePath();
        QCOMPARE(tc::ui::FileChooserModel::startFolder(takes), takes);
        // Two levels are missing here, so the search has to climb more than once before it reaches
        // takes.
        QCOMPARE(tc::ui::FileChooserModel::startFolder(takes + QStringLiteral("/gone/deeper")),
                 takes);
        // The fallback is not compared with a fixed path, because it may differ between machines.
        // It only has to be an existing folder.
        const QString fallback = tc::ui::FileChooserModel::startFolder(QString());
        QVERIFY(QFileInfo(fallback).isDir());
        // Nothing of this path exists below the root, and the expected result is the same fallback
        // as with no remembered folder.
        QCOMPARE(tc::ui::FileChooserModel::startFolder(QStringLiteral("/no-such-place/x")),
                 fallback);
    }

    // The desktop's dialog offers the allowed extensions in either case.
    void theDesktopDialogFiltersByExtensionInEitherCase() {
        // Each extension is listed in lower and then upper case, for dialogs that match patterns
        // case-sensitively.
        QCOMPARE(
            tc::ui::SystemFilePicker::nameFilter({QStringLiteral("mp3"), QStringLiteral("wav")}),
            QStringLiteral("Audio files (*.mp3 *.MP3 *.wav *.WAV)"));
    }

    // The desktop's dialog: the answer is what the dialog reports as chosen
    // when it is accepted, never a selection it reported earlier; nothing
    // when it reports none or is cancelled.
    void theDesktopDialogIsAnsweredWithWhatItReportsAtAcceptance_data() {
        QTest::addColumn<QList<QUrl>>("reportedWhileOpen");
        QTest::addColumn<QList<QUrl>>("reportedAtAcceptance");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<std::optional<QStringList>>("answer");
        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/m/A.wav"));
        const QUrl b = QUrl::fromLocalFile(QStringLiteral("/m/B.wav"));
        QTest::addRow("two files")
            << QList<QUrl>{a} << QList<QUrl>{a, b} << true
            << std::optional(QStringList{QStringLiteral("/m/A.wav"), QStringLiteral("/m/B.wav")});
        // File b was reported while the dialog was open but not at acceptance. Answering with a
        // remembered selection would wrongly return it.
        QTest::addRow("the chosen file gone at acceptance")
            << QList<QUrl>{b} << QList<QUrl>{} << true << std::optional<QStringList>();
        // The selection is still there when the dialog is rejected, so the outcome must come from
        // the signal and not from the list being empty.
        QTest::addRow("cancelled")
            << QList<QUrl>{a} << QList<QUrl>{a} << false << std::optional<QStringList>();
    }
    void theDesktopDialogIsAnsweredWithWhatItReportsAtAcceptance() {
        QFETCH(QList<QUrl>, reportedWhileOpen);
        QFETCH(QList<QUrl>, reportedAtAcceptance);
        QFETCH(bool, accepted);
        QFETCH(std::optional<QStringList>, answer);
        FakeFileDialog dialog;
        // As with the picker above, the outer level records that an answer came and the inner one
        // whether it holds files.
        std::optional<std::optional<QStringList>> got;
        auto* watcher =
            new tc::ui::detail::FileDialogWatcher(&dialog, [&](const QList<QUrl>* urls) {
                std::optional<QStringList> paths;
                // A null pointer and an empty list both count as no answer. The pointer is tested
                // first because it is dereferenced next.
                if (urls && !urls->isEmpty()) {
                    paths.emplace();
                    for (const QUrl& url : *urls)
                        paths->append(url.toLocalFile());
                }
                // Sets the outer optional even when paths is empty, so a cancelled dialog still
                // counts as answered.
                got = paths;
            });
        // The connection is made by name, so the watcher's slots must keep these exact signatures.
        QObject::connect(&dialog, SIGNAL(accepted()), watcher, SLOT(onAccepted()));
        QObject::connect(&dialog, SIGNAL(rejected()), watcher, SLOT(onRejected()));
        dialog.report(reportedWhileOpen);
        dialog.report(reportedAtAcceptance);
        if (accepted)
            emit dialog.accepted();
        else
            emit dialog.rejected();
        // In the "two files" row a second answer would replace both paths with nothing, and the
        // comparison below would fail.
        emit dialog.rejected(); // a second report changes nothing
        // There is no waiting here: the answer has to be given while the signal is being emitted.
        QVERIFY(got.has_value());
        QCOMPARE(*got, answer);
    }

    void counterText_data() {
        QTest::addColumn<int>("uploaded");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("unplayable");
        QTest::addColumn<QString>("text");
        // Parts that are zero are left out, so neither failures nor unplayable files are
        // mentioned.
        QTest::addRow("running") << 0 << 3 << 0 << 0 << QStringLiteral("Uploaded 0 of 3");
        QTest::addRow("done") << 3 << 3 << 0 << 0 << QStringLiteral("Uploaded 3 of 3");
        QTest::addRow("with failures")
            << 2 << 3 << 1 << 0 << QStringLiteral("Uploaded 2 of 3, 1 failed");
        // Unplayable files count as uploaded: all 5 arrived, and 2 of those 5 do not play.
        QTest::addRow("uploaded, two of them unplayable")
            << 5 << 5 << 0 << 2 << QStringLiteral("Uploaded 5 of 5 \u00B7 2 cannot be played");
        // Failures and unplayable files are separate counts: 3 uploaded + 1 failed = 4, and the
        // unplayable one is among the 3. A comma joins the failures, a middle dot the unplayable
        // files.
        QTest::addRow("failed and unplayable")
            << 3 << 4 << 1 << 1
            << QStringLiteral("Uploaded 3 of 4, 1 failed \u00B7 1 cannot be played");
    }
    void counterText() {
        QFETCH(int, uploaded);
        QFETCH(int, total);
        QFETCH(int, failed);
        QFETCH(int, unplayable);
        QFETCH(QString, text);
        QCOMPARE(tc::ui::UploadTracksModel::counterText(uploaded, total, failed, unplayable), text);
    }
};

// Supplies main() and the application object needed by the checks that wait on events. The moc
// output is included after it because the Q_OBJECT classes are defined in this .cpp and must be
// complete by then.
QTEST_MAIN(UploadPiecesTest)
#include "tst_upload_pieces.moc"
