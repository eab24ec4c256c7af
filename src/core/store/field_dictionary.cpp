/*
 * Maps field names to numbers and back from two in-memory tables, asking the database when an
 * entry is not held there. numberFor inserts a missing name and notes it, so that rolledBack can
 * take it out again.
 */
#include "core/store/field_dictionary.h"

#include <sqlite3.h>

namespace tc::storeengine {

std::optional<quint32> FieldDictionary::find(const QString& name) {
    if (auto it = m_numbers.constFind(name); it != m_numbers.constEnd()) {
        return *it;
    }
    StatementScope find(m_connection[Sql::FindField]);
    find->bind(1, name);
    if (find->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const auto number = static_cast<quint32>(find->integer(0));
    remember(number, name);
    return number;
}

std::optional<quint32> FieldDictionary::numberFor(const QString& name) {
    if (const std::optional<quint32> known = find(name)) {
        return known;
    }
    StatementScope insert(m_connection[Sql::InsertField]);
    insert->bind(1, name);
    if (insert->step() != SQLITE_DONE) {
        return std::nullopt;
    }
    const auto number = static_cast<quint32>(sqlite3_last_insert_rowid(m_connection.db()));
    remember(number, name);
    m_uncommitted.push_back(name);
    return number;
}

// The pointer leads into m_names and holds only until a later call grows that vector.
const QString* FieldDictionary::nameOf(quint32 number) {
    if (number < m_names.size() && !m_names[number].isNull()) {
        return &m_names[number];
    }
    // Added by another process since we last looked.
    StatementScope find(m_connection[Sql::FindFieldName]);
    find->bind(1, static_cast<qint64>(number));
    if (find->step() != SQLITE_ROW) {
        return nullptr;
    }
    remember(number, find->text(0));
    return &m_names[number];
}

// A number given out in the undone transaction may go to another name later, so both directions
// are cleared.
void FieldDictionary::rolledBack() {
    for (const QString& name : m_uncommitted) {
        m_names[m_numbers.take(name)] = QString();
    }
    m_uncommitted.clear();
}

// Number 7 with a table of 3 entries grows it to 8 and leaves 3 to 6 null, which nameOf treats as
// unknown.
void FieldDictionary::remember(quint32 number, const QString& name) {
    if (number >= m_names.size()) {
        m_names.resize(number + 1);
    }
    m_names[number] = name;
    m_numbers.insert(name, number);
}

} // namespace tc::storeengine
