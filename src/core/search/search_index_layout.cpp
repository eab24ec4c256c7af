/*
 * Defines the SQLite tables of the search index and the encodings that turn users, words and names
 * into their keys. partition packs reader, index and deletion state into one number, which
 * noteTokens puts in front of each note word; gramsOf and orderKey derive a name's grams and sort
 * key. A rebuild drops the tables, creates them and then records the version, which is itself kept
 * in one of them.
 */
#include "core/search/search_index_layout.h"

#include "core/search/search_text.h"
#include "core/store/store_layout.h"

#include <algorithm>
#include <sqlite3.h>

namespace tc::searchindex::layout {

// User 5, index 2, state Yes gives (5 * 4 + 2) * 4 + 1 = 89; user 5 owns 80 to 95. indexId must
// stay within 0 to 3, or the parts of different users would coincide.
qint64 partition(qint64 userNo, int indexId, DeletedState deleted) {
    return (userNo * 4 + indexId) * 4 + static_cast<int>(deleted);
}

// Yes is tested before Unknown, so a deleted track with a marker of unknown state gives Yes.
DeletedState combinedDeletion(DeletedState marker, DeletedState track) {
    if (marker == DeletedState::Yes || track == DeletedState::Yes) {
        return DeletedState::Yes;
    }
    if (marker == DeletedState::Unknown || track == DeletedState::Unknown) {
        return DeletedState::Unknown;
    }
    return DeletedState::No;
}

// Writes part as base-32 digits from the last to the first, padded with zeros: 89 = 2 * 32 + 25
// gives "00002p". Six digits of 5 bits keep parts from 0 to 2^30 - 1 distinct.
QByteArray noteTokenPrefix(qint64 part) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    QByteArray out(6, '0');
    auto value = static_cast<quint64>(part);
    for (int i = 5; i >= 0; --i) {
        out[i] = digits[value & 31U];
        value >>= 5;
    }
    return out;
}

// In part 89, "c++" becomes "00002pc_2b_2b". A "_" in the word is itself written "_5f", so it
// cannot be mistaken for an escape. Cutting before encoding never splits a code point.
QByteArray noteToken(qint64 part, std::u32string_view word) {
    static const char hex[] = "0123456789abcdef";
    QByteArray out = noteTokenPrefix(part);
    const QByteArray utf8 = toUtf8(word.substr(0, maxNoteWord));
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            out.append(ch);
        } else {
            out.append('_');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15U]);
        }
    }
    return out;
}

// Cut like noteToken but not escaped, so the stored word, decoded, gives the same token again.
QByteArray noteWordKey(std::u32string_view word) {
    return toUtf8(word.substr(0, maxNoteWord));
}

