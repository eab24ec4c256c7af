#include "core/search/search_index_reader.h"

#include "core/search/search_filters.h"
#include "core/search/search_index_layout.h"
#include "core/search/search_index_record.h"
#include "core/search/search_text.h"
#include "core/search/sqlite_statement.h"
#include "core/store/document_codec.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <utility>

// How a query runs.
//
// A query word w has up to three posting streams, one per match class k: the
// entries (part, gram, k) of every allowed partition (the signed-in user's
// entries in each allowed deletion state), merged in (ord, doc) order, which
// is ranking order within a class. A stream is exact when its entries are
// precisely the records in which w matches in class k:
//   k = 0: gram w (w at most maxWholeWord long);
//   k = 1: gram w (w at most maxPrefix long);
//   k = 2: gram w (w at most maxInfix long).
// Longer words use a stand-in gram that every match contains (the first
// maxPrefix code points for k = 0 and 1; the rarest of w's trigrams for
// k = 2), and each candidate is checked against its name.
//
// Phases run by final class c = 0, 1, 2; phase c finds the records whose
// weakest word matches in class c, in ranking order, so the query stops as
// soon as it holds hitsPerPage hits (plus the records whose ord ties with the
// last one, which only the full name can order).
// - One word: phase c reads stream k = c. With an exact stream and no further
//   filters no name is read at all; records already found in an earlier phase
//   are skipped.
// - Several words: phase c needs every word to match in class c or better, so
//   it reads the streams k <= c of one driving word, merged, and checks every
//   candidate's name. The driver is the word whose streams hold the fewest
//   entries (counted up to countCap), so a rare word keeps the work small. A
//   phase is skipped when some word has no entry at all in classes <= c.
namespace tc::searchindex {

namespace {

constexpr qint64 countCap = 1024;
constexpr size_t maxTrigramsTried = 8;

enum StatementId {
    LoadName,
    LoadRecord,
    FindUser,
    CountGram,
    Begin,
    End,
    StatementCount,
};

const char* statementSql(int which) {
    switch (which) {
    case LoadName:
        return "SELECT folded_name, object_id FROM search_records WHERE doc = ?1";
    case LoadRecord:
        return "SELECT object_id, record FROM search_records WHERE doc = ?1";
    case FindUser:
        return "SELECT user_no FROM search_users WHERE uid = ?1";
    case CountGram:
        return "SELECT count(*) FROM (SELECT 1 FROM search_postings "
               "WHERE part = ?1 AND gram = ?2 AND cls = ?3 LIMIT ?4)";
    case Begin:
        return "BEGIN";
    case End:
        return "COMMIT";
    default:
        return "";
    }
}

const char* const scanSql = "SELECT ord, doc FROM search_postings "
                            "WHERE part = ?1 AND gram = ?2 AND cls = ?3 ORDER BY ord, doc";

// The entries of one gram and class.
struct StreamSpec {
    QByteArray gram;
    int cls = 0;
    bool exact = false;
};

struct Candidate {
    qint64 ord = 0;
    qint64 doc = 0;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct Found {
    int cls = 0;
    qint64 ord = 0;
    qint64 doc = 0;
    QByteArray foldedUtf8;
    QString objectId;
};

} // namespace

class SearchIndexReader::Impl {
public:
    explicit Impl(sqlite3* db) : m_db(db) {}

    Result<SearchResponse> search(const SearchQuery& query, const std::optional<QString>& uid);

private:
    // One scan over (part, gram, cls) with its current row.
    class Scan {
    public:
        Scan(std::unique_ptr<SqliteStatement> statement,
             qint64 part,
             const StreamSpec& spec,
             Impl& owner)
            : m_statement(std::move(statement)),
              m_owner(owner) {
            m_statement->bind(1, part);
            m_statement->bindBlob(2, spec.gram);
            m_statement->bind(3, spec.cls);
            advance();
        }
        ~Scan() {
            m_statement->reset();
            m_owner.m_scanPool.push_back(std::move(m_statement));
        }
        Scan(const Scan&) = delete;
        Scan& operator=(const Scan&) = delete;

        bool atEnd() const { return !m_current; }
        const Candidate& current() const { return *m_current; }
        bool failed() const { return m_failed; }
        void advance() {
            const int rc = m_statement->step();
            if (rc == SQLITE_ROW) {
                m_current = Candidate{m_statement->integer(0), m_statement->integer(1)};
            } else {
                m_current.reset();
                m_failed = rc != SQLITE_DONE;
            }
        }

    private:
        std::unique_ptr<SqliteStatement> m_statement;
        Impl& m_owner;
        std::optional<Candidate> m_current;
        bool m_failed = false;
    };

