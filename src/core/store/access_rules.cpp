#include "core/store/access_rules.h"

#include "core/store/document_limits.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace tc::access_rules {

namespace {

// Where a document sits, as far as the rules care.
enum class Kind { User, AuditLog, Profile, Set, Playlist, Track, Marker, Other };

struct Location {
    Kind kind = Kind::Other;
    QString ownerUid;                       // users/{uid}, audit logs, profiles
    std::optional<DocumentReference> track; // markers: the parent track
};

// Splits a path into at most 5 segments without allocating; the count is -1
// for deeper paths (which no rule covers).
struct Segments {
    QStringView parts[5];
    int count = 0;
};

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
    Location where;
    if (count == 1) {
        const QStringView id = s.parts[0];
        if (id == u"users") {
            where.kind = Kind::User;
        } else if (id == u"profiles") {
            where.kind = Kind::Profile;
        } else if (id == u"sets") {
            where.kind = Kind::Set;
        } else if (id == u"playlists") {
            where.kind = Kind::Playlist;
        } else if (id == u"tracks") {
            where.kind = Kind::Track;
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
    Location where = locateCollection(s, s.count - 1);
    if (where.kind == Kind::User || where.kind == Kind::Profile) {
        where.ownerUid = s.parts[1].toString();
    }
    return where;
}

bool listHolds(const ValueMap& data, const QString& key, const QString& uid) {
    const Value* list = data.find(key);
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

bool documentAllows(const std::optional<ValueMap>& data, const QString& key, const QString& uid) {
    return data && listHolds(*data, key, uid);
}

QString userPath(const QString& uid) {
    return QStringLiteral("users/") + uid;
}

bool ownedBy(const ValueMap& data, const QString& uid) {
    const Value* owner = data.find(QStringLiteral("owner_ref"));
    return owner && owner->is(Value::Type::Reference) &&
           owner->toReference().path() == userPath(uid);
}

Status allowIf(bool allowed, const QString& what) {
    if (allowed) {
        return Done{};
    }
    return permissionDenied(what);
}

// --- What a write leaves behind --------------------------------------------------

// The fields a write changes: every field of a new document; of an existing
// one, those added, removed or given another value.
QSet<QString> changedKeys(const ValueMap* stored, const ValueMap& newData) {
    QSet<QString> changed;
    for (const auto& [key, value] : newData) {
        const Value* before = stored ? stored->find(key) : nullptr;
        if (!before || !(*before == value)) {
            changed.insert(key);
        }
    }
    if (stored) {
        for (const auto& [key, value] : *stored) {
            if (!newData.contains(key)) {
                changed.insert(key);
            }
        }
    }
    return changed;
}

// A reference to a document directly in the top-level collection `collection`.
bool isReferenceIn(const Value& value, QStringView collection) {
    if (!value.is(Value::Type::Reference)) {
        return false;
    }
    const Segments s = segmentsOf(value.toReference().path());
    return s.count == 2 && s.parts[0] == collection;
}

bool isName(const Value& value) {
    const QString* text = value.getIf<QString>();
    return text && text->size() <= document_limits::maxNameLength;
}

// One reason a write is refused, or none.
using Refusal = std::optional<QString>;

// Checks the write against one rule after another; the first failing one
// gives the refusal's reason.
class WriteJudge {
public:
    WriteJudge(const QString& uid,
               const ValueMap* stored,
               const ValueMap& newData,
               Timestamp requestTime)
        : m_me(userPath(uid)),
          m_stored(stored),
          m_data(newData),
          m_requestTime(requestTime),
          m_changed(changedKeys(stored, newData)) {}

    const Refusal& refusal() const { return m_refusal; }
    bool changed(const char* key) const { return m_changed.contains(QLatin1String(key)); }
    const ValueMap& data() const { return m_data; }

    // Fields that a new document must have and that no write removes.
    void required(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            const QString name = QLatin1String(key);
            const bool missing = m_stored ? m_stored->contains(name) && !m_data.contains(name)
                                          : !m_data.contains(name);
            if (missing) {
                refuse(m_stored ? QStringLiteral("it may not remove ") + name
                                : QStringLiteral("a new document needs ") + name);
                return;
            }
        }
    }

    enum class Type { UserReference, Time, Number, Integer, Boolean, String, List, Name };

    // Each field, when present, holds its type.
    void types(Type type, std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            const Value* value = m_data.find(QLatin1String(key));
            if (value && !holds(*value, type)) {
                refuse(QLatin1String(key) + QStringLiteral(" does not hold ") + typeName(type));
                return;
            }
        }
    }

    // Who did something is the caller, whenever it is written.
    void namesCaller(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (changed(key) && !isMe(m_data.value(QLatin1String(key)))) {
                refuse(QLatin1String(key) + QStringLiteral(" must name ") + m_me);
                return;
            }
        }
    }

