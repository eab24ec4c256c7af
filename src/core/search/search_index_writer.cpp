/*
 * Keeps the search tables in step with the stored documents. A write or deletion first reads the
 * record as indexed now, then compares what decides its postings: if that is unchanged only the
 * record blob is replaced, otherwise the old postings are removed and new ones added. attach fills
 * fresh tables by sending the stored documents through the same documentWritten path. The prepared
 * statements are shared by these calls and belong to one connection at a time. documentWritten
 * opens no transaction itself, so a call that fails midway can leave earlier changes for its
 * caller to roll back.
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

// The values are positions in the list that Statements prepares in this order, so StatementCount
// must stay last.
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
    StatementCount,
};

const char* statementSql(int which) {
    switch (which) {
    case FindRecord:
        return "SELECT doc, search_name, deleted, readers FROM search_records "
               "WHERE idx = ?1 AND object_id = ?2";
    case InsertRecord:
        return "INSERT INTO search_records(idx, object_id, search_name, deleted, readers, record) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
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
    default:
        return "";
    }
}

// What decides a record's postings.
struct PostingSource {
    QString searchName; // searchName of the name
    layout::DeletedState deleted = layout::DeletedState::Unknown;
    QString readers; // user numbers, sorted, joined by ","
};

// A number counts as deleted unless it is zero, so 0 gives No and 1 gives Yes. A value that is
// neither a bool nor a number gives Unknown, which has postings in a partition of its own.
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

// Undoes the join made in documentWritten: "3,17" gives 3 and 17. Skipping empty parts makes an
// empty string give no numbers instead of a 0.
std::vector<qint64> userNumbersOf(const QString& readers) {
    std::vector<qint64> numbers;
    for (const QString& part : readers.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        numbers.push_back(part.toLongLong());
    }
    return numbers;
}

} // namespace

// The prepared statements of one connection. The constructor carries on when one cannot be
// prepared, so isValid must be asked before any of them is used.
class SearchIndexWriter::Statements {
public:
    explicit Statements(sqlite3* db) : m_db(db) {
        for (int i = 0; i < StatementCount; ++i) {
            m_list.push_back(std::make_unique<SqliteStatement>(db, statementSql(i)));
        }
    }
    sqlite3* db() const { return m_db; }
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

// A statement works only on the connection it was prepared on, so another db replaces the whole
// set. The reference returned holds until the next replacement or detach.
SearchIndexWriter::Statements& SearchIndexWriter::statements(sqlite3* db) {
    if (!m_statements || m_statements->db() != db) {
        m_statements = std::make_unique<Statements>(db);
    }
    return *m_statements;
}

// A call for a connection other than the one the statements belong to changes nothing.
void SearchIndexWriter::detach(sqlite3* db) {
    if (m_statements && m_statements->db() == db) {
        m_statements.reset();
    }
}

Status SearchIndexWriter::attach(sqlite3* db, const StoredDocuments& stored) {
    // The version alone is not enough: a table may be absent although the stored number is
    // current, and then the index is rebuilt too.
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
    for (const QString& collection :
         {QStringLiteral("sets"), QStringLiteral("playlists"), QStringLiteral("tracks")}) {
        // A rebuild takes the ordinary write path, so it derives postings exactly as a later write
        // does, and removePostings can find them again.
        Status visited = stored(
            collection, [this, db](const DocumentReference& reference, const ValueMap& data) {
                return documentWritten(db, reference, &data);
            });
        if (!visited) {
            return visited;
        }
    }
    // Comes last, so a rebuild that stops on an error does not record the version as reached.
    return layout::setStoredVersion(db);
}

// Brings the index rows of one document up to date; a null data means the document is gone.
// Documents of collections without an index succeed with nothing done.
Status SearchIndexWriter::documentWritten(sqlite3* db,
                                          const DocumentReference& reference,
                                          const ValueMap* data) {
    const IndexInfo* index = indexForCollection(reference.parent().path());
    if (!index) {
        return Done{};
    }
    Statements& st = statements(db);
    if (!st.isValid()) {
        // Dropping the set makes the next call prepare the statements again instead of meeting the
        // same invalid ones.
        detach(db);
        return layout::sqliteError(db, QStringLiteral("Preparing the index statements"));
    }
    const QString objectId = reference.id();
    const auto fail = [db](const QString& doing) -> Status {
        return layout::sqliteError(db, doing);
    };

    // The record as indexed now, if any.
    std::optional<qint64> doc;
    PostingSource before;
    {
        StatementScope find(st[FindRecord]);
        find->bind(1, index->id);
        find->bindText(2, objectId);
        const int rc = find->step();
        if (rc == SQLITE_ROW) {
            doc = find->integer(0);
            before.searchName = find->text(1);
            before.deleted = static_cast<layout::DeletedState>(find->integer(2));
            before.readers = find->text(3);
        } else if (rc != SQLITE_DONE) {
            return fail(QStringLiteral("Reading an index record"));
        }
    }

    // Removes the postings of the record as indexed (before).
    const auto removePostings = [&]() -> Status {
        // Posting keys are not stored with the record but worked out again from its old name,
        // state and readers; 2 readers and 10 grams take 20 deletes. A change to orderKey,
        // gramsOf, splitWords or partition therefore needs a new layout::version, or old postings
        // would no longer be found. doc must be set, which both callers check first.
        const std::u32string name = before.searchName.toStdU32String();
        const qint64 ord = layout::orderKey(name);
        const auto grams = layout::gramsOf(splitWords(name));
        for (qint64 user : userNumbersOf(before.readers)) {
            const qint64 part = layout::partition(user, index->id, before.deleted);
            for (const layout::Gram& gram : grams) {
                StatementScope del(st[DeletePosting]);
                del->bind(1, part);
                del->bindBlob(2, gram.gram);
                del->bind(3, gram.cls);
                del->bind(4, ord);
                del->bind(5, *doc);
                // Deleting a row that does not exist also ends in SQLITE_DONE, so an absent
                // posting is not an error.
                if (del->step() != SQLITE_DONE) {
                    return fail(QStringLiteral("Removing index entries"));
                }
            }
        }
        return Done{};
    };

    if (!data) {
        // Deleting a document that was never indexed is a success.
        if (!doc) {
            return Done{};
        }
        if (Status s = removePostings(); !s) {
            return s;
        }
        StatementScope del(st[DeleteRecord]);
        del->bind(1, *doc);
        return del->step() == SQLITE_DONE ? Status(Done{})
                                          : fail(QStringLiteral("Removing an index record"));
    }

    // The record as it is to be.
    const Value nameValue = data->value(index->nameField);
    const QString* name = nameValue.getIf<QString>();
    // A name that is absent or not text is indexed as an empty string, so the record row is still
    // written.
    const std::u32string folded = searchName(name ? *name : QString());
    PostingSource after;
    after.searchName = QString::fromStdU32String(folded);
    after.deleted = deletedStateOf(*data);
    std::vector<qint64> readers;
    const Value readAllowed = data->value(QStringLiteral("read_allowed"));
    // Without a list there are no readers: the record is stored but gets no postings, so no search
    // can find it.
    if (readAllowed.is(Value::Type::List)) {
        for (const Value& element : readAllowed.toList()) {
            const QString* uid = element.getIf<QString>();
            if (!uid) {
                continue;
            }
            // 0 means that no number was found, as in the reader, so no user may ever be given it.
            qint64 number = 0;
            {
                StatementScope find(st[FindUser]);
                find->bindText(1, *uid);
                const int rc = find->step();
                if (rc == SQLITE_ROW) {
                    number = find->integer(0);
                } else if (rc != SQLITE_DONE) {
                    return fail(QStringLiteral("Reading a user number"));
                }
            }
            if (number == 0) {
                StatementScope insert(st[InsertUser]);
                insert->bindText(1, *uid);
                if (insert->step() != SQLITE_DONE) {
                    return fail(QStringLiteral("Adding a user number"));
                }
                // Relies on user_no being the table's rowid, and must be read before another
                // insert on this connection changes the value.
                number = sqlite3_last_insert_rowid(db);
            }
            readers.push_back(number);
        }
    }
    // Sorted and without duplicates, the same set of readers always gives the same text, whatever
    // its order in the document: 7, 3, 7 becomes "3,7". The comparison with before.readers depends
    // on this.
    std::sort(readers.begin(), readers.end());
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    QStringList readerTexts;
    for (qint64 r : readers) {
        readerTexts << QString::number(r);
    }
    after.readers = readerTexts.join(QLatin1Char(','));
    const QByteArray record = encodeDocument(indexRecordOf(*data));

    // With these three unchanged every posting key would come out the same, so rewriting the
    // postings is skipped. The names compared are folded ones: changing only the case of a letter
    // ends here, and the new spelling is kept in the blob.
    if (doc && before.searchName == after.searchName && before.deleted == after.deleted &&
        before.readers == after.readers) {
        StatementScope update(st[UpdateRecordBlob]);
        update->bind(1, *doc);
        update->bindBlob(2, record);
        return update->step() == SQLITE_DONE ? Status(Done{})
                                             : fail(QStringLiteral("Updating an index record"));
    }
    if (doc) {
        // The state and the reader are part of the partition, and the name decides grams and ord,
        // so a change moves postings to other keys and the old ones must be removed.
        if (Status s = removePostings(); !s) {
            return s;
        }
        // The row keeps its doc, so a changed record keeps its place in the order of first
        // indexing that ranks equal names.
        StatementScope update(st[UpdateRecord]);
        update->bind(1, *doc);
        update->bindText(2, after.searchName);
        update->bind(3, static_cast<qint64>(after.deleted));
        update->bindText(4, after.readers);
        update->bindBlob(5, record);
        if (update->step() != SQLITE_DONE) {
            return fail(QStringLiteral("Updating an index record"));
        }
    } else {
        StatementScope insert(st[InsertRecord]);
        insert->bind(1, index->id);
        insert->bindText(2, objectId);
        insert->bindText(3, after.searchName);
        insert->bind(4, static_cast<qint64>(after.deleted));
        insert->bindText(5, after.readers);
        insert->bindBlob(6, record);
        if (insert->step() != SQLITE_DONE) {
            return fail(QStringLiteral("Adding an index record"));
        }
        // The postings below need the number of the new row, so it is read before they are
        // inserted.
        doc = sqlite3_last_insert_rowid(db);
    }

    const qint64 ord = layout::orderKey(folded);
    const auto grams = layout::gramsOf(splitWords(folded));
    // Writes one posting for each reader and gram, so 3 readers and 12 grams make 36 rows. That is
    // the price of letting a search read only its own user's partitions. A name without grams adds
    // none.
    for (qint64 user : readers) {
        const qint64 part = layout::partition(user, index->id, after.deleted);
        for (const layout::Gram& gram : grams) {
            StatementScope insert(st[InsertPosting]);
            insert->bind(1, part);
            insert->bindBlob(2, gram.gram);
            insert->bind(3, gram.cls);
            insert->bind(4, ord);
            insert->bind(5, *doc);
            if (insert->step() != SQLITE_DONE) {
                return fail(QStringLiteral("Adding index entries"));
            }
        }
    }
    return Done{};
}

} // namespace tc::searchindex
