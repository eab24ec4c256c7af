/*
 * Keeps the index tables in step with the stored documents, one written or deleted document at a
 * time; a full rebuild feeds every visited document through the same path. Each write looks up the
 * record indexed so far, derives the new posting source (search name, deletion state, readers),
 * and replaces the postings only if that source differs. Old postings are found again by
 * recomputing them from the stored source, so the row and its postings must change together. A
 * change to a track's readers or deletion state is then passed on to its notes. The prepared
 * statements are cached for one connection at a time.
 */
#include "core/search/search_index_writer.h"

#include "core/search/search_index_layout.h"
#include "core/search/search_index_record.h"
#include "core/search/search_text.h"
#include "core/search/sqlite_statement.h"
#include "core/store/document_codec.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tc::searchindex {

namespace {

// The values index both the SQL in statementSql and the prepared list in Statements, so they must
// run from 0 without gaps and StatementCount must stay last.
enum StatementId {
    FindRecord,
    InsertRecord,
    UpdateRecord,
    UpdateRecordBlob,
    DeleteRecord,
    FindUser,
    InsertUser,
    InsertPosting,
    DeletePosting,
    InsertNote,
    DeleteNote,
    InsertNoteWord,
    FindNotesOfTrack,
    StatementCount,
};

const char* statementSql(int which) {
    switch (which) {
    // Change reads these columns by position, and FindNotesOfTrack selects the same five in the
    // same order; a change to one must be made in both queries and in the code reading them.
    case FindRecord:
        return "SELECT doc, search_name, deleted, readers, record FROM search_records "
               "WHERE idx = ?1 AND object_id = ?2";
    case InsertRecord:
        return "INSERT INTO search_records(idx, object_id, search_name, deleted, readers, record, "
               "parent) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)";
    case UpdateRecord:
        return "UPDATE search_records SET search_name = ?2, deleted = ?3, readers = ?4, "
               "record = ?5 WHERE doc = ?1";
    case UpdateRecordBlob:
        return "UPDATE search_records SET record = ?2 WHERE doc = ?1";
    case DeleteRecord:
        return "DELETE FROM search_records WHERE doc = ?1";
    case FindUser:
        return "SELECT user_no FROM search_users WHERE uid = ?1";
    case InsertUser:
        return "INSERT INTO search_users(uid) VALUES(?1)";
    case InsertPosting:
        return "INSERT OR IGNORE INTO search_postings(part, gram, cls, ord, doc) "
               "VALUES(?1, ?2, ?3, ?4, ?5)";
    case DeletePosting:
        return "DELETE FROM search_postings "
               "WHERE part = ?1 AND gram = ?2 AND cls = ?3 AND ord = ?4 AND doc = ?5";
    case InsertNote:
        return "INSERT INTO search_notes(rowid, tokens) VALUES(?1, ?2)";
    // This is the FTS5 "delete" command, written as an insert into the column named like the
    // table. FTS5 must be given exactly the tokens that were inserted for the rowid, or its index
    // becomes inconsistent.
    case DeleteNote:
        return "INSERT INTO search_notes(search_notes, rowid, tokens) VALUES('delete', ?1, ?2)";
    case InsertNoteWord:
        return "INSERT OR IGNORE INTO search_note_words(part, word) VALUES(?1, ?2)";
    // The literal 3 has to match markersIndexId.
    case FindNotesOfTrack:
        return "SELECT doc, search_name, deleted, readers, record FROM search_records "
               "WHERE parent = ?1 AND idx = 3";
    default:
        return "";
    }
}

// What decides a record's postings.
struct PostingSource {
    QString searchName; // searchName of the name
    layout::DeletedState deleted = layout::DeletedState::Unknown;
    // This text is compared as a whole to detect a change of readers, so equal sets must give
    // equal text. It is empty when nobody may read the record.
    QString readers; // user numbers, sorted, joined by ","
    friend bool operator==(const PostingSource&, const PostingSource&) = default;
};

// A record as indexed now.
struct IndexedRecord {
    // The rowid in search_records, which the postings refer to. It stays the same when the record
    // is updated.
    qint64 doc = 0;
    PostingSource source;
    QByteArray record;
};

// Yes and No come only from a bool or a number (0 is No, any other number Yes); a missing field,
// null or text gives Unknown, which is a state of its own and not the same as No.
layout::DeletedState deletedStateOf(const ValueMap& data) {
    const Value value = data.value(QStringLiteral("is_deleted"));
    if (const bool* b = value.getIf<bool>()) {
        return *b ? layout::DeletedState::Yes : layout::DeletedState::No;
    }
    if (value.isNumber()) {
        return value.toDouble() == 0.0 ? layout::DeletedState::No : layout::DeletedState::Yes;
    }
    return layout::DeletedState::Unknown;
}

// Reverses the join made by readersOf: "3,12" gives 3 and 12, and an empty text gives no numbers,
// so the loops over readers write nothing.
std::vector<qint64> userNumbersOf(const QString& readers) {
    std::vector<qint64> numbers;
    for (const QString& part : readers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        numbers.push_back(part.toLongLong());
    }
    return numbers;
}

} // namespace