    // A time the database keeps is the request's time whenever it is written.
    void requestTime(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (changed(key) && !(m_data.value(QLatin1String(key)) == Value(m_requestTime))) {
                refuse(QLatin1String(key) + QStringLiteral(" must be the server's time"));
                return;
            }
        }
    }

    // An edit names its editor: an update that changes more than the `free`
    // fields names the caller in "updated_by"; one that deletes or restores
    // the document names the caller in "deleted_by".
    void namesEditor(std::initializer_list<const char*> free) {
        if (!m_stored) {
            return;
        }
        bool edits = false;
        for (const QString& key : m_changed) {
            if (std::none_of(free.begin(), free.end(), [&](const char* f) {
                    return key == QLatin1String(f);
                })) {
                edits = true;
                break;
            }
        }
        if (edits && !isMe(m_data.value(QStringLiteral("updated_by")))) {
            refuse(QStringLiteral("an edit names its editor in updated_by"));
        } else if (changed("is_deleted") && !isMe(m_data.value(QStringLiteral("deleted_by")))) {
            refuse(QStringLiteral("a deletion names its maker in deleted_by"));
        }
    }

    void unchanged(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            if (changed(key)) {
                refuse(QStringLiteral("nobody changes ") + QLatin1String(key));
                return;
            }
        }
    }

    void check(bool holds, const QString& reason) {
        if (!holds) {
            refuse(reason);
        }
    }

    void refuse(const QString& reason) {
        if (!m_refusal) {
            m_refusal = reason;
        }
    }

private:
    bool isMe(const Value& value) const {
        return value.is(Value::Type::Reference) && value.toReference().path() == m_me;
    }

    bool holds(const Value& value, Type type) const {
        switch (type) {
        case Type::UserReference:
            return isReferenceIn(value, u"users");
        case Type::Time:
            return value.is(Value::Type::Timestamp);
        case Type::Number:
            return value.is(Value::Type::Integer) || value.is(Value::Type::Double);
        case Type::Integer:
            return value.is(Value::Type::Integer);
        case Type::Boolean:
            return value.is(Value::Type::Boolean);
        case Type::String:
            return value.is(Value::Type::String);
        case Type::List:
            return value.is(Value::Type::List);
        case Type::Name:
            return isName(value);
        }
        return false;
    }

    static QString typeName(Type type) {
        switch (type) {
        case Type::UserReference:
            return QStringLiteral("a reference to a user");
        case Type::Time:
            return QStringLiteral("a timestamp");
        case Type::Number:
            return QStringLiteral("a number");
        case Type::Integer:
            return QStringLiteral("an integer");
        case Type::Boolean:
            return QStringLiteral("a boolean");
        case Type::String:
            return QStringLiteral("a string");
        case Type::List:
            return QStringLiteral("a list");
        case Type::Name:
            return QStringLiteral("a name of at most %1 characters")
                .arg(document_limits::maxNameLength);
        }
        return {};
    }

    const QString m_me; // the caller's user document's path
    const ValueMap* m_stored;
    const ValueMap& m_data;
    const Timestamp m_requestTime;
    const QSet<QString> m_changed;
    Refusal m_refusal;
};

