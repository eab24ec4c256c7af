#pragma once

#include "core/schema/enums/enums.h"
#include "core/schema/structs/lk_firebase_struct.h"
#include "core/values/value.h"

#include <QString>

#include <optional>

namespace tc {

// Which hit of the search results is meant: the section (type) and the
// position in that section's hit list (index); in memory only. Its map uses
// the field names as keys: "type" (the SearchResultType's name) and "index".
class SearchResultItemStruct : public LKFirebaseStruct {
public:
    // The raw fields; none means not set.
    struct Fields {
        std::optional<SearchResultType> type{};
        std::optional<qint64> index{};
    };

    SearchResultItemStruct() = default;
    explicit SearchResultItemStruct(Fields fields, FirestoreUtilData utilData = {});

    // Reads "type" (a value name or an enum value; an unknown name reads as
    // none) and "index" (a double with no fraction is accepted). Throws
    // ConversionError when a key holds a value of another kind.
    static SearchResultItemStruct fromMap(const ValueMap& data);

    // {type: ..., index: ...}, none left out; the type as an enum value.
    ValueMap toMap() const;
    // "SearchResultItemStruct({type: SET, index: 2})"
    QString toString() const;

    const Fields& fields() const { return m_fields; }

    std::optional<SearchResultType> type() const { return m_fields.type; }
    // None reads as 0.
    qint64 index() const { return m_fields.index.value_or(0); }

    bool hasType() const { return m_fields.type.has_value(); }
    bool hasIndex() const { return m_fields.index.has_value(); }

    void setType(std::optional<SearchResultType> v) { m_fields.type = v; }
    void setIndex(std::optional<qint64> v) { m_fields.index = v; }

    // Same type and index (none equals only none).
    friend bool operator==(const SearchResultItemStruct& a, const SearchResultItemStruct& b);

private:
    Fields m_fields;
};

// Agrees with operator==.
size_t qHash(const SearchResultItemStruct& item, size_t seed = 0);

} // namespace tc
