/*
 * Tells whether the audio of a selected file is already stored as a track, and puts the finding
 * into words. The function from duplicateCheckFor hashes the file in the background, then
 * findTrackWithContent queries the tracks by that hash and, if need be, goes through the versions
 * of one track. nameThePlace finally adds the playlist and set names. Each step starts in the
 * callback of the one before and passes on the same context and callback, so the store must
 * outlive the whole chain.
 */
#include "core/storage/duplicate_check.h"

#include "core/records/playlists_record.h"
#include "core/records/query_collection.h"
#include "core/records/record_queries.h"
#include "core/records/sets_record.h"
#include "core/records/track_versions_record.h"
#include "core/records/tracks_record.h"
#include "core/storage/content_hash_worker.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace tc {

namespace {

Q_LOGGING_CATEGORY(lcDuplicates, "tunecrate.upload")

using MatchCallback = std::function<void(Result<std::optional<DuplicateMatch>>)>;

// Fills in the names of the match's playlist and set, as far as they can be
// read, and delivers it.
void nameThePlace(DocumentStore& store,
                  DuplicateMatch match,
                  std::optional<DocumentReference> playlist,
                  QObject* context,
                  MatchCallback callback) {
    if (!playlist) {
        callback(std::optional<DuplicateMatch>(std::move(match)));
        return;
    }
    // The callbacks hold the store by reference; duplicateCheckFor keeps it alive by capturing a
    // shared pointer in the final callback, which travels along the chain.
    PlaylistsRecord::getDocumentOnce(
        store,
        *playlist,
        context,
        [&store, match, context, callback](Result<PlaylistsRecord> read) mutable {
            // A failed read of the playlist or the set costs only the name: the match is already
            // certain and is still delivered.
            if (!read) {
                callback(std::optional<DuplicateMatch>(std::move(match)));
                return;
            }
            match.playlistName = read->playlistName();
            if (!read->setRef()) {
                callback(std::optional<DuplicateMatch>(std::move(match)));
                return;
            }
            SetsRecord::getDocumentOnce(
                store, *read->setRef(), context, [match, callback](Result<SetsRecord> set) mutable {
                    if (set) {
                        match.setName = set->setName();
                    }
                    callback(std::optional<DuplicateMatch>(std::move(match)));
                });
        });
}

// Reads the track's versions and compares the hashes here. An empty optional means that no version
// has this content, while an error means that the look-up itself failed.
void findAmongVersions(DocumentStore& store,
                       const QString& contentHash,
                       const DocumentReference& track,
                       QObject* context,
                       MatchCallback callback) {
    queryCollectionOnce<TrackVersionsRecord>(
        store,
        TrackVersionsRecord::collection(track),
        &TrackVersionsRecord::fromSnapshot,
        {},
        false,
        context,
        [&store, contentHash, track, context, callback](
            Result<std::vector<TrackVersionsRecord>> versions) {
            if (!versions) {
                callback(versions.error());
                return;
            }
            const auto found =
                std::find_if(versions->begin(), versions->end(), [&](const auto& version) {
                    return !version.isDeleted() && version.contentHash() == contentHash;
                });
            if (found == versions->end()) {
                callback(std::optional<DuplicateMatch>());
                return;
            }
            // Copied now, because `found` points into `versions`, which is gone by the time the
            // track has been read.
            const qint64 number = found->versionNumber();
            TracksRecord::getDocumentOnce(
                store,
                track,
                context,
                [&store, track, number, context, callback](Result<TracksRecord> read) {
                    // Unlike a missing playlist name, this failure ends the look-up, since the
                    // match takes its track name and the current version number from this record.
                    if (!read) {
                        callback(read.error());
                        return;
                    }
                    DuplicateMatch match;
                    match.trackPath = track.path();
                    match.trackName = read->trackName();
                    // Zero stands for the track's current version and keeps the suffix out of
                    // text(). A match in version 3 of a track now at version 5 gives 3 and "
                    // (v3)"; if the track is at version 3 itself, it gives 0.
                    match.versionNumber = number == read->versionNumberOrFirst() ? 0 : number;
                    nameThePlace(store, match, read->playlistRef(), context, callback);
                });
        });
}

} // namespace

