/*
 * Decides whether a user may read, query or write a document, from its path and the access fields
 * in its data. Each check prepares the text of its refusal, turns the path into a Location and
 * then picks the rule by the location's kind. A path that no rule matches ends as Kind::Other and
 * is refused, so access is denied unless a case grants it. Nothing is kept between calls: the
 * stored data comes from the caller, and a marker's track is fetched through the lookup.
 */
#include "core/store/access_rules.h"

#include <QStringList>

#include <optional>

namespace tc::access_rules {

namespace {

// Where a document sits, as far as the rules care.
enum class Kind { User, AuditLog, Shared, Marker, Other };

// Fields that a kind does not use stay empty. The checks dereference track only under
// Kind::Marker, for which locateCollection sets it.
struct Location {
    Kind kind = Kind::Other;
    QString ownerUid;                       // users/{uid}, audit logs
    std::optional<DocumentReference> track; // markers: the parent track
};

bool isSharedCollection(QStringView id) {
    return id == u"sets" || id == u"playlists" || id == u"tracks";
}

// Splits a path into at most 5 segments without allocating; the count is -1
// for deeper paths (which no rule covers).
struct Segments {
    // Views into the path given to segmentsOf, valid only as long as that string is.
    QStringView parts[5];
    int count = 0;
};

// An empty path gives one empty part, and a/b gives two. The limit is tested before a part is
// added: five parts fit, and a sixth turns the count into -1.
Segments segmentsOf(QStringView path) {
    Segments out;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = path.indexOf(u'/', start);
        if (out.count == 5) {
            out.count = -1;
            return out;
        }
        out.parts[out.count++] = path.mid(start, slash < 0 ? -1 : slash - start);
        if (slash < 0) {
            return out;
        }
        start = slash + 1;
    }
}

// The collection's segments are the first count of s.
Location locateCollection(const Segments& s, int count) {
    // A collection path has an odd number of segments, so a count of 0, 2 or 4 keeps Kind::Other.
    Location where;
    if (count == 1) {
        if (s.parts[0] == u"users") {
            where.kind = Kind::User;
        } else if (isSharedCollection(s.parts[0])) {
            where.kind = Kind::Shared;
        }
    } else if (count == 3) {
        if (s.parts[0] == u"users" && s.parts[2] == u"user_audit_logs") {
            where.kind = Kind::AuditLog;
            where.ownerUid = s.parts[1].toString();
        } else if (s.parts[0] == u"tracks" && s.parts[2] == u"markers") {
            where.kind = Kind::Marker;
            where.track =
                DocumentReference(s.parts[0].toString() + QLatin1Char('/') + s.parts[1].toString());
        }
    }
    return where;
}

Location locateCollection(const QString& path) {
    const Segments s = segmentsOf(path);
    return s.count < 0 ? Location{} : locateCollection(s, s.count);
}

Location locateDocument(const DocumentReference& reference) {
    const Segments s = segmentsOf(reference.path());
    if (s.count < 0) {
        return Location{};
    }
    // Without its last segment the path names the document's collection:
    // users/u1/user_audit_logs/x has 4 segments, and the first 3 match the audit log rule. A path
    // that is itself a collection, such as users, leaves an even count here and ends as Other.
    Location where = locateCollection(s, s.count - 1);
    // The collection path users names no owner, so the uid can only come from the document id.
    // checkWrite compares it with the signed-in user.
    if (where.kind == Kind::User) {
        where.ownerUid = s.parts[1].toString();
    }
    return where;
}

bool listHolds(const ValueMap& data, const QString& key, const QString& uid) {
    const Value* list = data.find(key);
    // A missing field, or one that is not a list, grants nothing. Elements that are not strings
    // are passed over.
    if (!list || !list->is(Value::Type::List)) {
        return false;
    }
    for (const Value& element : list->toList()) {
        if (const QString* text = element.getIf<QString>(); text && *text == uid) {
            return true;
        }
    }
    return false;
}

bool trackAllows(const DocumentReference& track,
                 const QString& key,
                 const QString& uid,
                 const DocumentLookup& lookup) {
    // A missing track refuses its markers, for reading as well as for writing.
    const std::optional<ValueMap> data = lookup(track);
    return data && listHolds(*data, key, uid);
}

bool ownedBy(const ValueMap& data, const QString& uid) {
    const Value* owner = data.find(QStringLiteral("owner_ref"));
    // Only a reference value makes an owner; a string with the same text does not.
    return owner && owner->is(Value::Type::Reference) &&
           owner->toReference().path() == QStringLiteral("users/") + uid;
}

// The field that only the owner may change, if the write changes one.
std::optional<QString> changedAccessField(const ValueMap& stored, const ValueMap& newData) {
    for (const char* key : {"owner_ref", "read_allowed", "write_allowed"}) {
        const QString name = QLatin1String(key);
        const Value* before = stored.find(name);
        const Value* after = newData.find(name);
        // Adding or removing the field counts as a change, while absence on both sides does not.
        // After the first test both pointers are null or both are set, so checking before is
        // enough to compare the values.
        if ((before == nullptr) != (after == nullptr) || (before && !(*before == *after))) {
            return name;
        }
    }
    return std::nullopt;
}

Status allowIf(bool allowed, const QString& what) {
    if (allowed) {
        return Done{};
    }
    return permissionDenied(what);
}

} // namespace