    // Several scans merged in (ord, doc) order.
    class Merged {
    public:
        void add(std::unique_ptr<Scan> scan) { m_scans.push_back(std::move(scan)); }
        std::optional<Candidate> peek() const {
            const Scan* best = bestScan();
            return best ? std::optional<Candidate>(best->current()) : std::nullopt;
        }
        void advance() {
            if (Scan* best = bestScan()) {
                best->advance();
            }
        }
        bool failed() const {
            return std::any_of(
                m_scans.begin(), m_scans.end(), [](const auto& s) { return s->failed(); });
        }

    private:
        Scan* bestScan() const {
            Scan* best = nullptr;
            for (const auto& scan : m_scans) {
                if (scan->atEnd()) {
                    continue;
                }
                if (!best || std::pair(scan->current().ord, scan->current().doc) <
                                 std::pair(best->current().ord, best->current().doc)) {
                    best = scan.get();
                }
            }
            return best;
        }
        std::vector<std::unique_ptr<Scan>> m_scans;
    };

    SqliteStatement* statement(int which);
    std::unique_ptr<SqliteStatement> scanStatement();
    Error failure(const QString& doing) const { return layout::sqliteError(m_db, doing); }

    StreamSpec specFor(const std::u32string& word, int cls);
    Result<qint64> countEntries(const StreamSpec& spec);
    Result<std::unique_ptr<Merged>> open(const std::vector<StreamSpec>& specs);
    Result<SearchResponse> run(const SearchQuery& query,
                               const QString& uid,
                               const IndexInfo& index,
                               const ParsedFilters& filters,
                               const std::vector<std::u32string>& words);

    sqlite3* m_db;
    std::vector<std::unique_ptr<SqliteStatement>> m_statements;
    std::vector<std::unique_ptr<SqliteStatement>> m_scanPool;
    // Per query.
    std::vector<qint64> m_parts;
    QHash<QPair<QByteArray, int>, qint64> m_counts;
};

SqliteStatement* SearchIndexReader::Impl::statement(int which) {
    if (m_statements.empty()) {
        for (int i = 0; i < StatementCount; ++i) {
            auto prepared = std::make_unique<SqliteStatement>(m_db, statementSql(i));
            if (!prepared->isValid()) {
                m_statements.clear();
                return nullptr;
            }
            m_statements.push_back(std::move(prepared));
        }
    }
    return m_statements[static_cast<size_t>(which)].get();
}

std::unique_ptr<SqliteStatement> SearchIndexReader::Impl::scanStatement() {
    if (!m_scanPool.empty()) {
        auto statement = std::move(m_scanPool.back());
        m_scanPool.pop_back();
        return statement;
    }
    auto statement = std::make_unique<SqliteStatement>(m_db, scanSql);
    return statement->isValid() ? std::move(statement) : nullptr;
}

Result<qint64> SearchIndexReader::Impl::countEntries(const StreamSpec& spec) {
    const auto key = qMakePair(spec.gram, spec.cls);
    if (auto it = m_counts.constFind(key); it != m_counts.constEnd()) {
        return *it;
    }
    qint64 total = 0;
    for (qint64 part : m_parts) {
        StatementScope count(*statement(CountGram));
        count->bind(1, part);
        count->bindBlob(2, spec.gram);
        count->bind(3, spec.cls);
        count->bind(4, countCap);
        if (count->step() != SQLITE_ROW) {
            return failure(QStringLiteral("Counting index entries"));
        }
        total += count->integer(0);
    }
    m_counts.insert(key, total);
    return total;
}

StreamSpec SearchIndexReader::Impl::specFor(const std::u32string& word, int cls) {
    const std::u32string_view w(word);
    if (cls == 0 && w.size() <= layout::maxWholeWord) {
        return {toUtf8(w), 0, true};
    }
    if (cls <= 1) {
        if (w.size() <= layout::maxPrefix) {
            return {toUtf8(w), 1, true};
        }
        return {toUtf8(w.substr(0, layout::maxPrefix)), 1, false};
    }
    if (w.size() <= layout::maxInfix) {
        return {toUtf8(w), 2, true};
    }
    // The rarest trigram among a few spread over the word (a failed count
    // leaves the first one, which is as correct, only slower).
    const size_t trigrams = w.size() - layout::maxInfix + 1;
    const size_t tries = std::min(trigrams, maxTrigramsTried);
    StreamSpec best{toUtf8(w.substr(0, layout::maxInfix)), 2, false};
    qint64 bestCount = -1;
    for (size_t i = 0; i < tries; ++i) {
        const size_t start = tries == 1 ? 0 : i * (trigrams - 1) / (tries - 1);
        StreamSpec spec{toUtf8(w.substr(start, layout::maxInfix)), 2, false};
        const auto count = countEntries(spec);
        if (!count) {
            break;
        }
        if (bestCount < 0 || *count < bestCount) {
            bestCount = *count;
            best = std::move(spec);
        }
    }
    return best;
}

Result<std::unique_ptr<SearchIndexReader::Impl::Merged>>
SearchIndexReader::Impl::open(const std::vector<StreamSpec>& specs) {
    auto merged = std::make_unique<Merged>();
    for (const StreamSpec& spec : specs) {
        for (qint64 part : m_parts) {
            auto statement = scanStatement();
            if (!statement) {
                return failure(QStringLiteral("Preparing an index scan"));
            }
            merged->add(std::make_unique<Scan>(std::move(statement), part, spec, *this));
        }
    }
    return merged;
}

Result<SearchResponse> SearchIndexReader::Impl::search(const SearchQuery& query,
                                                       const std::optional<QString>& uid) {
    const IndexInfo* index = indexNamed(query.indexName);
    if (!index) {
        return Error{ErrorCode::NotFound,
                     QStringLiteral("There is no search index named \"%1\".").arg(query.indexName)};
    }
    if (query.hitsPerPage < 0 || query.hitsPerPage > 1000) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("hitsPerPage must lie between 0 and 1000, not %1.")
                         .arg(query.hitsPerPage)};
    }
    auto filters = parseFilters(query.filters, query.facetFilters, uid.value_or(QString()));
    if (!filters) {
        return filters.error();
    }
    // Distinct words, in term order.
    std::vector<std::u32string> words;
    for (std::u32string& word : splitWords(foldText(query.query))) {
        if (std::find(words.begin(), words.end(), word) == words.end()) {
            words.push_back(std::move(word));
        }
    }
    if (!uid || query.hitsPerPage == 0 || words.empty()) {
        return SearchResponse{};
    }
    SqliteStatement* begin = statement(Begin);
    if (!begin) {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("The search index cannot be read: %1")
                         .arg(failure(QStringLiteral("Opening")).message)};
    }
    {
        StatementScope scope(*begin);
        if (scope->step() != SQLITE_DONE) {
            return failure(QStringLiteral("Starting a search"));
        }
    }
    auto result = run(query, *uid, *index, *filters, words);
    m_counts.clear();
    m_parts.clear();
    StatementScope end(*statement(End));
    if (end->step() != SQLITE_DONE && result) {
        return failure(QStringLiteral("Ending a search"));
    }
    return result;
}

