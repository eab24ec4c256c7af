#pragma once

#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace tc::searchindex {

// One condition on an index record's attribute.
struct AttributeCondition {
    enum class Kind {
        NumberEquals, // attr=N: a number (a boolean counts as 0 or 1) equal to N
        FacetEquals,  // attr:value: a text, number or boolean whose text is value
    };
    QString attribute;
    Kind kind = Kind::FacetEquals;
    double number = 0;
    QString text;
    bool negated = false;
    friend bool operator==(const AttributeCondition&, const AttributeCondition&) = default;
};

// The filters and facet filters of a query in the form the embedded index
// applies them.
struct ParsedFilters {
    // Which deletion states (layout::DeletedState) may match: "is_deleted=0"
    // alone keeps only records whose "is_deleted" is false.
    std::array<bool, 3> deletedStates{true, true, true};
    // Further conditions, checked on each candidate record: every group must
    // hold, a group holds when one of its conditions does.
    std::vector<std::vector<AttributeCondition>> groups;
};

// Reads a filter expression and facet filters.
//
// filters: conditions joined by " AND " (any case), each "attr=N", "attr!=N",
// "attr:value" (value bare or in double quotes, with \" and \\ escapes) or
// one of those after "NOT ". OR, parentheses and range comparisons are not
// supported: such an expression fails with invalid-argument, as does any
// other text that does not read (so a filter is never silently dropped).
//
// facetFilters: each group a list of "attr:value" or "-attr:value" (negated).
// A group that is exactly "read_allowed:" + signedInUid is already implied by
// the index (it only ever answers records the signed-in user may read) and is
// dropped.
//
// narrowDeletion false: a condition on "is_deleted" stays a group to check on
// each record, and every deletion state may match (the markers index, whose
// records are kept by the deletion state of marker and track together).
Result<ParsedFilters> parseFilters(const QString& filters,
                                   const std::vector<QStringList>& facetFilters,
                                   const QString& signedInUid,
                                   bool narrowDeletion = true);

// Whether a record satisfies every group.
bool matchesGroups(const ParsedFilters& filters, const ValueMap& record);

} // namespace tc::searchindex
