/*
 * Decides whether a caller may get, query or write a document. The path is first cut into segments
 * and mapped to a Location, whose kind selects the rule; a path that maps to no known kind is
 * refused, and so is a caller without a uid. Reads are decided by ownership or by the read_allowed
 * list of the document or its parent track. Writes to documents other than users/{uid} go through
 * a WriteJudge, which compares the stored data with the complete new data and keeps the first
 * reason for refusal. Rules that depend on another document, such as a parent, fetch it through
 * the DocumentLookup they are given, and a null result counts as no permission.
 */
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
enum class Kind { User, AuditLog, Profile, Set, Playlist, Track, Marker, Version, Other };

// `track` is set for exactly the kinds Marker and Version, which is why the check functions
// dereference it there without a test. ownerUid is set for an audit log from its collection path,
// but for a user or profile only by locateDocument, since "users" alone names nobody.
struct Location {
    Kind kind = Kind::Other;
    QString ownerUid;                       // users/{uid}, audit logs, profiles
    std::optional<DocumentReference> track; // markers and versions: the parent track
};

// Splits a path into at most 5 segments without allocating; the count is -1
// for deeper paths (which no rule covers).
struct Segments {
    // Views into the path that was split, so that text must outlive this struct.
    QStringView parts[5];
    int count = 0;
};

// Cuts at each slash: "tracks/t1/markers" gives three parts, and a path without a slash gives one
// part holding the whole text.
Segments segmentsOf(QStringView path) {
    Segments out;
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = path.indexOf(u'/', start);
        // Tested before storing, so a sixth segment ends the loop with -1 instead of writing past
        // the array.
        if (out.count == 5) {
            out.count = -1;
            return out;
        }
        // A length of -1 makes mid() take the rest of the text, which is how the last segment is
        // stored.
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
    // Collection paths have an odd number of segments. Only one and three are matched, so other
    // counts fall through to Kind::Other, which the check functions refuse.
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
        // The middle segment is the parent document's id: "users/u1/user_audit_logs" belongs to
        // u1, and "tracks/t1/markers" takes its permissions from tracks/t1.
        if (s.parts[0] == u"users" && s.parts[2] == u"user_audit_logs") {
            where.kind = Kind::AuditLog;
            where.ownerUid = s.parts[1].toString();
        } else if (s.parts[0] == u"tracks" && s.parts[2] == u"markers") {
            where.kind = Kind::Marker;
            where.track =
                DocumentReference(s.parts[0].toString() + QLatin1Char('/') + s.parts[1].toString());
        } else if (s.parts[0] == u"tracks" && s.parts[2] == u"versions") {
            where.kind = Kind::Version;
            where.track =
                DocumentReference(s.parts[0].toString() + QLatin1Char('/') + s.parts[1].toString());
        }
    }
    return where;
}

Location locateCollection(const QString& path) {
    const Segments s = segmentsOf(path);
    // The negative count of a path that is too deep must not reach the other overload; an empty
    // Location has Kind::Other and is therefore refused.
    return s.count < 0 ? Location{} : locateCollection(s, s.count);
}

Location locateDocument(const DocumentReference& reference) {
    const Segments s = segmentsOf(reference.path());
    if (s.count < 0) {
        return Location{};
    }
    // A document's collection is its path without the last segment: "tracks/t1/versions/v2" has
    // four segments, and its first three give Kind::Version.
    Location where = locateCollection(s, s.count - 1);
    // For these two kinds the document's own id is the uid. They arise only from a two-segment
    // path, so parts[1] is filled.
    if (where.kind == Kind::User || where.kind == Kind::Profile) {
        where.ownerUid = s.parts[1].toString();
    }
    return where;
}

// A missing field, a field that is not a list, and list elements that are not strings all count as
// not holding the uid, so damaged permission data grants nothing.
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

