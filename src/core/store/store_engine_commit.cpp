// Commits of the store engine: one transaction per batch, with the access
// rules, the index entries, the commit observers and the change log.

#include "core/store/access_rules.h"
#include "core/store/document_codec.h"
#include "core/store/document_limits.h"
#include "core/store/rule_fields.h"
#include "core/store/store_engine.h"
#include "core/store/write_transforms.h"

#include <QSet>

#include <sqlite3.h>
#include <unordered_map>

namespace tc {

using namespace storeengine;

Status StoreEngine::writeDocument(const IndexedDocument& where,
                                  const std::optional<Stored>& before,
                                  const ValueMap& after,
                                  Timestamp commitTime) {
    qint64 doc = 0;
    const QString doing =
        QStringLiteral("Writing ") + where.collectionPath + QLatin1Char('/') + where.id;
    auto bytes = encodeDocument(after, m_fields);
    if (!bytes) {
        return m_connection.error(doing);
    }
    if (before) {
        doc = before->doc;
        StatementScope stmt(m_connection[Sql::UpdateDocument]);
        stmt->bind(1, doc);
        stmt->bind(2, static_cast<qint64>(commitTime.microseconds()));
        stmt->bind(3, *bytes);
        if (stmt->step() != SQLITE_DONE) {
            return m_connection.error(doing);
        }
    } else {
        StatementScope stmt(m_connection[Sql::InsertDocument]);
        stmt->bind(1, where.collectionKey);
        stmt->bind(2, where.id);
        stmt->bind(3, static_cast<qint64>(commitTime.microseconds()));
        stmt->bind(4, static_cast<qint64>(commitTime.microseconds()));
        stmt->bind(5, *bytes);
        if (stmt->step() != SQLITE_DONE) {
            return m_connection.error(doing);
        }
        doc = sqlite3_last_insert_rowid(m_db);
    }
    const bool beforeDamaged = before && !before->data;
    const ValueMap* beforeData = before && before->data ? &*before->data : nullptr;
    return m_entries.replace(where, doc, beforeData, beforeDamaged, after);
}

Result<std::optional<DocumentChange>> StoreEngine::tryCreate(WriteBatch::Write& write,
                                                             const QString& collection,
                                                             const QString& id,
                                                             Timestamp commitTime) {
    // The data moves into the new document; when the document turns out to
    // exist, the caller computes it again from the write.
    ValueMap after = applySet(std::move(write.data), commitTime);
    if (Status s = document_limits::check(write.reference, after); !s) {
        return s.error();
    }
    // Gives the resolved data back to the write (resolving it again changes
    // nothing) for the caller's path over an existing document.
    auto notCreated = [&] {
        write.data = std::move(after);
        return std::optional<DocumentChange>();
    };
    auto key = m_collections.keyOf(collection, true);
    if (!key) {
        return key.error();
    }
    const IndexedDocument where{**key, collection, id};
    auto bytes = encodeDocument(after, m_fields);
    if (!bytes) {
        return m_connection.error(QStringLiteral("Writing ") + write.reference.path());
    }
    {
        StatementScope insert(m_connection[Sql::InsertNewDocument]);
        insert->bind(1, where.collectionKey);
        insert->bind(2, id);
        insert->bind(3, static_cast<qint64>(commitTime.microseconds()));
        insert->bind(4, *bytes);
        if (insert->step() != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Writing ") + write.reference.path());
        }
    }
    if (sqlite3_changes(m_db) == 0) {
        return notCreated(); // it exists
    }
    if (Status s = m_entries.replace(where, sqlite3_last_insert_rowid(m_db), nullptr, false, after);
        !s) {
        return s.error();
    }
    return std::optional<DocumentChange>(DocumentChange{
        write.reference, collection, std::nullopt, std::move(after), commitTime, commitTime});
}

Status StoreEngine::commit(WriteBatch batch,
                           const std::optional<QString>& uid,
                           std::vector<DocumentChange>* changes) {
    return commit(std::move(batch), uid, changes, {});
}

Status StoreEngine::commit(WriteBatch batch,
                           const std::optional<QString>& uid,
                           std::vector<DocumentChange>* changes,
                           const CommitWork& also) {
    std::vector<WriteBatch::Write> writes = batch.takeWrites();
    for (const auto& write : writes) {
        if (Status s = validateWrite(write); !s) {
            return s;
        }
    }
    if (writes.empty() && !also) {
        return Done{};
    }
    {
        StatementScope begin(m_connection[Sql::Begin]);
        if (begin->step() != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Starting a commit"));
        }
    }
    std::vector<DocumentChange> local;
    auto fail = [&](Error error) -> Status {
        StatementScope rollback(m_connection[Sql::Rollback]);
        rollback->step();
        m_changes.rolledBack();
        rolledBack();
        return error;
    };

    // Other connections' commits since we last looked, and a commit time
    // after all of theirs.
    const Result<Timestamp> begun = m_changes.beginCommit();
    if (!begun) {
        return fail(begun.error());
    }
    const Timestamp commitTime = *begun;

    // A document written twice in one batch gets two changes, in order.
    auto record = [&](DocumentChange change) { local.push_back(std::move(change)); };
    static const ValueMap damaged;
    local.reserve(writes.size());

    // The rules judge each write by the documents as the whole batch leaves
    // them (a parent or track written later in the batch counts, as with the
    // hosted database's getAfter), so they run once every write is applied.
    struct RuleCheck {
        size_t write;
        bool existed;
        ValueMap stored; // as the rules see it, when it existed
        // The data after the write: the recorded change's, or (for a write
        // that changed nothing) its own.
        std::optional<size_t> change;
        ValueMap unchanged;
    };
    std::vector<RuleCheck> checks;
    if (m_enforceRules) {
        checks.reserve(writes.size());
    }

    for (size_t index = 0; index < writes.size(); ++index) {
        auto& write = writes[index];
        const QString& path = write.reference.path();
        auto [collection, id] = splitDocumentPath(path);
        if (write.kind == WriteBatch::Write::Kind::Set) {
            // Most sets create a document: try that first, which saves looking
            // the document up. Inserted tells whether it was new.
            auto created = tryCreate(write, collection, id, commitTime);
            if (!created) {
                return fail(created.error());
            }
            if (created->has_value()) {
                record(std::move(**created));
                if (m_enforceRules) {
                    checks.push_back({index, false, {}, local.size() - 1, {}});
                }
                continue;
            }
        }
        const std::optional<Stored> stored = load(collection, id);
        const bool update = write.kind == WriteBatch::Write::Kind::Update;
        if (update && !stored) {
            // As the hosted database answers: where a missing document is
            // hidden, the update is refused as one of an unwritable document.
            if (m_enforceRules) {
                if (Status s = access_rules::checkUpdateOfMissing(
                        uid, write.reference, applyUpdate(ValueMap(), write.data, commitTime));
                    !s) {
                    return fail(s.error());
                }
            }
            return fail(
                Error{ErrorCode::NotFound, QStringLiteral("No document to update: %1.").arg(path)});
        }
        if (update && !stored->data) {
            return fail(Error{
                ErrorCode::DataLoss,
                QStringLiteral("The document %1 is damaged and cannot be updated.").arg(path)});
        }
        // A set's data passed the limits in tryCreate.
        ValueMap after = update ? applyUpdate(*stored->data, write.data, commitTime)
                                : applySet(write.data, commitTime);
        if (update) {
            if (Status s = document_limits::check(write.reference, after); !s) {
                return fail(s.error());
            }
        }
        const ValueMap* before = stored && stored->data ? &*stored->data : nullptr;
        if (m_enforceRules) {
            // A stored document that does not decode is judged by the fields
            // the rules read, read from its bytes alone; when even those
            // cannot be read, by nothing (which allows only writes that do
            // not depend on the stored data).
            RuleCheck check{index, stored.has_value(), {}, std::nullopt, {}};
            if (before) {
                check.stored = *before;
            } else if (stored) {
                check.stored = readRuleFields(stored->undecoded.constData(),
                                              stored->undecoded.size(),
                                              m_fields)
                                   .value_or(damaged);
            }
            if (before && *before == after) {
                check.unchanged = after;
            } else {
                check.change = local.size();
            }
            checks.push_back(std::move(check));
        }
        if (before && *before == after) {
            continue; // unchanged: no write, the update time stays
        }
        auto key = m_collections.keyOf(collection, true);
        if (!key) {
            return fail(key.error());
        }
        const IndexedDocument where{**key, collection, id};
        if (Status s = writeDocument(where, stored, after, commitTime); !s) {
            return fail(s.error());
        }
        record(DocumentChange{write.reference,
                              std::move(collection),
                              before ? std::optional<ValueMap>(*before) : std::nullopt,
                              std::move(after),
                              stored ? stored->createTime : commitTime,
                              commitTime});
    }

    if (!checks.empty()) {
        // Every document is now as the batch leaves it: a document looked up
        // once serves every check.
        // (Node-based, so an entry stays where it is while others are added.)
        std::unordered_map<QString, std::optional<ValueMap>> looked;
        const access_rules::DocumentLookup lookup =
            [&](const DocumentReference& r) -> const ValueMap* {
            auto found = looked.find(r.path());
            if (found == looked.end()) {
                found = looked.emplace(r.path(), loadData(r)).first;
            }
            return found->second ? &*found->second : nullptr;
        };
        for (const RuleCheck& check : checks) {
            const ValueMap& after = check.change ? local[*check.change].after : check.unchanged;
            if (Status s = access_rules::checkWrite(uid,
                                                    writes[check.write].reference,
                                                    check.existed ? &check.stored : nullptr,
                                                    after,
                                                    commitTime,
                                                    lookup);
                !s) {
                return fail(s.error());
            }
        }
    }

    // Observers see the final data of every changed document, inside this
    // transaction (a document written twice: both, in order).
    for (const auto& observer : m_observers) {
        for (const DocumentChange& change : local) {
            if (!observer->observes(change.collectionPath)) {
                continue;
            }
            if (Status s = observer->documentWritten(m_db, change.reference, &change.after); !s) {
                return fail(s.error());
            }
        }
    }

    if (also) {
        if (Status s = also(m_db, commitTime); !s) {
            return fail(s.error());
        }
    }

    QSet<QString> collections;
    for (const DocumentChange& change : local) {
        collections.insert(change.collectionPath);
    }
    if (Status s = m_changes.record(collections, commitTime); !s) {
        return fail(s.error());
    }
    {
        StatementScope commitStmt(m_connection[Sql::CommitTransaction]);
        if (commitStmt->step() != SQLITE_DONE) {
            return fail(m_connection.error(QStringLiteral("Committing")));
        }
    }
    m_collections.committed();
    m_fields.committed();
    m_changes.committed(commitTime);
    if (changes) {
        *changes = std::move(local);
    }
    return Done{};
}

} // namespace tc