using T = WriteJudge::Type;

// Every name in `child` is in `parent` (a list field of each).
bool namesOnly(const ValueMap& child, const ValueMap& parent, const QString& key) {
    const Value* names = child.find(key);
    const Value* allowed = parent.find(key);
    if (!names || !names->is(Value::Type::List) || !allowed || !allowed->is(Value::Type::List)) {
        return false;
    }
    for (const Value& name : names->toList()) {
        bool found = false;
        for (const Value& other : allowed->toList()) {
            if (name == other) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// A child of the parent that `key` names (a set of a playlist, a playlist of
// a track): the caller may write the parent as the batch leaves it, and a new
// child names no reader or writer whom the parent does not name.
void fitsParent(WriteJudge& judge,
                const char* key,
                QStringView parentCollection,
                bool isNew,
                const QString& uid,
                const DocumentLookup& lookup) {
    if (!judge.changed(key)) {
        return;
    }
    const QString name = QLatin1String(key);
    const Value* parentRef = judge.data().find(name);
    if (!parentRef || !isReferenceIn(*parentRef, parentCollection)) {
        judge.refuse(name + QStringLiteral(" does not name a document of ") +
                     parentCollection.toString());
        return;
    }
    const std::optional<ValueMap> parent = lookup(parentRef->toReference());
    if (!documentAllows(parent, QStringLiteral("write_allowed"), uid)) {
        judge.refuse(QStringLiteral("the user may not write ") + parentRef->toReference().path());
        return;
    }
    if (isNew) {
        for (const char* list : {"read_allowed", "write_allowed"}) {
            if (!namesOnly(judge.data(), *parent, QLatin1String(list))) {
                judge.refuse(QLatin1String(list) + QStringLiteral(" names someone whom ") +
                             parentRef->toReference().path() + QStringLiteral(" does not"));
                return;
            }
        }
    }
}

// The fields that sets, playlists and tracks share.
void sharedFieldsHold(WriteJudge& judge) {
    judge.types(T::UserReference, {"owner_ref", "created_by", "updated_by", "deleted_by"});
    judge.types(T::List, {"read_allowed", "write_allowed", "collaborators"});
    judge.types(T::Boolean, {"is_deleted"});
    judge.types(T::Number, {"order"});
    judge.types(T::Time, {"created_at", "updated_at", "deleted_at"});
    judge.namesCaller({"created_by", "updated_by", "deleted_by"});
    judge.requestTime({"created_at", "updated_at", "deleted_at"});
    judge.namesEditor({"order",
                       "set_ref",
                       "playlist_ref",
                       "owner_ref",
                       "read_allowed",
                       "write_allowed",
                       "collaborators",
                       "is_deleted",
                       "deleted_by",
                       "deleted_at",
                       "updated_by",
                       "updated_at"});
}

Refusal judgeShared(Kind kind,
                    const QString& uid,
                    const ValueMap* stored,
                    const ValueMap& newData,
                    Timestamp requestTime,
                    const DocumentLookup& lookup) {
    WriteJudge judge(uid, stored, newData, requestTime);
    if (stored) {
        judge.check(listHolds(*stored, QStringLiteral("write_allowed"), uid),
                    QStringLiteral("the user is not in its write_allowed"));
        if (!ownedBy(*stored, uid)) {
            for (const char* key : {"owner_ref", "read_allowed", "write_allowed"}) {
                judge.check(!judge.changed(key),
                            QStringLiteral("only the owner may change ") + QLatin1String(key));
            }
        }
        judge.unchanged({"created_by", "created_at"});
    } else {
        judge.check(ownedBy(newData, uid), QStringLiteral("a new document is owned by its maker"));
        judge.check(listHolds(newData, QStringLiteral("read_allowed"), uid) &&
                        listHolds(newData, QStringLiteral("write_allowed"), uid),
                    QStringLiteral("its maker is in read_allowed and write_allowed"));
    }
    judge.required({"owner_ref", "read_allowed", "write_allowed", "is_deleted"});
    sharedFieldsHold(judge);
    switch (kind) {
    case Kind::Set:
        judge.required({"set_name"});
        judge.types(T::Name, {"set_name"});
        break;
    case Kind::Playlist:
        judge.required({"set_ref", "playlist_name"});
        judge.types(T::Name, {"playlist_name"});
        fitsParent(judge, "set_ref", u"sets", !stored, uid, lookup);
        break;
    case Kind::Track:
        judge.required({"playlist_ref", "order"});
        judge.types(T::Name, {"track_name"});
        judge.types(T::String, {"track_file_url", "source_file_path"});
        judge.types(T::Integer, {"timeline_duration_in_seconds"});
        judge.types(T::Number, {"timeline_duration_in_seconds_as_double"});
        fitsParent(judge, "playlist_ref", u"playlists", !stored, uid, lookup);
        break;
    default:
        break;
    }
    return judge.refusal();
}

Refusal judgeMarker(const QString& uid,
                    const DocumentReference& track,
                    const ValueMap* stored,
                    const ValueMap& newData,
                    Timestamp requestTime,
                    const DocumentLookup& lookup) {
    WriteJudge judge(uid, stored, newData, requestTime);
    judge.check(documentAllows(lookup(track), QStringLiteral("write_allowed"), uid),
                QStringLiteral("the user may not write ") + track.path());
    if (stored) {
        judge.unchanged({"owner_ref", "created_by", "created_at"});
    } else {
        judge.check(ownedBy(newData, uid), QStringLiteral("a new marker is owned by its maker"));
    }
    judge.required({"owner_ref", "is_deleted"});
    judge.types(T::UserReference, {"owner_ref", "created_by", "updated_by", "deleted_by"});
    judge.types(T::Boolean, {"is_deleted"});
    judge.types(T::Integer, {"timeline_location_in_seconds"});
    judge.types(T::Number, {"timeline_location_in_seconds_as_double"});
    judge.types(T::String, {"note_as_markdown"});
    judge.types(T::Time, {"created_at", "updated_at", "deleted_at"});
    judge.namesCaller({"created_by", "updated_by", "deleted_by"});
    judge.namesEditor({"is_deleted", "deleted_by", "deleted_at", "updated_by", "updated_at"});
    return judge.refusal();
}

Refusal judgeAuditLog(const ValueMap* stored, const ValueMap& newData) {
    WriteJudge judge(QString(), stored, newData, Timestamp());
    judge.types(T::String, {"date"});
    judge.types(T::List, {"audit_log_changes"});
    if (!stored || judge.refusal()) {
        return judge.refusal();
    }
    // Only growth: the update appends to the changes and leaves everything
    // already there, and every other field, as it was.
    const QString changesKey = QStringLiteral("audit_log_changes");
    for (const auto& [key, value] : newData) {
        judge.check(key == changesKey || (stored->contains(key) && stored->value(key) == value),
                    QStringLiteral("an audit log only grows: ") + key + QStringLiteral(" changed"));
    }
    for (const auto& [key, value] : *stored) {
        judge.check(newData.contains(key),
                    QStringLiteral("an audit log only grows: ") + key + QStringLiteral(" removed"));
    }
    const Value* before = stored->find(changesKey);
    const Value* after = newData.find(changesKey);
    if (before) {
        const bool grows =
            before->is(Value::Type::List) && after && after->is(Value::Type::List) &&
            after->toList().size() >= before->toList().size() &&
            std::equal(before->toList().begin(), before->toList().end(), after->toList().begin());
        judge.check(grows,
                    QStringLiteral("an audit log only grows: the changes already there stay"));
    }
    return judge.refusal();
}

Refusal judgeProfile(const ValueMap& newData) {
    WriteJudge judge(QString(), nullptr, newData, Timestamp());
    for (const auto& [key, value] : newData) {
        judge.check(key == QLatin1String("display_name") || key == QLatin1String("photo_url"),
                    QStringLiteral("a profile holds only display_name and photo_url, not ") + key);
    }
    judge.types(T::Name, {"display_name"});
    if (const Value* photo = newData.find(QStringLiteral("photo_url"))) {
        const QString* url = photo->getIf<QString>();
        judge.check(url && url->size() <= 2048 && url->startsWith(QLatin1String("https://")),
                    QStringLiteral("photo_url is an https address of at most 2,048 characters"));
    }
    return judge.refusal();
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
    case Kind::AuditLog:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::Profile:
        return Done{};
    case Kind::Set:
    case Kind::Playlist:
    case Kind::Track:
        // A missing document is refused as an unreadable one is.
        return allowIf(stored && listHolds(*stored, QStringLiteral("read_allowed"), *uid), what);
    case Kind::Marker:
        return allowIf(documentAllows(lookup(*where.track), QStringLiteral("read_allowed"), *uid),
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
    const Location where = locateCollection(query.collection()->path());
    switch (where.kind) {
    case Kind::User:
    case Kind::Profile:
        // Each is read by id; listing them would hand out every account.
        return permissionDenied(what + QStringLiteral(" (read one at a time)"));
    case Kind::AuditLog:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::Set:
    case Kind::Playlist:
    case Kind::Track:
        for (const FieldFilter& filter : query.filters()) {
            if (filter.op == FilterOperator::ArrayContains &&
                filter.fieldPath == QLatin1String("read_allowed") && filter.value == Value(*uid)) {
                return Done{};
            }
        }
        return permissionDenied(what + QStringLiteral(" without read_allowed array-contains ") +
                                *uid);
    case Kind::Marker:
        return allowIf(documentAllows(lookup(*where.track), QStringLiteral("read_allowed"), *uid),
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
                  Timestamp requestTime,
                  const DocumentLookup& lookup) {
    const QString what =
        (stored ? QStringLiteral("write ") : QStringLiteral("create ")) + reference.path();
    if (!uid) {
        return permissionDenied(what);
    }
    const Location where = locateDocument(reference);
    Refusal refusal;
    switch (where.kind) {
    case Kind::User:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::AuditLog:
        if (where.ownerUid != *uid) {
            return permissionDenied(what);
        }
        refusal = judgeAuditLog(stored, newData);
        break;
    case Kind::Profile:
        if (where.ownerUid != *uid) {
            return permissionDenied(what);
        }
        refusal = judgeProfile(newData);
        break;
    case Kind::Set:
    case Kind::Playlist:
    case Kind::Track:
        refusal = judgeShared(where.kind, *uid, stored, newData, requestTime, lookup);
        break;
    case Kind::Marker:
        refusal = judgeMarker(*uid, *where.track, stored, newData, requestTime, lookup);
        break;
    case Kind::Other:
        return permissionDenied(what);
    }
    if (refusal) {
        return permissionDenied(what + QStringLiteral(": ") + *refusal);
    }
    return Done{};
}

Status checkUpdateOfMissing(const std::optional<QString>& uid,
                            const DocumentReference& reference,
                            const ValueMap& newData) {
    const QString what = QStringLiteral("write ") + reference.path();
    if (!uid) {
        return permissionDenied(what);
    }
    const Location where = locateDocument(reference);
    Refusal refusal;
    switch (where.kind) {
    case Kind::User:
        return allowIf(where.ownerUid == *uid, what);
    case Kind::AuditLog:
    case Kind::Profile:
        if (where.ownerUid != *uid) {
            return permissionDenied(what);
        }
        refusal =
            where.kind == Kind::AuditLog ? judgeAuditLog(nullptr, newData) : judgeProfile(newData);
        if (refusal) {
            return permissionDenied(what + QStringLiteral(": ") + *refusal);
        }
        return Done{};
    default:
        break;
    }
    return permissionDenied(what);
}

} // namespace tc::access_rules
