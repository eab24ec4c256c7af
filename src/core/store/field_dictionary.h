#pragma once

#include "core/store/document_codec.h"
#include "core/store/store_connection.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tc::storeengine {

// The numbers of field names in stored documents (docstore_fields), cached in
// memory. New names are added inside the commit that first stores them; a
// rolled-back commit forgets them. Names that other processes added are
// looked up when first met.
class FieldDictionary final : public FieldNames {
public:
    explicit FieldDictionary(StoreConnection& connection) : m_connection(connection) {}

    // The number of a name, adding it inside the current transaction when new.
    std::optional<quint32> numberFor(const QString& name) override;
    // The number of a name that exists; none when no document ever used it.
    std::optional<quint32> find(const QString& name);
    const QString* nameOf(quint32 number) override;

    void committed() { m_uncommitted.clear(); }
    void rolledBack();

private:
    void remember(quint32 number, const QString& name);

    StoreConnection& m_connection;
    std::vector<QString> m_names; // by number; null for unknown numbers
    QHash<QString, quint32> m_numbers;
    std::vector<QString> m_uncommitted;
};

} // namespace tc::storeengine
