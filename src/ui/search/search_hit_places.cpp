/*
 * Looks up the names that tell a search hit's place, track or author, one document read per path.
 * The place and track methods go through read(), and a track's place chains two of them, playlist
 * then set; nameOfUser() repeats the scheme with tables of its own. Failed lookups are kept like
 * found ones, so a path is not read twice in this object's lifetime. The callbacks hold this
 * object by plain pointer, so it has to live as long as the context that guards them.
 */
#include "search_hit_places.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/profiles_record.h"
#include "core/store/document_store.h"

#include <QTimer>

namespace tc::ui {

SearchHitPlaces::SearchHitPlaces(QObject* context, DocumentStore* store)
    : m_context(context),
      m_store(store) {}

// Asked anew for each read, so a sign-in after construction is picked up; a store given to the
// constructor wins even when nobody is signed in.
DocumentStore* SearchHitPlaces::store() const {
    if (m_store)
        return m_store;
    auto* auth = FirebaseAuthManager::instance();
    return auth && auth->currentUserReference() ? &auth->store() : nullptr;
}

template <typename R>
void SearchHitPlaces::read(Reads<R>& reads,
                           const QString& path,
                           std::function<void(const std::optional<R>&)> done) {
    if (!m_context)
        return;
    if (const auto found = reads.answered.constFind(path); found != reads.answered.constEnd()) {
        // Answers always come later, as a read's would.
        QTimer::singleShot(
            0, m_context, [done = std::move(done), record = *found] { done(record); });
        return;
    }
    auto& waiting = reads.waiting[path];
    waiting.push_back(std::move(done));
    // Only the first ask starts a read: for three hits of one playlist the list grows to 1, 2 and
    // 3, and the last two return here.
    if (waiting.size() > 1)
        return;
    const auto finish = [this, &reads, path](std::optional<R> record) {
        // Stored before the callbacks run, so one that asks for the same path again gets the
        // answer instead of a new read.
        reads.answered.insert(path, record);
        // Taken out of the table first, since a callback may call read() and change the table
        // while the list is walked.
        const auto callbacks = reads.waiting.take(path);
        for (const auto& callback : callbacks)
            callback(record);
    };
    DocumentStore* documents = store();
    const auto reference = DocumentReference::tryParse(path);
    if (!documents || !reference) {
        QTimer::singleShot(0, m_context, [finish] { finish(std::nullopt); });
        return;
    }
    R::getDocumentOnce(*documents, *reference, m_context, [finish](Result<R> record) {
        finish(record ? std::optional<R>(std::move(record).value()) : std::nullopt);
    });
}

void SearchHitPlaces::placeOfPlaylist(const QString& setPath, Done done) {
    read<SetsRecord>(
        m_sets, setPath, [done = std::move(done)](const std::optional<SetsRecord>& set) {
            done(set ? set->setName() : QString());
        });
}

void SearchHitPlaces::placeOfTrack(const QString& playlistPath, Done done) {
    read<PlaylistsRecord>(
        m_playlists,
        playlistPath,
        [this, done = std::move(done)](const std::optional<PlaylistsRecord>& playlist) {
            if (!playlist) {
                done(QString());
                return;
            }
            const QString playlistName = playlist->playlistName();
            const QString setPath = playlist->setRef() ? playlist->setRef()->path() : QString();
            read<SetsRecord>(
                m_sets, setPath, [done, playlistName](const std::optional<SetsRecord>& set) {
                    // With set "Live" and playlist "Encore" this gives "Live › Encore", without
                    // the set just "Encore".
                    done(set ? set->setName() + separator() + playlistName : playlistName);
                });
        });
}

void SearchHitPlaces::trackOfNote(const QString& trackPath,
                                  std::function<void(const NoteTrack&)> done) {
    read<TracksRecord>(
        m_tracks, trackPath, [done = std::move(done)](const std::optional<TracksRecord>& track) {
            NoteTrack out;
            if (track) {
                out.name = track->trackName();
                out.playlistId = track->playlistRef() ? track->playlistRef()->id() : QString();
            }
            done(out);
        });
}

void SearchHitPlaces::nameOfUser(const QString& userPath, Done done) {
    if (!m_context)
        return;
    if (const auto found = m_names.constFind(userPath); found != m_names.constEnd()) {
        QTimer::singleShot(0, m_context, [done = std::move(done), name = *found] { done(name); });
        return;
    }
    auto& waiting = m_waitingNames[userPath];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1)
        return;
    const auto finish = [this, userPath](const QString& name) {
        m_names.insert(userPath, name);
        const auto callbacks = m_waitingNames.take(userPath);
        for (const auto& callback : callbacks)
            callback(name);
    };
    auto* auth = FirebaseAuthManager::instance();
    const auto user = DocumentReference::tryParse(userPath);
    DocumentStore* documents = store();
    const std::optional<DocumentReference> profile =
        user ? profileReferenceOf(*user) : std::nullopt;
    // Empty for anyone but the signed-in user, whose name is taken when the read starts and used
    // if the profile gives none.
    const QString ownName = auth && user && user == auth->currentUserReference()
                                ? auth->currentUserDisplayName()
                                : QString();
    if (!documents || !profile) {
        QTimer::singleShot(0, m_context, [finish, ownName] { finish(ownName); });
        return;
    }
    documents->getDocument(*profile, m_context, [finish, ownName](Result<DocumentSnapshot> result) {
        const Value* value = result ? result->data.find(QStringLiteral("display_name")) : nullptr;
        const QString* name = value ? value->getIf<QString>() : nullptr;
        // A missing field, a value that is no string and an empty string fall back alike.
        finish(name && !name->isEmpty() ? *name : ownName);
    });
}

} // namespace tc::ui
