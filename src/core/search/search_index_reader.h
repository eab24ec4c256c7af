#pragma once

#include "core/search/search_service.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

namespace tc::searchindex {

// Answers queries from the search index tables (search_index_layout.h) on a
// connection of its own, synchronously. EmbeddedSearchService runs it on its
// worker thread; the benchmark calls it the same way.
//
// Matching: the term and the names are folded (foldText: case and accents do
// not matter) and split into words (splitWords; a name is compared as its
// searchName). Every word of the term must
// match a word of the name, as that whole word, as its start, or inside it
// ("mi" finds "Mix Set", "Intro Mix" and "Remix"); words never match across
// a blank. A term without any word (blanks, punctuation only) finds nothing.
//
// Ranking: by the weakest match among the term's words (whole word, then start
// of a word, then inside a word), then shorter names first (length of the
// searchName in code points, names of 127 or more counting as equally long),
// then the search names in code point order, then, for equal names, the order
// in which the records were first indexed.
//
// Access: only records whose "read_allowed" holds uid are ever considered, so
// nothing another user may not read can be answered whatever the filters say;
// without a signed-in user there are no hits.
//
// Cost: postings are kept per reader and in ranking order, so a one-word query
// reads about as many entries as it answers; several words (and the trigrams
// of long words) are intersected by skipping through their sorted postings,
// so a query costs about as much as its least common part (see the .cpp).
//
// Term: only the first maxTermLength (512) code points are read (cutTerm), and
// the words are found and made distinct in linear time, so no term can stall
// the search worker.
class SearchIndexReader {
public:
    // Asked on the searching thread between the steps of a search, and by
    // SQLite while a statement runs (a progress handler on db, installed while
    // the reader exists). Once it answers true, the search running ends with
    // cancelled, as does every later one. It must be cheap; another thread
    // may set what it reads (an atomic flag).
    using StopRequested = std::function<bool()>;

    // db stays the caller's and must outlive the reader.
    explicit SearchIndexReader(sqlite3* db, StopRequested stopRequested = {});
    ~SearchIndexReader();
    SearchIndexReader(const SearchIndexReader&) = delete;
    SearchIndexReader& operator=(const SearchIndexReader&) = delete;

    // Fails with not-found for an unknown index, invalid-argument for
    // hitsPerPage outside 0..1000 or a filter that cannot be read, and
    // unavailable or data-loss when the tables cannot be read, cancelled once
    // a stop is requested.
    Result<SearchResponse> search(const SearchQuery& query, const std::optional<QString>& uid);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tc::searchindex