// One prepared statement per StatementId, all belonging to the connection they were prepared on.
class SearchIndexWriter::Statements {
public:
    explicit Statements(sqlite3* db) : m_db(db) {
        for (int i = 0; i < StatementCount; ++i) {
            m_list.push_back(std::make_unique<SqliteStatement>(db, statementSql(i)));
        }
    }
    sqlite3* db() const { return m_db; }
    // The constructor does not report a statement that failed to prepare, so this must be checked
    // before the statements are used.
    bool isValid() const {
        return std::all_of(
            m_list.begin(), m_list.end(), [](const auto& s) { return s->isValid(); });
    }
    SqliteStatement& operator[](int which) { return *m_list[static_cast<size_t>(which)]; }

private:
    sqlite3* m_db;
    std::vector<std::unique_ptr<SqliteStatement>> m_list;
};

SearchIndexWriter::SearchIndexWriter() = default;
SearchIndexWriter::~SearchIndexWriter() = default;

bool SearchIndexWriter::observes(const QString& collectionPath) const {
    return indexForCollection(collectionPath) != nullptr;
}

// The returned reference lasts only until the next call for another connection or a detach, since
// both destroy the set. Alternating between two connections prepares all statements anew at each
// switch.
SearchIndexWriter::Statements& SearchIndexWriter::statements(sqlite3* db) {
    if (!m_statements || m_statements->db() != db) {
        m_statements = std::make_unique<Statements>(db);
    }
    return *m_statements;
}

// Leaves the statements of any other connection alone. The cache recognises a connection by its
// pointer, so the statements should be let go before db is closed; a later connection at the same
// address would otherwise match them.
void SearchIndexWriter::detach(sqlite3* db) {
    if (m_statements && m_statements->db() == db) {
        m_statements.reset();
    }
}

Status SearchIndexWriter::attach(sqlite3* db, const StoredDocuments& stored) {
    // Both conditions must hold to keep the tables: a matching version with a table missing also
    // leads to a full rebuild.
    if (layout::storedVersion(db) == layout::version && layout::hasEveryTable(db)) {
        return Done{};
    }
    detach(db); // statements of dropped tables
    if (Status s = layout::dropTables(db); !s) {
        return s;
    }
    if (Status s = layout::createTables(db); !s) {
        return s;
    }
    std::vector<QString> trackIds;
    for (const QString& collection :
         {QStringLiteral("sets"), QStringLiteral("playlists"), QStringLiteral("tracks")}) {
        const bool tracks = collection == QLatin1String("tracks");
        Status visited = stored(collection,
                                [this, db, tracks, &trackIds](const DocumentReference& reference,
                                                              const ValueMap& data) {
                                    if (tracks) {
                                        // The track ids are gathered during the first pass because
                                        // the markers have no collection of their own at the top
                                        // level and must be visited track by track. While tracks
                                        // are indexed here, refreshNotesOf finds no notes yet and
                                        // returns early.
                                        trackIds.push_back(reference.id());
                                    }
                                    return documentWritten(db, reference, &data);
                                });
        if (!visited) {
            return visited;
        }
    }
    // Markers after every track, so each finds its track's readers.
    for (const QString& trackId : trackIds) {
        Status visited =
            stored(QStringLiteral("tracks/") + trackId + QStringLiteral("/markers"),
                   [this, db](const DocumentReference& reference, const ValueMap& data) {
                       return documentWritten(db, reference, &data);
                   });
        if (!visited) {
            return visited;
        }
    }
    // Reached only after every visit has succeeded; a rebuild that returns early does not record
    // the version.
    return layout::setStoredVersion(db);
}

