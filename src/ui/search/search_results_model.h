#pragma once

#include "loomkit_model.h"
#include "search_query_model.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The search popup's state: the four searches of its term (sets, playlists,
// tracks, notes; run together, stored in whatever order they answer), the
// hits of each and the keyboard selection.
//
// The selection is a search result code ("S0", "P2", "T1", "N0"; "" for
// none) and moves over the code sequence of the current hits (all sets, then
// all playlists, then all tracks, then all notes), wrapping at both ends.
class SearchResultsModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT
    // Fixed for the popup's life; set before the searches run.
    Q_PROPERTY(QString searchTerm READ searchTerm WRITE setSearchTerm NOTIFY searchTermChanged)
    Q_PROPERTY(tc::ui::SearchQueryModel* searchSetsModel READ searchSetsModel CONSTANT)
    Q_PROPERTY(tc::ui::SearchQueryModel* searchPlaylistsModel READ searchPlaylistsModel CONSTANT)
    Q_PROPERTY(tc::ui::SearchQueryModel* searchTracksModel READ searchTracksModel CONSTANT)
    Q_PROPERTY(tc::ui::SearchQueryModel* searchNotesModel READ searchNotesModel CONSTANT)
    // Hit maps as SearchQueryModel describes them, in the service's order.
    Q_PROPERTY(QVariantList foundSets READ foundSets NOTIFY foundChanged)
    Q_PROPERTY(QVariantList foundPlaylists READ foundPlaylists NOTIFY foundChanged)
    Q_PROPERTY(QVariantList foundTracks READ foundTracks NOTIFY foundChanged)
    Q_PROPERTY(QVariantList foundNotes READ foundNotes NOTIFY foundChanged)
    // True until that section's search has answered; never true again.
    Q_PROPERTY(bool isSearchingSets READ isSearchingSets NOTIFY foundChanged)
    Q_PROPERTY(bool isSearchingPlaylists READ isSearchingPlaylists NOTIFY foundChanged)
    Q_PROPERTY(bool isSearchingTracks READ isSearchingTracks NOTIFY foundChanged)
    Q_PROPERTY(bool isSearchingNotes READ isSearchingNotes NOTIFY foundChanged)
    // Whether that section's search failed (its list is then empty).
    Q_PROPERTY(bool setsFailed READ setsFailed NOTIFY foundChanged)
    Q_PROPERTY(bool playlistsFailed READ playlistsFailed NOTIFY foundChanged)
    Q_PROPERTY(bool tracksFailed READ tracksFailed NOTIFY foundChanged)
    Q_PROPERTY(bool notesFailed READ notesFailed NOTIFY foundChanged)
    Q_PROPERTY(QString selectedResultCode READ selectedResultCode WRITE setSelectedResultCode NOTIFY
                   selectedResultCodeChanged)
    // What the last selectedHit() parsed: {type: "SET"|"PLAYLIST"|"TRACK"|
    // "NOTE", index}; empty before.
    Q_PROPERTY(
        QVariantMap selectedResultItem READ selectedResultItem NOTIFY selectedResultItemChanged)

public:
    // `manager` null: the app's search client.
    explicit SearchResultsModel(QObject* parent = nullptr);
    SearchResultsModel(LKAlgoliaManager* manager, QObject* parent);

    const QString& searchTerm() const { return m_searchTerm; }
    void setSearchTerm(const QString& term);
    SearchQueryModel* searchSetsModel() const { return m_sets; }
    SearchQueryModel* searchPlaylistsModel() const { return m_playlists; }
    SearchQueryModel* searchTracksModel() const { return m_tracks; }
    SearchQueryModel* searchNotesModel() const { return m_notes; }
    QVariantList foundSets() const { return m_sets ? m_sets->hits() : QVariantList(); }
    QVariantList foundPlaylists() const {
        return m_playlists ? m_playlists->hits() : QVariantList();
    }
    QVariantList foundTracks() const { return m_tracks ? m_tracks->hits() : QVariantList(); }
    QVariantList foundNotes() const { return m_notes ? m_notes->hits() : QVariantList(); }
    bool isSearchingSets() const { return !m_sets || m_sets->isSearching(); }
    bool isSearchingPlaylists() const { return !m_playlists || m_playlists->isSearching(); }
    bool isSearchingTracks() const { return !m_tracks || m_tracks->isSearching(); }
    bool isSearchingNotes() const { return !m_notes || m_notes->isSearching(); }
    bool setsFailed() const { return m_sets && m_sets->hasFailed(); }
    bool playlistsFailed() const { return m_playlists && m_playlists->hasFailed(); }
    bool tracksFailed() const { return m_tracks && m_tracks->hasFailed(); }
    bool notesFailed() const { return m_notes && m_notes->hasFailed(); }
    const QString& selectedResultCode() const { return m_selectedResultCode; }
    void setSelectedResultCode(const QString& code);
    const QVariantMap& selectedResultItem() const { return m_selectedResultItem; }

    // Down (forward) or Up: the next code of the sequence. With no hits at
    // all, or a selection that cannot be read, nothing changes. Returns
    // whether the selection moved.
    Q_INVOKABLE bool moveSelection(bool forward);
    // Enter: parses the selection into selectedResultItem and answers the
    // hit it names as {section: "sets"|"playlists"|"tracks"|"notes", hit:
    // map (a note's with its details, SearchQueryModel::hitWithDetails)}, or
    // an empty map when it names none (no selection, an index outside its
    // list, an unreadable code).
    Q_INVOKABLE QVariantMap selectedHit();

signals:
    void searchTermChanged();
    void foundChanged();
    void selectedResultCodeChanged();
    void selectedResultItemChanged();

protected:
    void initModel() override;

private:
    SearchQueryModel* makeQuery(SearchQueryModel::Index index);

    LKAlgoliaManager* m_manager = nullptr;
    QString m_searchTerm;
    SearchQueryModel* m_sets = nullptr;
    SearchQueryModel* m_playlists = nullptr;
    SearchQueryModel* m_tracks = nullptr;
    SearchQueryModel* m_notes = nullptr;
    QString m_selectedResultCode;
    QVariantMap m_selectedResultItem;
};

} // namespace tc::ui
