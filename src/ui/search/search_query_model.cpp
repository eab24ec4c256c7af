/*
 * Runs one search against the chosen index and turns the typed records into plain maps for QML.
 * run() picks the record type, runFor() sends the query and converts the answer through the
 * matching toHit() overload, and store() publishes it. A model answers for a single run, so
 * another search needs another model.
 */
#include "search_query_model.h"

#include "core/search/algolia_records.h"

namespace tc::ui {

namespace {

// An absent reference becomes an empty string, so the keys of a hit are present either way.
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

// Setting the term does not search. run() uses the term as it stands at that moment, and later
// changes do not affect the search already sent.
void SearchQueryModel::setSearchTerm(const QString& term) {
    if (term == m_searchTerm)
        return;
    m_searchTerm = term;
    emit searchTermChanged();
}

QVariant SearchQueryModel::results() const {
    // An invalid variant means still waiting, while an empty list means the answer came without
    // hits or failed.
    return m_answered ? QVariant(m_hits) : QVariant();
}

void SearchQueryModel::run() {
    // Repeated calls are ignored, even after a failure, because m_started is never reset.
    if (m_started || isDisposed())
        return;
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
    }
}

template <typename R> void SearchQueryModel::runFor() {
    // This model is the context: a popup closed before the answer drops it.
    searchReportingFailure<R>(
        m_searchTerm,
        this,
        [this](Result<std::vector<R>> records) {
            // A model can be disposed while the object still exists, a case that passing it as the
            // context does not cover.
            if (isDisposed())
                return;
            QVariantList hits;
            // A failed search leaves the list empty and is told apart only by the flag given to
            // store().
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
    // All three fields are set before either signal, so a listener that reads results() at once
    // sees the finished answer.
    m_hits = std::move(hits);
    m_failed = failed;
    m_answered = true;
    emit answeredChanged();
    emit answered();
}

} // namespace tc::ui
