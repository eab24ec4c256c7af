#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace tc::searchindex {

// A prepared statement of the search index, finalised with it. Bound text and
// blobs are copied by SQLite (SQLITE_TRANSIENT), so callers may pass
// temporaries.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bindText(int index, const QByteArray& utf8) {
        sqlite3_bind_text(
            m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindText(int index, const QString& text) { bindText(index, text.toUtf8()); }
    void bindBlob(int index, const QByteArray& bytes) {
        // A zero-length blob, never NULL, for an empty value.
        sqlite3_bind_blob(m_stmt,
                          index,
                          bytes.isEmpty() ? "" : bytes.constData(),
                          static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QByteArray bytes(int column) const {
        const void* data = sqlite3_column_blob(m_stmt, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, column));
    }
    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Resets a statement when the scope ends.
class StatementScope {
public:
    explicit StatementScope(SqliteStatement& statement) : m_statement(statement) {}
    ~StatementScope() { m_statement.reset(); }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;
    SqliteStatement* operator->() { return &m_statement; }

private:
    SqliteStatement& m_statement;
};

} // namespace tc::searchindex
