#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tc::testing {

// What an index's settings allow a filter to use.
struct FilterableAttributes {
    // Attributes for faceting, without their "filterOnly(...)" or
    // "searchable(...)" wrapper; a facet filter on any other matches nothing.
    QStringList facets;
    // Numeric attributes for filtering, without "equalOnly(...)"; empty
    // allows every attribute. A comparison on another matches nothing, and
    // one other than = or != on an equality-only attribute too.
    QStringList numeric;
    QStringList equalOnly;
};

// A filter expression of the search service's "filters" parameter, the part
// of its syntax the app and the per-user keys use:
//   attr:value, attr:"quoted \"value\""   a facet value (a list attribute
//                                          matches when it holds the value;
//                                          true/false match booleans)
//   attr=5, attr!=5, attr<5, attr<=5, attr>5, attr>=5, attr:1 TO 9
//                                          a number (a boolean counts as 0 or 1)
//   NOT term, (expression), a AND b, a OR b (AND binds tighter)
class FilterExpression {
public:
    struct Node;

    // Fails with the reason for a malformed expression.
    static std::optional<FilterExpression> parse(const QString& text, QString* error);

    bool matches(const QJsonObject& record, const FilterableAttributes& allowed) const;

private:
    std::shared_ptr<const Node> m_root; // null: matches everything
};

} // namespace tc::testing
