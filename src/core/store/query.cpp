/*
 * Builds queries step by step without changing one already made: each builder method copies the
 * query, changes the copy and returns it, so a call whose result is ignored has no effect. Nothing
 * is checked here; paths, values and limits are left to validateQuery.
 */
#include "core/store/query.h"

#include <QStringList>

namespace tc {

// The id is read from m_collection because the parameter has been moved from, so m_collection must
// stay declared before m_collectionId.
Query::Query(CollectionReference collection)
    : m_collection(std::move(collection)),
      m_collectionId(m_collection->id()) {}

Query Query::collectionGroup(const QString& collectionId) {
    // m_collection stays unset, which is how toString recognises a collection group.
    Query q;
    q.m_collectionId = collectionId;
    return q;
}

Query Query::whereEqualTo(const QString& fieldPath, Value value) const {
    Query q = *this;
    q.m_filters.push_back({fieldPath, FilterOperator::Equal, std::move(value)});
    return q;
}

Query Query::whereArrayContains(const QString& fieldPath, Value value) const {
    Query q = *this;
    q.m_filters.push_back({fieldPath, FilterOperator::ArrayContains, std::move(value)});
    return q;
}

// A second call replaces the field, whereas filters add up.
Query Query::orderBy(const QString& fieldPath) const {
    Query q = *this;
    q.m_orderField = fieldPath;
    return q;
}

Query Query::limit(int count) const {
    Query q = *this;
    q.m_limit = count;
    return q;
}

QString Query::toString() const {
    QString out = QStringLiteral("Query(");
    out +=
        m_collection ? m_collection->path() : QStringLiteral("collection group ") + m_collectionId;
    QStringList conditions;
    for (const auto& f : m_filters) {
        conditions << f.fieldPath +
                          (f.op == FilterOperator::Equal ? QStringLiteral(" == ")
                                                         : QStringLiteral(" array-contains ")) +
                          f.value.debugString();
    }
    if (!conditions.isEmpty()) {
        out += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    }
    if (m_orderField) {
        out += QStringLiteral(" order by ") + *m_orderField;
    }
    if (m_limit) {
        out += QStringLiteral(" limit ") + QString::number(*m_limit);
    }
    return out + QLatin1Char(')');
}

} // namespace tc
