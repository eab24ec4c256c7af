/*
 * Puts the demo sets, playlists, tracks and markers into a user's library, unless an earlier load
 * already did. loadDemoLibrary() admits one load per user at a time and starts a DemoLibraryLoad,
 * which first looks for the marker set. If that exists, its playlists are read and one is
 * reported; otherwise each track is synthesised and uploaded in turn, and a single batch then
 * writes all documents. Every outcome, good or bad, goes through finish(), which frees the user
 * for another load and calls the caller back.
 */
#include "core/demo/demo_library.h"

#include "core/demo/demo_library_content.h"
#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/storage/upload_job.h"
#include "core/storage/uploaded_track.h"
#include "core/util/tracks/track_row_numbers.h"
#include "core/util/upload/storage_path.h"
#include "core/values/timestamp.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

namespace tc {

namespace {

const QString kReadAllowed = QStringLiteral("read_allowed");
const QString kIsDeleted = QStringLiteral("is_deleted");

// The users whose demo library is being loaded now.
QSet<QString>& loadsRunning() {
    static QSet<QString> running;
    return running;
}

// The fields every document of the app's own dialogs carries besides its
// record fields.
void addAccessFields(ValueMap& data, const QString& uid) {
    // The user is the only one on both lists. The lookups in start() and showExisting() filter on
    // read_allowed containing this id, so without it a later load would not find the demo sets and
    // would create them again.
    const QStringList allowed{uid};
    data.insert(QStringLiteral("created_at"), Value::serverTimestamp());
    data.insert(QStringLiteral("updated_at"), Value::serverTimestamp());
    data.insert(kReadAllowed, Value::fromStringList(allowed));
    data.insert(QStringLiteral("write_allowed"), Value::fromStringList(allowed));
}

ValueMap setData(const QString& name, const DocumentReference& user) {
    ValueMap data = newSetData(name, user);
    addAccessFields(data, user.id());
    return data;
}

ValueMap
playlistData(const QString& name, const DocumentReference& set, const DocumentReference& user) {
    ValueMap data = newPlaylistData(name, set, user);
    addAccessFields(data, user.id());
    return data;
}

ValueMap markerData(const DemoMarker& marker, const DocumentReference& user) {
    // Taken once, so that the creation and update times are equal. This is the local clock, unlike
    // the server timestamps on sets and playlists.
    const Timestamp now = Timestamp::now();
    return createMarkersRecordData({
        .timelineLocationInSeconds = doubleToInteger(marker.seconds),
        .noteAsMarkdown = marker.noteAsMarkdown,
        .createdAt = now,
        .updatedAt = now,
        .ownerRef = user,
        .isDeleted = false,
        .timelineLocationInSecondsAsDouble = marker.seconds,
        .createdBy = user,
        .updatedBy = user,
        .deletedBy = std::nullopt,
    });
}

// Keeps the original code, so callers can still tell kinds of failure apart, and only wraps the
// message with the step that failed.
Error stepFailed(const QString& step, const Error& error) {
    return Error{error.code,
                 QStringLiteral("The demo library could not be loaded: %1 failed: %2")
                     .arg(step, error.message)};
}

// One load: the lookup, the uploads one at a time, then the commit. It lives
// as a child of the caller's context and deletes itself after calling done.
class DemoLibraryLoad : public QObject {
public:
    // The store is kept by reference and must outlive the load; the storage is held weakly, so a
    // load does not keep it alive.
    DemoLibraryLoad(DocumentStore& store,
                    std::weak_ptr<ObjectStorage> storage,
                    DocumentReference user,
                    QObject* context,
                    std::function<void(Result<DemoLibraryLoaded>)> done,
                    std::function<void(double)> progress)
        : QObject(context),
          m_store(store),
          m_storage(std::move(storage)),
          m_user(std::move(user)),
          m_done(std::move(done)),
          m_progress(std::move(progress)) {
        // Flattens the tracks into upload order. commit() walks the content in the same nested
        // order and matches uploads by position, so the two loops must stay alike. The pointers
        // refer into demoLibraryContent(), which therefore has to outlive the load.
        for (const DemoSet& set : demoLibraryContent())
            for (const DemoPlaylist& playlist : set.playlists)
                for (const DemoTrack& track : playlist.tracks)
                    m_tracks.push_back(&track);
        loadsRunning().insert(m_user.id());
    }
    ~DemoLibraryLoad() override {
        // Reached without finish() when the context is destroyed during a load; the user must then
        // be released here, or every later load would be refused. After finish() the entry may
        // already belong to a new load and must be left alone.
        if (!m_finished)
            loadsRunning().remove(m_user.id());
    }