namespace {

// The writes of one documentWritten call on one connection.
class Change {
public:
    // Borrows the connection and the statement pointers, so a Change must not outlive the call
    // that made it.
    Change(sqlite3* db, SqliteStatement* const* statements) : m_db(db), m_st(statements) {}

    Status fail(const QString& doing) const { return layout::sqliteError(m_db, doing); }
    SqliteStatement& st(int which) const { return *m_st[which]; }

    // Three outcomes are kept apart: an error if the read failed, an empty optional if the object
    // is not indexed, and otherwise the record. Callers test the Result first and the optional
    // second.
    Result<std::optional<IndexedRecord>> find(int indexId, const QString& objectId) const {
        StatementScope find(st(FindRecord));
        find->bind(1, indexId);
        find->bindText(2, objectId);
        const int rc = find->step();
        if (rc == SQLITE_DONE) {
            return std::optional<IndexedRecord>();
        }
        if (rc != SQLITE_ROW) {
            return fail(QStringLiteral("Reading an index record")).error();
        }
        return std::optional<IndexedRecord>(IndexedRecord{
            find->integer(0),
            {find->text(1), static_cast<layout::DeletedState>(find->integer(2)), find->text(3)},
            find->bytes(4)});
    }

    // The user numbers of the uids in a "read_allowed" value, sorted, made
    // when missing.
    Result<QString> readersOf(const Value& readAllowed) const {
        // A value that is not a list yields no readers, and elements that are not strings are
        // skipped, so malformed access data grants nobody access.
        std::vector<qint64> readers;
        if (readAllowed.is(Value::Type::List)) {
            for (const Value& element : readAllowed.toList()) {
                const QString* uid = element.getIf<QString>();
                if (!uid) {
                    continue;
                }
                qint64 number = 0;
                {
                    StatementScope find(st(FindUser));
                    find->bindText(1, *uid);
                    const int rc = find->step();
                    if (rc == SQLITE_ROW) {
                        number = find->integer(0);
                    } else if (rc != SQLITE_DONE) {
                        return fail(QStringLiteral("Reading a user number")).error();
                    }
                }
                // 0 stands for "no such user", which works because SQLite assigns rowids from 1
                // upwards in a new table. The lookup's scope has ended by now, before the insert
                // runs.
                if (number == 0) {
                    StatementScope insert(st(InsertUser));
                    insert->bindText(1, *uid);
                    if (insert->step() != SQLITE_DONE) {
                        return fail(QStringLiteral("Adding a user number")).error();
                    }
                    number = sqlite3_last_insert_rowid(m_db);
                }
                readers.push_back(number);
            }
        }
        // Sorting as numbers and dropping duplicates makes the text independent of the order in
        // the document: numbers 12, 3, 12 become "3,12". Without it, merely reordering the list
        // would rewrite all postings.
        std::sort(readers.begin(), readers.end());
        readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
        QStringList texts;
        for (qint64 r : readers) {
            texts << QString::number(r);
        }
        return texts.join(QLatin1Char(','));
    }

    // Adds (add) or removes the postings of a record of a name index.
    Status namePostings(int indexId, qint64 doc, const PostingSource& source, bool add) const {
        // Every column of a posting is computed from the arguments, with nothing looked up.
        // Removal therefore hits the right rows only when given the same source that was used for
        // adding them. One row is written per reader and gram, so 2 readers and 5 grams make 10
        // rows.
        const std::u32string name = source.searchName.toStdU32String();
        const qint64 ord = layout::orderKey(name);
        const auto grams = layout::gramsOf(splitWords(name));
        for (qint64 user : userNumbersOf(source.readers)) {
            // The partition combines reader, index and deletion state, so a change of readers or
            // deletion moves postings to other partitions even if the name is the same.
            const qint64 part = layout::partition(user, indexId, source.deleted);
            for (const layout::Gram& gram : grams) {
                StatementScope write(st(add ? InsertPosting : DeletePosting));
                write->bind(1, part);
                write->bindBlob(2, gram.gram);
                write->bind(3, gram.cls);
                write->bind(4, ord);
                write->bind(5, doc);
                if (write->step() != SQLITE_DONE) {
                    return fail(add ? QStringLiteral("Adding index entries")
                                    : QStringLiteral("Removing index entries"));
                }
            }
        }
        return Done{};
    }

