/*
 * Exports a playlist in two passes over its tracks. The first gives each track its marks on the
 * default timeline; the second asks for the header of each MP3 that has markers and replaces that
 * track's marks when the answer comes. The callbacks share one heap object with the tracks and a
 * count of open requests, and the file is saved when that count reaches zero. The busy flag and
 * finish() are those of the single-track actions, so only one of them all runs at a time.
 */
#include "core/app/app_version.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/markers/dj_playlist_xml.h"
#include "core/markers/marker_export.h"
#include "core/markers/mp3_gapless.h"
#include "core/records/playlists_record.h"
#include "marker_audio.h"
#include "marker_transfer.h"
#include "marker_transfer_parts.h"

#include <QFileInfo>

#include <memory>

// The playlist header's export: the playlist's tracks and markers as a DJ
// library file.

namespace tc::ui {

using markers::AudioKind;
using markers::MarkerTimeline;
using namespace transfer;

void MarkerTransfer::exportPlaylist(const QString& playlistPath) {
    auto* auth = FirebaseAuthManager::instance();
    const auto playlist = DocumentReference::tryParse(playlistPath);
    // The user's id must not be empty because the marker query further down takes it. As in the
    // track actions, a refused call leaves the flag alone.
    if (m_busy || !auth || !playlist || auth->currentUserUid().isEmpty())
        return;
    setBusy(true);
    DocumentStore& store = auth->store();
    const QString uid = auth->currentUserUid();
    PlaylistsRecord::getDocumentOnce(
        store, *playlist, this, [this, uid](Result<PlaylistsRecord> read) {
            if (!read) {
                finish(false,
                       QStringLiteral("The playlist could not be exported: %1")
                           .arg(read.error().message));
                return;
            }
            // Copied out now, as `read` is gone by the time the dialog needs the name.
            const QString name = read->playlistName();
            DocumentStore* now = currentStore();
            if (!now) {
                finish(false, kServicesGone);
                return;
            }
            markers::readPlaylistMarkers(
                *now,
                read->reference(),
                uid,
                this,
                [this, name](Result<std::vector<markers::TrackWithMarkers>> listed) {
                    if (!listed) {
                        finish(false,
                               QStringLiteral("The playlist could not be read: %1")
                                   .arg(listed.error().message));
                        return;
                    }
                    if (listed->empty()) {
                        finish(false, QStringLiteral("The playlist has no tracks to export."));
                        return;
                    }
                    picker().pickSaveFile(
                        QStringLiteral("Export the playlist for DJ software"),
                        fileNameFrom(name, QStringLiteral("Playlist")) + QStringLiteral(".xml"),
                        QStringLiteral("DJ library files (*.xml)"),
                        this,
                        [this, name, tracks = std::move(listed).value()](
                            std::optional<QString> chosen) {
                            if (!chosen) {
                                finish(true, {});
                                return;
                            }
                            const QString path = withExtension(*chosen, QStringLiteral("xml"));
                            // `tracks` keeps the order of the playlist's list, `left` counts the
                            // header requests not answered yet, and `unread` counts those that
                            // failed.
                            struct Gathering {
                                std::vector<markers::DjTrack> tracks;
                                int left = 0;
                                int unread = 0;
                            };
                            // Shared, because the header callbacks run after this function has
                            // returned; the last of them to go frees it.
                            auto gathering = std::make_shared<Gathering>();
                            // Must run once, when no request is open. The marks are counted here
                            // and not earlier, since the second pass replaces them. Tracks without
                            // markers are exported too and count as tracks.
                            const auto save = [this, name, path, gathering] {
                                int marks = 0;
                                for (const auto& track : gathering->tracks)
                                    marks += static_cast<int>(track.marks.size());
                                const Status saved = markers::saveFile(
                                    path,
                                    markers::writeDjPlaylist(name,
                                                             gathering->tracks,
                                                             QStringLiteral("Tunecrate"),
                                                             getAppVersion()));
                                if (!saved) {
                                    finish(false, saved.error().message);
                                    return;
                                }
                                const int count = static_cast<int>(gathering->tracks.size());
                                QString message =
                                    QStringLiteral("Exported %1 with %2 to %3.")
                                        .arg(count == 1 ? QStringLiteral("1 track")
                                                        : QStringLiteral("%1 tracks").arg(count),
                                             markersText(marks),
                                             QFileInfo(path).fileName());
                                // The note is added once, however many headers failed.
                                if (gathering->unread > 0)
                                    message += QString::fromLatin1(kMp3Unread);
                                finish(true, message);
                            };
                            // Finished for all tracks before any header is asked for: the
                            // callbacks write to `gathering->tracks` by index, so each slot must
                            // exist and line up with `tracks`. These marks also stay in place for
                            // an MP3 whose header cannot be read.
                            for (const auto& [record, list] : tracks) {
                                gathering->tracks.push_back(
                                    {record.trackName(),
                                     kindOf(record),
                                     record.timelineDurationInSecondsAsDouble(),
                                     MarkerAudio::uploadedFile(audioOf(record)),
                                     markers::markerPoints(list, {})});
                            }
                            for (size_t i = 0; i < tracks.size(); ++i) {
                                const TracksRecord& record = tracks[i].track;
                                // Skips tracks for which a header would change nothing, which
                                // saves a request for each MP3 without markers.
                                if (kindOf(record) != AudioKind::Mp3 || tracks[i].markers.empty())
                                    continue;
                                // With five tracks of which three are MP3s, one of them without
                                // markers, `left` ends at 2; the answers take it to 1 and then 0,
                                // and the second one saves. This needs readHead() to answer after
                                // the loop: an answer within it could reach 0 while later tracks
                                // are still to be asked for.
                                ++gathering->left;
                                // The marker list is copied into the callback because `tracks`
                                // belongs to the dialog's callback, which has ended by then.
                                // Answers may come in any order, as each writes only to its own
                                // index.
                                m_audio->readHead(
                                    audioOf(record),
                                    this,
                                    [gathering, i, list = tracks[i].markers, save](
                                        Result<QByteArray> head) {
                                        if (head) {
                                            gathering->tracks[i].marks = markers::markerPoints(
                                                list,
                                                MarkerTimeline::forMp3(
                                                    markers::readMp3Gapless(*head)));
                                        } else {
                                            // One unreadable header does not fail the export; the
                                            // track keeps its marks from the first pass.
                                            ++gathering->unread;
                                        }
                                        if (--gathering->left == 0)
                                            save();
                                    });
                            }
                            // With no MP3 that has markers, no callback will ever come, so the
                            // file is saved right here. Without this the action would stay busy.
                            if (gathering->left == 0)
                                save();
                        });
                });
        });
}

} // namespace tc::ui
