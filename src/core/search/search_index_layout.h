#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QtGlobal>

#include <string>
#include <vector>

struct sqlite3;

// The tables of the embedded search index, kept in the document store's
// database file next to the store's own tables (all named "search_...").
//
//   search_meta      key/value: "layout" (the layout version below)
//   search_users     user_no <-> uid, so that postings hold a small integer
//   search_records   one row per indexed document: doc (row id), idx (index
//                    id), object_id (document id; a marker's is its document
//                    path "tracks/T/markers/M"), search_name (searchName of
//                    the name or note, UTF-8), deleted (deletion state, see
//                    below), readers (sorted user numbers of "read_allowed",
//                    joined by ","), record (the index record,
//                    document_codec form), parent (a marker's track id, null
//                    for the other indexes; indexed)
//   search_postings  (part, gram, cls, ord, doc), WITHOUT ROWID: one entry
//                    per reader of a record and per gram of its name, so
//                    that a lookup of one term part touches only entries the
//                    searching user may read, already in ranking order
//   search_notes     the markers' notes: a contentless FTS5 table (rowid =
//                    doc, detail=none, ascii tokens) whose text is one token
//                    per reader and distinct word of the note: the
//                    partition's code (noteTokenPrefix, 6 characters) and the
//                    word (noteToken), so that a lookup touches only the
//                    searching user's notes; with prefix indexes for words
//                    of 1 to 3 code points
//   search_note_words (part, word), WITHOUT ROWID: every word a partition's
//                    notes have held, for the prefixes of 4 or more code
//                    points (looked up, then asked for as whole tokens)
//
// A marker's readers and deletion state are its track's: its postings are
// those of the track's readers, in the partition of the deletion state both
// give (deleted when either is deleted; unknown when either is unknown), and
// the writer keeps them in step when the track's readers or deletion change.
// Notes match words only whole or at their start.
//
// Grams of a name (the words of its searchName), by match class:
//   cls 0  every word of at most maxWholeWord code points
//   cls 1  every proper prefix of a word, up to maxPrefix code points
//   cls 2  every substring of 1 to maxInfix code points that starts after a
//          word's first code point
// A record holds one entry per distinct (gram, cls) of its name; the same
// gram may appear in several classes.
//
// part packs the reader, the index and the deletion state; ord orders entries
// like the ranking does (shorter names first, then name order), so that
// (ord, doc) is the ranking order within a match class: the search name's
// length in code points (at most 127) in the top bits, then its first nine
// code points as 6-bit codes (blank, digits and a-z exactly; other code
// points by ranges, keeping their order; no codes after a range), then one
// bit set when the codes do not hold the whole name. Entries of equal ord and that bit clear have
// equal names, so doc alone orders them; entries of equal ord with the bit set are ordered by their
// full names (then doc) when it matters.
namespace tc::searchindex::layout {

// Bump when the tables or the grams change: the index is then rebuilt from
// the stored documents.
constexpr int version = 2;

constexpr size_t maxWholeWord = 64;
constexpr size_t maxPrefix = 16;
constexpr size_t maxInfix = 3;
constexpr qint64 maxOrderLength = 127;

// The deletion state of a record: "is_deleted" false (or 0), true (or
// another number), or missing / of another type.
enum class DeletedState { No = 0, Yes = 1, Unknown = 2 };

qint64 partition(qint64 userNo, int indexId, DeletedState deleted);

// The deletion state of a note: its marker's and its track's together.
DeletedState combinedDeletion(DeletedState marker, DeletedState track);

// Notes: words longer than this are indexed by their first maxNoteWord code
// points (a longer term word is checked against the note's words).
constexpr size_t maxNoteWord = 64;
// The prefix lengths (in word code points) that search_notes indexes.
constexpr size_t maxNotePrefixIndex = 3;
// The 6 ASCII characters that start every token of a partition.
QByteArray noteTokenPrefix(qint64 part);
// The token of a note's word in a partition: the prefix, then the word with
// every ASCII character other than a letter or digit written as "_" and two
// hex digits (the tokenizer splits on those). `word` is folded (UTF-8 when
// given as bytes).
QByteArray noteToken(qint64 part, std::u32string_view word);
// A note word as search_note_words keeps it: UTF-8 of its first
// maxNoteWord code points.
QByteArray noteWordKey(std::u32string_view word);
// The text of a note's search_notes row: one token per reader partition and
// distinct word (words cut to maxNoteWord), separated by blanks.
QByteArray noteTokens(const std::vector<qint64>& parts, const std::vector<std::u32string>& words);

struct Gram {
    QByteArray gram; // UTF-8
    int cls = 0;
    friend bool operator==(const Gram&, const Gram&) = default;
};

// The distinct grams of a name's words.
std::vector<Gram> gramsOf(const std::vector<std::u32string>& words);

// ord for a search name.
qint64 orderKey(const std::u32string& searchName);
// Whether equal ords mean equal names (the name fits the key whole).
inline bool isExactOrder(qint64 ord) {
    return (ord & 1) == 0;
}

// Creates the tables when missing. Runs inside the caller's transaction.
Status createTables(sqlite3* db);
// Drops the index tables (to rebuild them).
Status dropTables(sqlite3* db);
// The stored layout version, 0 when the tables do not exist.
int storedVersion(sqlite3* db);
// Whether every table exists with its columns (a file whose version is
// current may still have lost a table).
bool hasEveryTable(sqlite3* db);
Status setStoredVersion(sqlite3* db);

// An Error describing the connection's last failure while doing `doing`.
Error sqliteError(sqlite3* db, const QString& doing);

} // namespace tc::searchindex::layout