    // Adds or removes the tokens of a note (and, when adding, the words of
    // 4 or more code points for prefix lookups).
    Status notePostings(qint64 doc, const PostingSource& source, bool add) const {
        std::vector<qint64> parts;
        for (qint64 user : userNumbersOf(source.readers)) {
            parts.push_back(layout::partition(user, markersIndexId, source.deleted));
        }
        // A note without readers gets no row in the token table. Adding and removing both stop
        // here, and again below when there are no tokens, so a delete is issued only for a note
        // that was inserted.
        if (parts.empty()) {
            return Done{};
        }
        const std::vector<std::u32string> words = splitWords(source.searchName.toStdU32String());
        // The same readers, deletion state and text give the same tokens again, which is what the
        // FTS5 delete relies on.
        const QByteArray tokens = layout::noteTokens(parts, words);
        if (tokens.isEmpty()) {
            return Done{};
        }
        {
            StatementScope write(st(add ? InsertNote : DeleteNote));
            write->bind(1, doc);
            write->bindText(2, tokens);
            if (write->step() != SQLITE_DONE) {
                return fail(add ? QStringLiteral("Adding a note's entries")
                                : QStringLiteral("Removing a note's entries"));
            }
        }
        // The words stay when a note is removed: a row holds only partition and word, so it cannot
        // tell whether another note still uses it.
        if (!add) {
            return Done{};
        }
        for (const std::u32string& word : words) {
            // Length is counted in code points, since the words are UTF-32. Given the limit of 4
            // stated above, "mix" is skipped and "remix" is stored once for each partition.
            if (word.size() <= layout::maxNotePrefixIndex) {
                continue;
            }
            const QByteArray key = layout::noteWordKey(word);
            for (qint64 part : parts) {
                StatementScope insert(st(InsertNoteWord));
                insert->bind(1, part);
                insert->bindBlob(2, key);
                if (insert->step() != SQLITE_DONE) {
                    return fail(QStringLiteral("Adding a note's words"));
                }
            }
        }
        return Done{};
    }

    Status postings(int indexId, qint64 doc, const PostingSource& source, bool add) const {
        return indexId == markersIndexId ? notePostings(doc, source, add)
                                         : namePostings(indexId, doc, source, add);
    }

    // Brings the record of (indexId, objectId) to `after` and `record`:
    // postings are rewritten only when their source changed. Returns whether
    // they were.
    Result<bool> put(int indexId,
                     const QString& objectId,
                     const std::optional<IndexedRecord>& before,
                     const PostingSource& after,
                     const QByteArray& record,
                     const QString& parent) const {
        // With an equal source the postings are already right, and at most the stored record is
        // replaced. Editing a field that affects neither name, deletion nor readers takes this
        // cheap path; an identical record writes nothing at all.
        if (before && before->source == after) {
            if (before->record != record) {
                StatementScope update(st(UpdateRecordBlob));
                update->bind(1, before->doc);
                update->bindBlob(2, record);
                if (update->step() != SQLITE_DONE) {
                    return fail(QStringLiteral("Updating an index record")).error();
                }
            }
            return false;
        }
        qint64 doc = 0;
        if (before) {
            // The old postings must go first, computed from the old source; once the row below is
            // overwritten, that source is no longer stored and they could not be found again.
            if (Status s = postings(indexId, before->doc, before->source, false); !s) {
                return s.error();
            }
            StatementScope update(st(UpdateRecord));
            update->bind(1, before->doc);
            update->bindText(2, after.searchName);
            update->bind(3, static_cast<qint64>(after.deleted));
            update->bindText(4, after.readers);
            update->bindBlob(5, record);
            if (update->step() != SQLITE_DONE) {
                return fail(QStringLiteral("Updating an index record")).error();
            }
            // Keeping the number means a renamed record retains its place among equal names, where
            // the order of first indexing decides.
            doc = before->doc;
        } else {
            StatementScope insert(st(InsertRecord));
            insert->bind(1, indexId);
            insert->bindText(2, objectId);
            insert->bindText(3, after.searchName);
            insert->bind(4, static_cast<qint64>(after.deleted));
            insert->bindText(5, after.readers);
            insert->bindBlob(6, record);
            // Only notes pass a parent, the track id, by which FindNotesOfTrack finds them later.
            // UpdateRecord leaves it as it was.
            if (!parent.isEmpty()) {
                insert->bindText(7, parent);
            }
            if (insert->step() != SQLITE_DONE) {
                return fail(QStringLiteral("Adding an index record")).error();
            }
            // A new row is inserted before its postings because they need the number SQLite has
            // just assigned. It must be read before any other insert on this connection.
            doc = sqlite3_last_insert_rowid(m_db);
        }
        if (Status s = postings(indexId, doc, after, true); !s) {
            return s.error();
        }
        return true;
    }