    void start() {
        // The user's sets through the sidebar's own query (and index); the
        // name is matched here.
        const Query sets = Query(SetsRecord::collection())
                               .whereArrayContains(kReadAllowed, Value(m_user.id()))
                               .whereEqualTo(kIsDeleted, Value(false))
                               .orderBy(QStringLiteral("set_name"));
        m_store.runQuery(sets, this, [this](Result<QuerySnapshot> found) {
            if (!found)
                return finish(stepFailed(QStringLiteral("looking for an earlier demo library"),
                                         found.error()));
            const QString marker = demoLibraryMarkerSetName();
            for (const DocumentSnapshot& set : found->documents) {
                if (set.data.value(QStringLiteral("set_name")).toString() == marker)
                    return showExisting(set.reference);
            }
            // Taken once, so all storage paths of this load are built from the same stamp and
            // differ by index and file name.
            m_stamp = Timestamp::now().microseconds();
            uploadNext();
        });
    }

private:
    void showExisting(const DocumentReference& set) {
        const Query playlists = Query(PlaylistsRecord::collection())
                                    .whereEqualTo(QStringLiteral("set_ref"), Value(set))
                                    .whereEqualTo(kIsDeleted, Value(false))
                                    .whereArrayContains(kReadAllowed, Value(m_user.id()))
                                    .orderBy(QStringLiteral("playlist_name"));
        m_store.runQuery(playlists, this, [this](Result<QuerySnapshot> found) {
            if (!found)
                return finish(
                    stepFailed(QStringLiteral("reading the demo playlists"), found.error()));
            DemoLibraryLoaded loaded;
            const QString first = demoLibraryContent().front().playlists.front().name;
            for (const DocumentSnapshot& playlist : found->documents) {
                const QString name =
                    playlist.data.value(QStringLiteral("playlist_name")).toString();
                // Takes the first playlist found as a fallback, then replaces it if the one that
                // comes first in the demo content turns up. If that one was renamed, the first by
                // name is reported; with no playlists at all, none is.
                if (!loaded.firstPlaylist || name == first)
                    loaded.firstPlaylist = playlist.reference;
                if (name == first)
                    break;
            }
            finish(loaded);
        });
    }

    void uploadNext() {
        // The number of finished uploads doubles as the index of the next track, so no separate
        // counter is needed. With all tracks uploaded, or none to upload, the commit follows.
        const size_t index = m_uploaded.size();
        if (index == m_tracks.size())
            return commit();
        const DemoTrack& track = *m_tracks[index];
        const PcmClip clip = track.audio();
        // Measured on the generated clip, so the stored duration matches the uploaded audio. It is
        // added before the upload ends, which keeps m_seconds and m_uploaded aligned by index once
        // the upload completes.
        m_seconds.push_back(clip.seconds());
        SelectedFileStruct file({
            .storagePath = getStoragePath(track.fileName, int(index), m_user.id(), m_stamp),
            .filePath = track.fileName,
            .bytes = wavBytes(clip),
        });
        UploadCallbacks callbacks;
        callbacks.onProgress = [this](double fraction, int i) { report(i, fraction); };
        callbacks.onComplete = [this](const UploadedFileStruct& uploaded, int i) {
            // Must precede uploadNext(), which reads the size of this list; otherwise the same
            // track would be uploaded again.
            m_uploaded.push_back(uploaded);
            report(i, 1.0);
            uploadNext();
        };
        // The first failed upload ends the load: uploadNext() is not called again and no document
        // is written.
        callbacks.onError = [this, name = track.fileName](const Error& error, int) {
            finish(stepFailed(QStringLiteral("uploading \"%1\"").arg(name), error));
        };
        uploadSelectedFileWithProgress(m_storage, file, int(index), callbacks, {}, this);
    }

    void report(int index, double fraction) {
        // The extra step in the divisor stands for the commit. With 4 tracks, the second one half
        // uploaded gives (1 + 0.5) / 5 = 0.3, and the last one complete gives 0.8; 1.0 is reported
        // only after the commit succeeds.
        if (m_progress)
            m_progress((double(index) + fraction) / double(m_tracks.size() + 1));
    }

