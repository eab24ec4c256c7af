/*
 * Hands one search term to four child query models and turns each answer into foundChanged, so
 * bindings read the hit lists from the children and no copy is kept here. The children exist once
 * initModel has run; before that the getters give empty lists and report searches in progress. The
 * selection is only a code string: moveSelection and selectedHit resolve it against the lists as
 * they stand at the call, so a code can name nothing until its section has answered.
 */
#include "search_results_model.h"

#include "core/util/search/search_result_code.h"

namespace tc::ui {

namespace {

// The property writes "no selection" as an empty string, while the code functions take it as an
// absent value.
std::optional<QString> codeOrNone(const QString& code) {
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

} // namespace

SearchResultsModel::SearchResultsModel(QObject* parent) : SearchResultsModel(nullptr, parent) {}

SearchResultsModel::SearchResultsModel(LKAlgoliaManager* manager, QObject* parent)
    : LoomkitModel(parent),
      m_manager(manager) {}

void SearchResultsModel::initModel() {
    m_sets = makeQuery(SearchQueryModel::Index::Sets);
    m_playlists = makeQuery(SearchQueryModel::Index::Playlists);
    m_tracks = makeQuery(SearchQueryModel::Index::Tracks);
    m_notes = makeQuery(SearchQueryModel::Index::Notes);
    // Bindings read earlier saw the defaults for null children; this makes them read the real
    // ones.
    emit foundChanged();
}

SearchQueryModel* SearchResultsModel::makeQuery(SearchQueryModel::Index index) {
    auto* query = createChildModel<SearchQueryModel>(index, m_manager);
    // Carries over a term that was set before the children existed, when setSearchTerm could only
    // store it.
    query->setSearchTerm(m_searchTerm);
    connect(query, &SearchQueryModel::answered, this, &SearchResultsModel::foundChanged);
    return query;
}

void SearchResultsModel::setSearchTerm(const QString& term) {
    if (term == m_searchTerm)
        return;
    m_searchTerm = term;
    for (SearchQueryModel* query : {m_sets, m_playlists, m_tracks, m_notes}) {
        if (query)
            query->setSearchTerm(term);
    }
    emit searchTermChanged();
}

void SearchResultsModel::setSelectedResultCode(const QString& code) {
    if (code == m_selectedResultCode)
        return;
    m_selectedResultCode = code;
    emit selectedResultCodeChanged();
}

bool SearchResultsModel::moveSelection(bool forward) {
    // The note count is the last argument, after the direction, although notes also come last in
    // the sequence.
    const auto next = getNextSearchResultCode(foundSets().size(),
                                              foundPlaylists().size(),
                                              foundTracks().size(),
                                              codeOrNone(m_selectedResultCode),
                                              forward,
                                              foundNotes().size());
    // The result is an optional inside an optional; if either level is empty the selection stays
    // as it is.
    if (!next || !next->has_value())
        return false;
    setSelectedResultCode(**next);
    return true;
}

QVariantMap SearchResultsModel::selectedHit() {
    const auto item = parseSearchResultCode(codeOrNone(m_selectedResultCode));
    if (!item)
        return {};
    QString type;
    QString section;
    QVariantList hits;
    switch (item->type().value_or(SearchResultType::SET)) {
    case SearchResultType::SET:
        type = QStringLiteral("SET");
        section = QStringLiteral("sets");
        hits = foundSets();
        break;
    case SearchResultType::PLAYLIST:
        type = QStringLiteral("PLAYLIST");
        section = QStringLiteral("playlists");
        hits = foundPlaylists();
        break;
    case SearchResultType::TRACK:
        type = QStringLiteral("TRACK");
        section = QStringLiteral("tracks");
        hits = foundTracks();
        break;
    case SearchResultType::NOTE:
        type = QStringLiteral("NOTE");
        section = QStringLiteral("notes");
        hits = foundNotes();
        break;
    }
    // Stored before the range check, so with two sets the code "S5" leaves {SET, 5} here while the
    // call returns an empty map.
    m_selectedResultItem = {{QStringLiteral("type"), type},
                            {QStringLiteral("index"), item->index()}};
    emit selectedResultItemChanged();
    if (item->index() < 0 || item->index() >= hits.size())
        return {};
    const auto index = static_cast<qsizetype>(item->index());
    // A note is asked for by index through m_notes, which cannot be null here: a null model gives
    // an empty list, and the range check has already returned.
    return {{QStringLiteral("section"), section},
            {QStringLiteral("hit"),
             section == QLatin1String("notes")
                 ? QVariant(m_notes->hitWithDetails(static_cast<int>(index)))
                 : hits.at(index)}};
}

} // namespace tc::ui