    Status remove(int indexId, const IndexedRecord& before) const {
        // The postings are removed while the source is still at hand; deleting the row does not do
        // it for them.
        if (Status s = postings(indexId, before.doc, before.source, false); !s) {
            return s;
        }
        StatementScope del(st(DeleteRecord));
        del->bind(1, before.doc);
        return del->step() == SQLITE_DONE ? Status(Done{})
                                          : fail(QStringLiteral("Removing an index record"));
    }

    // What a track's notes take from it, as its record is indexed now.
    Result<std::pair<TrackAccess, PostingSource>> trackAccess(const QString& trackId) const {
        auto track = find(tracksIndexId, trackId);
        if (!track) {
            return track.error();
        }
        // A track that is not indexed gives null values, no readers and an unknown deletion state.
        // Its notes then keep their records but have no postings, until the track is written.
        TrackAccess access{QStringLiteral("tracks/") + trackId, Value(), Value()};
        PostingSource source; // no readers when the track is not indexed
        if (*track) {
            source = (*track)->source;
            auto record = decodeDocument((*track)->record);
            if (record) {
                access.readAllowed = record->value(QStringLiteral("read_allowed"));
                access.isDeleted = record->value(QStringLiteral("is_deleted"));
            }
        }
        return std::pair(access, source);
    }

    // Puts a note's record in step with its own fields (`own`, an index
    // record: the marker's converted fields) and its track.
    Status putNote(const QString& objectId,
                   const QString& trackId,
                   const std::optional<IndexedRecord>& before,
                   const ValueMap& own,
                   const std::pair<TrackAccess, PostingSource>& track) const {
        PostingSource after;
        // A note that is missing or not text counts as empty, and the record is kept all the same.
        const Value note = own.value(QStringLiteral("note_as_markdown"));
        const QString* text = note.getIf<QString>();
        after.searchName = QString::fromStdU32String(searchName(text ? *text : QString()));
        // The note's own state is combined with the track's, but the readers come from the track
        // alone; a "read_allowed" in the marker has no effect.
        after.deleted = layout::combinedDeletion(deletedStateOf(own), track.second.deleted);
        after.readers = track.second.readers;
        // The track's state is stored under "track_is_deleted" and leaves the note's "is_deleted"
        // untouched. This lets refreshNotesOf start from a stored record and combine the two
        // states afresh.
        const QByteArray record = encodeDocument(withTrackAccess(own, track.first));
        auto put = this->put(markersIndexId, objectId, before, after, record, trackId);
        return put ? Status(Done{}) : Status(put.error());
    }

