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
#include <limits>
#include <utility>

// How a query runs.
//
// Postings of one (part, gram, cls) are sorted by (ord, doc), which is the
// ranking order within a match class (search_index_layout.h). The query runs
// in phases by final class c = 0, 1, 2; phase c finds, in ranking order, the
// records whose weakest word matches in class c, and the query stops as soon
// as it holds hitsPerPage hits (plus, when the last hit's ord does not hold
// its whole name, the records of the same ord, which only the names order).
//
// A phase is the intersection of a few terms; a term is the union of some
// posting lists (over every allowed partition: the signed-in user's entries
// in each allowed deletion state), and each term holds every record the
// phase wants (a superset when the term is inexact, and then each candidate's
// name is checked). The intersection skips through the sorted lists: each
// term seeks to the largest current (ord, doc) of the others, so the work
// follows the least common term, not the most common one.
//
// Terms of a word w in phase c (one word: only class c itself, since records
// of better classes were found before; several words: classes 0..c):
//   w of at most 3 code points: the lists (w, k), exact;
//   w of 4 to 16:  (w, 0) and (w, 1) exact; class 2: (first trigram, 1 or 2),
//                  inexact;
//   w of 17 or more: (first 16 code points, 1), inexact, as for class 0 and 1;
// and an inexact w also brings the lists (t, 2) of up to six later trigrams t
// of w, which every match of w contains after a word's first code point (the
// more of them, the fewer candidates reach the name check: measured with the
// benchmark). Only the eight longest words of a term join the intersection;
// the name check covers all of them.
namespace tc::searchindex {

namespace {

enum StatementId {
    LoadName,
    LoadRecord,
    FindUser,
    Begin,
    End,
    NoteMatch,
    NoteWords,
    StatementCount,
};

const char* statementSql(int which) {
    switch (which) {
    case LoadName:
        return "SELECT search_name FROM search_records WHERE doc = ?1";
    case LoadRecord:
        return "SELECT object_id, record FROM search_records WHERE doc = ?1";
    case FindUser:
        return "SELECT user_no FROM search_users WHERE uid = ?1";
    case Begin:
        return "BEGIN";
    case End:
        return "COMMIT";
    case NoteMatch:
        return "SELECT rowid FROM search_notes WHERE search_notes MATCH ?1 AND rowid < ?2 "
               "ORDER BY rowid DESC LIMIT ?3";
    case NoteWords:
        return "SELECT word FROM search_note_words WHERE part = ?1 AND word >= ?2 AND word < ?3 "
               "LIMIT ?4";
    default:
        return "";
    }
}

const char* const scanSql = "SELECT ord, doc FROM search_postings "
                            "WHERE part = ?1 AND gram = ?2 AND cls = ?3 AND ord >= ?4 "
                            "ORDER BY ord, doc";

// Rows stepped over before a seek re-positions the scan instead.
constexpr int stepsBeforeSeek = 4;
// Later trigrams of an inexact word that join the intersection.
constexpr size_t maxExtra = 6;
// Virtual machine instructions between two calls of the progress handler.
constexpr int progressInterval = 1000;
// Words of a term that join the intersection (the longest; every word is
// still checked against the name).
constexpr size_t maxIntersectedWords = 8;
// A note prefix of 4 or more code points is asked for as the whole words it
// begins (a union read lazily) when a partition has at most this many; else
// as a prefix query, which reads every such word's entries.
constexpr int maxPrefixWords = 64;
// Notes are read in pages of this many candidates per wanted hit.
constexpr int notePageFactor = 2;

// One posting list: a gram in one class.
struct ListPlan {
    QByteArray gram;
    int cls = 0;
};

// The lists whose union holds what a phase wants of a word.
struct TermPlan {
    std::vector<ListPlan> lists;
    bool exact = true;
};

struct Position {
    qint64 ord = std::numeric_limits<qint64>::min();
    qint64 doc = std::numeric_limits<qint64>::min();
    auto operator<=>(const Position&) const = default;
};

struct Found {
    int cls = 0;
    qint64 ord = 0;
    qint64 doc = 0;
    std::optional<QByteArray> name; // loaded only to order equal inexact ords
};

} // namespace

class SearchIndexReader::Impl {
public:
    Impl(sqlite3* db, StopRequested stopRequested)
        : m_db(db),
          m_stopRequested(std::move(stopRequested)) {
        if (m_stopRequested) {
            sqlite3_progress_handler(m_db, progressInterval, &Impl::progress, this);
        }
    }
    ~Impl() {
        if (m_stopRequested) {
            sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Result<SearchResponse> search(const SearchQuery& query, const std::optional<QString>& uid);

private:
    // One posting list, read in (ord, doc) order with skipping.
    class Scan {
    public:
        Scan(Impl& owner, std::unique_ptr<SqliteStatement> statement, qint64 part, ListPlan plan)
            : m_owner(owner),
              m_statement(std::move(statement)),
              m_part(part),
              m_plan(std::move(plan)) {
            position(Position{});
        }
        ~Scan() {
            m_statement->reset();
            m_owner.m_scanPool.push_back(std::move(m_statement));
        }
        Scan(const Scan&) = delete;
        Scan& operator=(const Scan&) = delete;

        const std::optional<Position>& current() const { return m_current; }
        bool failed() const { return m_failed; }
        void advance() { step(); }

        // Moves to the first entry at or after target.
        void seek(const Position& target) {
            for (int i = 0; m_current && *m_current < target; ++i) {
                if (i == stepsBeforeSeek) {
                    position(target);
                    return;
                }
                step();
            }
        }

    private:
        void position(const Position& target) {
            m_statement->reset();
            m_statement->bind(1, m_part);
            m_statement->bindBlob(2, m_plan.gram);
            m_statement->bind(3, m_plan.cls);
            m_statement->bind(4, target.ord);
            do {
                step();
            } while (m_current && *m_current < target);
        }
        void step() {
            if (m_owner.stopped()) {
                m_current.reset();
                m_failed = true;
                return;
            }
            const int rc = m_statement->step();
            if (rc == SQLITE_ROW) {
                m_current = Position{m_statement->integer(0), m_statement->integer(1)};
            } else {
                m_current.reset();
                m_failed = m_failed || rc != SQLITE_DONE;
            }
        }

        Impl& m_owner;
        std::unique_ptr<SqliteStatement> m_statement;
        qint64 m_part;
        ListPlan m_plan;
        std::optional<Position> m_current;
        bool m_failed = false;
    };

    // The union of several lists, in (ord, doc) order.
    class Term {
    public:
        void add(std::unique_ptr<Scan> scan) { m_scans.push_back(std::move(scan)); }
        std::optional<Position> current() const {
            std::optional<Position> best;
            for (const auto& scan : m_scans) {
                if (scan->current() && (!best || *scan->current() < *best)) {
                    best = scan->current();
                }
            }
            return best;
        }
        void seek(const Position& target) {
            for (const auto& scan : m_scans) {
                scan->seek(target);
            }
        }
        bool failed() const {
            return std::any_of(
                m_scans.begin(), m_scans.end(), [](const auto& s) { return s->failed(); });
        }

    private:
        std::vector<std::unique_ptr<Scan>> m_scans;
    };

    // The records in every term, in (ord, doc) order.
    class Intersection {
    public:
        explicit Intersection(std::vector<std::unique_ptr<Term>> terms)
            : m_terms(std::move(terms)) {}

        // The next record at or after the current position.
        std::optional<Position> next() {
            if (m_terms.empty()) {
                return std::nullopt;
            }
            std::optional<Position> target = m_terms.front()->current();
            while (target) {
                bool agreed = true;
                for (size_t i = 0; i < m_terms.size(); ++i) {
                    m_terms[i]->seek(*target);
                    const std::optional<Position> at = m_terms[i]->current();
                    if (!at) {
                        return std::nullopt;
                    }
                    if (*at != *target) {
                        // A term that skips ahead is likely a rare one: ask
                        // it first from now on.
                        std::rotate(m_terms.begin(),
                                    m_terms.begin() + static_cast<std::ptrdiff_t>(i),
                                    m_terms.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                        target = at;
                        agreed = false;
                        break;
                    }
                }
                if (agreed) {
                    const Position found = *target;
                    const Position after{found.ord, found.doc + 1};
                    for (const auto& term : m_terms) {
                        term->seek(after);
                    }
                    return found;
                }
            }
            return std::nullopt;
        }
        bool failed() const {
            return std::any_of(
                m_terms.begin(), m_terms.end(), [](const auto& t) { return t->failed(); });
        }

    private:
        std::vector<std::unique_ptr<Term>> m_terms;
    };

    bool stopped() const { return m_stopRequested && m_stopRequested(); }
    // SQLite's progress handler: non-zero interrupts the statement running.
    static int progress(void* impl) {
        const auto* self = static_cast<const Impl*>(impl);
        return self->m_searching && self->stopped() ? 1 : 0;
    }
    static Error cancelled() {
        return Error{ErrorCode::Cancelled,
                     QStringLiteral("The search was stopped before it finished.")};
    }

    SqliteStatement* statement(int which);
    std::unique_ptr<SqliteStatement> scanStatement();
    Error failure(const QString& doing) const { return layout::sqliteError(m_db, doing); }

    static std::vector<TermPlan> termsFor(const std::u32string& word, int phase, bool onlyPhase);
    Result<std::unique_ptr<Intersection>> open(const std::vector<TermPlan>& plans);
    Result<SearchResponse> run(const SearchQuery& query,
                               const QString& uid,
                               const IndexInfo& index,
                               const ParsedFilters& filters,
                               const std::vector<std::u32string>& words);
    // The markers index: notes by whole words, then word starts.
    Result<std::vector<Found>>
    runNotes(size_t wanted, const ParsedFilters& filters, const std::vector<std::u32string>& words);
    // The match expression of search_notes for the words in a phase (0:
    // whole words, 1: starts of words); none when no note can match.
    Result<std::optional<QByteArray>> noteExpression(const std::vector<std::u32string>& words,
                                                     int phase);
    Result<SearchResponse> hitsOf(const IndexInfo& index, const std::vector<Found>& found);

    sqlite3* m_db;
    StopRequested m_stopRequested; // empty: never stops
    bool m_searching = false;      // inside a search's read transaction
    std::vector<std::unique_ptr<SqliteStatement>> m_statements;
    std::vector<std::unique_ptr<SqliteStatement>> m_scanPool;
    std::vector<qint64> m_parts; // of the query running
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

std::vector<TermPlan>
SearchIndexReader::Impl::termsFor(const std::u32string& word, int phase, bool onlyPhase) {
    const std::u32string_view w(word);
    TermPlan main;
    for (int k = onlyPhase ? phase : 0; k <= phase; ++k) {
        if (w.size() <= layout::maxInfix) {
            main.lists.push_back({toUtf8(w), k});
        } else if (k == 0 && w.size() <= layout::maxWholeWord) {
            main.lists.push_back({toUtf8(w), 0});
        } else if (k <= 1 && w.size() <= layout::maxPrefix) {
            main.lists.push_back({toUtf8(w), 1});
        } else if (k <= 1) {
            main.lists.push_back({toUtf8(w.substr(0, layout::maxPrefix)), 1});
            main.exact = false;
        } else {
            // Inside a word the first trigram is there too; at the start of a
            // word (w is longer than 3) it is a prefix, which also covers the
            // lists of classes 0 and 1 above.
            const QByteArray first = toUtf8(w.substr(0, layout::maxInfix));
            if (!onlyPhase) {
                main.lists.clear();
                main.lists.push_back({first, 1});
            }
            main.lists.push_back({first, 2});
            main.exact = false;
        }
    }
    std::sort(main.lists.begin(), main.lists.end(), [](const ListPlan& a, const ListPlan& b) {
        return std::pair(a.gram, a.cls) < std::pair(b.gram, b.cls);
    });
    main.lists.erase(std::unique(main.lists.begin(),
                                 main.lists.end(),
                                 [](const ListPlan& a, const ListPlan& b) {
                                     return a.gram == b.gram && a.cls == b.cls;
                                 }),
                     main.lists.end());
    std::vector<TermPlan> terms{main};
    if (!main.exact) {
        // Later trigrams of every match sit after a word's first code point.
        const size_t last = w.size() - layout::maxInfix;
        std::vector<size_t> offsets;
        for (size_t i = 1; i <= maxExtra; ++i) {
            const size_t at = (last * i + maxExtra - 1) / maxExtra;
            if (at > 0 && std::find(offsets.begin(), offsets.end(), at) == offsets.end()) {
                offsets.push_back(at);
            }
        }
        for (const size_t at : offsets) {
            terms.push_back(TermPlan{{{toUtf8(w.substr(at, layout::maxInfix)), 2}}, false});
        }
    }
    return terms;
}

Result<std::unique_ptr<SearchIndexReader::Impl::Intersection>>
SearchIndexReader::Impl::open(const std::vector<TermPlan>& plans) {
    std::vector<std::unique_ptr<Term>> terms;
    for (const TermPlan& plan : plans) {
        auto term = std::make_unique<Term>();
        for (const ListPlan& list : plan.lists) {
            for (qint64 part : m_parts) {
                auto statement = scanStatement();
                if (!statement) {
                    return failure(QStringLiteral("Preparing an index scan"));
                }
                term->add(std::make_unique<Scan>(*this, std::move(statement), part, list));
            }
        }
        terms.push_back(std::move(term));
    }
    return std::make_unique<Intersection>(std::move(terms));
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
    Result<ParsedFilters> filters =
        parseFilters(query.filters, query.facetFilters, uid.value_or(QString()));
    if (!filters) {
        return filters.error();
    }
    if (index->id == markersIndexId) {
        // A note's partition holds the deletion state of marker and track
        // together: the app's "is_deleted=0 AND track_is_deleted=0" is the
        // "not deleted" partition alone; any other filter is checked on
        // each record, over every partition.
        const auto& groups = filters->groups;
        const bool liveNotes =
            filters->deletedStates == std::array<bool, 3>{true, false, false} &&
            groups.size() == 1 && groups.front().size() == 1 &&
            groups.front().front() == AttributeCondition{QStringLiteral("track_is_deleted"),
                                                         AttributeCondition::Kind::NumberEquals,
                                                         0,
                                                         QString(),
                                                         false};
        if (liveNotes) {
            filters.value().groups.clear();
        } else {
            filters =
                parseFilters(query.filters, query.facetFilters, uid.value_or(QString()), false);
            if (!filters) {
                return filters.error();
            }
        }
    }
    // Distinct words of the term's first maxTermLength code points, in order.
    const std::vector<std::u32string> words = termWords(query.query);
    if (!uid || query.hitsPerPage == 0 || words.empty()) {
        return SearchResponse{};
    }
    if (stopped()) {
        return cancelled();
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
    m_searching = true;
    auto result = run(query, *uid, *index, *filters, words);
    m_searching = false;
    m_parts.clear();
    if (!result && stopped()) {
        result = cancelled(); // what failed was interrupted
    }
    StatementScope end(*statement(End));
    if (end->step() != SQLITE_DONE) {
        // An interrupted COMMIT leaves the read transaction open.
        if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (result) {
            return failure(QStringLiteral("Ending a search"));
        }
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
    if (index.id == markersIndexId) {
        auto notes = runNotes(wanted, filters, words);
        if (!notes) {
            return notes.error();
        }
        return hitsOf(index, *notes);
    }
    const bool singleWord = words.size() == 1;
    const bool postFilter = !filters.groups.empty();
    std::vector<Found> found;
    QSet<qint64> accepted;
    std::optional<qint64> lastOrd; // set once `wanted` hits are in

    const auto loadName = [this](qint64 doc) -> Result<std::optional<QByteArray>> {
        StatementScope load(*statement(LoadName));
        load->bind(1, doc);
        const int rc = load->step();
        if (rc == SQLITE_DONE) {
            return std::optional<QByteArray>();
        }
        if (rc != SQLITE_ROW) {
            return failure(QStringLiteral("Reading an index record"));
        }
        return std::optional<QByteArray>(load->bytes(0));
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

    std::vector<std::u32string> intersected = words;
    std::stable_sort(intersected.begin(), intersected.end(), [](const auto& a, const auto& b) {
        return a.size() > b.size();
    });
    if (intersected.size() > maxIntersectedWords) {
        intersected.resize(maxIntersectedWords);
    }

    for (int phase = 0; phase < 3 && !lastOrd; ++phase) {
        std::vector<TermPlan> plans;
        for (const std::u32string& word : intersected) {
            for (TermPlan& plan : termsFor(word, phase, singleWord)) {
                plans.push_back(std::move(plan));
            }
        }
        const bool verify =
            postFilter || !singleWord ||
            std::any_of(plans.begin(), plans.end(), [](const TermPlan& s) { return !s.exact; });
        auto intersection = open(plans);
        if (!intersection) {
            return intersection.error();
        }
        while (const auto candidate = (*intersection)->next()) {
            if (stopped()) {
                return cancelled();
            }
            if (lastOrd && (candidate->ord != *lastOrd || layout::isExactOrder(*lastOrd))) {
                break; // the rest ranks after the hits already in
            }
            if (accepted.contains(candidate->doc)) {
                continue;
            }
            Found hit{phase, candidate->ord, candidate->doc, std::nullopt};
            if (verify) {
                auto name = loadName(candidate->doc);
                if (!name) {
                    return name.error();
                }
                if (!*name) {
                    continue;
                }
                const auto match =
                    termMatch(splitWords(QString::fromUtf8(**name).toStdU32String()), words);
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
                hit.name = std::move(*name);
            }
            accepted.insert(candidate->doc);
            found.push_back(std::move(hit));
            if (!lastOrd && found.size() >= wanted) {
                lastOrd = candidate->ord;
            }
        }
        if ((*intersection)->failed()) {
            return failure(QStringLiteral("Reading index entries"));
        }
    }

    // Equal inexact ords are ordered by name, then doc.
    QHash<std::pair<int, qint64>, int> ordCounts;
    for (const Found& hit : found) {
        ++ordCounts[std::pair(hit.cls, hit.ord)];
    }
    for (Found& hit : found) {
        const bool tied =
            !layout::isExactOrder(hit.ord) && ordCounts.value(std::pair(hit.cls, hit.ord)) > 1;
        if (tied && !hit.name) {
            auto name = loadName(hit.doc);
            if (!name) {
                return name.error();
            }
            hit.name = name->value_or(QByteArray());
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.cls != b.cls) {
            return a.cls < b.cls;
        }
        if (a.ord != b.ord) {
            return a.ord < b.ord;
        }
        if (!layout::isExactOrder(a.ord) && a.name != b.name) {
            return a.name < b.name;
        }
        return a.doc < b.doc;
    });
    if (found.size() > wanted) {
        found.resize(wanted);
    }
    return hitsOf(index, found);
}

Result<SearchResponse> SearchIndexReader::Impl::hitsOf(const IndexInfo& index,
                                                       const std::vector<Found>& found) {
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

Result<std::optional<QByteArray>>
SearchIndexReader::Impl::noteExpression(const std::vector<std::u32string>& words, int phase) {
    QByteArray expression;
    for (const std::u32string& word : words) {
        QList<QByteArray> alternatives;
        for (const qint64 part : m_parts) {
            const QByteArray token = layout::noteToken(part, word);
            if (phase == 0 || word.size() <= layout::maxNotePrefixIndex) {
                alternatives << '"' + token + (phase == 0 ? "\"" : "\" *");
                continue;
            }
            // The words of the partition that begin with this one.
            const QByteArray from = layout::noteWordKey(word);
            StatementScope find(*statement(NoteWords));
            find->bind(1, part);
            find->bindBlob(2, from);
            find->bindBlob(3, from + QByteArray(1, '\xff'));
            find->bind(4, maxPrefixWords + 1);
            QList<QByteArray> found;
            int rc = SQLITE_OK;
            while ((rc = find->step()) == SQLITE_ROW) {
                found << find->bytes(0);
            }
            if (rc != SQLITE_DONE) {
                return failure(QStringLiteral("Reading a note's words"));
            }
            if (found.size() > maxPrefixWords) {
                alternatives << '"' + token + "\" *";
                continue;
            }
            for (const QByteArray& each : std::as_const(found)) {
                alternatives << '"' +
                                    layout::noteToken(part,
                                                      QString::fromUtf8(each).toStdU32String()) +
                                    '"';
            }
        }
        if (alternatives.isEmpty()) {
            return std::optional<QByteArray>(); // this word is in no note
        }
        if (!expression.isEmpty()) {
            expression += " AND ";
        }
        expression += '(' + alternatives.join(" OR ") + ')';
    }
    return std::optional<QByteArray>(expression);
}

Result<std::vector<Found>> SearchIndexReader::Impl::runNotes(
    size_t wanted, const ParsedFilters& filters, const std::vector<std::u32string>& words) {
    std::vector<Found> found;
    if (m_parts.empty()) {
        return found;
    }
    std::vector<std::u32string> asked = words;
    std::stable_sort(asked.begin(), asked.end(), [](const auto& a, const auto& b) {
        return a.size() > b.size();
    });
    if (asked.size() > maxIntersectedWords) {
        asked.resize(maxIntersectedWords);
    }
    const bool cut = asked.size() < words.size() ||
                     std::any_of(words.begin(), words.end(), [](const std::u32string& w) {
                         return w.size() > layout::maxNoteWord;
                     });
    const bool postFilter = !filters.groups.empty();
    QSet<qint64> accepted;
    const qint64 page = static_cast<qint64>(wanted) * notePageFactor + 1;
    for (int phase = 0; phase < 2 && found.size() < wanted; ++phase) {
        auto expression = noteExpression(asked, phase);
        if (!expression) {
            return expression.error();
        }
        if (!*expression) {
            continue;
        }
        qint64 below = std::numeric_limits<qint64>::max();
        bool more = true;
        while (more && found.size() < wanted) {
            std::vector<qint64> docs;
            {
                StatementScope match(*statement(NoteMatch));
                match->bindText(1, **expression);
                match->bind(2, below);
                match->bind(3, page);
                int rc = SQLITE_OK;
                while ((rc = match->step()) == SQLITE_ROW) {
                    docs.push_back(match->integer(0));
                }
                if (rc != SQLITE_DONE) {
                    return failure(QStringLiteral("Reading the notes' entries"));
                }
            }
            more = static_cast<qint64>(docs.size()) == page;
            for (const qint64 doc : docs) {
                below = doc;
                if (stopped()) {
                    return cancelled();
                }
                if (accepted.contains(doc)) {
                    continue;
                }
                if (cut || postFilter) {
                    StatementScope load(*statement(LoadRecord));
                    load->bind(1, doc);
                    if (load->step() != SQLITE_ROW) {
                        continue;
                    }
                    if (cut) {
                        StatementScope name(*statement(LoadName));
                        name->bind(1, doc);
                        if (name->step() != SQLITE_ROW) {
                            continue;
                        }
                        const auto match = noteTermMatch(
                            splitWords(QString::fromUtf8(name->bytes(0)).toStdU32String()), words);
                        if (!match || static_cast<int>(*match) != phase) {
                            continue;
                        }
                    }
                    if (postFilter) {
                        auto record = decodeDocument(load->bytes(1));
                        if (!record || !matchesGroups(filters, *record)) {
                            continue;
                        }
                    }
                }
                accepted.insert(doc);
                found.push_back(Found{phase, 0, doc, std::nullopt});
                if (found.size() >= wanted) {
                    break;
                }
            }
        }
    }
    return found;
}

SearchIndexReader::SearchIndexReader(sqlite3* db, StopRequested stopRequested)
    : m_impl(std::make_unique<Impl>(db, std::move(stopRequested))) {}
SearchIndexReader::~SearchIndexReader() = default;

Result<SearchResponse> SearchIndexReader::search(const SearchQuery& query,
                                                 const std::optional<QString>& uid) {
    return m_impl->search(query, uid);
}

} // namespace tc::searchindex
