#pragma once

#include "core/schema/conversion.h"
#include "core/schema/structs/lk_firebase_struct.h"
#include "core/values/value.h"

#include <QString>

#include <optional>
#include <utility>

namespace tc {

// The shape shared by the collaborator entries of sets and playlists
// (SetCollaboratorStruct, PlaylistCollaboratorStruct): one optional reference
// to a user document, stored under "user_ref". Derived is the concrete
// structure; an entry of one kind never equals one of the other kind.
template <typename Derived> class CollaboratorStruct : public LKFirebaseStruct {
public:
    // The raw fields; none means not set.
    struct Fields {
        std::optional<DocumentReference> userRef{};
    };

    CollaboratorStruct() = default;
    explicit CollaboratorStruct(Fields fields, FirestoreUtilData utilData = {})
        : LKFirebaseStruct(std::move(utilData)),
          m_fields(std::move(fields)) {}

    // Reads "user_ref", which must be a document reference or absent/null
    // (anything else throws ConversionError).
    static Derived fromMap(const ValueMap& data) {
        return Derived({.userRef = castToType<DocumentReference>(data.value(userRefKey()))});
    }

    // Reads a collaborator from a search-index record: "user_ref" holds the
    // document path as text. Text that is not a valid document path, or any
    // other value, reads as none; no other key is read.
    static Derived fromAlgoliaData(const ValueMap& data) {
        const Value ref = data.value(userRefKey());
        std::optional<DocumentReference> userRef;
        if (const auto* path = ref.getIf<QString>()) {
            userRef = DocumentReference::tryParse(*path);
        }
        return Derived({.userRef = std::move(userRef)});
    }

    // {user_ref: reference}, or an empty map when userRef is none.
    ValueMap toMap() const {
        ValueMap map;
        if (m_fields.userRef) {
            map.insert(userRefKey(), *m_fields.userRef);
        }
        return map;
    }
    // "SetCollaboratorStruct({user_ref: DocumentReference(users/U1)})"
    QString toString() const { return describe(Derived::kStructName, toMap()); }

    const Fields& fields() const { return m_fields; }
    const std::optional<DocumentReference>& userRef() const { return m_fields.userRef; }
    bool hasUserRef() const { return m_fields.userRef.has_value(); }
    void setUserRef(std::optional<DocumentReference> v) { m_fields.userRef = std::move(v); }

    friend bool operator==(const Derived& a, const Derived& b) {
        return a.userRef() == b.userRef();
    }
    friend size_t qHash(const Derived& s, size_t seed = 0) {
        return structs::hashOptional(s.userRef(), seed);
    }

private:
    static QString userRefKey() { return QStringLiteral("user_ref"); }

    Fields m_fields;
};

} // namespace tc
