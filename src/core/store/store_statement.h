#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tc::storeengine {

// A prepared statement of the store engine, finalised with it. Bound text and
// blobs stay alive until reset(), so that SQLite reads them without copying
// (SQLITE_STATIC).
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    void bind(int index, const QString& text);
    void bind(int index, const QByteArray& blob);
    void bind(int index, qint64 value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

    QString text(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;
    // The blob of a column, valid until the next step or reset.
    const char* blob(int column, qsizetype* size) const;

    void reset();

private:
    sqlite3_stmt* m_stmt = nullptr;
    std::vector<QByteArray> m_keep;
};

// Resets a statement when the scope ends, so that it holds no locks and no
// bound values between uses.
class StatementScope {
public:
    explicit StatementScope(Statement& statement) : m_statement(statement) {}
    ~StatementScope() { m_statement.reset(); }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;
    Statement* operator->() { return &m_statement; }

private:
    Statement& m_statement;
};

} // namespace tc::storeengine
