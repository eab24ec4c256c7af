/*
 * Wraps one SQLite statement for repeated use: prepare once, then bind, step, read columns and
 * reset before the next round. A row's values are read between a step() that returned SQLITE_ROW
 * and the next step or reset. Parameters count from 1, columns from 0.
 */
#include "core/store/store_statement.h"

#include <sqlite3.h>

namespace tc::storeengine {

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QString& text) {
    // Only the QByteArray handles move when m_keep grows; their heap bytes stay where they are, so
    // pointers bound earlier remain valid.
    m_keep.push_back(text.toUtf8());
    sqlite3_bind_text(m_stmt,
                      index,
                      m_keep.back().constData(),
                      static_cast<int>(m_keep.back().size()),
                      SQLITE_STATIC);
}

void Statement::bind(int index, const QByteArray& blob) {
    m_keep.push_back(blob);
    sqlite3_bind_blob(m_stmt,
                      index,
                      m_keep.back().constData(),
                      static_cast<int>(m_keep.back().size()),
                      SQLITE_STATIC);
}

void Statement::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

int Statement::step() {
    return sqlite3_step(m_stmt);
}

QString Statement::text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                             sqlite3_column_bytes(m_stmt, column));
}

// A NULL column also reads as 0; isNull() tells the two apart.
qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

const char* Statement::blob(int column, qsizetype* size) const {
    const void* data = sqlite3_column_blob(m_stmt, column);
    *size = sqlite3_column_bytes(m_stmt, column);
    return static_cast<const char*>(data);
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    // The bindings go before m_keep is cleared, since they point into its buffers.
    sqlite3_clear_bindings(m_stmt);
    m_keep.clear();
}

} // namespace tc::storeengine