    void commit() {
        WriteBatch batch;
        size_t next = 0;
        const UploadOwner owner{m_user};
        for (const DemoSet& set : demoLibraryContent()) {
            // The reference exists before anything is saved, so the playlists below can point to
            // their set within the same batch.
            const DocumentReference setRef = DocumentStore::newDocument(SetsRecord::collection());
            batch.set(setRef, setData(set.name, m_user));
            for (const DemoPlaylist& playlist : set.playlists) {
                const DocumentReference playlistRef =
                    DocumentStore::newDocument(PlaylistsRecord::collection());
                batch.set(playlistRef, playlistData(playlist.name, setRef, m_user));
                // Remembers the first playlist in content order, the same one showExisting()
                // prefers by name.
                if (!m_first)
                    m_first = playlistRef;
                // `order` restarts in each playlist, while `next` runs on across all of them to
                // index the uploads and durations.
                for (size_t order = 0; order < playlist.tracks.size(); ++order, ++next) {
                    const DemoTrack& track = playlist.tracks[order];
                    Result<ValueMap> data =
                        uploadedTrackData(m_uploaded[next], UploadOrigin{owner, playlistRef.id()});
                    // Returning here drops the local batch, so no set or playlist is saved without
                    // its tracks.
                    if (!data)
                        return finish(stepFailed(QStringLiteral("preparing \"%1\"").arg(track.name),
                                                 data.error()));
                    const double seconds = m_seconds[next];
                    ValueMap fields = std::move(data).value();
                    // Positions step by ten: the third track of a playlist gets 20.0.
                    fields.insert(QStringLiteral("order"), Value(double(order) * 10.0));
                    fields.insert(QStringLiteral("track_name"), Value(track.name));
                    fields.insert(QStringLiteral("timeline_duration_in_seconds"),
                                  Value(doubleToInteger(seconds)));
                    fields.insert(QStringLiteral("timeline_duration_in_seconds_as_double"),
                                  Value(seconds));
                    const DocumentReference trackRef =
                        DocumentStore::newDocument(TracksRecord::collection());
                    batch.set(trackRef, std::move(fields));
                    for (const DemoMarker& marker : track.markers)
                        batch.set(MarkersRecord::createDoc(trackRef), markerData(marker, m_user));
                }
            }
        }
        m_store.commit(std::move(batch), this, [this](Status status) {
            if (!status)
                return finish(stepFailed(QStringLiteral("saving the demo sets"), status.error()));
            if (m_progress)
                m_progress(1.0);
            finish(DemoLibraryLoaded{true, m_first});
        });
    }

    void finish(Result<DemoLibraryLoaded> result) {
        // Moved to a local so that the callback stays valid even if it destroys the context, and
        // this object with it.
        auto done = std::move(m_done);
        m_finished = true;
        deleteLater();
        // Released before the callback runs, so that the callback may start another load for the
        // same user at once. Since m_finished is already set, the delayed destructor will not
        // remove that new load's entry.
        loadsRunning().remove(m_user.id());
        if (done)
            done(std::move(result));
    }

    DocumentStore& m_store;
    std::weak_ptr<ObjectStorage> m_storage;
    DocumentReference m_user;
    std::function<void(Result<DemoLibraryLoaded>)> m_done;
    std::function<void(double)> m_progress;
    // These three lists run in parallel: position i holds the track, its upload result and its
    // length in seconds.
    std::vector<const DemoTrack*> m_tracks;
    std::vector<UploadedFileStruct> m_uploaded;
    std::vector<double> m_seconds;
    qint64 m_stamp = 0;
    std::optional<DocumentReference> m_first;
    bool m_finished = false;
};

} // namespace

void loadDemoLibrary(DocumentStore& store,
                     std::weak_ptr<ObjectStorage> storage,
                     const DocumentReference& user,
                     QObject* context,
                     std::function<void(Result<DemoLibraryLoaded>)> done,
                     std::function<void(double)> progress) {
    if (loadsRunning().contains(user.id())) {
        // Queued, so that the refusal reaches the caller only after this function has returned,
        // and not at all if the context is destroyed first.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] {
                done(Error{ErrorCode::Aborted,
                           QStringLiteral("The demo library is already being loaded.")});
            },
            Qt::QueuedConnection);
        return;
    }
    auto* load = new DemoLibraryLoad(
        store, std::move(storage), user, context, std::move(done), std::move(progress));
    load->start();
}

} // namespace tc