QByteArray noteTokens(const std::vector<qint64>& parts, const std::vector<std::u32string>& words) {
    std::vector<std::u32string_view> distinct;
    distinct.reserve(words.size());
    for (const std::u32string& word : words) {
        // Cut before duplicates are removed: words that share their first 64 code points give one
        // token. The views point into words and copy nothing.
        distinct.push_back(std::u32string_view(word).substr(0, maxNoteWord));
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    QByteArray text;
    for (const qint64 part : parts) {
        for (const std::u32string_view word : distinct) {
            if (!text.isEmpty()) {
                text.append(' ');
            }
            text.append(noteToken(part, word));
        }
    }
    return text;
}

// "abcd" gives abcd in class 0; a, ab and abc in class 1; b, bc, bcd, c, cd and d in class 2. A
// word longer than maxWholeWord gets only its prefixes and infixes.
std::vector<Gram> gramsOf(const std::vector<std::u32string>& words) {
    std::vector<Gram> grams;
    const auto add = [&grams](std::u32string_view text, int cls) {
        grams.push_back(Gram{toUtf8(text), cls});
    };
    for (const std::u32string& word : words) {
        const std::u32string_view w(word);
        if (w.size() <= maxWholeWord) {
            add(w, 0);
        }
        for (size_t n = 1; n < w.size() && n <= maxPrefix; ++n) {
            add(w.substr(0, n), 1);
        }
        for (size_t start = 1; start < w.size(); ++start) {
            for (size_t n = 1; n <= maxInfix && start + n <= w.size(); ++n) {
                add(w.substr(start, n), 2);
            }
        }
    }
    // Brings duplicates together for unique: "aaa" makes the class 2 gram "a" at starts 1 and 2,
    // and one is kept.
    std::sort(grams.begin(), grams.end(), [](const Gram& a, const Gram& b) {
        return a.cls != b.cls ? a.cls < b.cls : a.gram < b.gram;
    });
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

namespace {

// Nine 6-bit codes fill bits 1 to 54 of the key; a tenth would run into the length at bit 55.
constexpr int orderCodes = 9;

// Code points above 'z' by range, in order; each range one code from 40 on.
constexpr char32_t upperRanges[] = {0x7B,   0xC0,   0x100,  0x180,  0x250,   0x370,
                                    0x400,  0x530,  0x900,  0x1100, 0x2000,  0x2190,
                                    0x2500, 0x3000, 0x3040, 0x3100, 0x4E00,  0x6000,
                                    0x8000, 0xA000, 0xAC00, 0xE000, 0x10000, 0x1F300};

// The 6-bit code of a code point (0 is the end of the name); *exact: the code
// stands for this code point alone.
quint64 codeOf(char32_t c, bool* exact) {
    *exact = true;
    if (c == U' ') {
        return 1;
    }
    if (c >= U'0' && c <= U'9') {
        return 3 + (c - U'0');
    }
    if (c >= U'a' && c <= U'z') {
        return 14 + (c - U'a');
    }
    *exact = false;
    // Codes 2 and 13 keep other characters in order around the digits: "-" gives 2, below "0" at
    // 3, and ":" gives 13, between "9" at 12 and "a" at 14.
    if (c < U'0') {
        return 2;
    }
    if (c < U'a') {
        return 13;
    }
    // Each range start at or below c adds one: U+00E9 passes 0x7B and 0xC0 and gets 41. The 24
    // ranges reach 63, the largest 6-bit value, so there is no room for another.
    quint64 code = 39;
    for (const char32_t start : upperRanges) {
        if (c >= start) {
            ++code;
        }
    }
    return code; // 40..63
}

} // namespace

// For "ab", length 2 goes to bit 55, a (14) to bit 49 and b (15) to bit 43; bit 0 stays clear as
// both codes are exact. The highest bit used is 61, so the key is never negative.
qint64 orderKey(const std::u32string& searchName) {
    const quint64 length =
        std::min<quint64>(static_cast<quint64>(searchName.size()), maxOrderLength);
    quint64 key = length << 55;
    bool exact = searchName.size() <= static_cast<size_t>(orderCodes);
    // Codes stop after the first one that stands for a range: names that
    // agree up to there tie, and their full names decide.
    for (int i = 0; i < orderCodes && static_cast<size_t>(i) < searchName.size(); ++i) {
        bool exactCode = true;
        const quint64 code = codeOf(searchName[static_cast<size_t>(i)], &exactCode);
        key |= code << (1 + 6 * (orderCodes - 1 - i));
        if (!exactCode) {
            exact = false;
            // U+0431 and U+0432 share code 46. With further codes, U+0432 followed by "a" would
            // sort before U+0431 followed by "z", against code point order.
            break;
        }
    }
    return static_cast<qint64>(key | (exact ? 0U : 1U));
}

// Reads the connection's latest error, so call it before anything else runs on db.
Error sqliteError(sqlite3* db, const QString& doing) {
    // The low byte is the primary code: SQLITE_IOERR_READ, 266, becomes SQLITE_IOERR, 10.
    const int primary = sqlite3_extended_errcode(db) & 0xFF;
    ErrorCode code = ErrorCode::Internal;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR ||
        primary == SQLITE_FULL || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
        code = ErrorCode::Unavailable;
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        code = ErrorCode::DataLoss;
    }
    return Error{code,
                 QStringLiteral("%1 failed in the search index of %2: %3")
                     .arg(doing,
                          QString::fromUtf8(sqlite3_db_filename(db, "main")),
                          QString::fromUtf8(sqlite3_errmsg(db)))};
}

namespace {

// Stops at the first statement that fails; earlier ones stay in effect unless the caller rolls
// back.
Status exec(sqlite3* db, const char* sql, const QString& doing) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return sqliteError(db, doing);
    }
    return Done{};
}

} // namespace