// Uses whichever names could be read. Set "Live", playlist "Demos", track "Song" and version 2
// give "Already in Live › Demos as Song (v2)"; with neither name and version 0 it is "Already in
// your library as Song".
QString DuplicateMatch::text() const {
    QString where;
    if (!setName.isEmpty() && !playlistName.isEmpty()) {
        where = setName + QStringLiteral(" › ") + playlistName;
    } else if (!playlistName.isEmpty()) {
        where = playlistName;
    } else if (!setName.isEmpty()) {
        where = setName;
    } else {
        where = QStringLiteral("your library");
    }
    QString text = QStringLiteral("Already in ") + where + QStringLiteral(" as ") + trackName;
    if (versionNumber > 0) {
        text += QStringLiteral(" (v%1)").arg(versionNumber);
    }
    return text;
}

void findTrackWithContent(DocumentStore& store,
                          const QString& uid,
                          const QString& contentHash,
                          const std::optional<DocumentReference>& versionOf,
                          QObject* context,
                          MatchCallback callback) {
    // The query matches tracks that carry this hash, are not deleted and list `uid` among their
    // readers, so the user is not told of a track that they may not read.
    queryTracksRecordOnce(
        store,
        [uid, contentHash](Query q) {
            return q.whereEqualTo(QStringLiteral("content_hash"), Value(contentHash))
                .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                .whereArrayContains(QStringLiteral("read_allowed"), Value(uid));
        },
        context,
        [&store, contentHash, versionOf, context, callback](
            Result<std::vector<TracksRecord>> tracks) {
            if (!tracks) {
                callback(tracks.error());
                return;
            }
            if (!tracks->empty()) {
                // The track the file is a version of comes first, if it is
                // among them.
                auto it = std::find_if(tracks->begin(), tracks->end(), [&](const auto& track) {
                    return versionOf && track.reference() == *versionOf;
                });
                // With results A, B and C and `versionOf` naming B, B is reported; if it names
                // none of them, or is not set, A is.
                const TracksRecord& track = it != tracks->end() ? *it : tracks->front();
                DuplicateMatch match;
                match.trackPath = track.reference().path();
                match.trackName = track.trackName();
                nameThePlace(store, match, track.playlistRef(), context, callback);
                return;
            }
            // Versions are searched only for the track that the file is meant for. The same audio
            // in an older version of some other track is not reported.
            if (!versionOf) {
                callback(std::optional<DuplicateMatch>());
                return;
            }
            findAmongVersions(store, contentHash, *versionOf, context, callback);
        });
}

// The returned function holds the store weakly, so keeping the check around does not keep the
// store open.
DuplicateCheck duplicateCheckFor(std::weak_ptr<DocumentStore> store) {
    return [store = std::move(store)](const SelectedFileStruct& file,
                                      const UploadOrigin& origin,
                                      std::function<void(DuplicateCheckResult)> answer) {
        // The check outlives whoever asked: it answers on the application's
        // thread for as long as the application runs.
        QObject* context = QCoreApplication::instance();
        hashAudioContentInBackground(
            file, context, [store, origin, answer, context](Result<QString> hash) {
                if (!hash) {
                    qCInfo(lcDuplicates).noquote()
                        << "no duplicate check:" << hash.error().toString();
                    // Without a hash there is nothing to look up or to pass on, so the answer is
                    // empty and the caller learns of no error; the reason goes to the log.
                    answer({});
                    return;
                }
                // Locked only now, after the hash, which may take a while for a large file: the
                // store may have been closed in the meantime. The hash is then still answered,
                // without a match.
                const std::shared_ptr<DocumentStore> alive = store.lock();
                if (!alive) {
                    answer({*hash, std::nullopt});
                    return;
                }
                findTrackWithContent(*alive,
                                     origin.owner.uid(),
                                     *hash,
                                     origin.versionOf,
                                     context,
                                     // (The store is kept for the few reads of the look-up.)
                                     [answer, alive, contentHash = *hash](
                                         Result<std::optional<DuplicateMatch>> found) {
                                         // A failed look-up reaches the caller as "no match", with
                                         // the hash that was already worked out. Only the log
                                         // tells the two apart.
                                         if (!found) {
                                             qCInfo(lcDuplicates).noquote()
                                                 << "the duplicate check failed:"
                                                 << found.error().toString();
                                             answer({contentHash, std::nullopt});
                                             return;
                                         }
                                         answer({contentHash, *found});
                                     });
            });
    };
}

} // namespace tc
