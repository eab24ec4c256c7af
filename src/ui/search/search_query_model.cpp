/*
 * Runs one search and keeps its hits as maps for QML. run() sends the term to the index's search,
 * the answer is turned into maps and handed to store(), and findPlaces() then starts the reads
 * that fill in names. Places, authors and playlist ids are lists parallel to the hits: a late
 * answer knows only its position, so their order and length must stay those of the hits. Callbacks
 * check isDisposed() first, as the model can be disposed while still alive as their context.
 */
#include "search_query_model.h"

#include "core/search/algolia_records.h"
#include "core/search/note_hits.h"
#include "core/util/playback/duration_text.h"

#include <cmath>

namespace tc::ui {

namespace {

QString idOf(const std::optional<DocumentReference>& reference) {
    return reference ? reference->id() : QString();
}

QString pathOf(const std::optional<DocumentReference>& reference) {
    return reference ? reference->path() : QString();
}

QVariantMap hitMap(const FirestoreRecord& record, const QString& name) {
    return {{QStringLiteral("id"), record.reference().id()},
            {QStringLiteral("path"), record.reference().path()},
            {QStringLiteral("name"), name}};
}

// runFor() picks the overload by record type; a new record index needs one here and a case in
// run().
QVariantMap toHit(const SetsRecord& set) {
    return hitMap(set, set.setName());
}

QVariantMap toHit(const PlaylistsRecord& playlist) {
    QVariantMap hit = hitMap(playlist, playlist.playlistName());
    hit.insert(QStringLiteral("setPath"), pathOf(playlist.setRef()));
    return hit;
}

QVariantMap toHit(const TracksRecord& track) {
    QVariantMap hit = hitMap(track, track.trackName());
    hit.insert(QStringLiteral("playlistId"), idOf(track.playlistRef()));
    hit.insert(QStringLiteral("playlistPath"), pathOf(track.playlistRef()));
    return hit;
}

} // namespace

SearchQueryModel::SearchQueryModel(Index index, LKAlgoliaManager* manager, QObject* parent)
    : LoomkitModel(parent),
      m_index(index),
      m_manager(manager ? manager : &LKAlgoliaManager::instance()) {}

void SearchQueryModel::setSearchTerm(const QString& term) {
    if (term == m_searchTerm)
        return;
    // Read once by run(): a term set after that changes the property but not the hits.
    m_searchTerm = term;
    emit searchTermChanged();
}

QVariant SearchQueryModel::results() const {
    // An invalid variant tells a pending search from one that found nothing, which gives an empty
    // list.
    return m_answered ? QVariant(m_hits) : QVariant();
}

void SearchQueryModel::run() {
    if (m_started || isDisposed())
        return;
    // Never reset, so a failed search is not tried again on this model.
    m_started = true;
    switch (m_index) {
    case Index::Sets:
        runFor<SetsRecord>();
        break;
    case Index::Playlists:
        runFor<PlaylistsRecord>();
        break;
    case Index::Tracks:
        runFor<TracksRecord>();
        break;
    case Index::Notes:
        runNotes();
        break;
    }
}

void SearchQueryModel::runNotes() {
    searchNotesReportingFailure(
        m_searchTerm,
        this,
        [this](Result<std::vector<NoteHit>> notes) {
            if (isDisposed())
                return;
            QVariantList hits;
            if (notes) {
                hits.reserve(static_cast<qsizetype>(notes->size()));
                for (const NoteHit& note : *notes) {
                    // The size before the push is the hit's own position, 0 for the first.
                    // Rounding to whole milliseconds keeps fractions from being cut off: 1.9996 s
                    // becomes 2000 ms, where a plain cast would give 1999.
                    hits.push_back(QVariantMap{
                        {QStringLiteral("index"), hits.size()},
                        {QStringLiteral("id"), note.markerId},
                        {QStringLiteral("path"), note.markerPath},
                        {QStringLiteral("note"), note.note},
                        {QStringLiteral("trackId"), note.trackId},
                        {QStringLiteral("trackPath"), note.trackPath},
                        {QStringLiteral("seconds"), note.seconds},
                        {QStringLiteral("time"),
                         durationToString(static_cast<qint64>(std::llround(note.seconds * 1000)))},
                        {QStringLiteral("authorPath"), note.authorPath},
                    });
                }
            }
            // A failure arrives as an empty list plus the flag, so store() serves both outcomes.
            store(std::move(hits), !notes);
        },
        *m_manager);
}

QVariantMap SearchQueryModel::hitWithDetails(int index) const {
    if (index < 0 || index >= m_hits.size())
        return {};
    QVariantMap hit = m_hits.at(index).toMap();
    if (m_index == Index::Notes) {
        // Merged into a copy: the stored hits stay as the search gave them. For notes the place is
        // the track's name.
        hit.insert(QStringLiteral("trackName"), m_places.value(index));
        hit.insert(QStringLiteral("playlistId"), m_playlistIds.value(index));
    }
    return hit;
}

template <typename R> void SearchQueryModel::runFor() {
    // This model is the context: a popup closed before the answer drops it.
    searchReportingFailure<R>(
        m_searchTerm,
        this,
        [this](Result<std::vector<R>> records) {
            if (isDisposed())
                return;
            QVariantList hits;
            if (records) {
                hits.reserve(static_cast<qsizetype>(records->size()));
                for (const R& record : *records)
                    hits.push_back(toHit(record));
            }
            store(std::move(hits), !records);
        },
        *m_manager);
}

void SearchQueryModel::store(QVariantList hits, bool failed) {
    m_hits = std::move(hits);
    // One empty string per hit, sized before any signal or read, because the callbacks write by
    // position and drop what lies past the end.
    m_places = QStringList(m_hits.size());
    m_authors = QStringList(m_hits.size());
    m_playlistIds = QStringList(m_hits.size());
    m_failed = failed;
    m_answered = true;
    // The property signal covers results, hits, searching and failed, so their fields are set by
    // now.
    emit answeredChanged();
    emit answered();
    findPlaces();
}

void SearchQueryModel::findPlaces() {
    if (m_index == Index::Notes) {
        for (qsizetype i = 0; i < m_hits.size(); ++i) {
            const QVariantMap hit = m_hits.at(i).toMap();
            // The two reads of a note answer independently, in either order; placesChanged serves
            // places and authors alike.
            m_placeReads.trackOfNote(hit.value(QStringLiteral("trackPath")).toString(),
                                     [this, i](const SearchHitPlaces::NoteTrack& track) {
                                         if (isDisposed() || i >= m_places.size())
                                             return;
                                         m_places[i] = track.name;
                                         m_playlistIds[i] = track.playlistId;
                                         emit placesChanged();
                                     });
            m_placeReads.nameOfUser(hit.value(QStringLiteral("authorPath")).toString(),
                                    [this, i](const QString& name) {
                                        // Without a name the entry stays empty rather than a bare
                                        // "by "; "Ann" gives "by Ann".
                                        if (isDisposed() || i >= m_authors.size() || name.isEmpty())
                                            return;
                                        m_authors[i] = QStringLiteral("by ") + name;
                                        emit placesChanged();
                                    });
        }
        return;
    }
    const QString parentKey = m_index == Index::Tracks      ? QStringLiteral("playlistPath")
                              : m_index == Index::Playlists ? QStringLiteral("setPath")
                                                            : QString();
    // Sets have no parent to read and leave here with their places empty.
    if (parentKey.isEmpty())
        return;
    for (qsizetype i = 0; i < m_hits.size(); ++i) {
        const QString parent = m_hits.at(i).toMap().value(parentKey).toString();
        const auto show = [this, i](const QString& place) {
            // The entry is already empty, so an empty place needs no signal.
            if (isDisposed() || i >= m_places.size() || place.isEmpty())
                return;
            m_places[i] = place;
            emit placesChanged();
        };
        if (m_index == Index::Tracks)
            m_placeReads.placeOfTrack(parent, show);
        else
            m_placeReads.placeOfPlaylist(parent, show);
    }
}

} // namespace tc::ui
