#include "core/store/access_rules.h"

#include <QStringList>

namespace tc::access_rules {

namespace {

// Where a document sits, as far as the rules care.
enum class Kind { User, AuditLog, Shared, Marker, Other };

struct Location {
    Kind kind = Kind::Other;
    QString ownerUid;                       // users/{uid}, audit logs
    std::optional<DocumentReference> track; // markers: the parent track
};

bool isSharedCollection(const QString& id) {
    return id == QLatin1String("sets") || id == QLatin1String("playlists") ||
           id == QLatin1String("tracks");
}

// segments: the collection path segments (odd count).
Location locateCollection(const QStringList& segments) {
    Location where;
    if (segments.size() == 1) {
        if (segments[0] == QLatin1String("users")) {
            where.kind = Kind::User;
        } else if (isSharedCollection(segments[0])) {
            where.kind = Kind::Shared;
        }
    } else if (segments.size() == 3) {
        if (segments[0] == QLatin1String("users") &&
            segments[2] == QLatin1String("user_audit_logs")) {
            where.kind = Kind::AuditLog;
            where.ownerUid = segments[1];
        } else if (segments[0] == QLatin1String("tracks") &&
                   segments[2] == QLatin1String("markers")) {
            where.kind = Kind::Marker;
            where.track = DocumentReference(segments[0] + QLatin1Char('/') + segments[1]);
        }
    }
    return where;
}

Location locateDocument(const DocumentReference& reference) {
    QStringList segments = reference.path().split(QLatin1Char('/'));
    const QString id = segments.takeLast();
    Location where = locateCollection(segments);
    if (where.kind == Kind::User) {
        where.ownerUid = id;
    }
    return where;
}

bool listHolds(const ValueMap& data, const QString& key, const QString& uid) {
    const Value* list = data.find(key);
    if (!list || !list->is(Value::Type::List)) {
        return false;
    }
    for (const Value& element : list->toList()) {
        if (const QString* s = element.getIf<QString>(); s && *s == uid) {
            return true;
        }
    }
    return false;
}

bool trackAllows(const DocumentReference& track,
                 const QString& key,
                 const QString& uid,
                 const DocumentLookup& lookup) {
    const std::optional<ValueMap> data = lookup(track);
    return data && listHolds(*data, key, uid);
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
    if (!uid || query.isCollectionGroup()) {
        return permissionDenied(what);
    }
    const Location where = locateCollection(query.collection()->path().split(QLatin1Char('/')));
    switch (where.kind) {
    case Kind::User:
        return Done{};
    case Kind::AuditLog:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::Shared:
        for (const FieldFilter& filter : query.filters()) {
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
            return allowIf(listHolds(*stored, QStringLiteral("write_allowed"), *uid), what);
        } else {
            const Value* owner = newData.find(QStringLiteral("owner_ref"));
            const bool ownsIt = owner && owner->is(Value::Type::Reference) &&
                                owner->toReference().path() == QStringLiteral("users/") + *uid;
            return allowIf(ownsIt && listHolds(newData, QStringLiteral("read_allowed"), *uid) &&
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