// Accepts the null that a lookup gives for a missing document and treats it as no permission.
bool documentAllows(const ValueMap* data, const QString& key, const QString& uid) {
    return data && listHolds(*data, key, uid);
}

QString userPath(const QString& uid) {
    return QStringLiteral("users/") + uid;
}

// A reference to users/{uid}.
bool isUserReference(const Value& value, const QString& uid) {
    if (!value.is(Value::Type::Reference)) {
        return false;
    }
    const QStringView path = value.toReference().path();
    // 6 is the length of "users/". Comparing sizes and views avoids building the expected path:
    // for the uid "ab" only the 8 characters "users/ab" match.
    return path.size() == 6 + uid.size() && path.startsWith(u"users/") && path.mid(6) == uid;
}

bool ownedBy(const ValueMap& data, const QString& uid) {
    const Value* owner = data.find(QStringLiteral("owner_ref"));
    return owner && isUserReference(*owner, uid);
}

// A view's text as a QString without a copy (the view outlives the use).
QString raw(QStringView text) {
    // The result borrows its characters, so it serves for lookups and for building new strings.
    // Text that is kept, such as a refusal's reason, must own its characters, hence the
    // concatenations and toString() calls at the refuse() calls.
    return QString::fromRawData(text.data(), text.size());
}

Status allowIf(bool allowed, const QString& what) {
    if (allowed) {
        return Done{};
    }
    return permissionDenied(what);
}

// --- What a write leaves behind --------------------------------------------------

// A reference to a document directly in the top-level collection `collection`.
bool isReferenceIn(const Value& value, QStringView collection) {
    if (!value.is(Value::Type::Reference)) {
        return false;
    }
    // Exactly two segments are wanted, so for "users" the reference users/u1 passes and
    // users/u1/user_audit_logs/a does not. Whether the document exists is not looked at.
    const Segments s = segmentsOf(value.toReference().path());
    return s.count == 2 && s.parts[0] == collection;
}

bool isName(const Value& value) {
    const QString* text = value.getIf<QString>();
    // The limit itself is allowed and an empty text passes. QString::size() counts UTF-16 code
    // units, so a character outside the basic plane counts as two.
    return text && text->size() <= document_limits::maxNameLength;
}

// One reason a write is refused, or none.
using Refusal = std::optional<QString>;

// Checks the write against one rule after another; the first failing one
// gives the refusal's reason.
class WriteJudge {
public:
    // A null `stored` means that the write creates the document, and several checks behave
    // differently then. The stored and new data are kept by pointer and reference, so both must
    // outlive the judge; the uid and the time are copied.
    WriteJudge(const QString& uid,
               const ValueMap* stored,
               const ValueMap& newData,
               Timestamp requestTime)
        : m_uid(uid),
          m_stored(stored),
          m_data(newData),
          m_requestTime(requestTime) {}

    const Refusal& refusal() const { return m_refusal; }
    bool changed(QStringView key) const {
        const QString name = raw(key);
        return changed(name, m_data.find(name));
    }
    // after: the field in the new data (null when absent).
    bool changed(const QString& name, const Value* after) const {
        // On creation there is nothing to compare with, so a field counts as changed as soon as it
        // is present.
        if (!m_stored) {
            return after != nullptr;
        }
        const Value* before = m_stored->find(name);
        // Adding and removing a field are changes as well as replacing its value; a field absent
        // on both sides is not. The second half tests `before` only, because the first half has
        // already dealt with the case where one side is null.
        return (before == nullptr) != (after == nullptr) || (before && !(*before == *after));
    }
    const ValueMap& data() const { return m_data; }