    // After a track's readers or deletion changed: every note of the track
    // follows.
    Status refreshNotesOf(const QString& trackId) const {
        // All notes are collected before any is written. putNote updates search_records, and
        // changing a table while a SELECT is still stepping through it makes it undefined which
        // rows SQLite returns.
        std::vector<IndexedRecord> notes;
        {
            StatementScope find(st(FindNotesOfTrack));
            find->bindText(1, trackId);
            int rc = SQLITE_OK;
            while ((rc = find->step()) == SQLITE_ROW) {
                notes.push_back(IndexedRecord{find->integer(0),
                                              {find->text(1),
                                               static_cast<layout::DeletedState>(find->integer(2)),
                                               find->text(3)},
                                              find->bytes(4)});
            }
            if (rc != SQLITE_DONE) {
                return fail(QStringLiteral("Reading a track's notes"));
            }
        }
        if (notes.empty()) {
            return Done{};
        }
        // Reads the track's row as it is now, so the track's own change must already be written.
        // After a removal nothing is found, and the notes lose their postings.
        auto track = trackAccess(trackId);
        if (!track) {
            return track.error();
        }
        for (const IndexedRecord& note : notes) {
            auto own = decodeDocument(note.record);
            if (!own) {
                return Error{ErrorCode::DataLoss,
                             QStringLiteral("A note's search record is damaged: %1")
                                 .arg(own.error().message)};
            }
            // The object id may be empty because `note` is always set here: put then updates by
            // doc and does not use the id.
            if (Status s = putNote(QString(), trackId, note, *own, *track); !s) {
                return s;
            }
        }
        return Done{};
    }

private:
    sqlite3* m_db;
    SqliteStatement* const* m_st;
};

} // namespace

// A null data means the document was deleted. Several statements may run and no transaction is
// opened here, so writes made before a failure remain unless the caller rolls them back.
Status SearchIndexWriter::documentWritten(sqlite3* db,
                                          const DocumentReference& reference,
                                          const ValueMap* data) {
    const QString collection = reference.parent().path();
    const IndexInfo* index = indexForCollection(collection);
    if (!index) {
        return Done{};
    }
    Statements& statementsOfDb = statements(db);
    if (!statementsOfDb.isValid()) {
        // Dropping the set makes the next write prepare the statements again instead of meeting
        // the same failed ones.
        detach(db);
        return layout::sqliteError(db, QStringLiteral("Preparing the index statements"));
    }
    std::array<SqliteStatement*, StatementCount> list{};
    for (int i = 0; i < StatementCount; ++i) {
        list[static_cast<size_t>(i)] = &statementsOfDb[i];
    }
    const Change change(db, list.data());

    if (index->id == markersIndexId) {
        const QString trackId = trackIdOfMarkers(collection);
        // Notes are keyed by their full path, since two tracks may each have a marker with the
        // same id; the other indexes use the plain document id.
        const QString objectId = reference.path();
        auto before = change.find(markersIndexId, objectId);
        if (!before) {
            return before.error();
        }
        if (!data) {
            // Deleting a marker that was never indexed succeeds without doing anything, as it does
            // for the other indexes below.
            return *before ? change.remove(markersIndexId, **before) : Status(Done{});
        }
        auto track = change.trackAccess(trackId);
        if (!track) {
            return track.error();
        }
        return change.putNote(objectId, trackId, *before, indexRecordOf(*data), *track);
    }

    const QString objectId = reference.id();
    auto before = change.find(index->id, objectId);
    if (!before) {
        return before.error();
    }
    bool changed = false;
    if (!data) {
        if (!*before) {
            return Done{};
        }
        if (Status s = change.remove(index->id, **before); !s) {
            return s;
        }
        changed = true;
    } else {
        // The name field differs by index, such as "set_name" for sets. A missing or non-text name
        // is indexed as an empty one.
        const Value nameValue = data->value(index->nameField);
        const QString* name = nameValue.getIf<QString>();
        PostingSource after;
        after.searchName = QString::fromStdU32String(searchName(name ? *name : QString()));
        after.deleted = deletedStateOf(*data);
        auto readers = change.readersOf(data->value(QStringLiteral("read_allowed")));
        if (!readers) {
            return readers.error();
        }
        after.readers = *readers;
        auto put = change.put(
            index->id, objectId, *before, after, encodeDocument(indexRecordOf(*data)), QString());
        if (!put) {
            return put.error();
        }
        // The name is left out on purpose of this test: notes take only readers and deletion state
        // from a track, so renaming it does not touch them. A newly indexed track counts as
        // changed, which gives readers to notes that were indexed before it.
        changed = !*before || (*before)->source.deleted != after.deleted ||
                  (*before)->source.readers != after.readers;
    }
    // A track's notes have its readers and deletion state.
    if (index->id == tracksIndexId && changed) {
        // This must follow the put or remove above, because the notes are rebuilt from the track's
        // stored row and not from `data`.
        return change.refreshNotesOf(objectId);
    }
    return Done{};
}

} // namespace tc::searchindex
