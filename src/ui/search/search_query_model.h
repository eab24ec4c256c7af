#pragma once

#include "loomkit_model.h"
#include "search_hit_places.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tc {
class LKAlgoliaManager;
}

namespace tc::ui {

// One search of one index for the popup: the model of an invisible query
// component. run() asks the search client once for the term's hits and keeps
// them as `results`, a list of hit maps:
//
//   sets:      {id, path, name}
//   playlists: {id, path, name, setPath}
//   tracks:    {id, path, name, playlistId, playlistPath}
//   notes:     {index, id, path, note, trackId, trackPath, seconds, time,
//               authorPath}  (id and path the marker's; time the marker's
//               time as the player writes it)
//
// ("path" is the document's path, "sets/ID"; a name or reference the record
// does not have is ""). `results` is null until the answer; a failed search
// answers an empty list with `failed` true. `answered` is emitted once, when
// the answer has been stored; an answer that comes after the model was
// disposed is dropped.
//
// `places` says where each hit lives, by the hit's position (see
// SearchHitPlaces): "" for every hit at first, and for sets always; each
// track's and playlist's place fills in as its names are read; a note's is
// its track's name. `authors` (notes only) holds "by <name>" of whoever
// wrote each note, once their profile is read.
class SearchQueryModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by SearchResultsModel.")
    Q_PROPERTY(Index index READ index CONSTANT)
    Q_PROPERTY(QString searchTerm READ searchTerm WRITE setSearchTerm NOTIFY searchTermChanged)
    Q_PROPERTY(QVariant results READ results NOTIFY answeredChanged)
    // `results` as a list: empty until the answer.
    Q_PROPERTY(QVariantList hits READ hits NOTIFY answeredChanged)
    Q_PROPERTY(bool searching READ isSearching NOTIFY answeredChanged)
    Q_PROPERTY(bool failed READ hasFailed NOTIFY answeredChanged)
    Q_PROPERTY(QStringList places READ places NOTIFY placesChanged)
    Q_PROPERTY(QStringList authors READ authors NOTIFY placesChanged)

public:
    enum class Index { Sets, Playlists, Tracks, Notes };
    Q_ENUM(Index)

    // `manager` null: the app's LKAlgoliaManager::instance().
    explicit SearchQueryModel(Index index,
                              LKAlgoliaManager* manager = nullptr,
                              QObject* parent = nullptr);

    Index index() const { return m_index; }
    const QString& searchTerm() const { return m_searchTerm; }
    void setSearchTerm(const QString& term);
    QVariant results() const;
    const QVariantList& hits() const { return m_hits; }
    bool isSearching() const { return !m_answered; }
    bool hasFailed() const { return m_failed; }
    const QStringList& places() const { return m_places; }
    const QStringList& authors() const { return m_authors; }

    // Starts the search; only the first call counts.
    Q_INVOKABLE void run();
    // The hit at `index` with what its reads found so far: a note's
    // "trackName" and "playlistId" ("" until its track is read, and for a
    // track that cannot be read). An empty map outside the list.
    Q_INVOKABLE QVariantMap hitWithDetails(int index) const;

signals:
    void searchTermChanged();
    void answeredChanged();
    void answered();
    void placesChanged();

private:
    template <typename R> void runFor();
    void runNotes();
    void store(QVariantList hits, bool failed);
    void findPlaces();

    Index m_index;
    LKAlgoliaManager* m_manager;
    QString m_searchTerm;
    QVariantList m_hits;
    QStringList m_places;
    QStringList m_authors;
    QStringList m_playlistIds;
    SearchHitPlaces m_placeReads{this};
    bool m_started = false;
    bool m_answered = false;
    bool m_failed = false;
};

} // namespace tc::ui