Status createTables(sqlite3* db) {
    // A table already present is left as it is, even with other columns. The prefix lengths 7, 8
    // and 9 are the six characters of noteTokenPrefix plus one to three of the word, so they must
    // change with it. tokenchars '_' keeps noteToken's escapes inside one token.
    return exec(
        db,
        "CREATE TABLE IF NOT EXISTS search_meta("
        "  key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS search_users("
        "  user_no INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE);"
        "CREATE TABLE IF NOT EXISTS search_records("
        "  doc INTEGER PRIMARY KEY, idx INTEGER NOT NULL, object_id TEXT NOT NULL,"
        "  search_name TEXT NOT NULL, deleted INTEGER NOT NULL, readers TEXT NOT NULL,"
        "  record BLOB NOT NULL, parent TEXT, UNIQUE(idx, object_id));"
        "CREATE INDEX IF NOT EXISTS search_records_by_parent ON search_records(parent)"
        "  WHERE parent IS NOT NULL;"
        "CREATE VIRTUAL TABLE IF NOT EXISTS search_notes USING fts5("
        "  tokens, content='', detail=none, "
        "  tokenize=\"ascii tokenchars '_'\", prefix='7 8 9');"
        "CREATE TABLE IF NOT EXISTS search_note_words("
        "  part INTEGER NOT NULL, word BLOB NOT NULL, PRIMARY KEY(part, word)) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS search_postings("
        "  part INTEGER NOT NULL, gram BLOB NOT NULL, cls INTEGER NOT NULL,"
        "  ord INTEGER NOT NULL, doc INTEGER NOT NULL,"
        "  PRIMARY KEY(part, gram, cls, ord, doc)) WITHOUT ROWID;",
        QStringLiteral("Creating the tables"));
}

Status dropTables(sqlite3* db) {
    // search_meta goes too, so storedVersion gives 0 until the version is recorded again.
    return exec(db,
                "DROP TABLE IF EXISTS search_postings; DROP TABLE IF EXISTS search_records;"
                "DROP TABLE IF EXISTS search_notes; DROP TABLE IF EXISTS search_note_words;"
                "DROP TABLE IF EXISTS search_users; DROP TABLE IF EXISTS search_meta;",
                QStringLiteral("Dropping the tables"));
}

int storedVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int stored = 0;
    if (sqlite3_prepare_v2(
            db, "SELECT value FROM search_meta WHERE key = 'layout'", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        stored = sqlite3_column_int(stmt, 0);
    }
    // Also reached when prepare fails; stmt is then null, which finalize accepts.
    sqlite3_finalize(stmt);
    return stored;
}

bool hasEveryTable(sqlite3* db) {
    const auto columns = [db](const char* table) {
        return storeengine::layout::tableColumns(db, QString::fromLatin1(table));
    };
    const auto names = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* name : list) {
            out << QString::fromLatin1(name);
        }
        return out;
    };
    // Names and their order must both equal those in createTables, so a column change belongs in
    // both places. Column types and indexes are not compared.
    return columns("search_meta") == names({"key", "value"}) &&
           columns("search_users") == names({"user_no", "uid"}) &&
           columns("search_records") == names({"doc",
                                               "idx",
                                               "object_id",
                                               "search_name",
                                               "deleted",
                                               "readers",
                                               "record",
                                               "parent"}) &&
           columns("search_postings") == names({"part", "gram", "cls", "ord", "doc"}) &&
           columns("search_notes") == names({"tokens"}) &&
           columns("search_note_words") == names({"part", "word"});
}

// Needs search_meta, so it runs after createTables. REPLACE overwrites the earlier 'layout' row.
Status setStoredVersion(sqlite3* db) {
    const QByteArray sql =
        QByteArrayLiteral("INSERT OR REPLACE INTO search_meta(key, value) VALUES('layout', '") +
        QByteArray::number(version) + QByteArrayLiteral("')");
    return exec(db, sql.constData(), QStringLiteral("Recording the layout version"));
}

} // namespace tc::searchindex::layout