Error permissionDenied(const QString& what) {
    return Error{ErrorCode::PermissionDenied,
                 QStringLiteral("Missing or insufficient permissions (%1).").arg(what)};
}

Status checkGet(const std::optional<QString>& uid,
                const DocumentReference& reference,
                const ValueMap* stored,
                const DocumentLookup& lookup) {
    const QString what = QStringLiteral("read ") + reference.path();
    if (!uid) {
        return permissionDenied(what);
    }
    const Location where = locateDocument(reference);
    switch (where.kind) {
    case Kind::User:
        return Done{};
    case Kind::AuditLog:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::Shared:
        return allowIf(!stored || listHolds(*stored, QStringLiteral("read_allowed"), *uid), what);
    case Kind::Marker:
        // The marker's own data plays no part, so a missing marker is allowed or refused exactly
        // as a stored one.
        return allowIf(trackAllows(*where.track, QStringLiteral("read_allowed"), *uid, lookup),
                       what);
    case Kind::Other:
        break;
    }
    return permissionDenied(what);
}

Status
checkQuery(const std::optional<QString>& uid, const Query& query, const DocumentLookup& lookup) {
    const QString what =
        QStringLiteral("query ") +
        (query.collection() ? query.collection()->path()
                            : QStringLiteral("collection group ") + query.collectionId());
    // Refusing collection groups here also lets the code below use collection() without testing it
    // again.
    if (!uid || query.isCollectionGroup()) {
        return permissionDenied(what);
    }
    const Location where = locateCollection(query.collection()->path());
    switch (where.kind) {
    case Kind::User:
        // Each user document may be read by id; listing them would hand out
        // every address.
        return permissionDenied(what + QStringLiteral(" (users are read one at a time)"));
    case Kind::AuditLog:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::Shared:
        for (const FieldFilter& filter : query.filters()) {
            // Operator, field and value must all match, and one such filter is enough. For user
            // u1, a filter on read_allowed for u2 does not count, even if the documents it finds
            // list u1 as well.
            if (filter.op == FilterOperator::ArrayContains &&
                filter.fieldPath == QLatin1String("read_allowed") && filter.value == Value(*uid)) {
                return Done{};
            }
        }
        return permissionDenied(what + QStringLiteral(" without read_allowed array-contains ") +
                                *uid);
    case Kind::Marker:
        return allowIf(trackAllows(*where.track, QStringLiteral("read_allowed"), *uid, lookup),
                       what);
    case Kind::Other:
        break;
    }
    return permissionDenied(what);
}

Status checkWrite(const std::optional<QString>& uid,
                  const DocumentReference& reference,
                  const ValueMap* stored,
                  const ValueMap& newData,
                  const DocumentLookup& lookup) {
    const QString what = QStringLiteral("write ") + reference.path();
    if (!uid) {
        return permissionDenied(what);
    }
    const Location where = locateDocument(reference);
    switch (where.kind) {
    case Kind::User:
    case Kind::AuditLog:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::Shared:
        if (stored) {
            // This comes before the ownership test, so an owner who is missing from the stored
            // write_allowed is refused too.
            if (!listHolds(*stored, QStringLiteral("write_allowed"), *uid)) {
                return permissionDenied(what);
            }
            if (ownedBy(*stored, *uid)) {
                return Done{};
            }
            // With owner a and write_allowed [a, b], b may change other fields, but a write by b
            // that adds c to read_allowed is refused, and so is one whose newData drops that list.
            if (const auto field = changedAccessField(*stored, newData)) {
                return permissionDenied(what + QStringLiteral(": only the owner may change ") +
                                        *field);
            }
            return Done{};
        } else {
            // Nothing is stored yet that could grant the right, so the new data is judged by
            // itself.
            return allowIf(ownedBy(newData, *uid) &&
                               listHolds(newData, QStringLiteral("read_allowed"), *uid) &&
                               listHolds(newData, QStringLiteral("write_allowed"), *uid),
                           QStringLiteral("create ") + reference.path());
        }
    case Kind::Marker:
        return allowIf(trackAllows(*where.track, QStringLiteral("write_allowed"), *uid, lookup),
                       what);
    case Kind::Other:
        break;
    }
    return permissionDenied(what);
}

} // namespace tc::access_rules
