/*
 * Exports one track's markers to a file, and imports markers from a file into one track, as chains
 * of asynchronous steps. Both chains set the busy flag, read the track's record and ask the picker
 * for a path. Export lists the markers before its dialog and writes the file after it; import
 * parses the chosen file and then stores the markers. For an MP3, both fetch the start of the
 * audio just before converting times. Once the flag is set, a branch that stops has to go through
 * finish(), which clears it; a branch that returned without it would leave later actions ignored.
 */
#include "marker_transfer.h"

#include "core/app/service_locator.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/markers/label_track.h"
#include "core/markers/marker_csv.h"
#include "core/markers/marker_export.h"
#include "core/markers/marker_import.h"
#include "core/markers/marker_text.h"
#include "core/markers/mp3_gapless.h"
#include "kit/shared_singleton.h"
#include "marker_audio.h"
#include "marker_transfer_parts.h"
#include "snackbar/snack_bar_controller.h"
#include "system_marker_file_picker.h"
#include "theme/loomkit_theme.h"

#include <QFile>
#include <QFileInfo>

namespace tc::ui {

namespace {

using markers::AudioKind;
using markers::MarkerFileFormat;
using markers::MarkerTimeline;
using namespace transfer;

// The format arrives from QML as a plain int, so the default case takes Labels as well as numbers
// outside the enum: 0 and 99 both give a label file.
MarkerFileFormat fileFormat(int format) {
    switch (format) {
    case MarkerTransfer::CueSheet:
        return MarkerFileFormat::CueSheet;
    case MarkerTransfer::Csv:
        return MarkerFileFormat::Csv;
    case MarkerTransfer::WavCopy:
        return MarkerFileFormat::WavCopy;
    default:
        return MarkerFileFormat::Labels;
    }
}

QString nameFilter(MarkerFileFormat format) {
    switch (format) {
    case MarkerFileFormat::Labels:
        return QStringLiteral("Label files (*.txt)");
    case MarkerFileFormat::CueSheet:
        return QStringLiteral("CUE sheets (*.cue)");
    case MarkerFileFormat::Csv:
        return QStringLiteral("CSV files (*.csv)");
    case MarkerFileFormat::WavCopy:
        return QStringLiteral("WAV files (*.wav)");
    }
    // Reached just for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new format is added without a filter.
    return {};
}

} // namespace

// Built on first use and given no parent, so no view or window owns it and a running action does
// not depend on the one that started it.
MarkerTransfer& MarkerTransfer::instance() {
    static MarkerTransfer transfer(nullptr);
    return transfer;
}

MarkerTransfer* MarkerTransfer::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

// The audio reader is a child object: QObject deletes it together with this one, so the raw
// pointer needs no cleanup of its own.
MarkerTransfer::MarkerTransfer(QObject* parent) : QObject(parent), m_audio(new MarkerAudio(this)) {}

MarkerTransfer::~MarkerTransfer() = default;

// The URL decides when its kind is known, and the local path counts only when it is not. A URL
// recognised as MP3 gives false even if the source path ends in .wav, since the copy is made from
// the audio the track has now. kindOf() in the transfer parts follows the same order; keep the two
// in step.
bool MarkerTransfer::isWav(const QString& fileUrl, const QString& sourceFile) {
    const AudioKind kind = markers::audioKindOf(fileUrl);
    return kind == AudioKind::Wav ||
           (kind == AudioKind::Unknown && markers::audioKindOf(sourceFile) == AudioKind::Wav);
}

// The registered picker is looked up on each call, so one registered later is used from the next
// dialog on. The system picker is made at first need and kept in a member, because its dialog
// answers through the picker object after pickSaveFile() or pickOpenFile() has returned.
markers::MarkerFilePicker& MarkerTransfer::picker() {
    if (const auto* services = ServiceLocator::instance().find<MarkerTransferServices>();
        services && services->picker)
        return *services->picker;
    if (!m_systemPicker)
        m_systemPicker = std::make_shared<SystemMarkerFilePicker>();
    return *m_systemPicker;
}

// Emits only on a real change, so QML bindings on `busy` are not run again for nothing.
void MarkerTransfer::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

// Clears the flag before anything is announced, so a listener to `finished` may start the next
// action at once. An empty message skips both the snack bar and the signal: code waiting for
// `finished` hears nothing after a cancelled dialog and has to watch `busy` instead.
void MarkerTransfer::finish(bool ok, const QString& message) {
    setBusy(false);
    if (message.isEmpty())
        return;
    auto& theme = LoomkitTheme::instance();
    SnackBarController::instance().show(message,
                                        ok ? QVariant() : QVariant::fromValue(theme.error()),
                                        SnackBarController::kDefaultDurationMs,
                                        true,
                                        ok ? QVariant() : QVariant::fromValue(theme.primaryText()));
    emit finished(ok, message);
}

void MarkerTransfer::exportTrack(const QString& trackPath, int format) {
    auto* auth = FirebaseAuthManager::instance();
    const auto track = DocumentReference::tryParse(trackPath);
    // Ignored without a message. finish() must not be called here: when m_busy is set, it would
    // clear the flag of the action that is still running.
    if (m_busy || !auth || !track)
        return;
    // Set before the first asynchronous read, so a second click that comes while the record is
    // loading is already turned away.
    setBusy(true);
    const MarkerFileFormat as = fileFormat(format);
    DocumentStore& store = auth->store();
    TracksRecord::getDocumentOnce(store, *track, this, [this, as](Result<TracksRecord> read) {
        if (!read) {
            finish(
                false,
                QStringLiteral("The markers could not be exported: %1").arg(read.error().message));
            return;
        }
        const TracksRecord record = std::move(read).value();
        // The store is asked for again instead of capturing the reference from above, which could
        // be dangling by the time the record arrives.
        DocumentStore* now = currentStore();
        if (!now) {
            finish(false, kServicesGone);
            return;
        }
        markers::readTrackMarkers(
            *now,
            record.reference(),
            this,
            [this, record, as](Result<std::vector<MarkersRecord>> listed) {
                if (!listed) {
                    finish(false,
                           QStringLiteral("The markers could not be read: %1")
                               .arg(listed.error().message));
                    return;
                }
                // Checked before the dialog opens, so the user is not asked to choose a file that
                // would never be written.
                if (listed->empty()) {
                    finish(false,
                           QStringLiteral("\"%1\" has no markers to export.")
                               .arg(markers::singleLine(record.trackName())));
                    return;
                }
                const QString extension = markers::fileExtension(as);
                // The extension comes without its dot, which is added here. A track called "Mix
                // 1/2" exported as CSV is suggested as "Mix 1_2." followed by that extension.
                picker().pickSaveFile(
                    QStringLiteral("Export markers"),
                    fileNameFrom(record.trackName(), QStringLiteral("Markers")) + u'.' + extension,
                    nameFilter(as),
                    this,
                    [this, record, as, extension, all = std::move(listed).value()](
                        std::optional<QString> chosen) {
                        if (!chosen) {
                            finish(true, {});
                            return;
                        }
                        // The name shown in messages is taken after the extension is added, so it
                        // matches the file on disk even when the user typed a bare name.
                        const QString path = withExtension(*chosen, extension);
                        const QString shown = QFileInfo(path).fileName();
                        // A WAV copy needs the whole audio file instead of a generated text, so it
                        // leaves the common path here. Its points use the default timeline, as
                        // there is no MP3 header to allow for. The `audio` result stays in scope
                        // during saveWavCopy(), which keeps a downloaded temporary file on disk
                        // until the copy is written.
                        if (as == MarkerFileFormat::WavCopy) {
                            m_audio->fetchFile(
                                audioOf(record),
                                this,
                                [this, all, path, shown](Result<LocalAudio> audio) {
                                    if (!audio) {
                                        finish(false, audio.error().message);
                                        return;
                                    }
                                    const auto points = markers::markerPoints(all, {});
                                    const Status saved =
                                        markers::saveWavCopy(audio->path, path, points);
                                    if (!saved) {
                                        finish(false, saved.error().message);
                                        return;
                                    }
                                    finish(true,
                                           QStringLiteral("Exported %1 to %2.")
                                               .arg(markersText(static_cast<int>(points.size())),
                                                    shown));
                                });
                            return;
                        }
                        // Everything is captured by value because this may run after the dialog's
                        // callback has returned, once the MP3 header has arrived. Other kinds of
                        // audio call it straight away.
                        const auto write = [this, record, as, all, path, shown](
                                               const MarkerTimeline& timeline, bool mp3Unread) {
                            const markers::MarkerFile file =
                                markers::markerFile(as,
                                                    markers::markerPoints(all, timeline),
                                                    record.trackName(),
                                                    audioFileName(record));
                            const Status saved = markers::saveFile(path, file.bytes);
                            if (!saved) {
                                finish(false, saved.error().message);
                                return;
                            }
                            // The count is what the file really holds, not the size of the marker
                            // list: with a CUE sheet over its limit, the two differ by `leftOut`.
                            QString message = QStringLiteral("Exported %1 to %2.")
                                                  .arg(markersText(file.written), shown);
                            if (file.leftOut > 0) {
                                message += QStringLiteral(" A CUE sheet holds %1 markers, so the "
                                                          "%2 later ones were left out.")
                                               .arg(markers::kMaxCueSheetMarkers)
                                               .arg(file.leftOut);
                            }
                            if (mp3Unread)
                                message += QString::fromLatin1(kMp3Unread);
                            finish(true, message);
                        };
                        if (kindOf(record) != AudioKind::Mp3) {
                            write({}, false);
                            return;
                        }
                        // A failed read does not stop the export: the times are written without
                        // gapless data and the message says so. If the head was read but holds no
                        // gapless data, the timeline is built the same way, yet no note is added,
                        // since `mp3Unread` reflects the read alone.
                        m_audio->readHead(audioOf(record), this, [write](Result<QByteArray> head) {
                            const auto gapless =
                                head ? markers::readMp3Gapless(*head) : std::nullopt;
                            write(MarkerTimeline::forMp3(gapless), !head);
                        });
                    });
            });
    });
}

void MarkerTransfer::importTrack(const QString& trackPath) {
    auto* auth = FirebaseAuthManager::instance();
    const auto track = DocumentReference::tryParse(trackPath);
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    // Import also needs a signed-in user, whose reference is handed on to importMarkers() with the
    // new markers.
    if (m_busy || !auth || !track || !user)
        return;
    setBusy(true);
    DocumentStore& store = auth->store();
    TracksRecord::getDocumentOnce(
        store, *track, this, [this, user = *user](Result<TracksRecord> read) {
            if (!read) {
                finish(false,
                       QStringLiteral("The markers could not be imported: %1")
                           .arg(read.error().message));
                return;
            }
            const TracksRecord record = std::move(read).value();
            // The patterns are listed in both cases because some dialogs match them
            // case-sensitively and would hide "TAKE.CSV".
            picker().pickOpenFile(
                QStringLiteral("Import markers"),
                QStringLiteral("Label and CSV files (*.txt *.csv *.TXT *.CSV)"),
                this,
                [this, record, user](std::optional<QString> chosen) {
                    if (!chosen) {
                        finish(true, {});
                        return;
                    }
                    const QString shown = QFileInfo(*chosen).fileName();
                    // Both values go into one arg() call, which fills the placeholders in a single
                    // pass. With chained calls, a file named "Take %2.txt" would have the reason
                    // put into its name.
                    const auto fail = [this, shown](const QString& why) {
                        finish(false,
                               QStringLiteral("Nothing was imported from %1: %2").arg(shown, why));
                    };
                    QFile file(*chosen);
                    if (!file.open(QIODevice::ReadOnly)) {
                        fail(file.errorString());
                        return;
                    }
                    // Reads at most one byte past the limit: memory stays bounded however large
                    // the file is, and a file that is too long can still be told from one of
                    // exactly the limit. Without the extra byte, a cut-off file would look
                    // complete.
                    const QByteArray bytes = file.read(markers::kMaxImportTextBytes + 1);
                    // Only the suffix decides, in any case: "take.CSV" is read as CSV, while
                    // "take.txt" and a file without a suffix are read as labels.
                    const bool csv = QFileInfo(*chosen).suffix().compare(QLatin1String("csv"),
                                                                         Qt::CaseInsensitive) == 0;
                    // Parsed before the MP3 header is asked for, so an unreadable file fails
                    // without any request for the audio.
                    auto parsed = csv ? markers::readMarkerCsv(bytes) : markers::readLabels(bytes);
                    if (!parsed) {
                        fail(parsed.error().message);
                        return;
                    }
                    // Holds the parsed list by value, since for an MP3 it runs only after the
                    // header request has been answered, when this callback's locals are gone.
                    const auto import =
                        [this, record, user, shown, fail, list = std::move(parsed).value()](
                            const MarkerTimeline& timeline, bool mp3Unread) {
                            const markers::ImportTarget target{
                                record.reference(),
                                markers::knownTrackLength(
                                    record.timelineDurationInSeconds(),
                                    record.timelineDurationInSecondsAsDouble()),
                                timeline};
                            // The dialog may have been open for a long time, so the store is
                            // looked up once more just before writing.
                            DocumentStore* now = currentStore();
                            if (!now) {
                                fail(kServicesGone);
                                return;
                            }
                            markers::importMarkers(
                                *now,
                                target,
                                list,
                                user,
                                this,
                                [this, shown, fail, mp3Unread](Result<int> added) {
                                    if (!added) {
                                        fail(added.error().message);
                                        return;
                                    }
                                    finish(true,
                                           QStringLiteral("Added %1 from %2.")
                                                   .arg(markersText(*added), shown) +
                                               (mp3Unread ? QString::fromLatin1(kMp3Unread)
                                                          : QString()));
                                });
                        };
                    // Same choice as in export: only MP3 times need the header, and a failed read
                    // still imports, with the note added to the success message. Export and import
                    // must build the timeline alike, or markers would shift on a round trip.
                    if (kindOf(record) != AudioKind::Mp3) {
                        import({}, false);
                        return;
                    }
                    m_audio->readHead(audioOf(record), this, [import](Result<QByteArray> head) {
                        const auto gapless = head ? markers::readMp3Gapless(*head) : std::nullopt;
                        import(MarkerTimeline::forMp3(gapless), !head);
                    });
                });
        });
}

} // namespace tc::ui
