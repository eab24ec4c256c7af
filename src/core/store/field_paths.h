#pragma once

#include "core/store/query.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tc {

// Dotted field paths ("a.b" names the field b inside the map under a) and the
// matching of stored data against a query's filters.

// The segments of a dotted path; none (and the reason in *error) when the path
// is empty or has an empty segment ("a..b", ".a", "a.").
std::optional<QStringList> splitFieldPath(const QString& path, QString* error = nullptr);

// The value at a dotted path, or nullptr when a segment is missing or a
// segment before the last does not hold a map.
const Value* lookupField(const ValueMap& data, const QString& path);

// Whether the data satisfies the filter: equality uses the store's value
// equivalence (numbers compare numerically, lists and maps deeply);
// array-contains needs a list holding an equivalent element. A missing field
// matches nothing.
bool matchesFilter(const ValueMap& data, const FieldFilter& filter);
bool matchesFilters(const ValueMap& data, const std::vector<FieldFilter>& filters);

} // namespace tc