Result<SearchResponse> SearchIndexReader::Impl::run(const SearchQuery& query,
                                                    const QString& uid,
                                                    const IndexInfo& index,
                                                    const ParsedFilters& filters,
                                                    const std::vector<std::u32string>& words) {
    qint64 userNo = 0;
    {
        StatementScope find(*statement(FindUser));
        find->bindText(1, uid);
        const int rc = find->step();
        if (rc == SQLITE_ROW) {
            userNo = find->integer(0);
        } else if (rc != SQLITE_DONE) {
            return failure(QStringLiteral("Reading a user number"));
        }
    }
    if (userNo == 0) {
        return SearchResponse{}; // the user can read no indexed record
    }
    for (int state = 0; state < 3; ++state) {
        if (filters.deletedStates[static_cast<size_t>(state)]) {
            m_parts.push_back(
                layout::partition(userNo, index.id, static_cast<layout::DeletedState>(state)));
        }
    }

    const size_t wanted = static_cast<size_t>(query.hitsPerPage);
    const bool singleWord = words.size() == 1;
    const bool postFilter = !filters.groups.empty();
    std::vector<Found> found;
    QSet<qint64> accepted;
    std::optional<qint64> tieOrd; // set once `wanted` hits are in

    // Reads a candidate's name; false when it is no longer indexed.
    const auto loadName = [this](qint64 doc, Found& into) -> Result<bool> {
        StatementScope load(*statement(LoadName));
        load->bind(1, doc);
        const int rc = load->step();
        if (rc == SQLITE_DONE) {
            return false;
        }
        if (rc != SQLITE_ROW) {
            return failure(QStringLiteral("Reading an index record"));
        }
        into.foldedUtf8 = load->bytes(0);
        into.objectId = load->text(1);
        return true;
    };
    const auto passesGroups = [&](qint64 doc) -> Result<bool> {
        StatementScope load(*statement(LoadRecord));
        load->bind(1, doc);
        if (load->step() != SQLITE_ROW) {
            return failure(QStringLiteral("Reading an index record"));
        }
        const QByteArray bytes = load->bytes(1);
        auto record = decodeDocument(bytes);
        return record && matchesGroups(filters, *record);
    };

    for (int phase = 0; phase < 3 && !tieOrd; ++phase) {
        std::vector<StreamSpec> specs;
        bool verify = postFilter || !singleWord;
        if (singleWord) {
            specs.push_back(specFor(words.front(), phase));
            verify = verify || !specs.back().exact;
        } else {
            // Every word needs an entry in some class <= phase; the driver is
            // the word with the fewest entries in those classes.
            bool possible = true;
            std::optional<size_t> driver;
            qint64 driverCount = 0;
            for (size_t i = 0; i < words.size() && possible; ++i) {
                qint64 total = 0;
                for (int k = 0; k <= phase; ++k) {
                    auto count = countEntries(specFor(words[i], k));
                    if (!count) {
                        return count.error();
                    }
                    total += *count;
                }
                possible = total > 0;
                if (!driver || total < driverCount ||
                    (total == driverCount && words[i].size() > words[*driver].size())) {
                    driver = i;
                    driverCount = total;
                }
            }
            if (!possible) {
                continue;
            }
            for (int k = 0; k <= phase; ++k) {
                specs.push_back(specFor(words[*driver], k));
            }
        }
        auto merged = open(specs);
        if (!merged) {
            return merged.error();
        }
        std::optional<Candidate> previous;
        while (auto candidate = (*merged)->peek()) {
            (*merged)->advance();
            if (tieOrd && candidate->ord != *tieOrd) {
                break;
            }
            if (candidate == previous) {
                continue; // the same record from another class's stream
            }
            previous = candidate;
            if (accepted.contains(candidate->doc)) {
                continue;
            }
            Found hit{phase, candidate->ord, candidate->doc, {}, {}};
            if (verify) {
                auto present = loadName(candidate->doc, hit);
                if (!present) {
                    return present.error();
                }
                if (!*present) {
                    continue;
                }
                const auto match = termMatch(
                    splitWords(QString::fromUtf8(hit.foldedUtf8).toStdU32String()), words);
                if (!match || static_cast<int>(*match) != phase) {
                    continue;
                }
                if (postFilter) {
                    auto passes = passesGroups(candidate->doc);
                    if (!passes) {
                        return passes.error();
                    }
                    if (!*passes) {
                        continue;
                    }
                }
            }
            accepted.insert(candidate->doc);
            found.push_back(std::move(hit));
            if (!tieOrd && found.size() >= wanted) {
                tieOrd = candidate->ord;
            }
        }
        if ((*merged)->failed()) {
            return failure(QStringLiteral("Reading index entries"));
        }
    }

    for (Found& hit : found) {
        if (hit.objectId.isEmpty()) {
            auto present = loadName(hit.doc, hit);
            if (!present) {
                return present.error();
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.cls != b.cls) {
            return a.cls < b.cls;
        }
        const qint64 lengthA = a.ord >> 56;
        const qint64 lengthB = b.ord >> 56;
        if (lengthA != lengthB) {
            return lengthA < lengthB;
        }
        if (a.foldedUtf8 != b.foldedUtf8) {
            return a.foldedUtf8 < b.foldedUtf8;
        }
        return a.objectId < b.objectId;
    });
    if (found.size() > wanted) {
        found.resize(wanted);
    }

    SearchResponse response;
    response.hits.reserve(found.size());
    for (const Found& hit : found) {
        StatementScope load(*statement(LoadRecord));
        load->bind(1, hit.doc);
        if (load->step() != SQLITE_ROW) {
            return failure(QStringLiteral("Reading an index record"));
        }
        const QByteArray bytes = load->bytes(1);
        auto record = decodeDocument(bytes);
        if (!record) {
            return Error{ErrorCode::DataLoss,
                         QStringLiteral("The search record of %1/%2 is damaged: %3")
                             .arg(index.name, load->text(0), record.error().message)};
        }
        response.hits.push_back(SearchHit{load->text(0), std::move(record).value()});
    }
    return response;
}

SearchIndexReader::SearchIndexReader(sqlite3* db) : m_impl(std::make_unique<Impl>(db)) {}
SearchIndexReader::~SearchIndexReader() = default;

Result<SearchResponse> SearchIndexReader::search(const SearchQuery& query,
                                                 const std::optional<QString>& uid) {
    return m_impl->search(query, uid);
}

} // namespace tc::searchindex