    // Fields that a new document must have and that no write removes.
    void required(std::initializer_list<QStringView> keys) {
        for (QStringView key : keys) {
            const QString name = raw(key);
            // An update fails only when it drops a field that the stored document has. An older
            // document that never had the field therefore stays writable.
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
    void types(Type type, std::initializer_list<QStringView> keys) {
        // Looks at the whole document as it will be after the write, not only at changed fields,
        // so a wrong type already stored blocks later writes until it is corrected. An absent
        // field passes; required() deals with presence.
        for (QStringView key : keys) {
            const Value* value = m_data.find(raw(key));
            if (value && !holds(*value, type)) {
                refuse(key.toString() + QStringLiteral(" does not hold ") + typeName(type));
                return;
            }
        }
    }

    // Who did something is the caller, whenever it is written.
    void namesCaller(std::initializer_list<QStringView> keys) {
        for (QStringView key : keys) {
            const QString name = raw(key);
            const Value* value = m_data.find(name);
            // A value left as it was may name somebody else. Once changed, it must name the
            // caller, and since a removed field has no value, removing it is refused too. When
            // updated_by holds users/a, the user b may leave it or write users/b, nothing else.
            if (changed(name, value) && !(value && isMe(*value))) {
                refuse(key.toString() + QStringLiteral(" must name ") + userPath(m_uid));
                return;
            }
        }
    }

    // A time the database keeps is the request's time whenever it is written.
    void requestTime(std::initializer_list<QStringView> keys) {
        for (QStringView key : keys) {
            const QString name = raw(key);
            const Value* value = m_data.find(name);
            const Timestamp* time = value ? value->getIf<Timestamp>() : nullptr;
            // The match is exact, so the new data must already hold the request's time in these
            // fields when it is judged. Removing such a field is refused, as in namesCaller.
            if (changed(name, value) && !(time && *time == m_requestTime)) {
                refuse(key.toString() + QStringLiteral(" must be the server's time"));
                return;
            }
        }
    }

    // An edit names its editor: an update that changes more than the `free`
    // fields names the caller in "updated_by"; one that deletes or restores
    // the document names the caller in "deleted_by".
    void namesEditor(std::initializer_list<QStringView> free) {
        // The maker of a new document is checked by the callers, so creation is left out here.
        if (!m_stored) {
            return;
        }
        const auto isFree = [&](const QString& key) {
            return std::any_of(free.begin(), free.end(), [&](QStringView f) { return key == f; });
        };
        // Two passes are needed: the first finds fields that were added or replaced, the second
        // those that were removed and so no longer appear in the new data.
        bool edits = false;
        for (const auto& [key, value] : m_data) {
            edits = edits || (!isFree(key) && changed(key));
        }
        for (const auto& [key, value] : *m_stored) {
            edits = edits || (!isFree(key) && !m_data.contains(key));
        }
        // Looks at the value after the write, not at whether this write set it, so a second edit
        // in a row by the same user passes with updated_by untouched. For a track, a new order
        // alone needs no editor, while a new track_name does.
        if (edits && !isMe(m_data.value(QStringLiteral("updated_by")))) {
            refuse(QStringLiteral("an edit names its editor in updated_by"));
        } else if (changed(u"is_deleted") && !isMe(m_data.value(QStringLiteral("deleted_by")))) {
            refuse(QStringLiteral("a deletion names its maker in deleted_by"));
        }
    }

    // Counts adding a missing field as a change too. It suits updates only, because on creation a
    // present field always counts as changed.
    void unchanged(std::initializer_list<QStringView> keys) {
        for (QStringView key : keys) {
            if (changed(key)) {
                refuse(QStringLiteral("nobody changes ") + key.toString());
                return;
            }
        }
    }

    void check(bool holds, const QString& reason) {
        if (!holds) {
            refuse(reason);
        }
    }

    // The first reason wins and later ones are ignored. Checks can therefore follow one another
    // without testing for an earlier failure, and their order decides which reason the caller
    // reads, not whether the write is refused.
    void refuse(const QString& reason) {
        if (!m_refusal) {
            m_refusal = reason;
        }
    }

private:
    bool isMe(const Value& value) const { return isUserReference(value, m_uid); }

    bool holds(const Value& value, Type type) const {
        switch (type) {
        case Type::UserReference:
            // Any user will do here; namesCaller is the check that demands the caller.
            return isReferenceIn(value, u"users");
        case Type::Time:
            return value.is(Value::Type::Timestamp);
        // Both number types are accepted, so a field such as order may hold -10.0 or 3.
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

    const QString m_uid; // the caller
    const ValueMap* m_stored;
    const ValueMap& m_data;
    const Timestamp m_requestTime;
    Refusal m_refusal;
};

using T = WriteJudge::Type;

// Every name in `child` is in `parent` (a list field of each).
bool namesOnly(const ValueMap& child, const ValueMap& parent, const QString& key) {
    // A list that is missing or of another type on either side gives false, so the check cannot be
    // passed by leaving a list out. An empty child list passes. With the parent list [a, b], the
    // child list [a] passes and [a, c] does not.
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
                QStringView key,
                QStringView parentCollection,
                bool isNew,
                const QString& uid,
                const DocumentLookup& lookup) {
    // An untouched reference is not judged again, so renaming a playlist needs no right to write
    // its set. A new child without the reference also returns here, but the callers have already
    // refused it through required().
    if (!judge.changed(key)) {
        return;
    }
    const QString name = raw(key);
    const Value* parentRef = judge.data().find(name);
    if (!parentRef || !isReferenceIn(*parentRef, parentCollection)) {
        judge.refuse(name + QStringLiteral(" does not name a document of ") +
                     parentCollection.toString());
        return;
    }
    const ValueMap* parent = lookup(parentRef->toReference());
    // A missing parent and one that the user may not write get the same reason, so the refusal
    // does not reveal which it was.
    if (!parent || !listHolds(*parent, QStringLiteral("write_allowed"), uid)) {
        judge.refuse(QStringLiteral("the user may not write ") + parentRef->toReference().path());
        return;
    }
    // A child that moves to another parent is not compared: its lists may name people whom the new
    // parent does not.
    if (isNew) {
        for (const QString& list :
             {QStringLiteral("read_allowed"), QStringLiteral("write_allowed")}) {
            if (!namesOnly(judge.data(), *parent, list)) {
                judge.refuse(list + QStringLiteral(" names someone whom ") +
                             parentRef->toReference().path() + QStringLiteral(" does not"));
                return;
            }
        }
    }
}

// The fields that sets, playlists and tracks share.
void sharedFieldsHold(WriteJudge& judge) {
    // The types come before the checks on who and when, so a value of the wrong type is reported
    // as such and not as the wrong user or time.
    judge.types(T::UserReference, {u"owner_ref", u"created_by", u"updated_by", u"deleted_by"});
    judge.types(T::List, {u"read_allowed", u"write_allowed", u"collaborators"});
    judge.types(T::Boolean, {u"is_deleted"});
    judge.types(T::Number, {u"order"});
    judge.types(T::Time, {u"created_at", u"updated_at", u"deleted_at"});
    judge.namesCaller({u"created_by", u"updated_by", u"deleted_by"});
    judge.requestTime({u"created_at", u"updated_at", u"deleted_at"});
    // These fields cover moving, sharing and deleting, which may leave updated_by as it was.
    // is_deleted is listed although a change to it still has to name its maker in deleted_by; that
    // test in namesEditor ignores this list.
    judge.namesEditor({u"order",
                       u"set_ref",
                       u"playlist_ref",
                       u"owner_ref",
                       u"read_allowed",
                       u"write_allowed",
                       u"collaborators",
                       u"is_deleted",
                       u"deleted_by",
                       u"deleted_at",
                       u"updated_by",
                       u"updated_at"});
}

// Judges sets, playlists and tracks, which carry their own permission lists. The common rules come
// first, then the fields of the kind, then the parent for playlists and tracks.
Refusal judgeShared(Kind kind,
                    const QString& uid,
                    const ValueMap* stored,
                    const ValueMap& newData,
                    Timestamp requestTime,
                    const DocumentLookup& lookup) {
    WriteJudge judge(uid, stored, newData, requestTime);
    if (stored) {
        // Permission comes from the stored lists, not the new ones; otherwise a caller could add
        // himself in the same write.
        judge.check(listHolds(*stored, QStringLiteral("write_allowed"), uid),
                    QStringLiteral("the user is not in its write_allowed"));
        // Other writers may edit the document but not its owner or its lists. The loop needs no
        // break, since the judge keeps the first reason.
        if (!ownedBy(*stored, uid)) {
            for (QStringView key : {u"owner_ref", u"read_allowed", u"write_allowed"}) {
                if (judge.changed(key)) {
                    judge.refuse(QStringLiteral("only the owner may change ") + key.toString());
                }
            }
        }
        judge.unchanged({u"created_by", u"created_at"});
    } else {
        // A maker missing from either list would be shut out of the new document at once, because
        // ownership alone gives no access to these kinds.
        judge.check(ownedBy(newData, uid), QStringLiteral("a new document is owned by its maker"));
        judge.check(listHolds(newData, QStringLiteral("read_allowed"), uid) &&
                        listHolds(newData, QStringLiteral("write_allowed"), uid),
                    QStringLiteral("its maker is in read_allowed and write_allowed"));
    }
    judge.required({u"owner_ref", u"read_allowed", u"write_allowed", u"is_deleted"});
    sharedFieldsHold(judge);
    switch (kind) {
    case Kind::Set:
        judge.required({u"set_name"});
        judge.types(T::Name, {u"set_name"});
        break;
    case Kind::Playlist:
        // Must precede fitsParent, which passes over an absent reference without a refusal.
        judge.required({u"set_ref", u"playlist_name"});
        judge.types(T::Name, {u"playlist_name"});
        fitsParent(judge, u"set_ref", u"sets", !stored, uid, lookup);
        break;
    case Kind::Track:
        judge.required({u"playlist_ref", u"order"});
        judge.types(T::Name, {u"track_name"});
        judge.types(T::String, {u"track_file_url", u"source_file_path"});
        judge.types(T::Integer, {u"timeline_duration_in_seconds"});
        judge.types(T::Number, {u"timeline_duration_in_seconds_as_double"});
        // Versions: the number of the version that plays and its content.
        judge.types(T::Integer, {u"version_number"});
        judge.types(T::String, {u"content_hash"});
        // For a new track this also compares the lists. One made from an upload names only the
        // uploader, so it passes when the playlist lets that user both read and write.
        fitsParent(judge, u"playlist_ref", u"playlists", !stored, uid, lookup);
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
    // A marker has no permission lists; whoever may write the track may write its markers,
    // including those made by others.
    if (!documentAllows(lookup(track), QStringLiteral("write_allowed"), uid)) {
        judge.refuse(QStringLiteral("the user may not write ") + track.path());
    }
    if (stored) {
        // A marker keeps its owner whoever edits it, unlike a set, playlist or track, whose owner
        // may hand it over.
        judge.unchanged({u"owner_ref", u"created_by", u"created_at"});
    } else {
        judge.check(ownedBy(newData, uid), QStringLiteral("a new marker is owned by its maker"));
    }
    judge.required({u"owner_ref", u"is_deleted"});
    judge.types(T::UserReference, {u"owner_ref", u"created_by", u"updated_by", u"deleted_by"});
    judge.types(T::Boolean, {u"is_deleted"});
    judge.types(T::Integer, {u"timeline_location_in_seconds", u"version_number"});
    judge.types(T::Number, {u"timeline_location_in_seconds_as_double"});
    judge.types(T::String, {u"note_as_markdown"});
    judge.types(T::Time, {u"created_at", u"updated_at", u"deleted_at"});
    judge.namesCaller({u"created_by", u"updated_by", u"deleted_by"});
    // Changing a marker's note or its place on the timeline is an edit and must name its editor;
    // deleting or restoring it needs deleted_by only.
    judge.namesEditor({u"is_deleted", u"deleted_by", u"deleted_at", u"updated_by", u"updated_at"});
    return judge.refusal();
}

// --- Versions of a track -----------------------------------------------------

// Whether `a` and `b` are both absent or equal.
bool sameOrBothAbsent(const Value* a, const Value* b) {
    // The first comparison settles the case where one side is missing, so both pointers are valid
    // when the values are compared.
    return (a == nullptr) == (b == nullptr) && (!a || *a == *b);
}

// A version (tracks/{track}/versions/{id}) follows its track, as a marker
// does. Its id is "v" + its number; once made, only its lengths (the
// player's write-back) and its deletion change. Who uploaded it and when is
// the caller and the request's time, except for a track's first version,
// which is written from the track when the second one arrives and names
// the track's maker and time.
Refusal judgeVersion(const QString& uid,
                     const DocumentReference& track,
                     const QString& versionId,
                     const ValueMap* stored,
                     const ValueMap& newData,
                     Timestamp requestTime,
                     const DocumentLookup& lookup) {
    WriteJudge judge(uid, stored, newData, requestTime);
    // Kept in a variable because it serves twice: for the right to write, and below for comparing
    // a first version with its track.
    const ValueMap* trackData = lookup(track);
    if (!documentAllows(trackData, QStringLiteral("write_allowed"), uid)) {
        judge.refuse(QStringLiteral("the user may not write ") + track.path());
    }
    judge.required({u"owner_ref", u"is_deleted", u"version_number"});
    judge.types(T::UserReference, {u"owner_ref", u"created_by", u"updated_by", u"deleted_by"});
    judge.types(T::Boolean, {u"is_deleted"});
    judge.types(T::Integer, {u"version_number", u"timeline_duration_in_seconds"});
    judge.types(T::Number, {u"timeline_duration_in_seconds_as_double"});
    judge.types(T::String, {u"track_file_url", u"source_file_path", u"content_hash"});
    judge.types(T::Name, {u"file_name"});
    judge.types(T::Time, {u"created_at", u"updated_at", u"deleted_at"});
    const Value* number = newData.find(QStringLiteral("version_number"));
    const qint64* n = number ? number->getIf<qint64>() : nullptr;
    // The pointer is null when the number is absent or not an integer, and the check then fails.
    // The number 3 needs the id "v3"; "v03" does not match, and 0 fails even with the id "v0".
    // Tying the id to the number keeps two versions of a track from sharing one.
    judge.check(n && *n >= 1 && versionId == QStringLiteral("v") + QString::number(*n),
                QStringLiteral("a version's id is v and its number, from 1"));
    if (stored) {
        // The number, file and hash stay fixed once written. The duration fields are not listed,
        // so they may change, but as an edit that names its editor.
        judge.unchanged({u"owner_ref",
                         u"created_by",
                         u"created_at",
                         u"version_number",
                         u"track_file_url",
                         u"source_file_path",
                         u"file_name",
                         u"content_hash"});
    } else {
        judge.check(ownedBy(newData, uid), QStringLiteral("a new version is owned by its maker"));
        const bool first = n && *n == 1;
        const QString createdBy = QStringLiteral("created_by");
        const QString createdAt = QStringLiteral("created_at");
        const Value* by = newData.find(createdBy);
        const Value* at = newData.find(createdAt);
        // Holds only for number 1 and compares with the same field of the track. If the track was
        // made by users/a and b adds v1, created_by may be users/a or users/b; for v2 only users/b
        // passes.
        const auto fromTrack = [&](const QString& key, const Value* value) {
            return first && trackData && sameOrBothAbsent(value, trackData->find(key));
        };
        // An absent created_by is accepted. The same holds for created_at below.
        judge.check(!by || isUserReference(*by, uid) || fromTrack(createdBy, by),
                    QStringLiteral("created_by must name ") + userPath(uid) +
                        QStringLiteral(" (or the track's maker, for its first version)"));
        const Timestamp* time = at ? at->getIf<Timestamp>() : nullptr;
        judge.check(!at || (time && *time == requestTime) || fromTrack(createdAt, at),
                    QStringLiteral("created_at must be the server's time (or the track's, for "
                                   "its first version)"));
    }
    // created_by and created_at are left out of these two lists because the exception for a first
    // version has been handled above; listing them would refuse a v1 that carries its track's
    // maker and time.
    judge.namesCaller({u"updated_by", u"deleted_by"});
    judge.requestTime({u"updated_at", u"deleted_at"});
    judge.namesEditor({u"is_deleted", u"deleted_by", u"deleted_at", u"updated_by", u"updated_at"});
    return judge.refusal();
}

Refusal judgeAuditLog(const ValueMap* stored, const ValueMap& newData) {
    // No uid or request time is needed, since only types() and check() are used and neither reads
    // them. The caller has compared the owner before this point.
    WriteJudge judge(QString(), stored, newData, Timestamp());
    judge.types(T::String, {u"date"});
    judge.types(T::List, {u"audit_log_changes"});
    // A new log is finished after its types have been checked; the growth rules need something
    // stored to compare with.
    if (!stored || judge.refusal()) {
        return judge.refusal();
    }
    // Only growth: the update appends to the changes and leaves everything
    // already there, and every other field, as it was.
    const QString changesKey = QStringLiteral("audit_log_changes");
    for (const auto& [key, value] : newData) {
        // Besides changing a value, adding a field that the stored log lacks is refused here; the
        // list of changes is the one exception.
        judge.check(key == changesKey || (stored->contains(key) && stored->value(key) == value),
                    QStringLiteral("an audit log only grows: ") + key + QStringLiteral(" changed"));
    }
    for (const auto& [key, value] : *stored) {
        judge.check(newData.contains(key),
                    QStringLiteral("an audit log only grows: ") + key + QStringLiteral(" removed"));
    }
    // A log stored without the list may receive one with any content, as there is nothing to
    // preserve yet.
    const Value* before = stored->find(changesKey);
    const Value* after = newData.find(changesKey);
    if (before) {
        // The old list must be the beginning of the new one: [a, b] may become [a, b, c] but not
        // [b, a, c]. The size has to be compared before std::equal, which reads as many elements
        // from the new list as the old one has. An unchanged list also passes.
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
    // The stored profile is not needed, because only the result is judged; either field may
    // therefore be removed.
    WriteJudge judge(QString(), nullptr, newData, Timestamp());
    for (const auto& [key, value] : newData) {
        judge.check(key == QLatin1String("display_name") || key == QLatin1String("photo_url"),
                    QStringLiteral("a profile holds only display_name and photo_url, not ") + key);
    }
    judge.types(T::Name, {u"display_name"});
    if (const Value* photo = newData.find(QStringLiteral("photo_url"))) {
        const QString* url = photo->getIf<QString>();
        // The prefix is compared with regard to case, and 2,048 characters still pass. An empty
        // text fails, so a picture is cleared by removing the field.
        judge.check(url && url->size() <= 2048 && url->startsWith(QLatin1String("https://")),
                    QStringLiteral("photo_url is an https address of at most 2,048 characters"));
    }
    return judge.refusal();
}

} // namespace

// The text in `what` ends up in the brackets, giving for example "Missing or insufficient
// permissions (read tracks/t1)."
Error permissionDenied(const QString& what) {
    return Error{ErrorCode::PermissionDenied,
                 QStringLiteral("Missing or insufficient permissions (%1).").arg(what)};
}

// `stored` is the document to be read, or null when it does not exist. It matters only for sets,
// playlists and tracks; the other kinds are decided by the path or by the parent track.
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
        // Any signed-in user may read any profile by its id.
        return Done{};
    case Kind::Set:
    case Kind::Playlist:
    case Kind::Track:
        // A missing document is refused as an unreadable one is.
        return allowIf(stored && listHolds(*stored, QStringLiteral("read_allowed"), *uid), what);
    case Kind::Marker:
    case Kind::Version:
        // The right comes from the track, so reading a marker that does not exist is allowed to a
        // reader of the track.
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
    // Must come before the path is used: a collection group query spans many parents and has no
    // collection to dereference below.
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
        // The filter itself guarantees that the results name the caller as a reader, so no
        // document has to be inspected. Further filters do no harm, but one for another user's id
        // does not count, and the same condition applied to the results afterwards would come too
        // late.
        for (const FieldFilter& filter : query.filters()) {
            if (filter.op == FilterOperator::ArrayContains &&
                filter.fieldPath == QLatin1String("read_allowed") && filter.value == Value(*uid)) {
                return Done{};
            }
        }
        return permissionDenied(what + QStringLiteral(" without read_allowed array-contains ") +
                                *uid);
    case Kind::Marker:
    case Kind::Version:
        return allowIf(documentAllows(lookup(*where.track), QStringLiteral("read_allowed"), *uid),
                       what);
    case Kind::Other:
        break;
    }
    return permissionDenied(what);
}

// `newData` is the complete document as the write leaves it, not just the changed fields: the
// judges take a stored field that is absent from it as removed. A null `stored` means creation.
Status checkWrite(const std::optional<QString>& uid,
                  const DocumentReference& reference,
                  const ValueMap* stored,
                  const ValueMap& newData,
                  Timestamp requestTime,
                  const DocumentLookup& lookup) {
    // (Made only for a refusal: most writes are allowed.)
    const auto what = [&] {
        return (stored ? QStringLiteral("write ") : QStringLiteral("create ")) + reference.path();
    };
    if (!uid) {
        return permissionDenied(what());
    }
    const Location where = locateDocument(reference);
    Refusal refusal;
    switch (where.kind) {
    case Kind::User:
        // The owner may write any fields to the user document; no judge looks at its content.
        return where.ownerUid == *uid ? Status(Done{}) : Status(permissionDenied(what()));
    case Kind::AuditLog:
        // The owner is compared before the content is judged, so a stranger gets no detail about
        // which rule failed.
        if (where.ownerUid != *uid) {
            return permissionDenied(what());
        }
        refusal = judgeAuditLog(stored, newData);
        break;
    case Kind::Profile:
        if (where.ownerUid != *uid) {
            return permissionDenied(what());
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
    case Kind::Version:
        // The id is passed along because the rule for versions ties it to the version number.
        refusal =
            judgeVersion(*uid, *where.track, reference.id(), stored, newData, requestTime, lookup);
        break;
    case Kind::Other:
        return permissionDenied(what());
    }
    // Adds the judge's reason to the message, as in "Missing or insufficient permissions (create
    // tracks/t1: a new document needs order)."
    if (refusal) {
        return permissionDenied(what() + QStringLiteral(": ") + *refusal);
    }
    return Done{};
}

// Judges an update whose document does not exist. Only kinds whose permission follows from the
// path can pass, since there are no stored lists to consult.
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
        // Null stands for the missing log, so only the types of its fields are checked and not its
        // growth.
        refusal =
            where.kind == Kind::AuditLog ? judgeAuditLog(nullptr, newData) : judgeProfile(newData);
        if (refusal) {
            return permissionDenied(what + QStringLiteral(": ") + *refusal);
        }
        return Done{};
    // Sets, playlists, tracks, markers and versions end in the plain refusal below, which does not
    // mention that the document is missing.
    default:
        break;
    }
    return permissionDenied(what);
}

} // namespace tc::access_rules
